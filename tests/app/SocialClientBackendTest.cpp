// The social module's client path over the social client, as the composition root installs it,
// against the loopback Graph peer and its dialog site: a login from the token cache and through
// the embedded dialog, "me", the friends who have the game, and the feed and app-request dialogs
// reporting to the game's callbacks once each.
#include <gtest/gtest.h>

#include "app/Composition.h"
#include "app/SocialClientBackend.h"
#include "host/core/UserDefaults.h"
#include "ios-sdk/src/FBAccessTokenData.h"
#include "ios-sdk/src/FBSessionLoginFlow.h"
#include "modules/FBDelegate.h"
#include "modules/FBLibrary.h"
#include "tests/ios-sdk/src/DialogTestSupport.h"

using KorvaneWorks::Modules::ExternalLibraries::FBLibrary;

namespace {

// Fixture that wires the game's three callbacks to vectors, in the order the reports arrive. The
// tests compare whole vectors, so a report that is missing, doubled or sent to the wrong callback
// shows up as a difference.
class SocialClientBackendTest : public socialtest::DialogTestBase {
 protected:
  void SetUp() override {
    DialogTestBase::SetUp();
    // The default app ID is static state shared by the tests. Clearing it means that a value found
    // later was set by initWithAppId in the same test.
    fbsdk::FBSession::setDefaultAppID(std::nullopt);
    opener->SetOpenableSchemes({});  // logins fall back to the embedded dialog
    FBDelegate::ResetInstanceForTesting();
    app::InstallApplication();
    // A null id or error is stored as "(null)", since a std::string must not be built from a null
    // pointer. It also keeps "no error given" apart from an empty error text.
    FBLibrary::SetCallbacks({[this](char const* id) { logins.push_back(id != nullptr ? id : "(null)"); },
                             [this](bool cancelled) { notLoggedIn.push_back(cancelled); },
                             [this](bool ok, char const* error) {
                               completed.push_back({ok, error != nullptr ? error : "(null)"});
                             }});
    delegate = FBDelegate::GetInstance();
  }
  void TearDown() override {
    // The callbacks capture this fixture, so they are replaced with empty ones before the rest is
    // taken down. The base class goes last, mirroring SetUp.
    FBLibrary::SetCallbacks({});
    app::UninstallApplication();
    FBDelegate::ResetInstanceForTesting();
    DialogTestBase::TearDown();
  }
  // A token in the client's user-defaults cache, known to the peer.
  void CacheToken(const std::string& token) {
    peer.AddToken(token);
    // The token expires 3600 seconds from now, so it is still current while the test runs. The
    // tests call this before initWithAppId, which is where the login starts.
    auto data = fbsdk::FBAccessTokenData::createTokenFromString(
        token, std::vector<std::string>{}, fbsdk::FBUtility::now() + 3600, fbsdk::FBLoginTypeSystemAccount,
        std::nullopt);
    fbsdk::FBSessionTokenCachingStrategy::defaultInstance()->cacheFBAccessTokenData(*data);
  }
  // True means that the login has ended, not that it succeeded: either vector being filled ends
  // the wait. Callers check afterwards which one it was.
  bool LoggedIn() {
    return socialtest::RunUntil([&] { return !logins.empty() || !notLoggedIn.empty(); });
  }

  FBDelegate* delegate = nullptr;
  std::vector<std::string> logins;
  std::vector<bool> notLoggedIn;
  std::vector<std::pair<bool, std::string>> completed;
};

}  // namespace

TEST_F(SocialClientBackendTest, TheCachedTokenLogsInAndReadsTheUser) {
  CacheToken("CACHED-TOKEN");
  delegate->initWithAppId(peer.appID());
  EXPECT_EQ(fbsdk::FBSession::defaultAppID(), peer.appID());
  ASSERT_TRUE(LoggedIn());
  EXPECT_EQ(logins, std::vector<std::string>{"100001"});
  EXPECT_TRUE(notLoggedIn.empty());
  EXPECT_TRUE(delegate->isSessionValid());
  // The "me" request is the last call of the login, and its kind stays recorded after the answer
  // has come.
  EXPECT_EQ(delegate->currentAPICall(), FBDelegate::kCallMe);
  EXPECT_EQ(host::UserDefaults::Standard().stringForKey("FBFirstName"), "Ada");
  EXPECT_EQ(host::UserDefaults::Standard().stringForKey("FBLastName"), "Lovelace");
  EXPECT_EQ(delegate->getFirstName(), "Ada");
  EXPECT_TRUE(peer.Violations().empty());
}

