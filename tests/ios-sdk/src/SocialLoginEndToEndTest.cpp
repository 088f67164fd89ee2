// Logins against the loopback Graph peer: a browser login with its state, refused forgeries, a
// return without an answer, a system-account login, and reauthorizations checked against the
// same user through the Graph.
#include <gtest/gtest.h>

#include <algorithm>

#include "SocialTestSupport.h"
#include "host/services/UrlOpener.h"
#include "ios-sdk/src/FBError.h"
#include "ios-sdk/src/FBSessionLoginFlow.h"
#include "tests/peers/SocialGraphPeer.h"

using namespace fbsdk;
using testpeers::SocialGraphPeer;
using Store = host::services::SystemAccountStore;

namespace {

std::string ReasonOf(const host::ErrorPtr& error) {
  if (!error) return "";
  const host::Value* v = error->userInfo().find(FBErrorLoginFailedReason);
  return v && v->isString() ? v->asString() : "";
}

// Fixture for logins whose answer arrives as a callback URL. The opener only records what would be
// opened, and each test plays the browser by passing a URL to handleOpenURL.
class SocialLoginEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.UsePeer(peer.baseUrl(), peer.caFile());
    FBSession::setDefaultAppID(peer.appID());
    opener = std::make_shared<host::services::RecordingUrlOpener>();
    // The current opener is global, so the one replaced here is kept and put back in TearDown.
    previousOpener = host::services::UrlOpener::SetCurrent(opener);
    flow = FBSessionLoginFlow::install();
  }
  void TearDown() override { host::services::UrlOpener::SetCurrent(previousOpener); }

  FBSessionPtr Open(FBLoginBehavior behavior) {
    FBSessionPtr s = FBSession::init();
    s->openWithBehavior(behavior, [this](const FBSessionPtr&, FBSessionState state, const host::ErrorPtr& e) {
      states.push_back(state);
      lastError = e;
    });
    return s;
  }
  // The state is made by the login, so a test has to read it from the URL opened last. Call this
  // only after a login or reauthorization has opened one: back() needs a non-empty list.
  std::string SentState() const {
    return FBQueryValue(
               FBUtility::dictionaryByParsingURLQueryPart(FBUtility::queryOfURL(opener->opened().back())), "state")
        .value_or("");
  }
  // A browser login answered with the token.
  FBSessionPtr LoggedIn(const std::string& token) {
    opener->SetOpenableSchemes({"https"});
    FBSessionPtr s = Open(FBLoginBehaviorWithFallbackToWebView);
    // EXPECT is used because ASSERT cannot stand in a function that returns a value. Callers check
    // for themselves that the session is open.
    EXPECT_TRUE(s->handleOpenURL("fb4242://authorize#access_token=" + token + "&expires_in=3600&state=" +
                                 SentState()));
    return s;
  }

  // Declared first and so destroyed last: the peer outlives the environment and the flow that were
  // pointed at it.
  SocialGraphPeer peer;
  socialtest::ClientEnvironment env;
  std::shared_ptr<host::services::RecordingUrlOpener> opener;
  std::shared_ptr<host::services::UrlOpener> previousOpener;
  std::shared_ptr<FBSessionLoginFlow> flow;
  std::vector<FBSessionState> states;
  host::ErrorPtr lastError;
};

}  // namespace

TEST_F(SocialLoginEndToEndTest, BrowserLoginOpensByItsCallbackAndCachesTheToken) {
  peer.AddToken("BROWSER-TOKEN");
  opener->SetOpenableSchemes({"https"});  // the app switch is refused
  FBSessionPtr s = Open(FBLoginBehaviorWithFallbackToWebView);
  ASSERT_EQ(opener->opened().size(), 1u);
  // A result of 0 from rfind with start position 0 means that the URL begins with this text.
  EXPECT_EQ(opener->opened()[0].rfind(FBSettings::dialogBaseURL() + "oauth?", 0), 0u);
  // One URL has no state and the next a state that was not sent. Both are refused without ending
  // the login, which is why the genuine callback after them still opens the session.
  EXPECT_FALSE(s->handleOpenURL("fb4242://authorize#access_token=FORGED"));
  EXPECT_FALSE(s->handleOpenURL("fb4242://authorize#access_token=FORGED&state=00000000000000000000000000000000"));
  ASSERT_TRUE(s->handleOpenURL("fb4242://authorize#access_token=BROWSER-TOKEN&expires_in=3600&state=" +
                               SentState()));
  EXPECT_EQ(s->state(), FBSessionStateOpen);
  // Just one entry, so the two refused URLs did not reach the handler either.
  EXPECT_EQ(states, std::vector<FBSessionState>{FBSessionStateOpen});
  // The token is in the cache and works against the Graph.
  FBAccessTokenDataPtr cached = FBSessionTokenCachingStrategy::defaultInstance()->fetchFBAccessTokenData();
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->accessToken(), "BROWSER-TOKEN");
  EXPECT_EQ(cached->loginType(), FBLoginTypeBrowser);
  bool done = false;
  std::string id;
  FBRequest::initWithSession(s, "me")->startWithCompletionHandler(
      [&](const FBRequestConnectionPtr&, const FBGraphValue& result, const host::ErrorPtr& error) {
        // Set on failure too, so that an error ends the wait at once and shows up as an empty id
        // below.
        done = true;
        if (!error) id = result.toValue()["id"].stringValue();
      });
  ASSERT_TRUE(socialtest::RunUntil([&] { return done; }));
  EXPECT_EQ(id, "100001");
  EXPECT_TRUE(peer.Violations().empty());
}

