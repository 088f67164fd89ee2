// Tests of the social-network module's posting: FBLibrary::Post by state, the bridge FBWrapper
// picks from the share-sheet setting, a story through the share sheet ending done or cancelled,
// a story handed to the social client's feed dialog, and the callbacks reaching the game's
// handlers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <utility>
#include <stdexcept>

#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/core/UserDefaults.h"
#include "host/net/HttpClient.h"
#include "host/net/MemoryUrlCache.h"
#include "host/net/UrlCache.h"
#include "host/services/SystemAccountStore.h"
#include "host/ui/HeadlessAlertPresenter.h"
#include "host/ui/ShareSheet.h"
#include "modules/FBController.h"
#include "modules/FBDelegate.h"
#include "modules/FBLibrary.h"
#include "modules/FBWrapper.h"
#include "tests/peers/HttpPeer.h"
#include "tests/support/TempDir.h"

namespace {

using host::ui::ShareResult;
using host::ui::ShareService;
using host::ui::ShareSheets;
using host::ui::SheetKind;
using KorvaneWorks::Modules::ExternalLibraries::FBLibrary;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a picture";

// The social client, scripted: the test answers each session open, "me", friends request and
// dialog by hand.
struct ScriptedClient : FBDelegate::Backend {
  void SetDefaultAppId(const std::string& appId) override { appIds.push_back(appId); }
  std::optional<int> ActiveSessionState() override { return session; }
  void NewActiveSession() override {
    session = FBDelegate::kSessionCreated;
    ++newSessions;
  }
  void OpenActiveSession(std::function<void(int)> handler) override { openHandler = std::move(handler); }
  void CloseActiveSessionAndClearToken() override {
    ++closes;
    session = FBDelegate::kSessionClosed;
  }
  void StartForMe(std::function<void(const std::string*, const User*)> handler) override {
    meHandler = std::move(handler);
  }
  void GetFriendsUsing(std::function<void(std::optional<std::vector<Friend>>)> handler) override {
    friendsHandler = std::move(handler);
  }
  void PresentFeedDialog(const FBDelegate::Params& params, FBDelegate::DialogHandler handler) override {
    feeds.push_back(params);
    dialogHandler = std::move(handler);
  }
  void PresentRequestsDialog(const std::string& message, const FBDelegate::Params& params,
                             FBDelegate::DialogHandler handler) override {
    invites.emplace_back(message, params);
    dialogHandler = std::move(handler);
  }
  // The session reports a new state.
  void Report(int state) {
    if (state == FBDelegate::kSessionOpen || state == FBDelegate::kSessionLoginFailed) session = state;
    auto handler = openHandler;
    handler(state);
  }
  void AnswerMe(long long id) {
    User user{id, "Ada", "Lovelace"};
    auto handler = std::exchange(meHandler, nullptr);
    handler(nullptr, &user);
  }

  std::optional<int> session;
  int newSessions = 0;
  int closes = 0;
  std::vector<std::string> appIds;
  std::function<void(int)> openHandler;
  std::function<void(const std::string*, const User*)> meHandler;
  std::function<void(std::optional<std::vector<Friend>>)> friendsHandler;
  FBDelegate::DialogHandler dialogHandler;
  std::vector<FBDelegate::Params> feeds;
  std::vector<std::pair<std::string, FBDelegate::Params>> invites;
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
    host::Settings::Current().Set(ShareSheets::kShareSheetSetting, c.shareSheet);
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

class SocialClientPathTest : public SocialTest {
 protected:
  void SetUp() override {
    SocialTest::SetUp();
    previousDefaults_ = host::UserDefaults::SetStandard(host::UserDefaults::InMemory());
    host::Settings::Current().Set(ShareSheets::kShareSheetSetting, "0");
    client_ = std::make_shared<ScriptedClient>();
    delegate_ = FBDelegate::GetInstance();
    delegate_->SetBackend(client_);
  }
  void TearDown() override {
    host::UserDefaults::SetStandard(previousDefaults_);
    SocialTest::TearDown();
  }
  std::shared_ptr<ScriptedClient> client_;
  FBDelegate* delegate_ = nullptr;

