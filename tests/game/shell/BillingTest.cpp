// Purchases: the billing state table, the overlay's notice and cancel button, and every store
// outcome (success, failure, cancel, a success reported twice, a purchase delivered after a
// restart, one no offer prices, a restore) ending with the right battery count in save59.rms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/PurchaseNotices.h"
#include "game/gameplay/Rms.h"
#include "game/gameplay/SaveCodec.h"
#include "game/shell/Billing.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/Loading.h"
#include "game/shell/MainMenuState.h"
#include "game/shell/ShellCommon.h"
#include "game/shell/WebLoadSettings.h"
#include "host/core/AtomicFile.h"
#include "host/core/AtomicFileForTesting.h"
#include "host/core/Log.h"
#include "host/core/PropertyList.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/core/UserDefaults.h"
#include "host/core/Value.h"
#include "host/crypto/Digest.h"
#include "host/services/Store.h"
#include "tests/support/GameFixture.h"
#include "vuz/gui/InputInfo.h"

namespace {

using host::services::PaymentOutcome;
using Status = VUZ::Managers::InAppPaymentManager::TStatus;
using VUZ::Managers::InputActions;

class Billing : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = host::services::Store::DefaultShared();
    store_->AddProduct(
        {ExampleApp::DefaultOfferProductId(), "Batteries", "50 batteries", 0.99, "en_US", true});
    store_->AddProduct({ExampleApp::NoAdsProductId(), "No ads", "Removes the ads", 1.99, "en_US", false});
    Start();
  }
  void Start() {
    host_.Start();
    Run();
    ASSERT_TRUE(frames_.RunUntil([&] { return Loading::Instance()->done; }, 40));
  }
  void Run() { host::RunLoop::Main().RunUntilIdle(); }
  ExampleApp* app() { return host_.app(); }
  // The battery count the settings save file holds.
  int SavedBatteries() {
    std::ifstream in(host_.documents() + "/save59.rms", std::ios::binary);
    const host::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    savefile::Settings settings;
    std::string error;
    EXPECT_TRUE(savefile::DecodeSettings(bytes, settings, error)) << error;
    return settings.batteries;
  }
  // The store made afresh from its folder (what the next start of the program finds there), with
  // the products of the fixture.
  void ReopenStore() { ReopenStore(host_.storeFolder()); }
  void ReopenStore(const std::filesystem::path& folder) {
    store_ = host::services::Store::Create(folder.string());
    store_->AddProduct(
        {ExampleApp::DefaultOfferProductId(), "Batteries", "50 batteries", 0.99, "en_US", true});
    store_->AddProduct({ExampleApp::NoAdsProductId(), "No ads", "Removes the ads", 1.99, "en_US", false});
    host::services::Store::SetDefault(store_);
  }
  std::filesystem::path StateFile() const {
    return host_.storeFolder() / host::services::Store::kStateFileName;
  }
  void Touch(InputActions::InputAction action, int x, int y) {
    VUZ::GUI::Types::InputInfo info(action, x, y, &finger_, nullptr);
    last_ = app()->OnInputBilling(info);
  }

  std::shared_ptr<host::services::Store> store_;
  testsupport::GameHost host_;
  testsupport::FrameDriver frames_{host_};
  char finger_ = 0;
  bool last_ = false;
};

// The texts the player was told of purchases, in order (this fixture's bundle has no words; the
// words on the screen are PurchaseNoticeWordsTest's).
std::vector<int> Told(const host::CaptureLog& log) {
  constexpr std::string_view kTold = "the player is told (text ";
  std::vector<int> told;
  for (const auto& line : log.lines()) {
    if (line.message.rfind(kTold, 0) == 0) told.push_back(std::atoi(line.message.c_str() + kTold.size()));
  }
  return told;
}

TEST_F(Billing, RegistrationNamesTheOffersThenTheAdRemoval) {
  EXPECT_EQ(app()->billingState, 0) << "the product request started";
  ASSERT_NE(app()->settings, nullptr);
  ASSERT_EQ(app()->settings->transactions.Length(), 1);
  EXPECT_STREQ(app()->settings->transactions[0]->productId, "org.skyvexer.game.50batteries");
  EXPECT_EQ(ExampleApp::NoAdsProductId(), "org.skyvexer.game.noads");
}

TEST_F(Billing, StatusTable) {
  struct Case {
    int before;
    Status status;
    int after;
    bool notice;
  } cases[] = {
      {2, Status::STATUS_REQUEST_STARTED, 0, false},
      {2, Status::STATUS_REQUEST_FAILED, -1, false},
      {0, Status::STATUS_QUEUED, 2, false},
      {-1, Status::STATUS_QUEUED, 2, false},
      {2, Status::STATUS_FAILED, 0, true},
      {1, Status::STATUS_FAILED, 0, true},
      {-1, Status::STATUS_REQUEST_STARTED, 0, false},
      {2, static_cast<Status>(6), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before << " " << static_cast<int>(c.status));
    app()->ResetDataBilling();
    app()->billingState = c.before;
    ExampleApp::StatusTransaction(nullptr, c.status);
    EXPECT_EQ(app()->billingState, c.after);
    EXPECT_EQ(app()->billingNotice, c.notice);
    if (c.notice) {
      EXPECT_FLOAT_EQ(app()->billingTimer, 4.0f);
    }
  }
}

TEST_F(Billing, AStartOnlyAsksTheStoreFromIdleOrBought) {
  for (int state : {-1, 2}) {
    app()->billingState = state;
    app()->StartBillingTransaction(50);
    EXPECT_EQ(app()->billingState, state);
    EXPECT_EQ(app()->pendingBatteries, 0) << "no store request";
    EXPECT_TRUE(app()->billingNotice);
    EXPECT_FLOAT_EQ(app()->billingTimer, 4.0f);
  }
}

