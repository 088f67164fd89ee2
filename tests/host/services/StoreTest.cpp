// Tests of the store stand-in: product requests, scripted payment outcomes, delivery on the
// main loop, finishing, restoring, and the state file that keeps unfinished transactions.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "host/core/AtomicFile.h"
#include "host/core/AtomicFileForTesting.h"
#include "host/core/FileHoldsForTesting.h"
#include "host/core/Log.h"
#include "host/core/PropertyList.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/core/StoreFile.h"
#include "host/core/Temporaries.h"
#include "host/services/Store.h"
#include "tests/support/CopiesNamedIn.h"
#include "tests/support/HostilePlists.h"
#include "tests/support/PermissionsBind.h"
#include "tests/support/TempDir.h"
#include "tests/support/UnwritablePlists.h"

namespace host::services {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether `id` is of the form the store gives: ten digits of the serial number ("1000000001" on),
// "-", then 32 lower-case hex digits.
bool OfTheCurrentForm(const std::string& id) {
  const auto all = [](std::string_view text, std::string_view of) {
    return text.find_first_not_of(of) == std::string_view::npos;
  };
  return id.size() == 10 + 1 + 32 && all(std::string_view(id).substr(0, 10), "0123456789") &&
         id.substr(0, 10) >= "1000000001" && id[10] == '-' &&
         all(std::string_view(id).substr(11), "0123456789abcdef");
}

struct RecordingDelegate : ProductsRequestDelegate {
  void ProductsRequestDidReceiveResponse(ProductsRequest&, const ProductsResponse& r) override {
    responses.push_back(r);
  }
  void RequestDidFail(ProductsRequest&, const ErrorPtr& e) override { errors.push_back(e); }
  void RequestDidFinish(ProductsRequest&) override { ++finished; }
  std::vector<ProductsResponse> responses;
  std::vector<ErrorPtr> errors;
  int finished = 0;
};

struct RecordingObserver : TransactionObserver {
  void UpdatedTransactions(Store&, const std::vector<Transaction>& t) override {
    updated.insert(updated.end(), t.begin(), t.end());
  }
  void RemovedTransactions(Store&, const std::vector<Transaction>& t) override {
    removed += static_cast<int>(t.size());
  }
  void RestoreCompletedTransactionsFinished(Store&) override { ++restoreFinished; }
  void RestoreCompletedTransactionsFailed(Store&, const ErrorPtr&) override { ++restoreFailed; }
  std::vector<Transaction> updated;
  int removed = 0;
  int restoreFinished = 0;
  int restoreFailed = 0;
};

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunLoop::SetMain(std::make_shared<RunLoop>(std::make_shared<ManualClock>()));
    store_ = Store::Create((tmp_ / "store").string());
    store_->AddProduct({"com.example.batteries", "Batteries", "Ten batteries", 0.99, "en_US", true});
    store_->AddProduct({"com.example.unlock", "Full game", "Unlocks everything", 2.99, "de_DE", false});
  }
  void TearDown() override {
    store_.reset();
    Store::SetDefault(nullptr);
    Settings::SetCurrent(nullptr);
    RunLoop::SetMain(nullptr);
  }
  void Run() { RunLoop::Main().RunUntilIdle(); }

  testsupport::TempDir tmp_;
  std::shared_ptr<Store> store_;
};

TEST_F(StoreTest, ProductRequestAnswersKnownAndInvalidIdsOnTheMainLoop) {
  RecordingDelegate delegate;
  auto request = store_->MakeProductsRequest({"com.example.unlock", "com.example.batteries", "nope"});
  request->SetDelegate(&delegate);
  request->Start();
  request.reset();  // the request keeps itself alive until answered
  EXPECT_TRUE(delegate.responses.empty());
  Run();
  ASSERT_EQ(delegate.responses.size(), 1u);
  const ProductsResponse& r = delegate.responses[0];
  ASSERT_EQ(r.products.size(), 2u);
  EXPECT_EQ(r.products[0].identifier, "com.example.batteries");
  EXPECT_EQ(r.products[1].localizedTitle, "Full game");
  EXPECT_EQ(r.invalidProductIdentifiers, std::vector<std::string>{"nope"});
  EXPECT_EQ(delegate.finished, 1);
}

TEST_F(StoreTest, ProductRequestCanFailOrBeCancelled) {
  RecordingDelegate delegate;
  store_->FailNextProductsRequest(Error::Make("net", 7, "offline"));
  auto failing = store_->MakeProductsRequest({"com.example.unlock"});
  failing->SetDelegate(&delegate);
  failing->Start();
  auto cancelled = store_->MakeProductsRequest({"com.example.unlock"});
  cancelled->SetDelegate(&delegate);
  cancelled->Start();
  cancelled->Cancel();
  Run();
  ASSERT_EQ(delegate.errors.size(), 1u);
  EXPECT_EQ(delegate.errors[0]->code(), 7);
  EXPECT_TRUE(delegate.responses.empty())
      << "the failure is used once and the cancelled request says nothing";
  EXPECT_EQ(delegate.finished, 0);
}

TEST_F(StoreTest, ScriptedOutcomesReachObserversAfterThePurchasingState) {
  struct Case {
    PaymentOutcome outcome;
    TransactionState state;
    int64_t errorCode;  // -1: no error
  };
  const Case cases[] = {
      {PaymentOutcome::kPurchased, TransactionState::kPurchased, -1},
      {PaymentOutcome::kRestored, TransactionState::kRestored, -1},
      {PaymentOutcome::kFailed, TransactionState::kFailed, Store::kUnknown},
      {PaymentOutcome::kCancelled, TransactionState::kFailed, Store::kPaymentCancelled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.outcome));
    RecordingObserver observer;
    store_->AddTransactionObserver(&observer);
    store_->ScriptNextOutcome(c.outcome);
    store_->AddPayment("com.example.batteries");
    EXPECT_TRUE(observer.updated.empty());
    Run();
    ASSERT_EQ(observer.updated.size(), 2u);
    EXPECT_EQ(observer.updated[0].state, TransactionState::kPurchasing);
    EXPECT_TRUE(observer.updated[0].transactionIdentifier.empty());
    const Transaction& done = observer.updated[1];
    EXPECT_EQ(done.state, c.state);
    EXPECT_EQ(done.productIdentifier, "com.example.batteries");
    EXPECT_FALSE(done.transactionIdentifier.empty());
    EXPECT_EQ(done.error ? done.error->code() : -1, c.errorCode);
    EXPECT_EQ(c.state == TransactionState::kRestored, !done.originalTransactionIdentifier.empty());
    EXPECT_TRUE(store_->FinishTransaction(done));
    store_->RemoveTransactionObserver(&observer);
  }
  EXPECT_TRUE(store_->UnfinishedTransactions().empty());
}

