// Fuzz target for the store stand-in's state file (purchases and unfinished transactions): any
// bytes must give a store (empty when the file is damaged) whose kept transactions are
// delivered to a new observer, never a crash. A file the store reads is one a second reader
// (PlistReference.h) reads as ours, to the same tree: the store never takes a list as other than
// it holds. Nothing is written back, so runs stay fast. The
// seeds lay the state out with integers of every width and carry the lists that once aborted a
// start or took its memory.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/PlistReference.h"
#include "fuzz/PlistSeeds.h"
#include "fuzz/RunFolder.h"
#include "host/core/Clock.h"
#include "host/core/Log.h"
#include "host/core/PropertyList.h"
#include "host/core/RunLoop.h"
#include "host/services/Store.h"

namespace {

struct CountingObserver : host::services::TransactionObserver {
  void UpdatedTransactions(host::services::Store&,
                           const std::vector<host::services::Transaction>& transactions) override {
    delivered += transactions.size();
  }
  size_t delivered = 0;
};

// A private folder for the run, removed when the process ends.
const std::string& Folder() {
  static const fuzzing::RunFolder folder("store");
  return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool once = [] {
    host::Log::SetSink([](host::LogLevel, std::string_view, std::string_view) {});
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>(std::make_shared<host::ManualClock>()));
    return true;
  }();
  (void)once;
  {
    std::ofstream out(Folder() + "/" + host::services::Store::kStateFileName, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto store = host::services::Store::Create(Folder());
  if (store->stateOutcome() == host::ReadOutcome::kRead) {
    const plistref::Reference reference = plistref::Read(data, size);
    if (reference.verdict != plistref::Verdict::kOurs) {
      fprintf(stderr, "the store read a state the reference %s\n",
              reference.verdict == plistref::Verdict::kNotOurs ? ("refuses: " + reference.why).c_str()
                                                               : "cannot read");
      abort();
    }
    host::Value read;
    if (host::PropertyList::Parse(data, size, read)) abort();
    const std::string differs = plistref::Differs(reference.root, read);
    if (!differs.empty()) {
      fprintf(stderr, "the state was read as other than it holds: %s\n", differs.c_str());
      abort();
    }
  }
  CountingObserver observer;
  store->AddTransactionObserver(&observer);
  host::RunLoop::Main().RunUntilIdle();
  store->RemoveTransactionObserver(&observer);
  // Every transaction kept is complete (it has an identifier) and is delivered again.
  for (const auto& t : store->UnfinishedTransactions()) {
    if (t.transactionIdentifier.empty() || t.state == host::services::TransactionState::kPurchasing) abort();
  }
  if (observer.delivered != store->UnfinishedTransactions().size()) abort();
  (void)store->PurchasedProducts();
  // A damaged file was moved aside; drop it so the folder stays small.
  unlink((Folder() + "/" + host::services::Store::kStateFileName + ".corrupt").c_str());
  return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  using host::Value;
  Value transaction(host::ValueDictionary{{"product", Value("p")},
                                          {"quantity", Value(1)},
                                          {"state", Value(1)},
                                          {"id", Value("1000000001")},
                                          {"original", Value("")},
                                          {"date", Value(1.7e9)}});
  Value root(host::ValueDictionary{
      {"nextTransaction", Value(int64_t{2})},
      {"purchases",
       Value(host::ValueArray{Value(host::ValueDictionary{{"product", Value("p")}, {"id", Value("1")}})})},
      {"unfinished", Value(host::ValueArray{transaction})}});
  return plistseeds::Seeds(root.asDictionary());
}
