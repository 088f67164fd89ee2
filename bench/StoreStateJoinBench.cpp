// The store's state file when another program wrote it since this store last read or wrote it: the
// next payment's save joins the two states (every purchase of either once, the finishes of both, the
// unfinished transactions neither finished) before it writes. Each side holds N purchases of a product
// that is not consumable and 256 finished transactions, nine tenths of each shared. Measured: a payment
// then; reference: the same payment on the same state with nothing to join. The join is one pass over
// each side through keyed indexes, so the ratio stays near the reads and writes it adds, whatever N (a
// join that looked each purchase up by a scan took 0.4 s at 9,000 purchases). 7,500 a side join to
// 8,250, near the most a state file holds (PropertyList::kMaxValues, seven values a purchase).
// Goal: at 7,500 purchases a side, the joined payment under 5 times the plain one.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench/Folder.h"
#include "bench/Rounds.h"
#include "host/core/Clock.h"
#include "host/core/PropertyList.h"
#include "host/core/RunLoop.h"
#include "host/core/Value.h"
#include "host/services/Store.h"

namespace {

namespace fs = std::filesystem;

std::string Id(int n) {
  return std::to_string(1000000000 + n) + "-0123456789abcdef0123456789abcdef";
}

host::Value Purchase(int n) {
  return host::Value(host::ValueDictionary{{"product", host::Value("com.example.unlock")},
                                           {"id", host::Value(Id(n))},
                                           {"date", host::Value(1.7e9 + n)}});
}

host::Value Finished(int n) {
  return host::Value(host::ValueDictionary{{"product", host::Value("com.example.batteries")},
                                           {"quantity", host::Value(1)},
                                           {"state", host::Value(1)},
                                           {"id", host::Value(Id(5000000 + n))},
                                           {"original", host::Value("")},
                                           {"date", host::Value(1.7e9 + n)},
                                           {"originalDate", host::Value(0.0)}});
}

// A state of the purchases numbered first to first + count - 1 and of 256 finished transactions from
// firstFinished on.
host::Value StateOf(int first, int count, int firstFinished) {
  host::ValueArray purchases, finished;
  for (int n = first; n < first + count; ++n) purchases.push_back(Purchase(n));
  for (int n = firstFinished; n < firstFinished + 256; ++n) finished.push_back(Finished(n));
  return host::Value(host::ValueDictionary{{"nextTransaction", host::Value(int64_t{20000000})},
                                           {"purchases", host::Value(std::move(purchases))},
                                           {"unfinished", host::Value(host::ValueArray{})},
                                           {"finished", host::Value(std::move(finished))}});
}

void JoinAnotherProgramsState(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const int own = side / 10;
  host::RunLoop::SetMain(std::make_shared<host::RunLoop>(std::make_shared<host::ManualClock>()));
  bench::Folder folder;
  const std::string stateFile = folder.File(host::services::Store::kStateFileName);
  const host::Value ours = StateOf(0, side, 0);
  const host::Value theirs = StateOf(own, side, 26);
  std::shared_ptr<host::services::Store> store;
  auto start = [&](bool anotherProgramWrote) {
    store.reset();
    fs::remove(stateFile);
    host::PropertyList::WriteToFile(stateFile, ours, host::PropertyListFormat::Binary);
    store = host::services::Store::Create(folder.path());
    store->AddProduct({"com.example.batteries", "Batteries", "Ten batteries", 0.99, "en_US", true});
    if (anotherProgramWrote) {
      fs::remove(stateFile);
      host::PropertyList::WriteToFile(stateFile, theirs, host::PropertyListFormat::Binary);
    }
  };
  auto pay = [&](size_t expected) {
    store->AddPayment("com.example.batteries");
    host::RunLoop::Main().RunUntilIdle();
    if (store->UnfinishedTransactions().size() != 1 ||
        store->UnfinishedTransactions()[0].state != host::services::TransactionState::kPurchased)
      return std::string("the payment was not taken");
    if (store->PurchasedProducts().size() != expected)
      return "holds " + std::to_string(store->PurchasedProducts().size()) + " purchases, not " +
             std::to_string(expected);
    return std::string();
  };
  const size_t plain = static_cast<size_t>(side);
  const size_t joined = static_cast<size_t>(side + own);
  bench::MeasuredOverReference(state, {[&] { start(false); }, [&] { return pay(plain); }},
                               {[&] { start(true); }, [&] { return pay(joined); }});
  store.reset();
  host::RunLoop::Main().RunUntilIdle();
  host::RunLoop::SetMain(nullptr);
  state.counters["purchases_a_side"] = side;
}

}  // namespace

BENCHMARK(JoinAnotherProgramsState)->Arg(750)->Arg(7500)->Iterations(9)->Unit(benchmark::kMillisecond);