TEST_F(StoreTest, OutcomePrecedenceAndRefusedPayments) {
  RecordingObserver observer;
  store_->AddTransactionObserver(&observer);
  store_->SetDefaultOutcome(PaymentOutcome::kFailed);
  store_->ScriptOutcome("com.example.unlock", PaymentOutcome::kCancelled);
  store_->ScriptNextOutcome(PaymentOutcome::kPurchased);
  store_->AddPayment("com.example.unlock");     // next outcome wins
  store_->AddPayment("com.example.unlock");     // then the product's own
  store_->AddPayment("com.example.batteries");  // then the default
  store_->AddPayment("com.example.unknown");    // not in the catalogue
  store_->SetCanMakePayments(false);
  store_->AddPayment("com.example.batteries");  // payments switched off
  Run();
  std::vector<Transaction> done;
  for (const Transaction& t : observer.updated) {
    if (t.state != TransactionState::kPurchasing) done.push_back(t);
  }
  ASSERT_EQ(done.size(), 5u);
  EXPECT_EQ(done[0].state, TransactionState::kPurchased);
  EXPECT_EQ(done[1].error->code(), Store::kPaymentCancelled);
  EXPECT_EQ(done[2].error->code(), Store::kUnknown);
  EXPECT_EQ(done[3].error->code(), Store::kPaymentInvalid);
  EXPECT_EQ(done[4].error->code(), Store::kPaymentNotAllowed);
  store_->RemoveTransactionObserver(&observer);
}

TEST_F(StoreTest, ObserverRemovedBeforeDeliveryIsNotCalled) {
  RecordingObserver first, second;
  store_->AddTransactionObserver(&first);
  store_->AddTransactionObserver(&second);
  store_->AddPayment("com.example.batteries");
  store_->RemoveTransactionObserver(&first);
  Run();
  EXPECT_TRUE(first.updated.empty());
  EXPECT_EQ(second.updated.size(), 2u);
  store_->RemoveTransactionObserver(&second);
}

TEST_F(StoreTest, UnfinishedPurchaseSurvivesARestartAndIsDeliveredAgain) {
  RecordingObserver observer;
  store_->AddTransactionObserver(&observer);
  store_->AddPayment("com.example.unlock");
  Run();
  store_->RemoveTransactionObserver(&observer);
  ASSERT_EQ(store_->UnfinishedTransactions().size(), 1u);
  std::string id = store_->UnfinishedTransactions()[0].transactionIdentifier;

  // The program ends before the purchase was finished (granted).
  auto restarted = Store::Create((tmp_ / "store").string());
  ASSERT_EQ(restarted->UnfinishedTransactions().size(), 1u);
  RecordingObserver late;
  restarted->AddTransactionObserver(&late);
  Run();
  ASSERT_EQ(late.updated.size(), 1u);
  EXPECT_EQ(late.updated[0].transactionIdentifier, id);
  EXPECT_EQ(late.updated[0].state, TransactionState::kPurchased);
  EXPECT_TRUE(restarted->FinishTransaction(late.updated[0]));
  EXPECT_FALSE(restarted->FinishTransaction(late.updated[0])) << "finished once";
  Run();
  EXPECT_EQ(late.removed, 1);
  EXPECT_TRUE(Store::Create((tmp_ / "store").string())->UnfinishedTransactions().empty());
  restarted->RemoveTransactionObserver(&late);
}

// A finish the state file cannot record is reported as not kept: the transaction leaves this run's
// queue, and the next start (reading the file) delivers it again; once a later write succeeds, the
// finish is on disk with it and nothing else is lost.
TEST_F(StoreTest, AFinishTheStateFileCannotRecordIsReportedAndDeliveredAgainNextStart) {
  RecordingObserver observer;
  store_->AddTransactionObserver(&observer);
  for (int i = 0; i < 3; ++i) store_->AddPayment("com.example.batteries");
  Run();
  ASSERT_EQ(store_->UnfinishedTransactions().size(), 3u);
  const std::vector<Transaction> bought = store_->UnfinishedTransactions();

  SetAtomicWriteFailureForTesting(AtomicWriteStep::Write, [](const std::string& path) {
    return fs::path(path).filename() == Store::kStateFileName;
  });
  CaptureLog log;
  EXPECT_FALSE(store_->FinishTransaction(bought[0])) << "reported as on disk";
  EXPECT_FALSE(store_->FinishTransaction(bought[1]));
  SetAtomicWriteFailureForTesting(AtomicWriteStep::None);
  EXPECT_TRUE(log.Contains("cannot save the store's state")) << log.text();
  EXPECT_EQ(store_->UnfinishedTransactions().size(), 1u) << "still queued in this run";
  Run();
  EXPECT_EQ(observer.removed, 2);
  {
    auto next = Store::Create((tmp_ / "store").string());
    ASSERT_EQ(next->UnfinishedTransactions().size(), 3u) << "the next start knows nothing of the finishes";
    RecordingObserver late;
    next->AddTransactionObserver(&late);
    Run();
    EXPECT_EQ(late.updated.size(), 3u) << "delivered again";
    next->RemoveTransactionObserver(&late);
  }

  // The next write records every finish of the run.
  EXPECT_TRUE(store_->FinishTransaction(bought[2]));
  EXPECT_TRUE(Store::Create((tmp_ / "store").string())->UnfinishedTransactions().empty());
  store_->RemoveTransactionObserver(&observer);
}

