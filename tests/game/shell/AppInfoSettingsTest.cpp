// The price lookup's decision reaching the game: the application object installs its settings
// as AppInfo's, so the lookup's answer sets the game's app type and saves the settings, a free
// answer on the first run included, and the app type once known stops further lookups.
#include <gtest/gtest.h>

#include "game/gameplay/GameApp.h"
#include "game/gameplay/Rms.h"
#include "game/shell/AppInfoSettings.h"
#include "game/shell/ExampleApp.h"
#include "modules/AppInfo.h"
#include "tests/support/GameFixture.h"

namespace {

struct CountingLookup : AppInfo::Backend {
  void RequestPrice(const std::string& bundleId) override { requests.push_back(bundleId); }
  std::vector<std::string> requests;
};

class AppInfoSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppInfo::ResetInstanceForTesting();
    AppInfo::GetInstance()->SetBackend(lookup_);
  }
  void TearDown() override { AppInfo::ResetInstanceForTesting(); }
  std::shared_ptr<CountingLookup> lookup_ = std::make_shared<CountingLookup>();
  testsupport::GameHost host_;
};

TEST_F(AppInfoSettingsTest, TheLookupDecidesTheGamesAppType) {
  struct Case {
    float price;
    bool firstRun;
    int appType;
  } cases[] = {{0.99f, false, GameApp::APP_TYPE_PAID}, {0.0f, true, GameApp::APP_TYPE_FREE},
               {0.0f, false, GameApp::APP_TYPE_PAID}, {-1.0f, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.price);
    ExampleApp* app = host_.Start();
    app->appType = 0;
    app->firstRun = c.firstRun;
    ASSERT_NE(dynamic_cast<AppInfoSettings*>(&AppInfo::GetInstance()->settings()), nullptr);
    EXPECT_EQ(AppInfo::GetInstance()->settings().IsFirstRun(), c.firstRun);
    AppInfo::GetInstance()->GotResponseFromMarket(c.price);
    EXPECT_EQ(app->appType, c.appType);
    // Saved with the settings: read back after the value was lost.
    app->appType = -5;
    Rms::LoadSettings(Rms::SETTINGS_SLOT);
    if (c.appType != 0) {
      EXPECT_EQ(app->appType, c.appType);
    }
  }
  // Decided: the next start asks no more.
  ExampleApp* app = host_.Start();
  app->appType = GameApp::APP_TYPE_PAID;
  lookup_->requests.clear();
  AppInfo::GetInstance()->LaunchAppPriceRequest("com.korvane.skyvexer");
  EXPECT_TRUE(lookup_->requests.empty());
  app->appType = 0;
  AppInfo::GetInstance()->LaunchAppPriceRequest("com.korvane.skyvexer");
  EXPECT_EQ(lookup_->requests.size(), 1u);
}

}  // namespace