// A purchase that cannot start says so at once, with the failure notice and one log line, never
// waiting for an answer that does not come: payments turned off on the device, no offer of that
// amount. A purchase the store fails as it could not keep its records says that nothing was
// charged.
TEST_F(Billing, APurchaseThatCannotStartOrThatChargedNothingSaysSo) {
  struct Case {
    const char* what;
    std::function<void()> buy;
    int text;          // the failure notice's text (0: the generic one)
    const char* line;  // the one log line that says why
  };
  const Case cases[] = {
      {"payments off",
       [this] {
         store_->SetCanMakePayments(false);
         app()->StartBillingTransaction(50);
       },
       301, "the purchase of 50 batteries cannot start: payments are turned off on this device"},
      {"payments off, the ad removal",
       [this] {
         store_->SetCanMakePayments(false);
         app()->StartBuyIapNoAdds();
       },
       301, "the purchase of the ad removal cannot start: payments are turned off on this device"},
      {"no offer of that amount", [this] { app()->StartBillingTransaction(150); }, 0,
       "the purchase of 150 batteries cannot start: no offer of this start sells it"},
      {"the store cannot keep its records",
       [this] {
         host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::Write, [](const std::string& path) {
           return std::filesystem::path(path).filename() == host::services::Store::kStateFileName;
         });
         app()->StartBillingTransaction(50);
         Run();
         host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::None);
       },
       300, "the payment for org.skyvexer.game.50batteries is not taken"},
      {"a failure of the store",
       [this] {
         store_->ScriptNextOutcome(PaymentOutcome::kFailed);
         app()->StartBillingTransaction(50);
         Run();
       },
       0, nullptr},
  };
  const int start = host_.game()->batteries;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app()->ResetDataBilling();
    app()->billingState = 1;
    host::CaptureLog log;
    c.buy();
    EXPECT_EQ(app()->billingState, 0) << "still waiting";
    EXPECT_TRUE(app()->billingNotice);
    EXPECT_TRUE(app()->BillingNoticeShows());
    EXPECT_FALSE(app()->billingNotSaved);
    EXPECT_EQ(app()->billingFailureText, c.text);
    EXPECT_EQ(app()->BillingOverlayKind(), 2) << "the failure notice";
    if (c.line != nullptr) {
      size_t lines = 0;
      for (const auto& line : log.lines()) lines += line.message.find(c.line) != std::string::npos;
      EXPECT_EQ(lines, 1u) << log.text();
    }
    Run();
    EXPECT_EQ(app()->billingState, 0);
    EXPECT_EQ(host_.game()->batteries, start);
    store_->SetCanMakePayments(true);
  }
  // The next purchase's notice is the generic one again.
  store_->ScriptNextOutcome(PaymentOutcome::kFailed);
  app()->billingFailureText = 300;
  app()->StartBillingTransaction(50);
  Run();
  EXPECT_EQ(app()->billingFailureText, 0);
}

TEST_F(Billing, ANullProductIdCreditsThePendingBatteriesOnce) {
  const int before = host_.game()->batteries;
  app()->pendingBatteries = 65;
  ExampleApp::StatusTransaction(nullptr, Status::STATUS_PURCHASED);
  EXPECT_EQ(app()->billingState, 1);
  EXPECT_EQ(host_.game()->batteries, before + 65);
  EXPECT_EQ(SavedBatteries(), before + 65);
  ExampleApp::StatusTransaction(nullptr, Status::STATUS_PURCHASED);
  EXPECT_EQ(host_.game()->batteries, before + 65) << "the pending purchase was cleared";
}

// The notice of what a purchase brought stays until a tap or the back key: a player who looks away
// still reads it.
TEST_F(Billing, TheNoticeOfWhatArrivedStaysUntilATapOrTheBackKey) {
  for (const bool adRemoval : {false, true})
    for (const bool back : {false, true}) {
      SCOPED_TRACE(back ? "the back key" : "a tap");
      SCOPED_TRACE(adRemoval ? "the ad removal" : "batteries");
      app()->ResetDataBilling();
      if (adRemoval) {
        app()->StartBuyIapNoAdds();
      } else {
        app()->StartBillingTransaction(50);
      }
      Run();
      ASSERT_EQ(app()->billingState, 1);
      ASSERT_EQ(app()->billingCredited, adRemoval ? 0 : 50);
      ASSERT_EQ(app()->billingAdsRemoved, adRemoval);
      EXPECT_EQ(app()->BillingOverlayKind(), 2) << "no notice of what arrived";
      for (int i = 0; i < 100; ++i) app()->UpdateBilling(0.5f);
      EXPECT_TRUE(app()->BillingNoticeShows()) << "closed by itself";
      if (back) {
        EXPECT_TRUE(app()->OnBackKeyBilling());
      } else {
        Touch(InputActions::IA_PRESSED, 300, 100);
        Touch(InputActions::IA_RELEASED, 300, 100);
      }
      app()->UpdateBilling(0.016f);
      EXPECT_FALSE(app()->BillingNoticeShows());
    }
}

TEST_F(Billing, NoticeClosesAfterFourSecondsOrATapButAPurchaseWaits) {
  ExampleApp::StatusTransaction("x", Status::STATUS_FAILED);
  app()->UpdateBilling(3.9f);
  EXPECT_TRUE(app()->billingNotice);
  app()->resetSubMenuButton = false;
  app()->UpdateBilling(0.2f);
  EXPECT_FALSE(app()->billingNotice);
  EXPECT_TRUE(app()->resetSubMenuButton);

  ExampleApp::StatusTransaction("x", Status::STATUS_FAILED);
  Touch(InputActions::IA_PRESSED, 300, 100);
  EXPECT_TRUE(last_) << "the notice takes every input";
  EXPECT_TRUE(app()->billingNotice);
  Touch(InputActions::IA_RELEASED, 300, 100);
  app()->UpdateBilling(0.016f);
  EXPECT_FALSE(app()->billingNotice);

  app()->billingState = 2;
  app()->billingNotice = true;
  app()->UpdateBilling(60.0f);
  EXPECT_TRUE(app()->billingNotice) << "a purchase in progress never closes by time";
  // A tap outside the cancel button is swallowed; the cancel button ends the wait.
  Touch(InputActions::IA_PRESSED, 300, 100);
  Touch(InputActions::IA_RELEASED, 300, 100);
  EXPECT_TRUE(last_);
  EXPECT_EQ(app()->billingState, 2);
  Touch(InputActions::IA_PRESSED, 20, 300);
  EXPECT_EQ(app()->billingCancelPressed, 1);
  Touch(InputActions::IA_RELEASED, 20, 300);
  EXPECT_EQ(app()->billingCancelPressed, 0);
  EXPECT_EQ(app()->billingState, 0);
  EXPECT_FALSE(app()->billingNotice);
  // Idle without a notice: the screen keeps its input.
  Touch(InputActions::IA_RELEASED, 20, 300);
  EXPECT_FALSE(last_);
}

