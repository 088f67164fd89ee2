// What the purchase store of a run's data folder holds, read the way the program reads it once
// the run has ended.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>

#include "host/core/Clock.h"
#include "host/core/RunLoop.h"
#include "host/services/Store.h"

namespace e2e {

// The store's transactions not finished yet, as its file in `dataFolder` holds them.
inline size_t UnfinishedPurchases(const std::filesystem::path& dataFolder) {
  host::RunLoop::SetMain(std::make_shared<host::RunLoop>(std::make_shared<host::ManualClock>()));
  auto store =
      host::services::Store::Create((dataFolder / "Library" / "Application Support" / "Store").string());
  const size_t n = store->UnfinishedTransactions().size();
  store.reset();
  host::RunLoop::SetMain(nullptr);
  return n;
}

}  // namespace e2e
