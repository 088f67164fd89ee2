// Tests of the social-network module's posting: FBLibrary::Post by state, the bridge FBWrapper
// picks from the share-sheet setting, a story through the share sheet ending done or cancelled,
// a story handed to the social client's feed dialog, and the callbacks reaching the game's
// handlers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/ui/HeadlessAlertPresenter.h"
#include "host/ui/ShareSheet.h"
#include "modules/FBController.h"
#include "modules/FBDelegate.h"
#include "modules/FBLibrary.h"
#include "modules/FBWrapper.h"
#include "tests/support/TempDir.h"

namespace {

using host::ui::ShareResult;
using host::ui::ShareService;
using host::ui::ShareSheets;
using host::ui::SheetKind;
using KorvaneWorks::Modules::ExternalLibraries::FBLibrary;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a picture";

struct ScriptedClient : FBDelegate::Backend {
  void SetDefaultAppId(const std::string& appId) override { appIds.push_back(appId); }
  bool PostFeed(const std::map<std::string, std::string>& params) override {
    feeds.push_back(params);
    return answer;
  }
  std::vector<std::string> appIds;
  std::vector<std::map<std::string, std::string>> feeds;
  bool answer = true;
};

class SocialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousSettings_ = host::Settings::SetCurrent(std::make_shared<host::Settings>());
    std::filesystem::create_directories(tmp_ / "bundle");
    previousPaths_ =
        host::Paths::SetCurrent(std::make_shared<host::Paths>((tmp_ / "data").string(), (tmp_ / "bundle").string()));
    std::ofstream(tmp_ / "bundle" / "icon.png", std::ios::binary) << kPng;
    ShareSheets::SetDefault(nullptr);
    alerts_ = std::make_shared<host::ui::HeadlessAlertPresenter>();
    host::ui::AlertPresenter::SetCurrent(alerts_);
    FBLibrary::SetCallbacks({[this](char const* id) { logins_.push_back(id != nullptr ? id : "(null)"); },
                             [this](bool cancelled) { notLoggedIn_.push_back(cancelled); },
                             [this](bool ok, char const* error) {
                               completed_.push_back({ok, error != nullptr ? error : "(null)"});
                             }});
  }
  void TearDown() override {
    FBLibrary::SetCallbacks({});
    FBLibrary::ResetInstanceForTesting();
    FBController::ResetInstanceForTesting();
    FBDelegate::ResetInstanceForTesting();
    ShareSheets::SetDefault(nullptr);
    host::ui::AlertPresenter::SetCurrent(nullptr);
    host::Paths::SetCurrent(previousPaths_);
    host::Settings::SetCurrent(previousSettings_);
  }
  FBLibrary* Started() {
    FBLibrary* fb = FBLibrary::GetInstance();
    fb->Init();
    fb->InitApp("123456789012345", FBLibrary::kAppName, "https://korvane.example/", FBLibrary::kActionLinkName);
    fb->Start();
    return fb;
  }
  void RunUntilOutcomes(size_t n) {
    host::RunLoop::Main().RunUntil([&] { return completed_.size() + notLoggedIn_.size() >= n; }, 5000);
  }

  testsupport::TempDir tmp_;
  std::shared_ptr<host::ui::HeadlessAlertPresenter> alerts_;
  std::vector<std::string> logins_;
  std::vector<bool> notLoggedIn_;
  std::vector<std::pair<bool, std::string>> completed_;

 private:
  std::shared_ptr<host::Settings> previousSettings_;
  std::shared_ptr<host::Paths> previousPaths_;
};

TEST_F(SocialTest, PostRefusedOnlyBeforeInit) {
  FBLibrary* fb = FBLibrary::GetInstance();
  EXPECT_FALSE(fb->Post("n", "l", nullptr, "d"));
  // Initialised but not started (no InitApp yet): the wrapper has no bridge and answers no.
  fb->Init();
  EXPECT_FALSE(fb->Post("n", "l", nullptr, "d"));
  fb->Start();
  EXPECT_EQ(fb->state(), 1);
  // InitApp without Start: state 1 still posts.
  fb->InitApp("123456789012345", FBLibrary::kAppName, "https://korvane.example/", FBLibrary::kActionLinkName);
  ShareSheets::Default().QueueResult(ShareResult::kDone);
  EXPECT_TRUE(fb->Post("n", "l", nullptr, "d"));
  RunUntilOutcomes(1);
  EXPECT_EQ(ShareSheets::Default().presented().size(), 1u);
}

TEST_F(SocialTest, BridgeChosenByTheShareSheetSetting) {
  struct Case {
    const char* shareSheet;
    bool controller;
  } cases[] = {{"1", true}, {"0", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shareSheet);
    host::Settings::Current().Set(ShareSheets::kShareSheetSetting, c.shareSheet);
    auto client = std::make_shared<ScriptedClient>();
    FBDelegate::GetInstance()->SetBackend(client);
    FBLibrary* fb = Started();
    FBWrapper* wrapper = fb->wrapper();
    EXPECT_EQ(wrapper->OSSuported(), c.controller);
    EXPECT_EQ(wrapper->appId(), "123456789012345");
    EXPECT_EQ(wrapper->appName(), "Skyvexer!");
    ASSERT_EQ(wrapper->actionLinks().size(), 1u);
    EXPECT_EQ(wrapper->actionLinks()[0].at("name"), "More Korvane Games");
    EXPECT_EQ(wrapper->actionLinks()[0].at("link"), "https://korvane.example/");
    if (c.controller) {
      EXPECT_EQ(wrapper->bridge(), FBController::GetInstance());
      EXPECT_EQ(FBController::GetInstance()->appId(), "123456789012345");
      EXPECT_TRUE(client->appIds.empty());
    } else {
      EXPECT_EQ(wrapper->bridge(), FBDelegate::GetInstance());
      EXPECT_EQ(client->appIds, std::vector<std::string>{"123456789012345"});
      EXPECT_EQ(FBDelegate::GetInstance()->currentState(), 1);
    }
    FBLibrary::ResetInstanceForTesting();
    FBDelegate::ResetInstanceForTesting();
    FBController::ResetInstanceForTesting();
  }
}

