// Tests of the in-app payment manager against the scripted store: every status path, the
// product fields, and a manager that goes while the store still has something to deliver.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "host/core/AtomicFileForTesting.h"
#include "host/core/RunLoop.h"
#include "host/services/Store.h"
#include "tests/support/TempDir.h"
#include "vuz/managers/DLCObserver.h"
#include "vuz/managers/InAppPaymentManager.h"

namespace VUZ::Managers {
namespace {

using host::services::PaymentOutcome;
using Status = InAppPaymentManager::TStatus;

// One call of the callback, held as plain values so that whole sequences compare with == against
// an expected vector. The order and the number of reports are thus checked together.
struct Report {
  std::string productId;  // "<null>" for none
  int status;
  bool operator==(const Report&) const = default;
};

// RecordStatus is a free function and cannot see the fixture, so it reaches the vectors through
// these globals. It uses gReports without a null check, so SetUp must set it before a status can
// arrive.
std::vector<Report>* gReports = nullptr;
// What the game answers to a purchase (whether it kept it), and the transactions it was told.
bool gKeeps = true;
std::vector<std::string>* gTransactions = nullptr;

// A null product id is turned into "<null>" because a std::string must not be built from a null
// pointer.
bool RecordStatus(char const* productId, InAppPaymentManager::TStatus status) {
  gReports->push_back({productId != nullptr ? productId : "<null>", static_cast<int>(status)});
  // Only a status that comes with a transaction adds an entry here, so this list can be shorter
  // than the reports: queued, purchased and finish-not-kept make three reports but two
  // transactions.
  if (gTransactions != nullptr && m_appManager != nullptr && m_appManager->ReportedTransaction() != nullptr)
    gTransactions->push_back(m_appManager->ReportedTransaction()->transactionIdentifier);
  return gKeeps;
}

// Lets gtest print a failed comparison as readable pairs; it has to be in the namespace of Report
// to be found.
std::ostream& operator<<(std::ostream& os, const Report& r) {
  return os << "(" << r.productId << ", " << r.status << ")";
}

constexpr const char* kBatteries = "com.example.batteries";
constexpr const char* kUnlock = "com.example.unlock";

class InAppPaymentManagerTest : public ::testing::Test {
 protected:
  // The order matters. The manager is given no store and registers its observer with the default
  // one, so the store must be the default before the manager is built.
  void SetUp() override {
    gReports = &reports_;
    gTransactions = &transactions_;
    gKeeps = true;
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>(std::make_shared<host::ManualClock>()));
    store_ = host::services::Store::Create((tmp_ / "store").string());
    store_->AddProduct({kBatteries, "Batteries", "Ten batteries", 0.99, "en_US", true});
    store_->AddProduct({kUnlock, "Full game", "Unlocks everything", 2.99, "de_DE", false});
    host::services::Store::SetDefault(store_);
    manager_ = std::make_unique<InAppPaymentManager>();
  }
  // The manager goes first, while the store, the loop and the report vectors it may still reach
  // exist. The globals outlive the fixture, so each is put back for the next test.
  void TearDown() override {
    manager_.reset();
    store_.reset();
    host::services::Store::SetDefault(nullptr);
    host::RunLoop::SetMain(nullptr);
    bJustInitPayment = false;
    gReports = nullptr;
    gTransactions = nullptr;
    gKeeps = true;
  }
  // The tests look at the reports before and after this call to tell what the manager reports at
  // once from what the store delivers later.
  void Run() { host::RunLoop::Main().RunUntilIdle(); }
  // The id array belongs to this call's parameter and is gone when Init returns, so it is valid
  // only while InitBuyProduct runs.
  bool Init(std::vector<const char*> ids) {
    return manager_->InitBuyProduct(nullptr, ids.data(), static_cast<int>(ids.size()), RecordStatus);
  }