TEST_F(SocialClientBackendTest, FeedDialogsReportOnceEach) {
  CacheToken("FEED-TOKEN");
  delegate->initWithAppId(peer.appID());
  ASSERT_TRUE(LoggedIn());
  // The outcome and the extra query text go to the dialog site; the last two members are what the
  // completion callback must then report. A plain cancel gives false with a null error, while a
  // cancel carrying error_code and error_msg gives false with an error text.
  const struct {
    const char* outcome;
    const char* extra;
    bool ok;
    bool hasError;
  } cases[] = {
      {"success", "", true, false},
      {"cancel", "", false, false},
      {"cancel", "error_code=4201&error_msg=User%20canceled", false, true},
  };
  for (const auto& c : cases) {
    // Emptied each round, so that the size of 1 checked below counts this dialog's reports alone.
    completed.clear();
    ASSERT_TRUE(delegate->PostMessageWithName("Sky high", "https://korvane.example/",
                                              "https://korvane.example/p.png", "A new record", {}));
    EXPECT_EQ(delegate->currentState(), 2);
    EXPECT_EQ(delegate->currentAPICall(), FBDelegate::kCallFeed);
    // The state is 2 while a dialog is open and 1 once it has reported. A second post in between
    // is refused by the return value alone, with no entry in completed.
    EXPECT_FALSE(delegate->PostMessageWithName("again", "", "", "", {})) << "busy";
    Submit(LoadedDialogPage(), "feed", c.outcome, c.extra);
    // The condition is never true, so this runs the loop for the whole 50 and gives a second
    // report the chance to arrive. The result is ignored because it is bound to be false.
    socialtest::RunUntil([] { return false; }, 50);
    ASSERT_EQ(completed.size(), 1u) << c.outcome;
    EXPECT_EQ(completed[0].first, c.ok);
    EXPECT_EQ(completed[0].second != "(null)", c.hasError) << completed[0].second;
    EXPECT_EQ(delegate->currentState(), 1);
  }
  const auto visit = peer.DialogVisits().front();
  EXPECT_EQ(visit.name, "feed");
  EXPECT_EQ(visit.param("access_token"), "FEED-TOKEN");
  EXPECT_EQ(visit.param("app_id"), "4242");
  EXPECT_EQ(visit.param("name"), "Sky high");
  EXPECT_EQ(visit.param("caption"), " ");
  EXPECT_EQ(visit.param("description"), "A new record");
  EXPECT_EQ(visit.param("link"), "https://korvane.example/");
  EXPECT_EQ(visit.param("picture"), "https://korvane.example/p.png");
}

TEST_F(SocialClientBackendTest, APostWhileLoggedOutLogsInThroughTheDialogFirst) {
  peer.SetDialogLoginToken("DIALOG-LOGIN", 3600);
  delegate->initWithAppId(peer.appID());
  EXPECT_FALSE(delegate->isSessionValid());
  // True here means accepted, not posted: with no valid session the request is queued and the
  // login dialog opens first.
  ASSERT_TRUE(delegate->PostMessageWithName("Sky high", "https://korvane.example/", "", "A new record", {}));
  EXPECT_TRUE(delegate->hasQueuedRequest());
  host::ui::WebView* login = LoadedDialogPage();
  ASSERT_NE(login, nullptr);
  login->SubmitFromPage(peer.DialogSubmitUrl("oauth", "success"));
  ASSERT_TRUE(LoggedIn());
  EXPECT_EQ(logins, std::vector<std::string>{"100001"});
  // The post runs once the user is known: the feed dialog replaces the login dialog.
  ASSERT_TRUE(socialtest::RunUntil([&] {
    // Two visits show that the feed page was asked for, and a single FBDialog shows that the login
    // dialog is gone. Both are needed before the next page is looked up and submitted.
    return peer.DialogVisits().size() == 2 &&
           host::ui::UiDriver::FindAllOfType<fbsdk::FBDialog>().size() == 1;
  }));
  Submit(LoadedDialogPage(), "feed", "success");
  ASSERT_TRUE(socialtest::RunUntil([&] { return !completed.empty(); }));
  EXPECT_EQ(completed, (std::vector<std::pair<bool, std::string>>{{true, "(null)"}}));
  const auto visits = peer.DialogVisits();
  ASSERT_EQ(visits.size(), 2u);
  EXPECT_EQ(visits[0].name, "oauth");
  EXPECT_EQ(visits[1].name, "feed");
  EXPECT_EQ(visits[1].param("access_token"), "DIALOG-LOGIN");
  // The session's token is in the client's cache for the next start.
  auto cached = fbsdk::FBSessionTokenCachingStrategy::defaultInstance()->fetchFBAccessTokenData();
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->accessToken(), "DIALOG-LOGIN");
}