// A state file whose next transaction number is at or below a number it holds (hand-made, or
// damaged) would give a held identifier again, and finishing the new transaction would remove the
// held one. The counter moves past every serial number the file holds, in one line; where one is
// past the counter's range it cannot, and says so in one line. Either way the new identifier is none
// the file holds, nothing the file holds is lost, and the new payment finishes alone. The counter the
// state keeps goes on from there and stops at the top of its range (a counter past it would read back
// as out of range and number from 1 again), identifiers staying unique.
TEST_F(StoreTest, ACounterAtOrBelowAHeldIdentifierMovesPastIt) {
  auto unfinished = [](const std::string& id, const std::string& original) {
    return Value(ValueDictionary{{"product", Value("com.example.batteries")},
                                 {"quantity", Value(1)},
                                 {"state", Value(original.empty() ? 1 : 3)},
                                 {"id", Value(id)},
                                 {"original", Value(original)},
                                 {"date", Value(1.0)},
                                 {"originalDate", Value(1.0)}});
  };
  auto purchase = [](const std::string& id) {
    return Value(ValueDictionary{{"product", Value("com.example.unlock")}, {"id", Value(id)}});
  };
  constexpr const char* kMoves = "is not past those it holds: it goes on from";
  constexpr const char* kStays = "past the counter's range: it stays";
  // The top of the counter's range: serial number 1125900906842624 less 1000000000.
  constexpr int64_t kTop = int64_t{1} << 50;
  struct Case {
    const char* what;
    int64_t next;
    ValueArray purchases;
    ValueArray unfinished;
    std::string highest;  // the held serial number the next one passes ("": it cannot)
    const char* line;     // the one line that says what the counter does
    int64_t kept;         // the counter the state keeps after the purchase
  };
  const ValueArray none;
  const std::vector<Case> cases = {
      {"equal to an unfinished one", 5, none, {unfinished("1000000005", "")}, "1000000005", kMoves, 7},
      {"below an unfinished one",
       2,
       none,
       {unfinished("1000000003", ""), unfinished("1000000007", "")},
       "1000000007",
       kMoves,
       9},
      {"below a purchase", 1, {purchase("1000000040")}, none, "1000000040", kMoves, 42},
      {"below a restored purchase's original",
       3,
       none,
       {unfinished("1000000002", "1000000009")},
       "1000000009",
       kMoves,
       11},
      {"out of range, numbering from 1", -4, none, {unfinished("1000000001", "")}, "1000000001", kMoves, 3},
      {"below an identifier of the current form",
       2,
       none,
       {unfinished("1000000006-0123456789abcdef0123456789abcdef", "")},
       "1000000006",
       kMoves,
       8},
      {"a counter past its range by one",
       kTop + 1,
       none,
       {unfinished("1000000001", "")},
       "1000000001",
       kMoves,
       3},
      // The purchase takes the top of the range, and the counter stops there.
      {"the last serial number of the range",
       1,
       {purchase("1125900906842623")},
       none,
       "1125900906842623",
       kMoves,
       kTop},
      // A purchase numbered past the range, and an unfinished purchase the counter would give again:
      // finishing the new transaction once removed the held one, never credited.
      {"a purchase past the counter's range",
       1,
       {purchase("1999999999999999")},
       {unfinished("1000000001", "")},
       "",
       kStays,
       2},
      {"held serial numbers at the top of the range",
       1,
       {purchase("1125900906842623"), purchase("1125900906842624")},
       {unfinished("1000000001-0123456789abcdef0123456789abcdef", ""), unfinished("1000000001", "")},
       "",
       kStays,
       2},
  };
  // The counter the state file keeps.
  const auto keptCounter = [](const fs::path& folder) {
    Value state;
    EXPECT_EQ(PropertyList::ReadFromFile((folder / Store::kStateFileName).string(), state), nullptr);
    return state["nextTransaction"].intValue();
  };
  // The counter value of an identifier's serial number (the digits before its "-").
  const auto serialOf = [](const std::string& id) {
    return std::stoll(id.substr(0, id.find('-'))) - 1000000000;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path folder = tmp_ / "counter";
    fs::remove_all(folder);
    fs::create_directories(folder);
    ASSERT_EQ(PropertyList::WriteToFile((folder / Store::kStateFileName).string(),
                                        Value(ValueDictionary{{"nextTransaction", Value(c.next)},
                                                              {"purchases", Value(c.purchases)},
                                                              {"unfinished", Value(c.unfinished)}}),
                                        PropertyListFormat::Binary),
              nullptr);
    CaptureLog log;
    auto store = Store::Create(folder.string());
    store->AddProduct({"com.example.batteries", "Batteries", "Ten batteries", 0.99, "en_US", true});
    EXPECT_EQ(store->stateOutcome(), ReadOutcome::kRead);
    const std::vector<Transaction> held = store->UnfinishedTransactions();
    EXPECT_EQ(held.size(), c.unfinished.size());
    RecordingObserver observer;
    store->AddTransactionObserver(&observer);
    Run();
    observer.updated.clear();
    store->AddPayment("com.example.batteries");
    Run();
    ASSERT_EQ(observer.updated.size(), 2u);
    const Transaction bought = observer.updated[1];
    for (const Value& v : c.purchases) EXPECT_NE(bought.transactionIdentifier, v["id"].asString());
    for (const Value& v : c.unfinished) {
      EXPECT_NE(bought.transactionIdentifier, v["id"].asString()) << "a held identifier given again";
      EXPECT_NE(bought.transactionIdentifier, v["original"].asString());
    }
    if (!c.highest.empty()) {
      EXPECT_GT(std::stoll(bought.transactionIdentifier), std::stoll(c.highest));
    }
    EXPECT_TRUE(store->FinishTransaction(bought));
    EXPECT_EQ(store->UnfinishedTransactions().size(), held.size()) << "a held transaction went with it";
    size_t lines = 0;
    for (const auto& line : log.lines()) lines += line.message.find(c.line) != std::string::npos;
    EXPECT_EQ(lines, 1u) << log.text();
    // The counter goes on from the purchase's serial number and stops at the top of its range: the
    // purchases after one at the top take the top again, each identifier still one of its own.
    EXPECT_EQ(keptCounter(folder), c.kept);
    std::set<std::string> given{bought.transactionIdentifier};
    for (const Value& v : c.purchases) given.insert(v["id"].asString());
    for (const Value& v : c.unfinished) given.insert(v["id"].asString());
    for (int64_t i = 0; i < 2; ++i) {
      observer.updated.clear();
      store->AddPayment("com.example.batteries");
      Run();
      ASSERT_EQ(observer.updated.size(), 2u);
      const Transaction next = observer.updated[1];
      EXPECT_TRUE(given.insert(next.transactionIdentifier).second)
          << next.transactionIdentifier << " given again";
      EXPECT_EQ(serialOf(next.transactionIdentifier), std::min(c.kept + i, kTop))
          << next.transactionIdentifier;
      EXPECT_TRUE(store->FinishTransaction(next));
      EXPECT_EQ(keptCounter(folder), std::min(c.kept + i + 1, kTop));
    }
    auto again = Store::Create(folder.string());
    ASSERT_EQ(again->UnfinishedTransactions().size(), held.size());
    for (size_t i = 0; i < held.size(); ++i)
      EXPECT_EQ(again->UnfinishedTransactions()[i].transactionIdentifier, held[i].transactionIdentifier);
    EXPECT_EQ(again->PurchasedProducts().size(), c.purchases.size());
    store->RemoveTransactionObserver(&observer);
  }
}