  // Declared first and so destroyed last: the directory outlasts the store whose files lie in it.
  testsupport::TempDir tmp_;
  std::vector<Report> reports_;
  std::vector<std::string> transactions_;
  std::shared_ptr<host::services::Store> store_;
  std::unique_ptr<InAppPaymentManager> manager_;
};

TEST_F(InAppPaymentManagerTest, ConstructionRegistersTheManagerAndItsObserver) {
  EXPECT_EQ(m_appManager, manager_.get());
  EXPECT_NE(mAppStoreConnector, nullptr);
  ASSERT_NE(mAppStoreObserver, nullptr);
  EXPECT_TRUE(store_->HasTransactionObserver(mAppStoreObserver));
}

TEST_F(InAppPaymentManagerTest, InitWithoutIdsKeepsTheCallbackAndRequestsNothing) {
  EXPECT_FALSE(manager_->InitBuyProduct(nullptr, nullptr, 0, RecordStatus));
  Run();
  EXPECT_TRUE(reports_.empty());
  // A buy is how the kept callback becomes visible: its queued status arrives at once, before the
  // loop runs again.
  EXPECT_TRUE(manager_->BuyProduct(kBatteries));
  EXPECT_EQ(reports_, (std::vector<Report>{{"<null>", Status::STATUS_QUEUED}})) << "the callback was kept";
}

TEST_F(InAppPaymentManagerTest, ProductAnswerFillsTheFieldsWithoutAStatus) {
  EXPECT_TRUE(Init({kBatteries, kUnlock}));
  EXPECT_EQ(reports_, (std::vector<Report>{{"<null>", Status::STATUS_REQUEST_STARTED}}));
  Run();
  // A good answer adds no status of its own; the request-started one from before Run is still the
  // only report, and the fields show the result.
  EXPECT_EQ(reports_.size(), 1u);
  // Each product overwrites the previous one; the answer lists them by identifier.
  EXPECT_STREQ(manager_->m_sProductId.toCharArray(), kUnlock);
  // The price 2.99 formatted for de_DE: a decimal comma, then a no-break space (C2 A0) and the
  // euro sign (E2 82 AC) in UTF-8.
  EXPECT_STREQ(manager_->m_sPrice.toCharArray(), "2,99\xC2\xA0\xE2\x82\xAC");
  EXPECT_STREQ(manager_->m_sTitle.toCharArray(), "Full game");
  EXPECT_STREQ(manager_->m_sDescription.toCharArray(), "Unlocks everything");

  Init({kBatteries});
  Run();
  EXPECT_STREQ(manager_->m_sPrice.toCharArray(), "$0.99");
}

TEST_F(InAppPaymentManagerTest, InvalidProductIdReportsRequestFailedAndKeepsTheFields) {
  Init({kBatteries});
  Run();
  reports_.clear();
  // One unknown id fails the whole request. The valid kUnlock beside it does not reach the fields,
  // which keep the batteries from the first request.
  Init({kUnlock, "com.example.nope"});
  Run();
  EXPECT_EQ(reports_, (std::vector<Report>{{"<null>", Status::STATUS_REQUEST_STARTED},
                                           {"<null>", Status::STATUS_REQUEST_FAILED}}));
  EXPECT_STREQ(manager_->m_sProductId.toCharArray(), kBatteries);
}

TEST_F(InAppPaymentManagerTest, RequestFailureIsRequestFailedAtStartUpAndFailedAfterABuy) {
  store_->FailNextProductsRequest(host::Error::Make("net", 1));
  Init({kBatteries});
  Run();
  EXPECT_EQ(reports_.back(), (Report{"<null>", Status::STATUS_REQUEST_FAILED}));

  reports_.clear();
  // The scripted failure covers one request only, so it is set again for the second half.
  store_->FailNextProductsRequest(host::Error::Make("net", 1));
  Init({kBatteries});
  store_->SetCanMakePayments(false);  // the buy itself reports nothing more
  manager_->BuyProduct(kBatteries);
  // Drops the request-started status, so that the first report after Run is the answer to the
  // failed request.
  reports_.clear();
  Run();
  ASSERT_FALSE(reports_.empty());
  // Only the first report is compared, because the refused buy delivers a failure of its own,
  // which names the product. The null id marks this one as the request's.
  EXPECT_EQ(reports_.front(), (Report{"<null>", Status::STATUS_FAILED}));
}

TEST_F(InAppPaymentManagerTest, EveryPaymentOutcomeReachesTheCallbackAndIsFinished) {
  struct Case {
    PaymentOutcome outcome;
    Status status;
  };
  // The four outcomes fold into two statuses: a restored purchase counts as purchased, and a
  // cancelled one as failed.
  const Case cases[] = {
      {PaymentOutcome::kPurchased, Status::STATUS_PURCHASED},
      {PaymentOutcome::kRestored, Status::STATUS_PURCHASED},
      {PaymentOutcome::kFailed, Status::STATUS_FAILED},
      {PaymentOutcome::kCancelled, Status::STATUS_FAILED},
  };
  Init({kBatteries});
  Run();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.outcome));
    reports_.clear();
    store_->ScriptNextOutcome(c.outcome);
    EXPECT_TRUE(manager_->BuyProduct(kBatteries));
    EXPECT_FALSE(bJustInitPayment);
    Run();
    // The queued status comes from BuyProduct itself and names no product; the outcome comes
    // during Run and names it.
    EXPECT_EQ(reports_, (std::vector<Report>{{"<null>", Status::STATUS_QUEUED}, {kBatteries, c.status}}))
        << "the purchasing state in between is no failure";
    EXPECT_TRUE(store_->UnfinishedTransactions().empty());
  }
}

