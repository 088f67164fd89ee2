// What the purchase store of a run's data folder holds, read the way the program reads it once
// the run has ended.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/core/Clock.h"
#include "host/core/RunLoop.h"
#include "host/services/Store.h"

namespace e2e {

// The identifiers of the store's transactions not finished yet, oldest first, as its file in
// `dataFolder` holds them.
inline std::vector<std::string> UnfinishedIdentifiers(const std::filesystem::path& dataFolder) {
  host::RunLoop::SetMain(std::make_shared<host::RunLoop>(std::make_shared<host::ManualClock>()));
  auto store =
      host::services::Store::Create((dataFolder / "Library" / "Application Support" / "Store").string());
  std::vector<std::string> ids;
  for (const host::services::Transaction& t : store->UnfinishedTransactions())
    ids.push_back(t.transactionIdentifier);
  store.reset();
  host::RunLoop::SetMain(nullptr);
  return ids;
}

// How many transactions of the store are not finished yet, as its file in `dataFolder` holds them.
inline size_t UnfinishedPurchases(const std::filesystem::path& dataFolder) {
  return UnfinishedIdentifiers(dataFolder).size();
}

}  // namespace e2e