TEST_F(SocialClientBackendTest, ACancelledLoginDropsTheQueuedPost) {
  delegate->initWithAppId(peer.appID());
  ASSERT_TRUE(delegate->PostMessageWithName("Sky high", "", "", "", {}));
  Submit(LoadedDialogPage(), "oauth", "cancel");
  ASSERT_TRUE(LoggedIn());
  // The recorded value is the callback's cancelled flag. The dropped post is reported through this
  // callback only, so completed stays empty.
  EXPECT_EQ(notLoggedIn, std::vector<bool>{true});
  EXPECT_FALSE(delegate->hasQueuedRequest());
  EXPECT_EQ(delegate->currentState(), 1);
  EXPECT_TRUE(completed.empty());
}

TEST_F(SocialClientBackendTest, InvitesSuggestFriendsWhoHaveTheGame) {
  CacheToken("INVITE-TOKEN");
  delegate->initWithAppId(peer.appID());
  ASSERT_TRUE(LoggedIn());
  // The flag beside each name says whether that friend has the game. The expected ids count from
  // 20000 in list order, so Grace is 20000, Alan 20001 and Edsger 20002, and leaving Alan out
  // gives "20000,20002". With no matching friend, or with friendsUsing false, the parameter is
  // absent rather than empty.
  const struct {
    std::vector<std::pair<std::string, bool>> friends;
    bool friendsUsing;
    std::optional<std::string> suggestions;
  } cases[] = {
      {{{"Grace", true}, {"Alan", false}, {"Edsger", true}}, true, "20000,20002"},
      {{{"Alan", false}}, true, std::nullopt},
      {{{"Grace", true}}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    peer.SetFriends(c.friends);
    completed.clear();
    // The peer keeps the visits of earlier rounds, so each round checks for one more than it
    // started with.
    const size_t before = peer.DialogVisits().size();
    delegate->SendInviteWithMessage("Play Skyvexer!", c.friendsUsing);
    EXPECT_EQ(delegate->currentAPICall(),
              c.friendsUsing ? FBDelegate::kCallInviteFriendsUsing : FBDelegate::kCallInvite);
    host::ui::WebView* page = LoadedDialogPage();
    ASSERT_EQ(peer.DialogVisits().size(), before + 1);
    const auto visit = peer.DialogVisits().back();
    EXPECT_EQ(visit.name, "apprequests");
    EXPECT_EQ(visit.param("message"), "Play Skyvexer!");
    EXPECT_FALSE(visit.has("title"));
    EXPECT_EQ(
        visit.has("suggestions") ? std::optional<std::string>(visit.param("suggestions")) : std::nullopt,
        c.suggestions);
    Submit(page, "apprequests", "success");
    socialtest::RunUntil([] { return false; }, 50);
    EXPECT_EQ(completed, (std::vector<std::pair<bool, std::string>>{{true, "(null)"}}));
  }
  // Three invites but two lookups: the round with friendsUsing false opens its dialog without
  // asking for the friends.
  EXPECT_EQ(peer.RequestCount("/me/friends"), 2u);
}

TEST_F(SocialClientBackendTest, UrlsAndActivationReachTheActiveSession) {
  // Before the delegate is set up nothing reaches the client.
  EXPECT_FALSE(delegate->handleOpenURL("fb4242://authorize#access_token=X"));
  delegate->initWithAppId(peer.appID());
  // A callback that no login waits for is not the client's.
  EXPECT_FALSE(delegate->handleOpenURL("fb4242://authorize#access_token=X"));
  delegate->handleDidBecomeActive();
  // Becoming active leaves a session that has not begun a login in its created state.
  EXPECT_EQ(fbsdk::FBSession::activeSession()->state(), fbsdk::FBSessionStateCreated);
  delegate->logout();
  EXPECT_EQ(delegate->currentAPICall(), FBDelegate::kCallNone);
}
