// Tests of the service modules' contract: life cycles, FBLibrary's InitApp before Start, the
// game-service module over the host's game service, and the pass-through of the other modules
// to their backends.
#include <gtest/gtest.h>

#include <memory>

#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/services/GameService.h"
#include "modules/AppInfo.h"
#include "modules/FBDelegate.h"
#include "modules/FBLibrary.h"
#include "modules/GCLibrary.h"
#include "modules/TWTLibrary.h"
#include "tests/support/TempDir.h"

namespace {

using namespace KorvaneWorks::Modules::ExternalLibraries;

class ModulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>(std::make_shared<host::ManualClock>()));
    service_ = host::services::GameService::Create((tmp_ / "game").string(), "Ada");
    host::services::GameService::SetDefault(service_);
    // The score cache lives in Documents: the test's own, never the user's.
    host::Paths::SetCurrent(std::make_shared<host::Paths>((tmp_ / "data").string()));
  }
  void TearDown() override {
    FBLibrary::ResetInstanceForTesting();
    TWTLibrary::ResetInstanceForTesting();
    GCLibrary::ResetInstanceForTesting();
    AppInfo::ResetInstanceForTesting();
    FBDelegate::ResetInstanceForTesting();
    host::services::GameService::SetDefault(nullptr);
    host::Paths::SetCurrent(nullptr);
    host::RunLoop::SetMain(nullptr);
  }
  void Run() { host::RunLoop::Main().RunUntilIdle(); }

  testsupport::TempDir tmp_;
  std::shared_ptr<host::services::GameService> service_;
};

TEST_F(ModulesTest, EachModuleIsOneInstanceAndInitialisesOnce) {
  struct Case {
    GenericLibrary* module;
    const char* again;
  };
  const Case cases[] = {
      {FBLibrary::GetInstance(), "FBLibrary -> already initialised"},
      {TWTLibrary::GetInstance(), "TWTLibrary -> already initialised"},
      {GCLibrary::GetInstance(), "GCLibrary -> already initialised"},
  };
  EXPECT_EQ(FBLibrary::GetInstance(), cases[0].module);
  EXPECT_EQ(GCLibrary::GetInstance(), cases[2].module);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.again);
    host::CaptureLog log;
    EXPECT_EQ(c.module->state(), GenericLibrary::STATE_CREATED);
    EXPECT_TRUE(c.module->Init());
    EXPECT_EQ(c.module->state(), GenericLibrary::STATE_INITIALISED);
    EXPECT_FALSE(log.Contains(c.again));
    EXPECT_FALSE(c.module->Init());
    EXPECT_TRUE(log.Contains(c.again));
    EXPECT_EQ(c.module->state(), GenericLibrary::STATE_INITIALISED);
    EXPECT_EQ(c.module->Stop(), 0);
  }
}

struct RecordingSocial : FBLibrary::Backend {
  void Configure(const FBLibrary::AppConfig& config) override { configs.push_back(config); }
  std::vector<FBLibrary::AppConfig> configs;
};

TEST_F(ModulesTest, SocialModuleStartsOnlyAfterInitApp) {
  auto backend = std::make_shared<RecordingSocial>();
  FBLibrary* fb = FBLibrary::GetInstance();
  fb->SetBackend(backend);
  fb->Init();
  host::CaptureLog log;
  EXPECT_EQ(fb->Start(), 0);
  EXPECT_TRUE(log.Contains("Please call InitApp("));
  EXPECT_EQ(fb->state(), GenericLibrary::STATE_INITIALISED);

  fb->InitApp("123456789012345", FBLibrary::kAppName, "https://a.example/", FBLibrary::kActionLinkName);
  fb->InitApp("999", "Other", "https://b.example/", "Other");
  ASSERT_EQ(backend->configs.size(), 1u);
  EXPECT_EQ(fb->appConfig().appId, "123456789012345");
  EXPECT_EQ(fb->appConfig().actionLink, "https://a.example/");
  EXPECT_EQ(fb->appConfig().appName, "Skyvexer!");
  EXPECT_EQ(fb->Start(), 1);
  EXPECT_EQ(fb->state(), GenericLibrary::STATE_STARTED);
}

TEST_F(ModulesTest, SocialIdentityComesFromTheSettings) {
  EXPECT_EQ(FBLibrary::ConfiguredAppId().size(), 15u);
  auto settings = std::make_shared<host::Settings>();
  settings->Set(FBLibrary::kAppIdSetting, "111111111111111");
  host::Settings::SetCurrent(settings);
  EXPECT_EQ(FBLibrary::ConfiguredAppId(), "111111111111111");
  EXPECT_FALSE(FBLibrary::ConfiguredActionLink().empty());
  host::Settings::SetCurrent(nullptr);
}