TEST_F(InAppPaymentManagerTest, PaymentsSwitchedOffStillQueueButReportNoQueuedStatus) {
  Init({kBatteries});
  Run();
  reports_.clear();
  store_->SetCanMakePayments(false);
  EXPECT_FALSE(manager_->CanMakePayments());
  // True means only that the payment was queued. The refusal arrives during Run as a failed
  // transaction, so a caller must not take the result for a purchase.
  EXPECT_TRUE(manager_->BuyProduct(kBatteries));
  EXPECT_TRUE(reports_.empty());
  Run();
  EXPECT_EQ(reports_, (std::vector<Report>{{kBatteries, Status::STATUS_FAILED}}));
}

TEST_F(InAppPaymentManagerTest, NullProductIsRefused) {
  Init({kBatteries});
  Run();
  reports_.clear();
  EXPECT_FALSE(manager_->BuyProduct(nullptr));
  Run();
  EXPECT_TRUE(reports_.empty());
}

TEST_F(InAppPaymentManagerTest, TransactionWithoutIdentifierIsAFailureAndStaysInTheQueue) {
  Init({kBatteries});
  Run();
  reports_.clear();
  // The transaction identifier is left unset. Although the state is purchased and the product is
  // named, the game is told of a failure with a null product id.
  host::services::Transaction odd;
  odd.productIdentifier = kBatteries;
  odd.state = host::services::TransactionState::kPurchased;
  store_->DeliverForTesting({odd});
  Run();
  EXPECT_EQ(reports_, (std::vector<Report>{{"<null>", Status::STATUS_FAILED}}));
}

TEST_F(InAppPaymentManagerTest, PurchaseArrivingBeforeTheCallbackIsReportedOnceThereIsOne) {
  // Goes to the store directly, past the manager, so no callback has been registered when the
  // transaction is delivered.
  store_->AddPayment(kUnlock);  // e.g. left unfinished by the previous run
  Run();
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(store_->UnfinishedTransactions().size(), 1u) << "not finished while the game cannot be told";
  Init({kUnlock});
  // There is no Run after Init: the waiting purchase is reported inside InitBuyProduct, after the
  // request-started status, and is finished there as well.
  EXPECT_EQ(reports_, (std::vector<Report>{{"<null>", Status::STATUS_REQUEST_STARTED},
                                           {kUnlock, Status::STATUS_PURCHASED}}));
  EXPECT_TRUE(store_->UnfinishedTransactions().empty());
}

TEST_F(InAppPaymentManagerTest, ManagerGoneBeforeTheStoreAnswersIsNotCalledAndLosesNothing) {
  Init({kUnlock});
  manager_->BuyProduct(kUnlock);
  reports_.clear();
  // Destroyed with both the product answer and the payment still pending in the loop.
  manager_.reset();
  EXPECT_EQ(m_appManager, nullptr);
  EXPECT_EQ(mAppStoreObserver, nullptr);
  Run();  // the answer and the transactions arrive with no manager
  EXPECT_TRUE(reports_.empty());
  ASSERT_EQ(store_->UnfinishedTransactions().size(), 1u);

  // The next manager (next start) gets the purchase and finishes it.
  manager_ = std::make_unique<InAppPaymentManager>();
  Init({kUnlock});
  Run();
  EXPECT_EQ(reports_, (std::vector<Report>{{"<null>", Status::STATUS_REQUEST_STARTED},
                                           {kUnlock, Status::STATUS_PURCHASED}}));
  EXPECT_TRUE(store_->UnfinishedTransactions().empty());
}