// A hand-made state file may give two transactions one identifier (two purchases of different packs,
// or one transaction written twice): each is kept and delivered, one line says so, and a finish
// removes exactly the transaction it names, so that none goes with another's finish. One that only
// shares an identifier with a held one is not in the queue.
TEST_F(StoreTest, TransactionsSharingAnIdentifierAreEachKeptAndFinishedOnTheirOwn) {
  auto unfinished = [](const std::string& product, double date) {
    return Value(ValueDictionary{{"product", Value(product)},
                                 {"quantity", Value(1)},
                                 {"state", Value(1)},
                                 {"id", Value("1000000003")},
                                 {"original", Value("")},
                                 {"date", Value(date)},
                                 {"originalDate", Value(0.0)}});
  };
  const fs::path folder = tmp_ / "shared";
  fs::create_directories(folder);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ASSERT_EQ(
      PropertyList::WriteToFile(
          (folder / Store::kStateFileName).string(),
          Value(ValueDictionary{{"nextTransaction", Value(1)},
                                {"purchases", Value(ValueArray{})},
                                {"unfinished", Value(ValueArray{unfinished("com.example.unlock", 5.0),
                                                                unfinished("com.example.batteries", 5.0),
                                                                unfinished("com.example.batteries", nan),
                                                                unfinished("com.example.batteries", 5.0)})}}),
          PropertyListFormat::Binary),
      nullptr);
  CaptureLog log;
  auto store = Store::Create(folder.string());
  ASSERT_EQ(store->UnfinishedTransactions().size(), 4u) << "a transaction of the file was dropped";
  EXPECT_EQ(log.lines().size(), 2u) << log.text();
  EXPECT_TRUE(log.Contains("names 3 transactions by an identifier it gives another")) << log.text();
  RecordingObserver observer;
  store->AddTransactionObserver(&observer);
  Run();
  ASSERT_EQ(observer.updated.size(), 4u);

  // One that shares the identifier and nothing else is none of them.
  Transaction stranger = observer.updated[1];
  stranger.date = 6.0;
  EXPECT_FALSE(store->FinishTransaction(stranger));
  EXPECT_FALSE(store->HoldsUnfinished(stranger));
  ASSERT_EQ(store->UnfinishedTransactions().size(), 4u);

  // The pack of the second, then the one dated NaN, then the first: each takes itself alone.
  const std::vector<std::pair<size_t, std::vector<std::string>>> steps = {
      {1, {"com.example.unlock", "com.example.batteries", "com.example.batteries"}},
      {2, {"com.example.unlock", "com.example.batteries"}},
      {0, {"com.example.batteries"}},
  };
  for (const auto& [which, left] : steps) {
    SCOPED_TRACE(which);
    EXPECT_TRUE(store->HoldsUnfinished(observer.updated[which]));
    EXPECT_TRUE(store->FinishTransaction(observer.updated[which]));
    // The second's twin (the same transaction written twice) is still held; the others are gone.
    EXPECT_EQ(store->HoldsUnfinished(observer.updated[which]), which == 1);
    std::vector<std::string> products;
    const auto onDisk = Store::Create(folder.string());
    for (const Transaction& t : onDisk->UnfinishedTransactions()) products.push_back(t.productIdentifier);
    EXPECT_EQ(products, left);
  }
  // The twin written twice: its first copy went with the first finish; the second goes now.
  EXPECT_TRUE(store->FinishTransaction(observer.updated[3]));
  EXPECT_TRUE(store->UnfinishedTransactions().empty());
  store->RemoveTransactionObserver(&observer);
}

// Identifiers are unique for the player's account, not for one store: two devices (two stores on
// folders of their own) whose clocks read the same moment, each taking payments, never give one
// identifier twice, though both count from the same serial number. Each identifier is the serial
// number, "-" and 32 hex digits; every one differs from all of either store.
TEST_F(StoreTest, TwoStoresAtTheSameMomentNeverGiveOneIdentifierTwice) {
  constexpr size_t kPayments = 100;
  std::set<std::string> ids;
  size_t given = 0;
  std::vector<double> dates;
  for (const char* device : {"a", "b"}) {
    SCOPED_TRACE(device);
    auto store = Store::Create((tmp_ / device).string());
    store->AddProduct({"com.example.batteries", "Batteries", "Ten batteries", 0.99, "en_US", true});
    store->AddProduct({"com.example.unlock", "Full game", "Unlocks everything", 2.99, "en_US", false});
    RecordingObserver observer;
    store->AddTransactionObserver(&observer);
    // Purchases of either kind, one restored as it is paid, and a restore of every unlock: the
    // restores name the purchases they restore, under identifiers of their own.
    for (size_t i = 0; i < kPayments; ++i)
      store->AddPayment(i % 2 == 0 ? "com.example.batteries" : "com.example.unlock");
    store->ScriptNextOutcome(PaymentOutcome::kRestored);
    store->AddPayment("com.example.unlock");
    store->RestoreCompletedTransactions();
    Run();
    for (const Transaction& t : observer.updated) {
      if (t.transactionIdentifier.empty()) continue;
      dates.push_back(t.date);
      for (const std::string& id : {t.transactionIdentifier, t.originalTransactionIdentifier}) {
        if (id.empty() || (t.state == TransactionState::kRestored && id == t.originalTransactionIdentifier &&
                           ids.count(id) != 0))
          continue;  // a restore's original: the purchase's own identifier, given already
        ++given;
        EXPECT_TRUE(ids.insert(id).second) << id << " given twice";
        EXPECT_TRUE(OfTheCurrentForm(id)) << id;
      }
    }
    store->RemoveTransactionObserver(&observer);
  }
  // Each store: its payments, the restored payment's own identifier and its original's, and a
  // restore of each of the half that unlock.
  EXPECT_EQ(given, 2 * (kPayments + 2 + kPayments / 2));
  EXPECT_EQ(ids.size(), given);
  EXPECT_EQ(static_cast<size_t>(std::count(dates.begin(), dates.end(), dates.front())), dates.size())
      << "the clocks did not read one moment: the identifiers were not put to the test";
}

// kDateSetting dates every transaction at one moment (tests of devices whose clocks agree); a value
// that is no moment is refused in one line, and the wall clock dates them.
TEST_F(StoreTest, TheDateSettingDatesEveryTransaction) {
  struct Case {
    const char* value;
    double date;  // 0: the wall clock's
  };
  for (const Case c :
       {Case{"1700000000.25", 1700000000.25}, Case{"soon", 0}, Case{"-5", 0}, Case{"1e12", 0}}) {
    SCOPED_TRACE(c.value);
    Settings settings;
    settings.Set(Store::kDateSetting, c.value);
    auto store = Store::Create((tmp_ / (std::string("dated") + c.value)).string());
    store->AddProduct({"com.example.batteries", "Batteries", "Ten batteries", 0.99, "en_US", true});
    CaptureLog log;
    store->LoadCatalog(settings);
    EXPECT_EQ(log.Contains("the wall clock dates payments"), c.date == 0) << log.text();
    RecordingObserver observer;
    store->AddTransactionObserver(&observer);
    store->AddPayment("com.example.batteries");
    Run();
    ASSERT_EQ(observer.updated.size(), 2u);
    const double expected = c.date != 0 ? c.date : RunLoop::Main().clock().WallSeconds();
    EXPECT_EQ(observer.updated[0].date, expected);
    EXPECT_EQ(observer.updated[1].date, expected);
    store->RemoveTransactionObserver(&observer);
  }
}