TEST_F(Billing, StoreOutcomesEndWithTheRightBatteryCountSaved) {
  ExampleGame* game = host_.game();
  const int start = game->batteries;

  // Success.
  app()->StartBillingTransaction(50);
  EXPECT_EQ(app()->pendingBatteries, 50);
  Run();
  EXPECT_EQ(app()->billingState, 1);
  EXPECT_EQ(SavedBatteries(), start + 50);
  EXPECT_TRUE(store_->UnfinishedTransactions().empty()) << "finished once credited";

  // Failure: nothing credited, the failure notice shows.
  store_->ScriptNextOutcome(PaymentOutcome::kFailed);
  app()->StartBillingTransaction(50);
  Run();
  EXPECT_EQ(app()->billingState, 0);
  EXPECT_TRUE(app()->billingNotice);
  EXPECT_EQ(SavedBatteries(), start + 50);

  // Cancelled in the store: the same.
  app()->ResetDataBilling();
  store_->ScriptNextOutcome(PaymentOutcome::kCancelled);
  app()->StartBillingTransaction(50);
  Run();
  EXPECT_EQ(app()->billingState, 0);
  EXPECT_EQ(SavedBatteries(), start + 50);

  // Cancelled on the overlay while the store goes on: the success still pays what was bought.
  app()->ResetDataBilling();
  app()->StartBillingTransaction(50);
  Touch(InputActions::IA_PRESSED, 20, 300);
  Touch(InputActions::IA_RELEASED, 20, 300);
  EXPECT_EQ(app()->pendingBatteries, 0);
  Run();
  EXPECT_EQ(SavedBatteries(), start + 100);

  // The same completed purchase reported twice pays once.
  host::services::Transaction bought;
  bought.productIdentifier = ExampleApp::DefaultOfferProductId();
  bought.state = host::services::TransactionState::kPurchased;
  bought.transactionIdentifier = "T-dup";
  store_->DeliverForTesting({bought, bought});
  Run();
  EXPECT_EQ(SavedBatteries(), start + 100);
  EXPECT_EQ(game->batteries, start + 100);
}

TEST_F(Billing, APurchaseDeliveredAfterARestartIsCreditedToTheSavedCount) {
  host_.game()->batteries = 100;
  Rms::SaveSettings(Rms::SETTINGS_SLOT);
  host_.Stop();
  // Paid while the game was gone: the store keeps the transaction for the next start.
  store_->AddPayment(ExampleApp::DefaultOfferProductId());
  Run();
  ASSERT_EQ(store_->UnfinishedTransactions().size(), 1u);
  Start();
  EXPECT_EQ(host_.game()->batteries, 150);
  EXPECT_EQ(SavedBatteries(), 150);
  EXPECT_TRUE(store_->UnfinishedTransactions().empty());
}

// The ad removal makes the paid application, and its key leaves the menu: a notice says that the ads
// are removed, as the other purchases say what they brought.
TEST_F(Billing, TheAdRemovalMakesThePaidApplication) {
  app()->appType = GameApp::APP_TYPE_FREE;
  const int before = host_.game()->batteries;
  app()->StartBuyIapNoAdds();
  EXPECT_EQ(app()->billingState, 2);
  Run();
  EXPECT_EQ(app()->appType, GameApp::APP_TYPE_PAID);
  EXPECT_TRUE(app()->resetSubMenuButton);
  EXPECT_EQ(host_.game()->batteries, before);
  EXPECT_TRUE(app()->BillingNoticeShows()) << "the key vanished with no notice";
  EXPECT_TRUE(app()->billingAdsRemoved);
  EXPECT_EQ(app()->billingCredited, 0);
  EXPECT_FALSE(app()->billingNotSaved);
  EXPECT_EQ(app()->billingFailureText, 0);
}

// A purchase is finished with the store only once what it grants is in the save: one whose save
// cannot be written grants nothing this run, shows the notice that it comes again, stays with the
// store, and is granted once at the next start.
TEST_F(Billing, APurchaseWhoseSaveFailsStaysWithTheStoreAndIsGrantedOnceAtTheNextStart) {
  struct Case {
    const char* what;
    const char* file;  // the save that holds what it grants
    std::function<void()> buy;
    std::function<int()> granted;  // the batteries, or the application type
  };
  const auto batteries = [this] { return host_.game()->batteries; };
  const Case cases[] = {
      {"a purchase of batteries", "save59.rms", [this] { app()->StartBillingTransaction(50); }, batteries},
      {"batteries restored", "save59.rms",
       [this] {
         store_->ScriptNextOutcome(PaymentOutcome::kRestored);
         app()->StartBillingTransaction(50);
       },
       batteries},
      {"the ad removal", "saveUpdateV121.rms", [this] { app()->StartBuyIapNoAdds(); },
       [this] { return app()->appType; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app()->appType = GameApp::APP_TYPE_FREE;
    host_.game()->batteries = 100;
    Rms::SaveSettings(Rms::SETTINGS_SLOT);
    const int before = c.granted();
    const std::string file = c.file;
    host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::Write, [file](const std::string& path) {
      return std::filesystem::path(path).filename() == file;
    });
    c.buy();
    Run();
    host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::None);
    EXPECT_EQ(c.granted(), before) << "granted for the run without being saved";
    EXPECT_EQ(SavedBatteries(), 100);
    EXPECT_EQ(store_->UnfinishedTransactions().size(), 1u) << "finished without being saved";
    EXPECT_EQ(app()->billingState, 0);
    EXPECT_TRUE(app()->billingNotice);
    EXPECT_TRUE(app()->billingNotSaved) << "the notice says it comes again";

    // The next start: delivered again, granted once, finished.
    host_.Stop();
    Start();
    EXPECT_NE(c.granted(), before);
    EXPECT_EQ(SavedBatteries(), c.file == std::string("save59.rms") ? 150 : 100);
    EXPECT_TRUE(store_->UnfinishedTransactions().empty());
    EXPECT_FALSE(app()->billingNotSaved);
  }
}

// The game ends between the save that holds a purchase's batteries and the store's finish: the
// store delivers the purchase again at the next start, and it is finished without paying twice.
TEST_F(Billing, APurchaseDeliveredAgainAfterItsSaveIsNotPaidTwice) {
  host_.game()->batteries = 100;
  Rms::SaveSettings(Rms::SETTINGS_SLOT);
  host_.Stop();
  store_->AddPayment(ExampleApp::DefaultOfferProductId());
  Run();
  const std::filesystem::path state = host_.storeFolder() / host::services::Store::kStateFileName;
  const std::filesystem::path unfinished = host_.storeFolder() / "unfinished.plist";
  std::filesystem::copy_file(state, unfinished);
  Start();
  ASSERT_EQ(SavedBatteries(), 150);
  ASSERT_TRUE(store_->UnfinishedTransactions().empty());
  host_.Stop();

  // The store as its disk held it before the finish.
  std::filesystem::rename(unfinished, state);
  store_ = host::services::Store::Create(host_.storeFolder().string());
  store_->AddProduct({ExampleApp::DefaultOfferProductId(), "Batteries", "50 batteries", 0.99, "en_US", true});
  store_->AddProduct({ExampleApp::NoAdsProductId(), "No ads", "Removes the ads", 1.99, "en_US", false});
  host::services::Store::SetDefault(store_);
  ASSERT_EQ(store_->UnfinishedTransactions().size(), 1u);
  Start();
  EXPECT_EQ(host_.game()->batteries, 150);
  EXPECT_EQ(SavedBatteries(), 150);
  EXPECT_TRUE(store_->UnfinishedTransactions().empty()) << "finished, as the save holds it";

  // A new purchase of the same pack is paid.
  app()->StartBillingTransaction(50);
  Run();
  EXPECT_EQ(SavedBatteries(), 200);
}