TEST_F(SocialLoginEndToEndTest, AReturnWithoutACallbackEndsTheLoginAsFailed) {
  opener->SetOpenableSchemes({"https"});
  FBSessionPtr s = Open(FBLoginBehaviorWithNoFallbackToWebView);
  // The application becomes active again while the login is still waiting and no URL has come
  // back. That ends the login on the spot, so the state is checked without running the loop.
  s->handleDidBecomeActive();
  EXPECT_EQ(s->state(), FBSessionStateClosedLoginFailed);
  EXPECT_EQ(states, std::vector<FBSessionState>{FBSessionStateClosedLoginFailed});
}

TEST_F(SocialLoginEndToEndTest, SystemAccountLoginThroughTheStore) {
  // The account has to be in the store before Open, and the peer has to know the same token.
  env.accounts().AddAccount(Store::kSocialNetworkAccountType, {"acct", "ada", "SYSTEM-TOKEN"});
  peer.AddToken("SYSTEM-TOKEN");
  FBSessionPtr s = Open(FBLoginBehaviorUseSystemAccountIfPresent);
  ASSERT_TRUE(socialtest::RunUntil([&] { return !states.empty(); }));
  EXPECT_EQ(s->state(), FBSessionStateOpen);
  EXPECT_EQ(s->loginType(), FBLoginTypeSystemAccount);
  // The store supplied the token, so neither the app switch nor the browser was tried.
  EXPECT_TRUE(opener->opened().empty());
}

TEST_F(SocialLoginEndToEndTest, ReauthorizationIsCheckedAgainstTheSameUser) {
  const struct {
    const char* newUser;
    // The first row's user is the one OLD belongs to, so NEW is accepted. In the second row NEW
    // belongs to someone else and must be turned down.
    bool succeeds;
  } cases[] = {{"100001", true}, {"200002", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.newUser);
    peer.AddToken("OLD");
    peer.SetTokenUser("NEW", c.newUser);
    FBSessionPtr s = LoggedIn("OLD");
    ASSERT_TRUE(s->isOpen());
    int calls = 0;
    host::ErrorPtr error;
    s->reauthorizeWithPermissions({"publish_actions"}, FBLoginBehaviorWithNoFallbackToWebView,
                                  [&](const FBSessionPtr&, const host::ErrorPtr& e) {
                                    ++calls;
                                    error = e;
                                  });
    // Accepting the URL does not settle the reauthorization. The users behind the two tokens are
    // compared through the Graph first, so the result arrives later, in the loop.
    ASSERT_TRUE(s->handleOpenURL("fb4242://authorize#access_token=NEW&expires_in=7200&state=" + SentState()));
    ASSERT_TRUE(socialtest::RunUntil([&] { return calls > 0; }));
    // Runs the loop for its full limit, so that a second call of the handler would be seen by the
    // check below.
    socialtest::RunUntil([] { return false; }, 50);
    EXPECT_EQ(calls, 1);
    if (c.succeeds) {
      EXPECT_FALSE(error);
      EXPECT_EQ(s->state(), FBSessionStateOpenTokenExtended);
      EXPECT_EQ(s->accessToken(), "NEW");
      EXPECT_EQ(s->loginType(), FBLoginTypeBrowser);
      const auto perms = s->permissions();
      // Only publish_actions was asked for, so finding basic_info shows that the list holds more
      // than the requested permissions.
      EXPECT_NE(std::find(perms.begin(), perms.end(), "basic_info"), perms.end());
    } else {
      EXPECT_EQ(ReasonOf(error), FBErrorReauthorizeFailedReasonWrongUser);
      // A refused reauthorization costs the user nothing: the session stays open with the token it
      // had before.
      EXPECT_EQ(s->state(), FBSessionStateOpen);
      EXPECT_EQ(s->accessToken(), "OLD");
    }
    // Clears the cached token as well, so that the next row starts from a fresh login.
    s->closeAndClearTokenInformation();
  }
  EXPECT_TRUE(peer.Violations().empty());
}