TEST_F(StoreTest, RestoreRedeliversBoughtNonConsumablesOnly) {
  RecordingObserver observer;
  store_->AddTransactionObserver(&observer);
  store_->AddPayment("com.example.unlock");
  store_->AddPayment("com.example.batteries");
  Run();
  for (const Transaction& t : observer.updated) {
    if (!t.transactionIdentifier.empty()) store_->FinishTransaction(t);
  }
  std::string purchaseId = observer.updated[1].transactionIdentifier;
  const double purchaseDate = observer.updated[1].date;
  observer.updated.clear();

  // Restored an hour later, by a store started afresh from its file.
  RunLoop::Main().Advance(3600 * 1000);
  store_->RemoveTransactionObserver(&observer);
  store_ = Store::Create((tmp_ / "store").string());
  store_->AddProduct({"com.example.unlock", "Full game", "Unlocks everything", 2.99, "de_DE", false});
  store_->AddTransactionObserver(&observer);
  store_->RestoreCompletedTransactions();
  Run();
  ASSERT_EQ(observer.updated.size(), 1u);
  EXPECT_EQ(observer.updated[0].productIdentifier, "com.example.unlock");
  EXPECT_EQ(observer.updated[0].state, TransactionState::kRestored);
  EXPECT_EQ(observer.updated[0].originalTransactionIdentifier, purchaseId);
  EXPECT_DOUBLE_EQ(observer.updated[0].originalDate, purchaseDate) << "the restored purchase's own date";
  EXPECT_DOUBLE_EQ(observer.updated[0].date, purchaseDate + 3600);
  EXPECT_NE(observer.updated[0].transactionIdentifier, purchaseId);
  EXPECT_EQ(observer.restoreFinished, 1);

  store_->FailNextRestore(Error::Make("net", 1));
  store_->RestoreCompletedTransactions();
  Run();
  EXPECT_EQ(observer.restoreFailed, 1);
  EXPECT_EQ(observer.updated.size(), 1u);
  store_->RemoveTransactionObserver(&observer);
}

TEST_F(StoreTest, DamagedStateFileIsMovedAsideAndTheStoreStartsEmpty) {
  fs::create_directories(tmp_ / "broken");
  std::ofstream(tmp_ / "broken" / Store::kStateFileName) << "not a property list";
  auto store = Store::Create((tmp_ / "broken").string());
  EXPECT_TRUE(store->UnfinishedTransactions().empty());
  EXPECT_TRUE(store->PurchasedProducts().empty());
  EXPECT_TRUE(fs::exists(tmp_ / "broken" / (std::string(Store::kStateFileName) + ".corrupt")));
}

TEST_F(StoreTest, HostileStateFilesAreRefusedAndMovedAside) {
  for (const testsupport::HostilePlist& hostile : testsupport::HostilePlists()) {
    SCOPED_TRACE(hostile.name);
    const fs::path folder = tmp_ / "hostile";
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::ofstream(folder / Store::kStateFileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(hostile.bytes.data()),
               static_cast<std::streamsize>(hostile.bytes.size()));
    CaptureLog log;
    auto store = Store::Create(folder.string());
    EXPECT_TRUE(store->PurchasedProducts().empty());
    EXPECT_TRUE(fs::exists(folder / (std::string(Store::kStateFileName) + ".corrupt")));
    EXPECT_TRUE(log.Contains("is damaged")) << log.text();
  }
}

// A state file holding a value the store could not write back (its own file with a few bytes
// changed) is damaged: set aside whole with one line; the store starts empty and keeps its next
// purchase.
TEST_F(StoreTest, AStateFileHoldingAValueItCannotWriteBackIsSetAside) {
  const std::vector<testsupport::UnwritablePlist> lists = testsupport::UnwritablePlists(
      {{"nextTransaction", Value(int64_t{2})},
       {"purchases", Value(ValueArray{Value(
                         ValueDictionary{{"product", Value("com.example.unlock")}, {"id", Value("1")}})})}});
  ASSERT_EQ(lists.size(), 8u);
  const fs::path folder = tmp_ / "unwritable";
  for (const testsupport::UnwritablePlist& list : lists) {
    SCOPED_TRACE(list.name);
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string bytes(list.bytes.begin(), list.bytes.end());
    std::ofstream(folder / Store::kStateFileName, std::ios::binary) << bytes;
    CaptureLog log;
    auto store = Store::Create(folder.string());
    store->AddProduct({"com.example.unlock", "Full game", "Unlocks everything", 2.99, "de_DE", false});
    EXPECT_EQ(store->stateOutcome(), ReadOutcome::kDamaged);
    EXPECT_TRUE(store->PurchasedProducts().empty());
    EXPECT_EQ(Slurp(folder / (std::string(Store::kStateFileName) + ".corrupt")), bytes);
    EXPECT_EQ(log.Count(LogLevel::kError), 1u) << log.text();
    EXPECT_TRUE(log.Contains((folder / Store::kStateFileName).string() + " is damaged")) << log.text();
    RecordingObserver observer;
    store->AddTransactionObserver(&observer);
    store->AddPayment("com.example.unlock");
    Run();
    store->RemoveTransactionObserver(&observer);
    ASSERT_EQ(store->UnfinishedTransactions().size(), 1u);
    EXPECT_EQ(Store::Create(folder.string())->UnfinishedTransactions().size(), 1u) << "saved";
  }
}

TEST_F(StoreTest, AStateFileThatCannotBeReadIsLeftAloneAndNotSavedOver) {
  // Bought earlier.
  RecordingObserver observer;
  store_->AddTransactionObserver(&observer);
  store_->AddPayment("com.example.unlock");
  Run();
  for (const Transaction& t : observer.updated) {
    if (!t.transactionIdentifier.empty()) store_->FinishTransaction(t);
  }
  store_->RemoveTransactionObserver(&observer);
  store_.reset();
  const fs::path state = tmp_ / "store" / Store::kStateFileName;
  ASSERT_TRUE(fs::exists(state));
  // The file cannot be read for now (here: no permission); it is not damage.
  ReleaseHoldsForTesting();
  const std::string before = Slurp(state);
  {
    CaptureLog log;
    std::shared_ptr<Store> store;
    chmod(state.c_str(), 0);
    RecordingObserver later;
    {
      testsupport::PermissionsBind bind;
      ASSERT_TRUE(bind.binds());
      store = Store::Create((tmp_ / "store").string());
      EXPECT_EQ(store->stateOutcome(), ReadOutcome::kCannotReadNow);
      EXPECT_TRUE(log.Contains(state.string() + " cannot be read now")) << log.text();
      EXPECT_FALSE(fs::exists(state.string() + ".corrupt"));
      store->AddTransactionObserver(&later);
      store->AddPayment("com.example.batteries");
      Run();
      EXPECT_TRUE(log.Contains("not saved")) << log.text();
    }
    chmod(state.c_str(), 0600);
    EXPECT_EQ(Slurp(state), before);
    store->RemoveTransactionObserver(&later);
  }
  // Readable again: the earlier purchase is there.
  auto store = Store::Create((tmp_ / "store").string());
  ASSERT_EQ(store->PurchasedProducts().size(), 1u);
  EXPECT_EQ(store->PurchasedProducts()[0], "com.example.unlock");
  ReleaseHoldsForTesting();
}