// A paid purchase is finished with nothing credited only when the save holds its credit already:
// one of a pack that no offer of this start sells (the configuration dropped it) stays with the
// store, start after start; the first start's menu tells the player so (text 315), the later ones
// say no more of it, and it is paid, and told with its batteries, once an offer prices it.
TEST_F(Billing, APaidPurchaseThatNoOfferPricesStaysWithTheStoreUntilOneDoes) {
  const std::string unpriced = ExampleApp::BundleIdentifier() + ".250batteries";
  store_->AddProduct({unpriced, "Batteries", "250 batteries", 2.99, "en_US", true});
  host_.game()->batteries = 100;
  Rms::SaveSettings(Rms::SETTINGS_SLOT);
  host_.Stop();
  store_->AddPayment(unpriced);
  Run();
  ASSERT_EQ(store_->UnfinishedTransactions().size(), 1u);
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    if (start > 0) host_.Stop();
    Start();
    EXPECT_EQ(host_.game()->batteries, 100);
    EXPECT_EQ(SavedBatteries(), 100);
    EXPECT_EQ(store_->UnfinishedTransactions().size(), 1u) << "finished with nothing credited";
    host::CaptureLog log;
    app()->ChangeState(MainMenuState::Instance());
    EXPECT_EQ(app()->ProgressNoticeShown(), start == 0);
    EXPECT_EQ(Told(log), start == 0 ? std::vector<int>{315} : std::vector<int>{}) << log.text();
    app()->OnBackKeyProgressNotice();
  }

  // The configuration sells the pack again: delivered again, it is paid once and finished.
  auto* offer = new WebLoadSettings::Transaction();
  offer->productId = new char[unpriced.size() + 1];
  unpriced.copy(offer->productId, unpriced.size());
  offer->productId[unpriced.size()] = '\0';
  offer->amount = 250;
  app()->settings->transactions.Add(offer);
  host::CaptureLog log;
  store_->DeliverForTesting(store_->UnfinishedTransactions());
  Run();
  EXPECT_EQ(SavedBatteries(), 350);
  EXPECT_TRUE(store_->UnfinishedTransactions().empty());
  EXPECT_EQ(Told(log), std::vector<int>{299}) << log.text();
}

// The running purchase pays what its offer showed the player when they bought, whatever the offer
// says by the time the store reports it.
TEST_F(Billing, ThePurchaseOfThisRunPaysWhatTheOfferShowedWhenThePlayerBought) {
  const int start = host_.game()->batteries;
  app()->StartBillingTransaction(50);
  ASSERT_EQ(app()->pendingBatteries, 50);
  app()->settings->transactions[0]->amount = 80;
  Run();
  EXPECT_EQ(SavedBatteries(), start + 50);
  EXPECT_TRUE(store_->UnfinishedTransactions().empty());
}

// A restore is named by the purchase it restores: the store restoring one purchase twice, each time
// under an identifier of its own, pays its batteries once, and nothing when the save already holds
// the purchase's own credit.
TEST_F(Billing, ARestorePaysOnceForThePurchaseItRestores) {
  host_.game()->batteries = 100;
  Rms::SaveSettings(Rms::SETTINGS_SLOT);
  host_.Stop();
  store_->AddPayment(ExampleApp::DefaultOfferProductId());
  Run();
  // The purchase as the store keeps it, then credited and finished.
  host::Value kept;
  ASSERT_EQ(host::PropertyList::ReadFromFile(StateFile().string(), kept), nullptr);
  ASSERT_EQ(kept["unfinished"].asArray().size(), 1u);
  const host::Value purchase = kept["unfinished"].asArray()[0];
  Start();
  ASSERT_EQ(SavedBatteries(), 150);

  // The store's queue holding two restores of that purchase.
  const auto restoreOf = [&purchase](const std::string& id) {
    host::ValueDictionary t = purchase.asDictionary();
    t.set("state", host::Value(static_cast<int>(host::services::TransactionState::kRestored)));
    t.set("id", host::Value(id));
    t.set("original", purchase["id"]);
    t.set("originalDate", purchase["date"]);
    t.set("date", host::Value(purchase["date"].doubleValue() + 3600.0));
    return host::Value(std::move(t));
  };
  host::ValueDictionary restores = kept.asDictionary();
  restores.set("unfinished", host::Value(host::ValueArray{restoreOf("R-1"), restoreOf("R-2")}));

  struct Case {
    const char* what;
    bool savedWithout;  // the save made afresh without the purchase's credit (another device)
  };
  for (const Case c : {Case{"the purchase credited", false}, Case{"a save without it", true}}) {
    SCOPED_TRACE(c.what);
    if (c.savedWithout) {
      host_.game()->creditedPurchases.clear();
      host_.game()->batteries = 100;
      ASSERT_TRUE(Rms::SaveSettings(Rms::SETTINGS_SLOT));
    }
    host_.Stop();
    ASSERT_EQ(host::PropertyList::WriteToFile(StateFile().string(), host::Value(restores),
                                              host::PropertyListFormat::Binary),
              nullptr);
    ReopenStore();
    ASSERT_EQ(store_->UnfinishedTransactions().size(), 2u);
    Start();
    EXPECT_EQ(host_.game()->batteries, 150);
    EXPECT_EQ(SavedBatteries(), 150) << "a restore paid for what was paid for already";
    EXPECT_TRUE(store_->UnfinishedTransactions().empty());
  }
}

