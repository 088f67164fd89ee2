// The shop screen: its message with the birds still needed, its two keys and the device's back key,
// and the purchase overlay that takes its input first.
#include <gtest/gtest.h>

#include "game/gameplay/Achievements.h"
#include "game/gameplay/ExampleGame.h"
#include "game/shell/BuyState.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/Loading.h"
#include "game/shell/MainMenuState.h"
#include "tests/support/GameFixture.h"
#include "vuz/gui/Desktop.h"
#include "vuz/gui/InputInfo.h"

namespace {

using VUZ::Managers::InputActions;

TEST(ShopMessage, BirdsStillNeededReplaceTheMarkerUnlessItOpensTheText) {
  struct Case {
    const char* text;
    int birds;
    const char* shown;
  } cases[] = {
      {"Zap $1 more birds", 2999, "Zap 1 more birds"},
      {"Zap $1 more birds", 3000, "Zap 1000 more birds"},
      {"Zap $1 more birds", 0, "Zap 1000 more birds"},
      {"Zap $1 more birds", 1, "Zap 999 more birds"},
      {"$1 birds to go", 10, "$1 birds to go"},
      {"no marker", 10, "no marker"},
      {"", 10, ""},
      {"a$1$1", 998, "a2$1"},
  };
  for (const Case& c : cases) {
    const VUZ::Types::String shown = BuyState::BatteryMessage(c.text, c.birds);
    EXPECT_STREQ(shown.toCharArray() != nullptr ? shown.toCharArray() : "", c.shown)
        << c.text << " " << c.birds;
  }
}

class Shop : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.Start();
    ASSERT_TRUE(frames_.RunUntil([&] { return Loading::Instance()->done; }, 40));
    app()->firstRun = false;
    MainMenuState::introPage = 0;
    Touch(InputActions::IA_PRESSED, 10, 10);
    Touch(InputActions::IA_RELEASED, 10, 10);
    ASSERT_EQ(app()->getState(), MainMenuState::Instance());
  }
  ExampleApp* app() { return host_.app(); }
  void Touch(InputActions::InputAction action, int x, int y) {
    app()->doPerformInput(action, &finger_, x, y, 1, -1.0f, nullptr);
  }
  void Tap(int x, int y) {
    Touch(InputActions::IA_PRESSED, x, y);
    Touch(InputActions::IA_RELEASED, x, y);
  }
  void OpenShop() {
    Tap(470, 310);  // the home page's shop key
    ASSERT_EQ(app()->getState(), BuyState::Instance());
  }
  testsupport::GameHost host_;
  testsupport::FrameDriver frames_{host_};
  char finger_ = 0;
};

TEST_F(Shop, OpensFromTheShopKeyWithItsNoticeCleared) {
  // On the home page a notice takes the tap first.
  app()->billingNotice = true;
  Tap(470, 310);
  EXPECT_EQ(app()->getState(), MainMenuState::Instance());
  frames_.Frame();
  EXPECT_FALSE(app()->billingNotice);
  OpenShop();
  EXPECT_EQ(BuyState::txtID, 257);
  // A notice the player has been told goes as the shop opens, and so does the running purchase's
  // batteries.
  app()->ChangeState(MainMenuState::Instance());
  app()->billingNotice = true;
  app()->billingNoticeTold = true;
  app()->pendingBatteries = 50;
  host_.game()->newGamePending = false;
  app()->ChangeState(BuyState::Instance());
  EXPECT_FALSE(app()->billingNotice);
  EXPECT_EQ(app()->pendingBatteries, 0);
  EXPECT_TRUE(host_.game()->newGamePending);
  frames_.Frames(3);  // paints without its art
  // One not told yet (it came where nothing showed it) is told by the shop's overlay.
  app()->ChangeState(MainMenuState::Instance());
  app()->billingNotice = true;
  app()->billingNoticeTold = false;
  app()->ChangeState(BuyState::Instance());
  EXPECT_TRUE(app()->BillingNoticeShows());
  EXPECT_TRUE(app()->billingNoticeTold);
}

TEST_F(Shop, KeysLightUnderTheFingerAndActOnlyWhereItIsLifted) {
  OpenShop();
  BuyState* shop = BuyState::Instance();
  Touch(InputActions::IA_PRESSED, 20, 300);
  EXPECT_TRUE(shop->backLit);
  Touch(InputActions::IA_MOVED, 200, 150);
  EXPECT_FALSE(shop->backLit);
  Touch(InputActions::IA_RELEASED, 200, 150);
  EXPECT_EQ(app()->getState(), shop) << "started on the key, ended off it";

  Touch(InputActions::IA_PRESSED, 400, 300);
  EXPECT_TRUE(shop->rightLit);
  Touch(InputActions::IA_RELEASED, 400, 300);
  ASSERT_EQ(app()->getState(), MainMenuState::Instance());
  EXPECT_EQ(MainMenuState::introPage, 17);
  EXPECT_EQ(MainMenuState::Instance()->CurrentPage(), 17) << "the battery shop page";

  // Page 17's back key returns to the shop; its back key to the home page.
  Tap(20, 300);
  ASSERT_EQ(app()->getState(), shop);
  Tap(20, 300);
  ASSERT_EQ(app()->getState(), MainMenuState::Instance());
  EXPECT_EQ(MainMenuState::Instance()->CurrentPage(), 0);
}

TEST_F(Shop, TheDevicesBackKeyActsAsTheBackKey) {
  OpenShop();
  app()->doPerformBackKey();
  ASSERT_EQ(app()->getState(), MainMenuState::Instance());
  EXPECT_EQ(MainMenuState::Instance()->CurrentPage(), 0);
}

TEST_F(Shop, ThePurchaseOverlayTakesTheInputAndRunsItsTimer) {
  OpenShop();
  app()->billingState = 0;
  app()->billingNotice = true;
  app()->billingTimer = 4.0f;
  Tap(20, 300);
  EXPECT_EQ(app()->getState(), BuyState::Instance()) << "the tap closed the notice instead";
  frames_.Frame();
  EXPECT_FALSE(app()->billingNotice);
  Tap(20, 300);
  EXPECT_EQ(app()->getState(), MainMenuState::Instance());
}

}  // namespace