// A store that cannot keep its state takes no payment: its state file could not be read at start
// (it is never written over that run) or cannot be written now. A payment it took would be known
// to no later start: one delivered before and kept in that file would be delivered again after the
// game has forgotten its credit, and this one would be lost if the game ended before it was kept.
// The payment fails with a reason, nothing is bought, and once the state can be written again the
// next payment goes through.
TEST_F(StoreTest, AStoreThatCannotKeepItsStateTakesNoPayment) {
  enum class Way { kUnreadableAtStart, kWriteFails };
  for (const Way way : {Way::kUnreadableAtStart, Way::kWriteFails}) {
    SCOPED_TRACE(way == Way::kUnreadableAtStart ? "unreadable at start" : "the write fails");
    const fs::path folder = tmp_ / (way == Way::kUnreadableAtStart ? "unreadable" : "unwritable");
    const fs::path state = folder / Store::kStateFileName;
    {
      auto first = Store::Create(folder.string());
      first->AddProduct({"com.example.batteries", "Batteries", "Ten batteries", 0.99, "en_US", true});
      first->AddPayment("com.example.batteries");  // delivered, never finished
      Run();
    }
    ReleaseHoldsForTesting();
    const std::string before = Slurp(state);
    CaptureLog log;
    std::shared_ptr<Store> store;
    // (While the file is unreadable, for the whole of the payments.)
    std::optional<testsupport::PermissionsBind> bind;
    if (way == Way::kUnreadableAtStart) {
      ASSERT_EQ(chmod(state.c_str(), 0), 0);
      bind.emplace();
      ASSERT_TRUE(bind->binds());
      store = Store::Create(folder.string());
      ASSERT_EQ(store->stateOutcome(), ReadOutcome::kCannotReadNow);
    } else {
      store = Store::Create(folder.string());
      SetAtomicWriteFailureForTesting(AtomicWriteStep::Write, [](const std::string& path) {
        return fs::path(path).filename() == Store::kStateFileName;
      });
    }
    store->AddProduct({"com.example.batteries", "Batteries", "Ten batteries", 0.99, "en_US", true});
    store->AddProduct({"com.example.unlock", "Full game", "Unlocks everything", 2.99, "de_DE", false});
    RecordingObserver observer;
    store->AddTransactionObserver(&observer);
    Run();
    observer.updated.clear();
    for (const char* product : {"com.example.batteries", "com.example.unlock"}) {
      SCOPED_TRACE(product);
      observer.updated.clear();
      store->AddPayment(product);
      Run();
      ASSERT_EQ(observer.updated.size(), 2u);
      EXPECT_EQ(observer.updated[0].state, TransactionState::kPurchasing);
      EXPECT_EQ(observer.updated[1].state, TransactionState::kFailed) << "a payment no record holds";
      ASSERT_NE(observer.updated[1].error, nullptr);
      EXPECT_EQ(observer.updated[1].error->code(), Store::kStateNotKept);
      EXPECT_FALSE(store->FinishTransaction(observer.updated[1])) << "its finish is on no disk";
      EXPECT_EQ(store->UnfinishedTransactions().size(), way == Way::kUnreadableAtStart ? 0u : 1u)
          << "finished in this run";
    }
    EXPECT_TRUE(store->PurchasedProducts().empty()) << "bought without a record";
    const std::string text = log.text();
    size_t refused = 0;
    for (size_t at = text.find("is not taken"); at != std::string::npos;
         at = text.find("is not taken", at + 1))
      ++refused;
    EXPECT_EQ(refused, 2u) << text;
    SetAtomicWriteFailureForTesting(AtomicWriteStep::None);
    bind.reset();
    if (way == Way::kUnreadableAtStart) chmod(state.c_str(), 0600);
    EXPECT_EQ(Slurp(state), before) << "the state on disk changed";

    // The state can be kept again (in the next start, or once the disk takes writes).
    if (way == Way::kUnreadableAtStart) {
      store->RemoveTransactionObserver(&observer);
      store = Store::Create(folder.string());
      store->AddProduct({"com.example.batteries", "Batteries", "Ten batteries", 0.99, "en_US", true});
      store->AddTransactionObserver(&observer);
      Run();
    }
    observer.updated.clear();
    store->AddPayment("com.example.batteries");
    Run();
    ASSERT_EQ(observer.updated.size(), 2u);
    EXPECT_EQ(observer.updated[1].state, TransactionState::kPurchased);
    EXPECT_EQ(Store::Create(folder.string())->UnfinishedTransactions().size(), 2u)
        << "the purchase of the first start and this one, kept";
    store->RemoveTransactionObserver(&observer);
    ReleaseHoldsForTesting();
  }
}

TEST_F(StoreTest, DefaultStoreReadsItsCatalogueAndOutcomesFromTheSettings) {
  auto settings = std::make_shared<Settings>();
  settings->Set(Store::kFolderSetting, (tmp_ / "default").string());
  settings->Set(Store::kProductsSetting, "com.example.a, com.example.b ,com.example.c");
  settings->Set("services.store.product.com.example.a.price", "1.49");
  settings->Set("services.store.product.com.example.a.title", "Pack A");
  settings->Set("services.store.product.com.example.a.locale", "en_GB");
  settings->Set("services.store.product.com.example.a.consumable", "no");
  settings->Set("services.store.product.com.example.a.outcome", "cancelled");
  settings->Set("services.store.product.com.example.b.price", "cheap");  // not a number: skipped
  settings->Set(Store::kOutcomeSetting, "failed");
  settings->Set(Store::kCanMakePaymentsSetting, "false");
  Settings::SetCurrent(settings);
  Store::SetDefault(nullptr);

  Store& store = Store::Default();
  std::optional<Product> a = store.FindProduct("com.example.a");
  ASSERT_TRUE(a);
  EXPECT_DOUBLE_EQ(a->price, 1.49);
  EXPECT_EQ(a->localizedTitle, "Pack A");
  EXPECT_EQ(a->priceLocale, "en_GB");
  EXPECT_FALSE(a->consumable);
  EXPECT_FALSE(store.FindProduct("com.example.b"));
  ASSERT_TRUE(store.FindProduct("com.example.c"));
  EXPECT_EQ(store.FindProduct("com.example.c")->localizedTitle, "com.example.c");
  EXPECT_FALSE(store.CanMakePayments());

  store.SetCanMakePayments(true);
  RecordingObserver observer;
  store.AddTransactionObserver(&observer);
  store.AddPayment("com.example.a");
  store.AddPayment("com.example.c");
  Run();
  ASSERT_EQ(observer.updated.size(), 4u);
  EXPECT_EQ(observer.updated[1].error->code(), Store::kPaymentCancelled);
  EXPECT_EQ(observer.updated[3].error->code(), Store::kUnknown);
  store.RemoveTransactionObserver(&observer);
}