// A save that holds as many purchases as its file can. A purchase of batteries does not start: the
// save could not name it, so it would be paid for and never credited; its notice says that nothing
// was charged, and the store takes nothing. One that arrives all the same (paid while the game was
// away) is not credited at that start nor at any later one, as no purchase ever leaves the save's
// list: it stays with the store, unfinished, one line says so at each start, and its notice says
// that no start adds it, not that it comes at the next one.
TEST_F(Billing, APurchaseTheSaveHasNoRoomToNameStaysWithTheStore) {
  ExampleGame* game = host_.game();
  game->creditedPurchases.resize(savefile::kMaxCreditedPurchases);
  for (size_t i = 0; i < game->creditedPurchases.size(); ++i) {
    game->creditedPurchases[i].key.fill(0);
    game->creditedPurchases[i].key[0] = static_cast<uint8_t>(i);
    game->creditedPurchases[i].key[1] = static_cast<uint8_t>(i >> 8);
  }
  ASSERT_TRUE(Rms::SaveSettings(Rms::SETTINGS_SLOT));
  const int before = SavedBatteries();
  {
    host::CaptureLog log;
    app()->StartBillingTransaction(50);
    Run();
    EXPECT_EQ(app()->billingState, 0) << "still waiting";
    EXPECT_TRUE(app()->BillingNoticeShows());
    EXPECT_EQ(app()->billingFailureText, 303) << "the notice does not say that nothing was charged";
    EXPECT_FALSE(app()->billingNotSaved);
    EXPECT_TRUE(store_->UnfinishedTransactions().empty()) << "paid for what the save cannot name";
    EXPECT_TRUE(log.Contains("the purchase of 50 batteries cannot start: the save holds no more purchases"))
        << log.text();
  }

  host_.Stop();
  store_->AddPayment(ExampleApp::DefaultOfferProductId());
  Run();
  ASSERT_EQ(store_->UnfinishedTransactions().size(), 1u);
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(testing::Message() << "start " << start);
    if (start > 1) host_.Stop();
    host::CaptureLog log;
    Start();
    EXPECT_EQ(SavedBatteries(), before);
    EXPECT_EQ(host_.game()->batteries, before);
    EXPECT_EQ(host_.game()->creditedPurchases.size(), static_cast<size_t>(savefile::kMaxCreditedPurchases));
    EXPECT_EQ(store_->UnfinishedTransactions().size(), 1u) << "finished with nothing credited";
    size_t lines = 0;
    for (const auto& line : log.lines())
      lines += line.message.find(
                   "the save holds no more purchases; the store keeps it, and no later start "
                   "can credit it") != std::string::npos;
    EXPECT_EQ(lines, 1u) << log.text();
    // Delivered again in the run: the same notice.
    app()->ResetDataBilling();
    store_->DeliverForTesting(store_->UnfinishedTransactions());
    Run();
    EXPECT_TRUE(app()->BillingNoticeShows());
    EXPECT_FALSE(app()->billingNotSaved) << "the notice says it comes at the next start";
    EXPECT_EQ(app()->billingFailureText, 302);
    EXPECT_EQ(store_->UnfinishedTransactions().size(), 1u);
  }
}

// Purchases that arrive at a start (paid while the game was away: their saves failed, or another
// program bought them) are told over the first menu, never on the loading screen that cannot show
// them and never lost to it: three packs of 50 wait with the store, and the count has room for two.
// The two are told as one notice (100 batteries, and the count now); the third, which would take the
// count past its most, is not credited, stays with the store, and is told after them. Once told, a
// later menu says nothing more; the next start, whose count still has no room for the third, says
// nothing more of it (it was told already); once batteries are spent, a start credits it and tells
// so.
TEST_F(Billing, PurchasesThatArriveAtAStartAreToldOverTheFirstMenuOnce) {
  constexpr int kMost = ExampleGame::MAX_BATTERIES;
  host_.game()->batteries = kMost - 120;
  ASSERT_TRUE(Rms::SaveSettings(Rms::SETTINGS_SLOT));
  host_.Stop();
  for (int i = 0; i < 3; ++i) {
    store_->AddPayment(ExampleApp::DefaultOfferProductId());
    Run();
  }
  ASSERT_EQ(store_->UnfinishedTransactions().size(), 3u);
  {
    host::CaptureLog log;
    Start();
    EXPECT_EQ(host_.game()->batteries, kMost - 20);
    EXPECT_EQ(SavedBatteries(), kMost - 20);
    EXPECT_EQ(store_->UnfinishedTransactions().size(), 1u) << "the one that does not fit was finished";
    EXPECT_TRUE(
        log.Contains("purchase of 50 batteries not credited: the count (2147483627) would pass the most "
                     "it holds; the store keeps it for a start at which it fits"))
        << log.text();
    EXPECT_TRUE(Told(log).empty()) << "told where nothing shows it:\n" << log.text();
    // Waiting: the batteries of the two as one, then the one kept with the store.
    ASSERT_EQ(app()->purchaseNoticesDue.size(), 1u);
    EXPECT_EQ(app()->purchaseNoticesDue[0].text, 299);
    EXPECT_EQ(app()->purchaseNoticesDue[0].batteries, 100);
    EXPECT_EQ(app()->BillingNoticeText(), 314);

    app()->ChangeState(MainMenuState::Instance());
    ASSERT_TRUE(app()->ProgressNoticeShown()) << "the first menu tells nothing of the purchases";
    EXPECT_FALSE(app()->BillingNoticeShows()) << "told twice at once";
    app()->OnBackKeyProgressNotice();
    ASSERT_TRUE(app()->ProgressNoticeShown()) << "the purchase kept with the store is not told";
    app()->OnBackKeyProgressNotice();
    EXPECT_FALSE(app()->ProgressNoticeShown());
    EXPECT_EQ(Told(log), (std::vector<int>{299, 314})) << log.text();
    app()->ChangeState(MainMenuState::Instance());
    EXPECT_FALSE(app()->ProgressNoticeShown()) << "told again";
  }
  {
    host::CaptureLog log;
    host_.Stop();
    Start();
    app()->ChangeState(MainMenuState::Instance());
    EXPECT_FALSE(app()->ProgressNoticeShown()) << "the purchase kept with the store is told at every start";
    EXPECT_TRUE(Told(log).empty()) << log.text();
    EXPECT_TRUE(log.Contains("the player was told of that purchase before (text 314)")) << log.text();
    EXPECT_EQ(store_->UnfinishedTransactions().size(), 1u);
  }
  {
    // Spent: the count has room, and the purchase arrives.
    host_.game()->batteries = 1000;
    ASSERT_TRUE(Rms::SaveSettings(Rms::SETTINGS_SLOT));
    host_.Stop();
    host::CaptureLog log;
    Start();
    EXPECT_EQ(SavedBatteries(), 1050);
    EXPECT_TRUE(store_->UnfinishedTransactions().empty());
    app()->ChangeState(MainMenuState::Instance());
    EXPECT_TRUE(app()->ProgressNoticeShown());
    EXPECT_EQ(Told(log), std::vector<int>{299}) << log.text();
  }
}