// A purchase is finished only when the game answers that it kept it; one it could not keep stays
// in the store's queue and comes again, the same transaction, to the next start's manager.
TEST_F(InAppPaymentManagerTest, APurchaseTheGameDoesNotKeepStaysInTheQueueForTheNextStart) {
  Init({kBatteries});
  Run();
  gKeeps = false;
  // Each script applies to the buy that follows it, so one purchased and one restored transaction
  // wait for the same Run.
  for (PaymentOutcome outcome : {PaymentOutcome::kPurchased, PaymentOutcome::kRestored}) {
    store_->ScriptNextOutcome(outcome);
    manager_->BuyProduct(kBatteries);
  }
  Run();
  ASSERT_EQ(store_->UnfinishedTransactions().size(), 2u) << "a purchase the game did not keep was finished";
  // A copy, because transactions_ is cleared before the second manager starts and the identifiers
  // are compared afterwards.
  const std::vector<std::string> told = transactions_;
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[0], store_->UnfinishedTransactions()[0].transactionIdentifier);
  EXPECT_EQ(told[1], store_->UnfinishedTransactions()[1].transactionIdentifier);
  EXPECT_EQ(manager_->ReportedTransaction(), nullptr) << "only while the callback runs";

  // The next start: the game keeps them now, and the store finishes them.
  manager_.reset();
  gKeeps = true;
  reports_.clear();
  transactions_.clear();
  manager_ = std::make_unique<InAppPaymentManager>();
  Init({kBatteries});
  Run();
  // Equal vectors mean the same two identifiers in the same order: the store delivered the old
  // transactions again and made no new ones.
  EXPECT_EQ(transactions_, told);
  // Counted rather than compared whole, since the new manager's request adds a status of its own
  // to the reports.
  EXPECT_EQ(std::count(reports_.begin(), reports_.end(), Report{kBatteries, Status::STATUS_PURCHASED}), 2);
  EXPECT_TRUE(store_->UnfinishedTransactions().empty());

  // A failed payment is finished whatever the game answers.
  gKeeps = false;
  store_->ScriptNextOutcome(PaymentOutcome::kFailed);
  manager_->BuyProduct(kBatteries);
  Run();
  EXPECT_TRUE(store_->UnfinishedTransactions().empty());
}

// A purchase the game kept whose finish the store cannot record is reported to the game once
// (STATUS_FINISH_NOT_KEPT, naming it); one whose finish is recorded, and one delivered twice that
// the store no longer holds, are not.
TEST_F(InAppPaymentManagerTest, AKeptPurchaseWhoseFinishTheStoreCannotRecordIsReported) {
  Init({kBatteries});
  Run();
  manager_->BuyProduct(kBatteries);
  Run();
  EXPECT_EQ(std::count(reports_.begin(), reports_.end(), Report{kBatteries, Status::STATUS_FINISH_NOT_KEPT}),
            0);

  reports_.clear();
  transactions_.clear();
  manager_->BuyProduct(kBatteries);
  // Set after the buy, so that only writes made during Run fail, and limited to the store's state
  // file so that other atomic writes still succeed.
  host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::Write, [](const std::string& path) {
    return path.find(host::services::Store::kStateFileName) != std::string::npos;
  });
  Run();
  // Taken back before the first ASSERT, because a failed ASSERT leaves the test at once and the
  // failure would stay on for later writes.
  host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::None);
  const std::vector<Report> expected = {{"<null>", Status::STATUS_QUEUED},
                                        {kBatteries, Status::STATUS_PURCHASED},
                                        {kBatteries, Status::STATUS_FINISH_NOT_KEPT}};
  EXPECT_EQ(reports_, expected);
  ASSERT_EQ(transactions_.size(), 2u);
  EXPECT_EQ(transactions_[0], transactions_[1]) << "the report names the transaction";
  // A second store on the same directory shows what reached the disk. Of the two purchases, the
  // first had its finish recorded and the second did not, which leaves one.
  EXPECT_EQ(host::services::Store::Create((tmp_ / "store").string())->UnfinishedTransactions().size(), 1u)
      << "the next start delivers it again";

  // Delivered once more in this run after its finish: nothing to record, nothing reported.
  reports_.clear();
  host::services::Transaction again;
  again.productIdentifier = kBatteries;
  again.state = host::services::TransactionState::kPurchased;
  again.transactionIdentifier = transactions_[0];
  store_->DeliverForTesting({again});
  Run();
  // The purchase is reported again, as for any delivery, but no finish-not-kept status follows it.
  EXPECT_EQ(reports_, (std::vector<Report>{{kBatteries, Status::STATUS_PURCHASED}}));
}

}  // namespace
}  // namespace VUZ::Managers