// Two stores on one folder (a second program let in while the first runs, or the state file put back
// from a backup): no save writes over a state its store did not read or write. Each merges with the
// file on disk first: the other's purchases and the unfinished transactions it added are kept, the
// finishes it recorded stay recorded, and the counter goes on past both. So every payment of either is
// there to be delivered until it is finished, and a finish is never undone.
TEST_F(StoreTest, TwoStoresOnOneFolderKeepEachOthersTransactionsAndFinishes) {
  const std::string folder = (tmp_ / "store").string();
  auto first = Store::Create(folder);
  auto second = Store::Create(folder);
  for (const auto& store : {first, second}) {
    store->AddProduct({"com.example.batteries", "Batteries", "Ten batteries", 0.99, "en_US", true});
    store->AddProduct({"com.example.unlock", "Full game", "Unlocks everything", 2.99, "de_DE", false});
  }
  auto onDisk = [&] { return Store::Create(folder)->UnfinishedTransactions(); };
  second->AddPayment("com.example.batteries");
  second->AddPayment("com.example.unlock");
  first->AddPayment("com.example.batteries");
  Run();
  ASSERT_EQ(onDisk().size(), 3u) << "the first store's save wrote over the second's payments";
  EXPECT_EQ(first->UnfinishedTransactions().size(), 3u) << "the first goes on without what it merged";
  const Transaction secondsBatteries = second->UnfinishedTransactions()[0];
  const Transaction firstsBatteries = first->UnfinishedTransactions()[0];
  // The second finishes one of its own: the first's payment stays.
  EXPECT_TRUE(second->FinishTransaction(secondsBatteries));
  EXPECT_EQ(onDisk().size(), 2u);
  // The first finishes its own: the second's finish is not undone.
  EXPECT_TRUE(first->FinishTransaction(firstsBatteries));
  const std::vector<Transaction> left = onDisk();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].productIdentifier, "com.example.unlock");
  // The non-consumable the second bought is kept for a restore, whoever saves last.
  first->AddPayment("com.example.batteries");
  auto restarted = Store::Create(folder);
  EXPECT_EQ(restarted->PurchasedProducts(), std::vector<std::string>{"com.example.unlock"});
  // Identifiers stay unique across both stores' payments.
  std::set<std::string> ids;
  for (const Transaction& t : restarted->UnfinishedTransactions()) ids.insert(t.transactionIdentifier);
  ids.insert(secondsBatteries.transactionIdentifier);
  ids.insert(firstsBatteries.transactionIdentifier);
  EXPECT_EQ(ids.size(), 4u);
  // The counter goes on past both: the second's payments went further than the first's count, and
  // the first's next payment, made after it merged them, is numbered past every one of them.
  auto serial = [](const Transaction& t) {
    return std::stoll(t.transactionIdentifier.substr(0, t.transactionIdentifier.find('-')));
  };
  for (int i = 0; i < 5; ++i) second->AddPayment("com.example.batteries");
  Run();
  long long secondsLast = 0;
  for (const Transaction& t : second->UnfinishedTransactions())
    secondsLast = std::max(secondsLast, serial(t));
  first->AddPayment("com.example.batteries");
  first->AddPayment("com.example.batteries");
  Run();
  EXPECT_GT(serial(first->UnfinishedTransactions().back()), secondsLast)
      << "the counter went on from the first store's own count alone";
}

// The state file put back from a backup taken before a payment that waits for the game's save (the
// save could not be read, say): the payment stays unfinished, to be delivered at the next start, and
// is not taken for one another program finished because the copy put back lacks it. What either copy
// records as finished stays finished.
TEST_F(StoreTest, AStatePutBackFromABackupLosesNoPaymentThatWaits) {
  const fs::path state = tmp_ / "store" / Store::kStateFileName;
  RecordingObserver observer;
  store_->AddTransactionObserver(&observer);
  store_->AddPayment("com.example.unlock");
  Run();
  const Transaction finished = observer.updated.back();
  ASSERT_TRUE(store_->FinishTransaction(finished));
  const std::string backup = Slurp(state);
  store_->AddPayment("com.example.batteries");  // waits: the game could not save its credit
  Run();
  const Transaction waiting = observer.updated.back();
  ASSERT_EQ(waiting.state, TransactionState::kPurchased);
  // The backup is put back (in place, as a copy is), and the run buys once more.
  std::ofstream(state, std::ios::binary | std::ios::trunc) << backup;
  store_->AddPayment("com.example.batteries");
  Run();
  store_->RemoveTransactionObserver(&observer);
  const Transaction later = observer.updated.back();
  auto restarted = Store::Create((tmp_ / "store").string());
  std::vector<std::string> left;
  for (const Transaction& t : restarted->UnfinishedTransactions()) left.push_back(t.transactionIdentifier);
  EXPECT_EQ(left, (std::vector<std::string>{waiting.transactionIdentifier, later.transactionIdentifier}))
      << "a payment that waited was lost with the copy put back, or a finished one came back";
}

// Other programs' states, each holding a payment of its own not yet finished: two named over the
// store's state during one save (one at each of its namings) are both joined, each into the join before
// it; and one a run killed while it held it left beside the file to be met is joined as the store starts,
// so that its payment is delivered in that run. No payment is lost.
TEST_F(StoreTest, EveryOtherStateMetInOneSaveOrLeftByAKilledRunKeepsItsPayment) {
  std::vector<Bytes> others;
  std::vector<std::string> paid;
  for (const char* name : {"other1", "other2", "other3"}) {
    auto other = Store::Create((tmp_ / name).string());
    other->AddProduct({"com.example.batteries", "Batteries", "Ten batteries", 0.99, "en_US", true});
    other->AddPayment("com.example.batteries");
    Run();
    ASSERT_EQ(other->UnfinishedTransactions().size(), 1u);
    paid.push_back(other->UnfinishedTransactions()[0].transactionIdentifier);
    const std::string bytes = Slurp(tmp_ / name / Store::kStateFileName);
    others.emplace_back(bytes.begin(), bytes.end());
  }
  const fs::path folder = tmp_ / "store";
  store_->AddPayment("com.example.batteries");
  Run();
  {
    testsupport::CopiesNamedIn named(Store::kStateFileName, {others[0], others[1]});
    store_->AddPayment("com.example.batteries");
    Run();
    ASSERT_EQ(named.named(), 2u);
  }
  std::set<std::string> onDisk;
  auto reread = Store::Create(folder.string());
  for (const Transaction& t : reread->UnfinishedTransactions()) onDisk.insert(t.transactionIdentifier);
  EXPECT_EQ(onDisk.size(), 4u);
  EXPECT_EQ(onDisk.count(paid[0]), 1u) << "the payment of the first copy met in the save was lost";
  EXPECT_EQ(onDisk.count(paid[1]), 1u);

  const fs::path left = folder / ("." + std::string(Store::kStateFileName) + kCopyToMeetMark + "0-0-Ab12Cd");
  std::ofstream(left, std::ios::binary)
      .write(reinterpret_cast<const char*>(others[2].data()), static_cast<std::streamsize>(others[2].size()));
  auto started = Store::Create(folder.string());
  std::set<std::string> delivered;
  for (const Transaction& t : started->UnfinishedTransactions()) delivered.insert(t.transactionIdentifier);
  EXPECT_EQ(delivered.count(paid[2]), 1u) << "the payment in the copy left to be met is not delivered";
  EXPECT_EQ(delivered.size(), 5u);
  EXPECT_FALSE(fs::exists(left)) << "the copy met is still there";
}