// A purchase paid while the game was away is credited by the next start at its loading screen; that
// start ends before its menu (as a kill or a stop there ends it). Its notice waits in Documents, so the
// start after tells it over its first menu, once: the batteries that arrived with the count now, or
// the ads removed. The start after that says nothing.
TEST_F(Billing, APurchaseCreditedByAStartThatEndsBeforeItsMenuIsToldAtTheNextMenuOnce) {
  struct Row {
    const char* what;
    std::string product;
    int text;
    std::function<bool()> granted;
  };
  const Row rows[] = {
      {"batteries", ExampleApp::DefaultOfferProductId(), 299, [this] { return SavedBatteries() == 150; }},
      {"the ad removal", ExampleApp::NoAdsProductId(), 304,
       [this] { return app()->appType == GameApp::APP_TYPE_PAID; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    app()->appType = GameApp::APP_TYPE_FREE;
    host_.game()->batteries = 100;
    ASSERT_TRUE(Rms::SaveSettings(Rms::SETTINGS_SLOT));
    host_.Stop();
    store_->AddPayment(row.product);
    Run();
    {
      host::CaptureLog log;
      Start();
      EXPECT_TRUE(row.granted()) << "not credited at the start";
      EXPECT_TRUE(store_->UnfinishedTransactions().empty());
      EXPECT_TRUE(Told(log).empty()) << "told where nothing shows it:\n" << log.text();
    }
    host_.Stop();  // before the menu
    {
      host::CaptureLog log;
      Start();
      app()->ChangeState(MainMenuState::Instance());
      EXPECT_TRUE(app()->ProgressNoticeShown()) << "the purchase credited at the last start is never told";
      EXPECT_EQ(Told(log), std::vector<int>{row.text}) << log.text();
      app()->OnBackKeyProgressNotice();
      EXPECT_FALSE(app()->ProgressNoticeShown());
      EXPECT_EQ(Told(log).size(), 1u) << "told twice:\n" << log.text();
    }
    host_.Stop();
    {
      host::CaptureLog log;
      Start();
      app()->ChangeState(MainMenuState::Instance());
      EXPECT_FALSE(app()->ProgressNoticeShown()) << "told again at a later start";
      EXPECT_TRUE(Told(log).empty()) << log.text();
    }
  }
}

// A notice kept for a purchase whose save did not stand after all (the run ended between the notice and
// its save, or the save failed) tells nothing: the save does not name the purchase, or does not hold the
// ad removal, so nothing arrived. The store delivers the purchase again, and the start that credits it
// tells it once.
TEST_F(Billing, AKeptNoticeOfAPurchaseTheSaveDoesNotHoldIsNotTold) {
  app()->appType = GameApp::APP_TYPE_FREE;
  host_.game()->batteries = 100;
  ASSERT_TRUE(Rms::SaveSettings(Rms::SETTINGS_SLOT));
  host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::Write, [](const std::string& path) {
    return std::filesystem::path(path).filename() == "save59.rms";
  });
  app()->StartBillingTransaction(50);
  Run();
  host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::None);
  ASSERT_EQ(SavedBatteries(), 100);
  // Notices of purchases whose saves never stood, as a run killed between the two leaves them.
  ExampleGame::PurchaseKey unsaved{};
  unsaved.fill(0x5A);
  purchasenotices::Due(unsaved, 299, 50);
  purchasenotices::Due(unsaved, 304, 0);
  host_.Stop();
  host::CaptureLog log;
  Start();
  EXPECT_EQ(SavedBatteries(), 150) << "the purchase the store kept is not credited";
  app()->ChangeState(MainMenuState::Instance());
  app()->OnBackKeyProgressNotice();
  EXPECT_FALSE(app()->ProgressNoticeShown()) << "a purchase the save does not hold is told";
  EXPECT_EQ(Told(log), std::vector<int>{299}) << log.text();
  size_t dropped = 0;
  for (const auto& line : log.lines())
    dropped += line.message.find("no longer stands: dropped") != std::string::npos;
  EXPECT_EQ(dropped, 2u) << log.text();
  EXPECT_TRUE(purchasenotices::Waiting().empty());
}