TEST_F(ModulesTest, MessageModuleStartsOnce) {
  struct Counting : TWTLibrary::Backend {
    void Prepare() override { ++prepared; }
    int prepared = 0;
  };
  auto backend = std::make_shared<Counting>();
  TWTLibrary* twt = TWTLibrary::GetInstance();
  twt->SetBackend(backend);
  twt->Init();
  EXPECT_EQ(twt->Start(), 0);
  host::CaptureLog log;
  EXPECT_EQ(twt->Start(), 1);
  EXPECT_TRUE(log.Contains("TWTLibrary -> already started"));
  EXPECT_EQ(backend->prepared, 1);
}

TEST_F(ModulesTest, GameServiceModuleSignsInOnceAndForwardsReportsAndViews) {
  GCLibrary* gc = GCLibrary::GetInstance();
  std::vector<std::string> players;
  gc->SetPlayerChangedHandler(
      [&](char const* alias) { players.push_back(alias != nullptr ? alias : "<none>"); });
  gc->Init();
  EXPECT_EQ(gc->Start(), 0);
  host::CaptureLog log;
  EXPECT_EQ(gc->Start(), 1);
  EXPECT_TRUE(log.Contains("GCLibrary -> already started"));
  Run();
  EXPECT_EQ(players, std::vector<std::string>{"Ada"});

  gc->ReportScore(12, "board.main");
  gc->ReportScore(5, nullptr);
  gc->ReportAchievement("ach.first", 50.0f);
  gc->ReportAchievement(nullptr, 50.0f);
  gc->ShowLeaderboard("board.main", GCTimeScopeAllTime, true);
  gc->ShowLeaderboard(nullptr, GCTimeScopeToday, false);
  gc->ShowAchievements(true);
  Run();
  ASSERT_EQ(service_->scoreReports().size(), 2u);
  EXPECT_EQ(service_->scoreReports()[0].value, 12);
  EXPECT_EQ(service_->scoreReports()[0].category, "board.main");
  EXPECT_EQ(service_->scoreReports()[1].category, "");
  ASSERT_EQ(service_->achievementReports().size(), 1u);
  ASSERT_EQ(service_->viewRequests().size(), 3u);
  EXPECT_EQ(service_->viewRequests()[0].timeScope, 2);
  EXPECT_FALSE(service_->viewRequests()[1].category.has_value());

  service_->SwitchPlayer("");
  Run();
  EXPECT_EQ(players.back(), "<none>");

  GCLibrary::ResetInstanceForTesting();  // the module stops following the player
  service_->SwitchPlayer("Grace");
  Run();
  EXPECT_EQ(players.size(), 2u);
}

TEST_F(ModulesTest, PriceLookupAndSocialDelegateForwardToTheirBackends) {
  struct Lookup : AppInfo::Backend {
    void RequestPrice(const std::string& id) override { ids.push_back(id); }
    std::vector<std::string> ids;
  };
  auto lookup = std::make_shared<Lookup>();
  AppInfo::GetInstance()->SetBackend(lookup);
  AppInfo::GetInstance()->LaunchAppPriceRequest("com.korvane.skyvexer");
  AppInfo::GetInstance()->LaunchAppPriceRequest(nullptr);
  EXPECT_EQ(lookup->ids, std::vector<std::string>{"com.korvane.skyvexer"});

  FBDelegate* delegate = FBDelegate::GetInstance();
  EXPECT_FALSE(delegate->handleOpenURL("fb123://authorize")) << "nothing recognises URLs by default";
  struct Social : FBDelegate::Backend {
    bool HandleOpenURL(const std::string& url) override { return url.rfind("fb", 0) == 0; }
    void HandleDidBecomeActive() override { ++activations; }
    int activations = 0;
  };
  auto social = std::make_shared<Social>();
  delegate->SetBackend(social);
  // Nothing reaches the client before the delegate is initialised.
  EXPECT_FALSE(delegate->handleOpenURL("fb123://authorize"));
  delegate->handleDidBecomeActive();
  EXPECT_EQ(social->activations, 0);
  delegate->initWithAppId("123");
  EXPECT_TRUE(delegate->handleOpenURL("fb123://authorize"));
  EXPECT_FALSE(delegate->handleOpenURL("https://other.example/"));
  EXPECT_FALSE(delegate->handleOpenURL(nullptr));
  delegate->handleDidBecomeActive();
  EXPECT_EQ(social->activations, 1);
}

}  // namespace