// A purchase of batteries as a state file holds it, delivered (and finished, when `finishedAt` is
// given as a number).
Value Bought(const std::string& id, double date, Value finishedAt = Value()) {
  ValueDictionary t{{"product", Value("com.example.batteries")},
                    {"quantity", Value(1)},
                    {"state", Value(static_cast<int>(TransactionState::kPurchased))},
                    {"id", Value(id)},
                    {"original", Value("")},
                    {"date", Value(date)},
                    {"originalDate", Value(0.0)}};
  if (!finishedAt.isNull()) t.set("finishedAt", finishedAt);
  return Value(std::move(t));
}

void WriteState(const fs::path& folder, ValueArray unfinished, ValueArray finished) {
  fs::create_directories(folder);
  ASSERT_EQ(PropertyList::WriteToFile((folder / Store::kStateFileName).string(),
                                      Value(ValueDictionary{{"nextTransaction", Value(1)},
                                                            {"purchases", Value(ValueArray{})},
                                                            {"unfinished", Value(std::move(unfinished))},
                                                            {"finished", Value(std::move(finished))}}),
                                      PropertyListFormat::Binary),
            nullptr);
}

// The identifiers of the finished transactions a state file names, in its order.
std::vector<std::string> FinishedIn(const fs::path& folder) {
  Value state;
  EXPECT_EQ(PropertyList::ReadFromFile((folder / Store::kStateFileName).string(), state), nullptr);
  std::vector<std::string> ids;
  for (const Value& t : state["finished"].asArray()) ids.push_back(t["id"].asString());
  return ids;
}

// The state file names the latest kMaxFinishedKept finished transactions by when they were finished,
// not by where they stood in a list: a store finishing past the bound keeps its latest; a state of an
// earlier version (which kept no moments, its finishes in their order) is read in its order; and two
// states joined (another program's put in the place of this store's), whose finishes interleave in
// time, keep the latest of both in the order they were finished (one both finished at its later
// finish), the same whichever store joins.
TEST_F(StoreTest, TheStateNamesTheLatestFinishesByWhenTheyWereFinished) {
  ASSERT_EQ(Store::kMaxFinishedKept, 256u);
  constexpr double kStart = 1.7e9;
  auto clock = std::make_shared<ManualClock>(0.0, kStart);
  RunLoop::SetMain(std::make_shared<RunLoop>(clock));
  // The first store's state of an earlier version: 250 finished, bought in another order than they
  // were finished; and 50 to finish now, a second apart.
  const fs::path first = tmp_ / "first", second = tmp_ / "second";
  ValueArray waiting, earlier;
  for (int n = 0; n < 50; ++n) waiting.push_back(Bought("first-" + std::to_string(n), 1.69e9 + n));
  for (int n = 0; n < 250; ++n)
    earlier.push_back(Bought("earlier-" + std::to_string(n), 1.6e9 + (n * 7919) % 250));
  WriteState(first, waiting, earlier);
  std::vector<std::pair<double, std::string>> finishes;  // every finish and its moment
  for (int n = 0; n < 250; ++n) finishes.emplace_back(1.6e9 + n, "earlier-" + std::to_string(n));
  auto firstStore = Store::Create(first.string());
  for (const Transaction& t : std::vector<Transaction>(firstStore->UnfinishedTransactions())) {
    finishes.emplace_back(clock->WallSeconds(), t.transactionIdentifier);
    ASSERT_TRUE(firstStore->FinishTransaction(t)) << t.transactionIdentifier;
    clock->AdvanceMs(1000);
  }
  Run();
  auto latest = [&] {
    // A transaction finished in both states counts at its later finish.
    std::map<std::string, double> at;
    for (const auto& [moment, id] : finishes) at[id] = std::max(at.count(id) ? at[id] : moment, moment);
    std::vector<std::pair<double, std::string>> sorted;
    for (const auto& [moment, id] : finishes)
      if (at[id] == moment) sorted.emplace_back(moment, id);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> ids;
    for (size_t i = sorted.size() > 256 ? sorted.size() - 256 : 0; i < sorted.size(); ++i)
      ids.push_back(sorted[i].second);
    return ids;
  };
  ASSERT_EQ(FinishedIn(first), latest()) << "one store's finishes";
  const std::string firstState = Slurp(first / Store::kStateFileName);

  // The second store's state: 100 finished between the first's, half a second apart from its 25th on.
  ValueArray secondFinished;
  for (int n = 0; n < 100; ++n) {
    const double at = kStart + 25.25 + 0.5 * n;
    secondFinished.push_back(Bought("second-" + std::to_string(n), 1.65e9 + n, Value(at)));
    finishes.emplace_back(at, "second-" + std::to_string(n));
  }
  // One of the first's old finishes that the join leaves out, finished by the second too, later than
  // any other: the join takes its later finish (it is kept, the latest of all), whichever store joins.
  secondFinished.push_back(Bought("earlier-100", 1.6e9 + (100 * 7919) % 250, Value(kStart + 80.0)));
  finishes.emplace_back(kStart + 80.0, "earlier-100");
  WriteState(second, {}, secondFinished);
  const std::string secondState = Slurp(second / Store::kStateFileName);
  auto secondStore = Store::Create(second.string());
  for (const bool firstJoins : {true, false}) {
    SCOPED_TRACE(firstJoins ? "the first store joins the second's state" : "the second joins the first's");
    const fs::path joining = firstJoins ? first : second;
    Store& store = firstJoins ? *firstStore : *secondStore;
    // The other's state in the joining store's place (in place, as a copy put back is), and a payment.
    std::ofstream(joining / Store::kStateFileName, std::ios::binary | std::ios::trunc)
        << (firstJoins ? secondState : firstState);
    store.AddProduct({"com.example.batteries", "Batteries", "Ten batteries", 0.99, "en_US", true});
    CaptureLog log;
    store.AddPayment("com.example.batteries");
    Run();
    ASSERT_TRUE(log.Contains("joined with it")) << log.text();
    EXPECT_EQ(FinishedIn(joining), latest());
  }
}

TEST(StoreOutcomeNames, ParseEveryNameAndRefuseOthers) {
  EXPECT_EQ(Store::ParseOutcome("purchased"), PaymentOutcome::kPurchased);
  EXPECT_EQ(Store::ParseOutcome("failed"), PaymentOutcome::kFailed);
  EXPECT_EQ(Store::ParseOutcome("cancelled"), PaymentOutcome::kCancelled);
  EXPECT_EQ(Store::ParseOutcome("restored"), PaymentOutcome::kRestored);
  EXPECT_FALSE(Store::ParseOutcome("Purchased"));
  EXPECT_FALSE(Store::ParseOutcome(""));
}

}  // namespace
}  // namespace host::services