TEST_F(SocialTest, ShareSheetPostEndsDoneOrCancelled) {
  FBLibrary* fb = Started();
  ShareSheets::Default().QueueResult(ShareResult::kDone);
  EXPECT_TRUE(fb->Post("Skyvexer! - Achievement unlocked: Flock", "https://sky.example/p", "icon.png", "Flock"));
  RunUntilOutcomes(1);
  const auto& sheets = ShareSheets::Default().presented();
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].kind, SheetKind::kShareSheet);
  EXPECT_EQ(sheets[0].service, ShareService::kSocialNetwork);
  EXPECT_EQ(sheets[0].text, "Skyvexer! - Achievement unlocked: Flock");  // the name only
  EXPECT_EQ(sheets[0].urls, std::vector<std::string>{"https://sky.example/p"});
  EXPECT_EQ(sheets[0].imageCount, 1u);
  ASSERT_EQ(completed_.size(), 1u);
  EXPECT_EQ(completed_[0], std::make_pair(true, std::string("(null)")));

  // Cancelled (here the headless user cancels): didNotLogin(true), no dialogCompleted.
  EXPECT_TRUE(fb->Post("again", nullptr, "missing.png", nullptr));
  RunUntilOutcomes(2);
  ASSERT_EQ(sheets.size(), 2u);
  EXPECT_TRUE(sheets[1].urls.empty());
  EXPECT_EQ(sheets[1].imageCount, 0u);
  EXPECT_EQ(notLoggedIn_, std::vector<bool>{true});
  EXPECT_EQ(completed_.size(), 1u);
}

TEST_F(SocialTest, ShareSheetControllerWithoutTheSheet) {
  FBLibrary* fb = Started();  // picks the controller
  host::Settings::Current().Set(ShareSheets::kShareSheetSetting, "0");
  EXPECT_FALSE(fb->Post("n", "l", nullptr, "d"));
  host::RunLoop::Main().RunUntilIdle();
  EXPECT_TRUE(ShareSheets::Default().presented().empty());
  EXPECT_TRUE(completed_.empty() && notLoggedIn_.empty());
  EXPECT_FALSE(FBController::GetInstance()->canPostStatus());
  host::Settings::Current().Set(ShareSheets::kShareSheetSetting, "1");
  host::Settings::Current().Set(ShareSheets::kSocialAccountSetting, "0");
  EXPECT_FALSE(FBController::GetInstance()->isSessionValid());
  host::Settings::Current().Set(ShareSheets::kSocialAccountSetting, "1");
  EXPECT_TRUE(FBController::GetInstance()->isSessionValid());
}

TEST_F(SocialTest, ClientPathHandsTheStoryToTheFeedDialog) {
  host::Settings::Current().Set(ShareSheets::kShareSheetSetting, "0");
  auto client = std::make_shared<ScriptedClient>();
  FBDelegate* delegate = FBDelegate::GetInstance();
  delegate->SetBackend(client);
  // Not initialised: refused without reaching the client.
  EXPECT_FALSE(delegate->PostMessageWithName("n", "l", "p", "d", {}));
  EXPECT_TRUE(client->feeds.empty());

  FBLibrary* fb = Started();
  EXPECT_TRUE(fb->Post("name", "https://sky.example/p", "https://cdn.example/icon.png", "desc"));
  ASSERT_EQ(client->feeds.size(), 1u);
  const std::map<std::string, std::string> expected = {{"name", "name"},
                                                       {"caption", " "},
                                                       {"description", "desc"},
                                                       {"link", "https://sky.example/p"},
                                                       {"picture", "https://cdn.example/icon.png"}};
  EXPECT_EQ(client->feeds[0], expected);
  client->answer = false;
  EXPECT_FALSE(fb->Post("name", nullptr, nullptr, nullptr));

  // The default backend has no client to post through.
  delegate->SetBackend(nullptr);
  EXPECT_FALSE(fb->Post("name", nullptr, nullptr, nullptr));
}

TEST_F(SocialTest, CallbacksRunTheGameHandlers) {
  FBLibrary::UserLogedIn("100000000000042");
  FBLibrary::didNotLogin(false);
  FBLibrary::dialogCompleted(false, "The operation couldn't be completed.");
  EXPECT_EQ(logins_, std::vector<std::string>{"100000000000042"});
  EXPECT_EQ(notLoggedIn_, std::vector<bool>{false});
  ASSERT_EQ(completed_.size(), 1u);
  EXPECT_EQ(completed_[0].second, "The operation couldn't be completed.");

  // A throwing handler is logged and goes no further; without handlers nothing happens.
  FBLibrary::SetCallbacks({nullptr, [](bool) { throw std::runtime_error("boom"); }, nullptr});
  host::CaptureLog log;
  FBLibrary::didNotLogin(true);
  FBLibrary::UserLogedIn("1");
  FBLibrary::dialogCompleted(true, nullptr);
  EXPECT_TRUE(log.Contains("boom"));
}

}  // namespace