// A purchase that stays with the store is told once: what says it was told is kept in Documents, in the
// notices' file and in their record of notices told, so that the preferences put back from a backup
// taken before the telling, or either of those files alone, tell it no more at the next start, which
// the store delivers it to again. Only both put back, Documents as it was before the telling, tell it
// again.
TEST_F(Billing, APurchaseThatStaysWithTheStoreIsToldOnceWhateverBackupIsPutBack) {
  constexpr int kMost = ExampleGame::MAX_BATTERIES;
  host_.game()->batteries = kMost - 20;
  ASSERT_TRUE(Rms::SaveSettings(Rms::SETTINGS_SLOT));
  const std::string preferences = host::UserDefaults::Standard().path();
  const std::string notices = host_.documents() + "/" + savefile::kPurchaseNoticesFile;
  const std::string told = host_.documents() + "/" + savefile::kPurchasesToldFile;
  struct Row {
    const char* what;
    std::vector<std::string> putBack;
    bool toldAgain;
  };
  const Row rows[] = {
      {"the preferences", {preferences}, false},
      {"the notices", {notices}, false},
      {"the record of notices told", {told}, false},
      {"both, Documents as before the telling", {notices, told}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    host_.Stop();
    store_->AddPayment(ExampleApp::DefaultOfferProductId());
    Run();
    // The backups, taken before the start that tells it ("" for a file not there).
    std::vector<std::pair<std::string, std::string>> backups;
    for (const std::string& path : row.putBack) {
      std::ifstream in(path, std::ios::binary);
      backups.emplace_back(path, in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string());
    }
    {
      host::CaptureLog log;
      Start();
      app()->ChangeState(MainMenuState::Instance());
      EXPECT_EQ(Told(log), std::vector<int>{314}) << log.text();
      app()->OnBackKeyProgressNotice();
    }
    host_.Stop();
    for (const auto& [path, bytes] : backups) {
      if (bytes.empty()) {
        std::filesystem::remove(path);
      } else {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
      }
    }
    host::CaptureLog log;
    Start();
    app()->ChangeState(MainMenuState::Instance());
    EXPECT_EQ(Told(log), row.toldAgain ? std::vector<int>{314} : std::vector<int>{}) << log.text();
    app()->OnBackKeyProgressNotice();
  }
}

// A purchase whose batteries the count cannot take whole does not start: nothing is charged (the
// store takes no payment), the notice says why at once, and one line says so. A pack that fits to
// the last battery starts.
TEST_F(Billing, APackPastTheMostTheCountHoldsDoesNotStart) {
  constexpr int kMost = ExampleGame::MAX_BATTERIES;
  host_.game()->batteries = kMost - 49;
  host::CaptureLog log;
  app()->StartBillingTransaction(50);
  Run();
  EXPECT_EQ(app()->billingState, 0) << "still waiting";
  EXPECT_TRUE(app()->BillingNoticeShows());
  EXPECT_EQ(app()->billingFailureText, 310);
  EXPECT_TRUE(store_->UnfinishedTransactions().empty()) << "paid for what the count cannot take";
  EXPECT_EQ(host_.game()->batteries, kMost - 49);
  EXPECT_TRUE(
      log.Contains("the purchase of 50 batteries cannot start: its batteries would take the count past "
                   "the most it holds"))
      << log.text();

  app()->ResetDataBilling();
  host_.game()->batteries = kMost - 50;
  app()->StartBillingTransaction(50);
  Run();
  EXPECT_EQ(app()->billingState, 1);
  EXPECT_EQ(host_.game()->batteries, kMost);
  EXPECT_EQ(SavedBatteries(), kMost);
  EXPECT_TRUE(store_->UnfinishedTransactions().empty());
}

// Where the player is when a purchase arrives: on the battery page the overlay tells it there and
// then (nothing waits for a menu); on another page of the menu the notice over the menu tells it at
// once; in a round it waits for the menu. Each is told once.
TEST_F(Billing, APurchaseIsToldWhereThePlayerIsWhenItArrives) {
  struct Case {
    const char* where;
    std::function<void()> go;
    bool overlay;  // told by the purchase overlay, else over the menu
    bool atOnce;   // told as it arrives, else at the next menu
  };
  const Case cases[] = {
      {"the battery page",
       [] {
         MainMenuState::introPage = 17;
         shell::App()->ChangeState(MainMenuState::Instance());
       },
       true, true},
      {"the options page",
       [] {
         MainMenuState::introPage = 1;
         shell::App()->ChangeState(MainMenuState::Instance());
       },
       false, true},
      {"a round", [] { MainMenuState::StartRound(ExampleGame::MODE_ZEN, 3, 4); }, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    c.go();
    ASSERT_FALSE(app()->ProgressNoticeShown());
    host::CaptureLog log;
    const int before = host_.game()->batteries;
    store_->AddPayment(ExampleApp::DefaultOfferProductId());
    Run();
    ASSERT_EQ(host_.game()->batteries, before + 50);
    if (c.atOnce) {
      EXPECT_EQ(app()->BillingNoticeShows(), c.overlay);
    }
    EXPECT_EQ(app()->ProgressNoticeShown(), !c.overlay && c.atOnce);
    if (!c.atOnce) {
      EXPECT_TRUE(Told(log).empty()) << log.text();
      MainMenuState::introPage = 0;
      app()->ChangeState(MainMenuState::Instance());
      EXPECT_TRUE(app()->ProgressNoticeShown());
    }
    EXPECT_EQ(Told(log), std::vector<int>{299}) << log.text();
    // Closed, and not told again by the next menu.
    app()->OnBackKeyProgressNotice();
    app()->OnBackKeyBilling();
    app()->UpdateBilling(0.1f);
    MainMenuState::introPage = 0;
    app()->ChangeState(MainMenuState::Instance());
    EXPECT_FALSE(app()->ProgressNoticeShown());
    EXPECT_FALSE(app()->BillingNoticeShows());
    EXPECT_EQ(Told(log).size(), 1u) << log.text();
  }
}

// Two devices of one player whose clocks read the same moment each buy the pack (the second's store
// on a folder of its own, its save holding the first device's purchase, as a merge through the cloud
// leaves it): each store gives its purchase an identifier of its own, so the keys differ and both
// purchases are paid. With identifiers counted per device, both were "1000000001" at one moment: one
// key, and the second purchase taken as credited already.
TEST_F(Billing, PurchasesOfTwoDevicesAtOneMomentHaveKeysOfTheirOwn) {
  struct Paid : host::services::TransactionObserver {
    void UpdatedTransactions(host::services::Store&,
                             const std::vector<host::services::Transaction>& t) override {
      for (const auto& one : t)
        if (one.state == host::services::TransactionState::kPurchased) bought.push_back(one);
    }
    std::vector<host::services::Transaction> bought;
  } paid;
  host::Settings sameMoment;
  sameMoment.Set(host::services::Store::kDateSetting, "1700000000.5");
  const int start = SavedBatteries();
  for (const char* device : {"a", "b"}) {
    SCOPED_TRACE(device);
    host_.Stop();
    ReopenStore(host_.storeFolder() / device);
    store_->LoadCatalog(sameMoment);
    store_->AddTransactionObserver(&paid);
    Start();
    app()->StartBillingTransaction(50);
    Run();
    store_->RemoveTransactionObserver(&paid);
    EXPECT_EQ(app()->billingCredited, 50) << "the purchase was taken as credited already";
  }
  EXPECT_EQ(SavedBatteries(), start + 100);
  ASSERT_EQ(paid.bought.size(), 2u);
  EXPECT_EQ(paid.bought[0].date, paid.bought[1].date) << "the clocks did not read one moment";
  EXPECT_NE(paid.bought[0].transactionIdentifier, paid.bought[1].transactionIdentifier);
  const ExampleGame::PurchaseKey a = shell::PurchaseKeyOf(paid.bought[0]);
  const ExampleGame::PurchaseKey b = shell::PurchaseKeyOf(paid.bought[1]);
  EXPECT_NE(a, b);
  ASSERT_EQ(host_.game()->creditedPurchases.size(), 2u);
  EXPECT_EQ(host_.game()->creditedPurchases[0].key, a);
  EXPECT_EQ(host_.game()->creditedPurchases[1].key, b);
}

// A hand-made store state names three purchases by one identifier: two of the pack (bought at
// different moments) and one of a pack no offer of this start prices. Both packs are paid, once
// each, and finished, each on its own; the third stays with the store. One of the first two
// delivered again afterwards is no purchase the store holds, though the third shares its
// identifier: nothing is paid, and no line says that the store could not record its finish.
TEST_F(Billing, PurchasesSharingAnIdentifierAreEachPaidOnceAndFinishedOnTheirOwn) {
  const std::string unpriced = ExampleApp::BundleIdentifier() + ".250batteries";
  const auto purchase = [](const std::string& product, double date) {
    return host::Value(host::ValueDictionary{{"product", host::Value(product)},
                                             {"quantity", host::Value(1)},
                                             {"state", host::Value(1)},
                                             {"id", host::Value("1000000001")},
                                             {"original", host::Value("")},
                                             {"date", host::Value(date)},
                                             {"originalDate", host::Value(0.0)}});
  };
  const std::string pack = ExampleApp::DefaultOfferProductId();
  host_.game()->batteries = 100;
  ASSERT_TRUE(Rms::SaveSettings(Rms::SETTINGS_SLOT));
  host_.Stop();
  std::filesystem::create_directories(StateFile().parent_path());
  ASSERT_EQ(host::PropertyList::WriteToFile(
                StateFile().string(),
                host::Value(host::ValueDictionary{
                    {"nextTransaction", host::Value(2)},
                    {"purchases", host::Value(host::ValueArray{})},
                    {"unfinished",
                     host::Value(host::ValueArray{purchase(pack, 1600000000.0), purchase(pack, 1600000001.0),
                                                  purchase(unpriced, 1600000002.0)})}}),
                host::PropertyListFormat::Binary),
            nullptr);
  ReopenStore();
  const std::vector<host::services::Transaction> held = store_->UnfinishedTransactions();
  ASSERT_EQ(held.size(), 3u);
  Start();
  EXPECT_EQ(SavedBatteries(), 200) << "a purchase went with the other's finish";
  ASSERT_EQ(store_->UnfinishedTransactions().size(), 1u);
  EXPECT_EQ(store_->UnfinishedTransactions()[0].productIdentifier, unpriced);

  host::CaptureLog log;
  store_->DeliverForTesting({held[0]});
  Run();
  EXPECT_EQ(SavedBatteries(), 200);
  EXPECT_EQ(store_->UnfinishedTransactions().size(), 1u);
  EXPECT_FALSE(log.Contains("could not record")) << log.text();
  EXPECT_TRUE(log.Contains("reported again: nothing credited")) << log.text();
}

// What a save names keeps its meaning: a purchase of an earlier version (its identifier the serial
// number alone) that the save credited already, delivered again as it was or restored under an
// identifier of today's form, is finished without being paid again. The key is the SHA-1 digest of
// "<identifier>\n<product>\n<date in whole milliseconds>", as every earlier version made it; a date
// no 64-bit count holds (a hand-made store file) counts as the least such count, as x86-64 made it.
TEST_F(Billing, KeysOfEarlierVersionsStillNameTheirPurchases) {
  const std::string product = ExampleApp::DefaultOfferProductId();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const auto transaction = [&](const std::string& id, int state, double date, const std::string& original,
                               double originalDate) {
    return host::Value(host::ValueDictionary{{"product", host::Value(product)},
                                             {"quantity", host::Value(1)},
                                             {"state", host::Value(state)},
                                             {"id", host::Value(id)},
                                             {"original", host::Value(original)},
                                             {"date", host::Value(date)},
                                             {"originalDate", host::Value(originalDate)}});
  };
  struct Case {
    const char* what;
    host::Value held;     // the store's unfinished transaction
    std::string keyText;  // what the save's key digests
  };
  const Case cases[] = {
      {"the purchase", transaction("1000000001", 1, 1600000000.1239, "", 0.0),
       "1000000001\n" + product + "\n1600000000123"},
      {"its restore",
       transaction("1000000002-00112233445566778899aabbccddeeff", 3, 1700000000.0, "1000000001",
                   1600000000.1239),
       "1000000001\n" + product + "\n1600000000123"},
      {"a purchase dated NaN", transaction("1000000003", 1, nan, "", 0.0),
       "1000000003\n" + product + "\n-9223372036854775808"},
      {"a purchase dated past any count", transaction("1000000004", 1, 1e300, "", 0.0),
       "1000000004\n" + product + "\n-9223372036854775808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const host::Bytes digest = host::crypto::Digest::Compute(host::crypto::DigestAlgorithm::Sha1, c.keyText);
    ExampleGame::PurchaseKey key{};
    std::copy_n(digest.begin(), key.size(), key.begin());
    host_.game()->batteries = 160;
    host_.game()->creditedPurchases = {{key, 150}};
    ASSERT_TRUE(Rms::SaveSettings(Rms::SETTINGS_SLOT));
    host_.Stop();
    std::filesystem::create_directories(StateFile().parent_path());
    ASSERT_EQ(host::PropertyList::WriteToFile(
                  StateFile().string(),
                  host::Value(host::ValueDictionary{{"nextTransaction", host::Value(5)},
                                                    {"purchases", host::Value(host::ValueArray{})},
                                                    {"unfinished", host::Value(host::ValueArray{c.held})}}),
                  host::PropertyListFormat::Binary),
              nullptr);
    ReopenStore();
    ASSERT_EQ(store_->UnfinishedTransactions().size(), 1u);
    host::CaptureLog log;
    Start();
    EXPECT_EQ(SavedBatteries(), 160) << "paid again";
    EXPECT_TRUE(log.Contains("already credited: finished")) << log.text();
    EXPECT_TRUE(store_->UnfinishedTransactions().empty());
  }
}

// Whatever happens around them, purchases are each paid once: runs of 1 to 100 purchases of the
// pack of 50, each one's save failing (it comes again at the next start), or the store unable to
// record its finish (it delivers it again at the next start), or both fine, with restarts in
// between that deliver again what the store holds, and the whole run with more unfinished
// purchases than earlier versions of the save could name. At the end, every payment the store took
// is credited exactly once and none is left with the store.
TEST_F(Billing, EveryPaidPurchaseIsCreditedOnceWhateverTheSavesAndTheStoreDo) {
  // Collects every paid transaction a store delivers (by its identifier).
  struct Paid : host::services::TransactionObserver {
    void UpdatedTransactions(host::services::Store&,
                             const std::vector<host::services::Transaction>& t) override {
      for (const auto& one : t)
        if (one.state == host::services::TransactionState::kPurchased) ids.insert(one.transactionIdentifier);
    }
    std::set<std::string> ids;
  } paid;
  const auto fail = [](const std::string& file) {
    host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::Write, [file](const std::string& path) {
      return std::filesystem::path(path).filename() == file;
    });
  };
  const auto restart = [&] {
    store_->RemoveTransactionObserver(&paid);
    host_.Stop();
    ReopenStore();
    store_->AddTransactionObserver(&paid);
    Start();
  };
  struct Row {
    unsigned seed;
    int purchases;
    int fault;  // each purchase's: -1 a random one; 0 none, 1 its save fails, 2 its finish is not kept
  };
  const auto onDisk = [this] {
    return host::services::Store::Create(host_.storeFolder().string())->UnfinishedTransactions().size();
  };
  for (const Row row : {Row{1, 1, -1}, Row{2, 17, -1}, Row{3, 40, -1}, Row{4, 100, -1}, Row{5, 20, 1}}) {
    SCOPED_TRACE(testing::Message() << "seed " << row.seed << ", " << row.purchases << " purchases");
    restart();
    paid.ids.clear();
    const int start = host_.game()->batteries;
    ASSERT_EQ(SavedBatteries(), start);
    std::mt19937 random(row.seed);
    for (int i = 0; i < row.purchases; ++i) {
      app()->ResetDataBilling();
      app()->billingState = 0;
      const int fault = row.fault >= 0 ? row.fault : static_cast<int>(random() % 3);
      if (fault == 1) fail("save59.rms");
      app()->StartBillingTransaction(50);
      if (fault == 2) fail(host::services::Store::kStateFileName);
      Run();
      host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::None);
      if (row.fault < 0 && random() % 10 == 0) restart();
    }
    // A start whose store cannot record a finish: each purchase it delivers again is credited
    // (once) and stays with the store. Then two starts as usual.
    const size_t unfinished = onDisk();
    if (row.fault == 1) {
      EXPECT_EQ(unfinished, static_cast<size_t>(row.purchases)) << "more than 16 wait";
    }
    fail(host::services::Store::kStateFileName);
    restart();
    host::SetAtomicWriteFailureForTesting(host::AtomicWriteStep::None);
    EXPECT_EQ(onDisk(), unfinished);
    restart();
    restart();
    EXPECT_EQ(static_cast<int>(paid.ids.size()), row.purchases) << "a payment was not taken";
    EXPECT_EQ(SavedBatteries(), start + 50 * static_cast<int>(paid.ids.size()));
    EXPECT_EQ(host_.game()->batteries, SavedBatteries());
    EXPECT_TRUE(store_->UnfinishedTransactions().empty());
    EXPECT_EQ(onDisk(), 0u);
  }
  store_->RemoveTransactionObserver(&paid);
}

}  // namespace
