// What the purchase store of a run's data folder holds, read the way the program reads it once
// the run has ended.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <vector>

#include "host/core/Clock.h"
#include "host/core/RunLoop.h"
#include "host/services/Store.h"

namespace e2e {

// The store's transactions not finished yet, oldest first, as its file in `dataFolder` holds them.
inline std::vector<host::services::Transaction> UnfinishedTransactions(
    const std::filesystem::path& dataFolder) {
  host::RunLoop::SetMain(std::make_shared<host::RunLoop>(std::make_shared<host::ManualClock>()));
  auto store =
      host::services::Store::Create((dataFolder / "Library" / "Application Support" / "Store").string());
  std::vector<host::services::Transaction> unfinished = store->UnfinishedTransactions();
  store.reset();
  host::RunLoop::SetMain(nullptr);
  return unfinished;
}

// How many transactions of the store are not finished yet, as its file in `dataFolder` holds them.
inline size_t UnfinishedPurchases(const std::filesystem::path& dataFolder) {
  return UnfinishedTransactions(dataFolder).size();
}

}  // namespace e2e