 private:
  std::shared_ptr<host::UserDefaults> previousDefaults_;
};

TEST_F(SocialClientPathTest, PostWhileLoggedOutLogsInAndPostsAfterMe) {
  // Not initialised: refused without reaching the client.
  EXPECT_FALSE(delegate_->PostMessageWithName("n", "l", "p", "d", {}));
  FBLibrary* fb = Started();
  EXPECT_EQ(client_->appIds, std::vector<std::string>{"123456789012345"});
  EXPECT_EQ(delegate_->currentState(), 1);

  EXPECT_TRUE(fb->Post("name", "https://sky.example/p", "https://cdn.example/icon.png", "desc"));
  EXPECT_EQ(delegate_->currentState(), 2);
  EXPECT_TRUE(delegate_->hasQueuedRequest());
  EXPECT_FALSE(fb->Post("busy", nullptr, nullptr, nullptr));  // a login runs
  ASSERT_TRUE(client_->openHandler);
  client_->Report(FBDelegate::kSessionOpen);
  EXPECT_EQ(delegate_->currentAPICall(), FBDelegate::kCallMe);
  EXPECT_TRUE(client_->feeds.empty());  // not before the user's name
  client_->AnswerMe(100000000000042LL);
  EXPECT_EQ(logins_, std::vector<std::string>{"100000000000042"});
  EXPECT_EQ(host::UserDefaults::Standard().stringForKey("FBFirstName").value_or(""), "Ada");
  EXPECT_EQ(host::UserDefaults::Standard().stringForKey("FBLastName").value_or(""), "Lovelace");
  ASSERT_EQ(client_->feeds.size(), 1u);
  const FBDelegate::Params expected = {{"name", "name"},
                                       {"caption", " "},
                                       {"description", "desc"},
                                       {"link", "https://sky.example/p"},
                                       {"picture", "https://cdn.example/icon.png"}};
  EXPECT_EQ(client_->feeds[0], expected);
  EXPECT_EQ(delegate_->currentAPICall(), FBDelegate::kCallFeed);
  EXPECT_FALSE(delegate_->hasQueuedRequest());

  // The dialog's outcomes, the session now open: completed, not completed, an error.
  struct Case {
    int result;
    const char* error;
    bool success;
    const char* text;
  } cases[] = {{0, nullptr, true, "(null)"}, {1, nullptr, false, "(null)"}, {0, "network down", false, "network down"}};
  for (const Case& c : cases) {
    if (!client_->dialogHandler) {
      ASSERT_TRUE(fb->Post("again", nullptr, nullptr, nullptr));
    }
    EXPECT_EQ(delegate_->currentState(), 2);
    const std::string error = c.error != nullptr ? c.error : "";
    auto handler = std::exchange(client_->dialogHandler, nullptr);
    handler(c.result, c.error != nullptr ? &error : nullptr);
    EXPECT_EQ(delegate_->currentState(), 1);
    ASSERT_FALSE(completed_.empty());
    EXPECT_EQ(completed_.back(), std::make_pair(c.success, std::string(c.text)));
  }
  EXPECT_EQ(completed_.size(), 3u);
}

TEST_F(SocialClientPathTest, FailedLoginOrMeDropsTheQueuedPost) {
  FBLibrary* fb = Started();
  struct Case {
    const char* what;
    bool loginFails;
    bool cancelledReported;
  } cases[] = {{"login failed or cancelled", true, true}, {"me failed", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    notLoggedIn_.clear();
    client_->session = FBDelegate::kSessionCreated;
    ASSERT_TRUE(fb->Post("name", nullptr, nullptr, nullptr));
    if (c.loginFails) {
      client_->Report(FBDelegate::kSessionLoginFailed);
    } else {
      client_->Report(FBDelegate::kSessionOpen);
      const std::string error = "request failed";
      auto handler = std::exchange(client_->meHandler, nullptr);
      handler(&error, nullptr);
    }
    EXPECT_EQ(notLoggedIn_, std::vector<bool>{c.cancelledReported});
    EXPECT_FALSE(delegate_->hasQueuedRequest());
    EXPECT_EQ(delegate_->currentState(), 1);
    // A later login does not post the dropped story.
    client_->Report(FBDelegate::kSessionOpen);
    if (client_->meHandler) client_->AnswerMe(7);
    EXPECT_TRUE(client_->feeds.empty());
  }
}

TEST_F(SocialClientPathTest, InviteSuggestsOnlyFriendsWhoHaveTheGame) {
  Started();
  client_->session = FBDelegate::kSessionOpen;
  using Friend = FBDelegate::Backend::Friend;
  struct Case {
    const char* what;
    std::optional<std::vector<Friend>> friends;
    size_t invites;
    const char* suggestions;
  } cases[] = {
      {"two have it", std::vector<Friend>{{"1", true}, {"2", false}, {"3", true}}, 1, "1,3"},
      {"none has it", std::vector<Friend>{{"1", false}}, 1, nullptr},
      {"request failed", std::nullopt, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    client_->invites.clear();
    delegate_->SendInviteWithMessage("Join me", true);
    EXPECT_EQ(delegate_->currentAPICall(), FBDelegate::kCallInviteFriendsUsing);
    ASSERT_TRUE(client_->friendsHandler);
    auto handler = std::exchange(client_->friendsHandler, nullptr);
    handler(c.friends);
    ASSERT_EQ(client_->invites.size(), c.invites);
    if (c.invites == 0) {
      EXPECT_EQ(delegate_->currentState(), 1);
      continue;
    }
    EXPECT_EQ(client_->invites[0].first, "Join me");
    const auto& params = client_->invites[0].second;
    if (c.suggestions != nullptr) {
      EXPECT_EQ(params, (FBDelegate::Params{{"suggestions", c.suggestions}}));
    } else {
      EXPECT_TRUE(params.empty());
    }
    auto dialog = std::exchange(client_->dialogHandler, nullptr);
    dialog(0, nullptr);
    EXPECT_EQ(delegate_->currentState(), 1);
  }
  // Without the friends flag the dialog opens at once, with no further parameters.
  delegate_->SendInviteWithMessage("Plain", false);
  EXPECT_EQ(delegate_->currentAPICall(), FBDelegate::kCallInvite);
  ASSERT_EQ(client_->invites.size(), 1u);
  EXPECT_TRUE(client_->invites[0].second.empty());
}

TEST_F(SocialClientPathTest, SessionClosingReportsLogoutOnlyWhenIdle) {
  Started();
  client_->session = FBDelegate::kSessionOpen;
  host::UserDefaults::Standard().setObject(host::Value("Ada"), "FBFirstName");
  delegate_->getUserInfo();  // currentAPICall 13
  host::CaptureLog log;
  delegate_->sessionStateChanged(FBDelegate::kSessionClosed);
  EXPECT_FALSE(log.Contains("FBLIB -> User logged out"));
  EXPECT_EQ(host::UserDefaults::Standard().stringForKey("FBFirstName").value_or(""), "Ada");

  client_->session = FBDelegate::kSessionOpen;
  delegate_->logout();  // currentAPICall 0, closes the session
  EXPECT_EQ(client_->closes, 1);
  delegate_->sessionStateChanged(FBDelegate::kSessionClosed);
  EXPECT_TRUE(log.Contains("FBLIB -> User logged out"));
  EXPECT_FALSE(host::UserDefaults::Standard().stringForKey("FBFirstName"));
}

TEST_F(SocialClientPathTest, CachedTokenOpensAtStartAndNoClientFailsTheLogin) {
  struct CachedClient : ScriptedClient {
    void NewActiveSession() override { session = FBDelegate::kSessionCreatedTokenLoaded; }
  };
  auto cached = std::make_shared<CachedClient>();
  delegate_->SetBackend(cached);
  Started();
  EXPECT_TRUE(cached->openHandler);  // opened with the cached token
  EXPECT_EQ(delegate_->currentState(), 1);

  // The built-in default has no client: the post is taken, the login fails and the game hears
  // of it, so its in-progress flag clears.
  FBDelegate::ResetInstanceForTesting();
  FBLibrary::ResetInstanceForTesting();
  FBLibrary* fb = Started();
  EXPECT_TRUE(fb->Post("name", nullptr, nullptr, nullptr));
  EXPECT_EQ(notLoggedIn_, std::vector<bool>{true});
  EXPECT_EQ(FBDelegate::GetInstance()->currentState(), 1);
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

namespace {

class SocialAccountTest : public SocialTest {
 protected:
  void SetUp() override {
    SocialTest::SetUp();
    testpeers::HttpPeer::Options options;
    options.tls = true;
    peer_ = std::make_unique<testpeers::HttpPeer>(options);
    host::net::HttpClient::SetExtraCAFile(peer_->caFile());
    host::Settings::Current().Set(FBController::kGraphBaseUrlSetting, peer_->Url("/"));
    previousDefaults_ = host::UserDefaults::SetStandard(host::UserDefaults::InMemory());
    store_ = std::make_shared<host::services::SystemAccountStore>();
    store_->AddAccountType(host::services::SystemAccountStore::kSocialNetworkAccountType);
    store_->AddAccount(host::services::SystemAccountStore::kSocialNetworkAccountType,
                       {"acc-1", "ada", "token-of-the-account"});
    previousStore_ = host::services::SystemAccountStore::SetCurrent(store_);
    controller_ = FBController::GetInstance();
    controller_->initWithAppId("123456789012345");
  }
  void TearDown() override {
    store_->Drain();
    host::RunLoop::Main().RunUntilIdle();
    host::services::SystemAccountStore::SetCurrent(previousStore_);
    host::UserDefaults::SetStandard(previousDefaults_);
    host::net::HttpClient::SetExtraCAFile("");
    peer_.reset();
    SocialTest::TearDown();
  }
  // Runs until the account answer and, when granted, the reply were handled.
  void RunUntilLogged(host::CaptureLog& log, const char* line) {
    host::RunLoop::Main().RunUntil([&] { return log.Contains(line); }, 5000);
    host::RunLoop::Main().RunUntilIdle();
  }

  std::unique_ptr<testpeers::HttpPeer> peer_;
  std::shared_ptr<host::services::SystemAccountStore> store_;
  FBController* controller_ = nullptr;

 private:
  std::shared_ptr<host::UserDefaults> previousDefaults_;
  std::shared_ptr<host::services::SystemAccountStore> previousStore_;
};

TEST_F(SocialAccountTest, MeOverTlsFillsTheNames) {
  peer_->Route("GET", "/me",
               testpeers::PeerReply::Text(200, R"({"id":"42","name":"Ada Lovelace","first_name":"Ada","last_name":"Lovelace"})"));
  host::CaptureLog log;
  EXPECT_EQ(controller_->getFirstName(), "");  // asks, and answers "" until the reply arrives
  RunUntilLogged(log, "Connected FB Username Is: Ada Lovelace");
  EXPECT_EQ(controller_->getFirstName(), "Ada");
  EXPECT_EQ(controller_->getLastName(), "Lovelace");
  ASSERT_EQ(peer_->Requests().size(), 1u);
  const testpeers::PeerRequest request = peer_->Requests()[0];
  EXPECT_EQ(request.target, "/me?name=name&first_name=first&last_name=last");
  EXPECT_EQ(request.Header("Authorization"), "Bearer token-of-the-account");
  EXPECT_FALSE(log.Contains("token-of-the-account"));
  const host::ValueDictionary options = store_->lastAccessOptions();
  EXPECT_EQ(options.get(host::services::SystemAccountStore::kAppIdOption).stringValue(), "123456789012345");

  // Known names: no new request; the account store's change forgets them.
  controller_->Login();
  host::RunLoop::Main().RunUntilIdle();
  EXPECT_EQ(store_->accessRequestCount(), 1);
  controller_->receivedAccountStoreChangedNotification();
  EXPECT_FALSE(host::UserDefaults::Standard().stringForKey(FBController::kFirstNameKey));
}

TEST_F(SocialAccountTest, RefusedOrBadRepliesLeaveTheNames) {
  host::UserDefaults::Standard().setObject(host::Value("Old"), FBController::kFirstNameKey);
  struct Case {
    const char* what;
    bool granted;
    int status;
    const char* body;
    const char* logged;
  } cases[] = {
      {"refused", false, 200, "{}", "NOT GRANTED"},
      {"not json", true, 200, "<html>", "not a JSON object"},
      {"an array", true, 200, R"([{"first_name":"X"}])", "not a JSON object"},
      {"error status", true, 500, R"({"first_name":"X"})", "bad reply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    peer_->Route("GET", "/me", testpeers::PeerReply::Text(c.status, c.body));
    store_->ScriptAccessOutcome(c.granted, nullptr);
    host::CaptureLog log;
    controller_->getUserInfo();
    RunUntilLogged(log, c.logged);
    EXPECT_TRUE(log.Contains(c.logged));
    EXPECT_EQ(host::UserDefaults::Standard().stringForKey(FBController::kFirstNameKey).value_or(""), "Old");
  }
}


// The Graph base shared with the social client is taken over https only: a setting that names
// plain http gives way to the built-in https base, so the plain server hears nothing of the
// account's token. (The built-in base's answer comes from the process's URL cache here, so
// the test leaves this machine alone.)
TEST_F(SocialAccountTest, APlainHttpGraphBaseSettingIsNotWhereTheTokenGoes) {
  testpeers::HttpPeer plain;
  plain.Route("GET", "/me",
              testpeers::PeerReply::Text(200, R"({"name":"Eve","first_name":"Eve","last_name":"Spy"})"));
  host::Settings::Current().Set(FBController::kGraphBaseUrlSetting, plain.Url("/"));
  auto cache = std::make_shared<host::net::MemoryUrlCache>(64 * 1024);
  struct SharedCache {
    explicit SharedCache(std::shared_ptr<host::net::UrlCache> c) {
      host::net::SetSharedUrlCache(std::move(c));
    }
    ~SharedCache() { host::net::SetSharedUrlCache(nullptr); }
  } installed(cache);
  const std::string builtIn =
      "https://graph.socialnetwork.example/me?name=name&first_name=first&last_name=last";
  auto answer = std::make_shared<host::net::CachedResponse>();
  answer->response.status = 200;
  answer->response.url = builtIn;
  const std::string body = R"({"name":"Ada Lovelace","first_name":"Ada","last_name":"Lovelace"})";
  answer->data.assign(body.begin(), body.end());
  cache->StoreCachedResponse(answer, host::net::HttpRequest(builtIn));

  host::CaptureLog log;
  controller_->getUserInfo();
  RunUntilLogged(log, "Connected FB Username Is:");
  EXPECT_TRUE(log.Contains("not an https URL"));
  EXPECT_TRUE(log.Contains("Connected FB Username Is: Ada Lovelace"));
  EXPECT_EQ(plain.RequestCount(), 0u);
  EXPECT_EQ(host::UserDefaults::Standard().stringForKey(FBController::kFirstNameKey).value_or(""), "Ada");
}

// The account's token goes in a header the client keeps on every hop: a redirect away from the
// configured service origin (plain http, or another port of the same host) takes it nowhere.
TEST_F(SocialAccountTest, AMeRedirectedAwayFromTheServiceOriginCarriesTheTokenNowhere) {
  host::UserDefaults::Standard().setObject(host::Value("Old"), FBController::kFirstNameKey);
  testpeers::HttpPeer plain;
  testpeers::HttpPeer::Options sameAuthority;
  sameAuthority.tls = true;
  sameAuthority.sameAuthorityAs = peer_.get();
  testpeers::HttpPeer otherPort(sameAuthority);
  const char* kMe = R"({"id":"42","name":"Eve","first_name":"Eve","last_name":"Spy"})";
  struct Case {
    const char* what;
    testpeers::HttpPeer* other;
  } cases[] = {{"plain http on another port", &plain}, {"https on another port", &otherPort}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.other->Route("GET", "/me", testpeers::PeerReply::Text(200, kMe));
    peer_->Route("GET", "/me", testpeers::PeerReply::Redirect(c.other->Url("/me"), 307));
    host::CaptureLog log;
    controller_->getUserInfo();
    RunUntilLogged(log, "user information not read");
    EXPECT_EQ(c.other->Requests().size(), 0u);
    EXPECT_EQ(host::UserDefaults::Standard().stringForKey(FBController::kFirstNameKey).value_or(""), "Old");
  }
}

}  // namespace
