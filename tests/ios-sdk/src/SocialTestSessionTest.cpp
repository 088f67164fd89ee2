// Test sessions against the Graph peer: private users made and deleted, shared users found
// again (also through the application's list), the environment's checks and failed logins.
#include <gtest/gtest.h>

#include <cstdlib>

#include "SocialTestSupport.h"
#include "ios-sdk/src/FBError.h"
#include "ios-sdk/src/FBTestSession.h"
#include "tests/peers/SocialGraphPeer.h"

using namespace fbsdk;
using testpeers::SocialGraphPeer;

namespace {

// Fixture for sessions that log in as test users. The app's id and secret come from environment
// variables, which belong to the whole process and are therefore set for each test and removed
// after it.
class SocialTestSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.UsePeer(peer.baseUrl(), peer.caFile());
    // Forgets the shared users that FBTestSession remembers between sessions; otherwise one test
    // could find a user of an earlier peer.
    FBTestSession::resetForTesting();
    setenv("IOS_SDK_TEST_APP_ID", "4242", 1);
    setenv("IOS_SDK_TEST_APP_SECRET", "SECRET", 1);
    // Removed in case the machine running the tests defines it, so that the results do not depend
    // on that.
    unsetenv("IOS_SDK_MACHINE_UNIQUE_USER_KEY");
    // The application's own token is its id and secret joined by a bar, so this line must change
    // together with the two variables above.
    peer.AddToken("4242|SECRET");
  }
  void TearDown() override {
    unsetenv("IOS_SDK_TEST_APP_ID");
    unsetenv("IOS_SDK_TEST_APP_SECRET");
    FBTestSession::resetForTesting();
  }
  // Opens and waits for the first answer.
  FBSessionState OpenAndWait(const FBSessionPtr& s) {
    // The handler outlives this call (closing calls it again).
    auto state = std::make_shared<std::optional<FBSessionState>>();
    auto error = std::make_shared<host::ErrorPtr>();
    s->openWithCompletionHandler([state, error](const FBSessionPtr&, FBSessionState st, const host::ErrorPtr& e) {
      // Only the first answer is kept, so the later call made on closing cannot replace it.
      if (!*state) {
        *state = st;
        *error = e;
      }
    });
    EXPECT_TRUE(socialtest::RunUntil([&] { return state->has_value(); }));
    lastError = *error;
    return state->value_or(FBSessionStateCreated);
  }

  SocialGraphPeer peer;
  socialtest::ClientEnvironment env;
  host::ErrorPtr lastError;
};

}  // namespace

TEST_F(SocialTestSessionTest, TheEnvironmentMustGiveADigitIdAndASecret) {
  unsetenv("IOS_SDK_TEST_APP_SECRET");
  EXPECT_THROW(FBTestSession::sessionWithPrivateUserWithPermissions({}), FBException);
  // An empty value is refused just like a missing variable.
  setenv("IOS_SDK_TEST_APP_SECRET", "", 1);
  EXPECT_THROW(FBTestSession::sessionWithPrivateUserWithPermissions({}), FBException);
  setenv("IOS_SDK_TEST_APP_SECRET", "SECRET", 1);
  setenv("IOS_SDK_TEST_APP_ID", "4242 OR 1=1", 1);
  EXPECT_THROW(FBTestSession::sessionWithSharedUserWithPermissions({}), FBException);
  // All three calls threw before anything was sent, so a bad environment does not reach the peer.
  EXPECT_EQ(peer.RequestCount(), 0u);
}

TEST_F(SocialTestSessionTest, APrivateUserIsMadeForTheSessionAndDeletedWhenItCloses) {
  FBSessionPtr s = FBTestSession::sessionWithPrivateUserWithPermissions({});
  ASSERT_EQ(OpenAndWait(s), FBSessionStateOpen);
  EXPECT_EQ(s->loginType(), FBLoginTypeTestUser);
  ASSERT_EQ(peer.TestUsers().size(), 1u);
  // No permissions were asked for, and the user was created with these two as the default.
  EXPECT_EQ(peer.TestUsers()[0].permissions, "email,publish_actions");
  EXPECT_EQ(s->accessToken(), peer.TestUsers()[0].token);
  EXPECT_EQ(FBTestSession::testUserID(s), peer.TestUsers()[0].id);
  // Not cached anywhere.
  EXPECT_FALSE(FBSessionTokenCachingStrategy::defaultInstance()->fetchFBAccessTokenData());
  s->close();
  // There is no wait after close, so the delete request has to be finished by the time it returns.
  EXPECT_EQ(peer.testUserDeletes(), 1);
  EXPECT_TRUE(peer.TestUsers().empty());
  EXPECT_TRUE(peer.Violations().empty());
}

TEST_F(SocialTestSessionTest, AFailedPrivateLoginDeletesNothing) {
  // Makes the creation of the user fail. No user exists then, so there is nothing to delete, which
  // the last check confirms.
  peer.ScriptError("4242/accounts/test-users", 100, 0, 400);
  FBSessionPtr s = FBTestSession::sessionWithPrivateUserWithPermissions({"email"});
  EXPECT_EQ(OpenAndWait(s), FBSessionStateClosedLoginFailed);
  EXPECT_TRUE(lastError);
  EXPECT_EQ(peer.testUserDeletes(), 0);
}

// A test user whose token is blank is no login: the session fails to open and holds no token.
TEST_F(SocialTestSessionTest, ATestUserWithABlankTokenFailsTheLogin) {
  // The token is blank but not empty, so a test of its length alone would take it for a real one.
  peer.SetTestUserToken(" \t ");
  FBSessionPtr s = FBTestSession::sessionWithPrivateUserWithPermissions({});
  EXPECT_EQ(OpenAndWait(s), FBSessionStateClosedLoginFailed);
  EXPECT_TRUE(lastError);
  EXPECT_FALSE(s->isOpen());
  EXPECT_FALSE(s->accessTokenData());
}

TEST_F(SocialTestSessionTest, SharedUsersAreFoundAgainByPermissionsAndTags) {
  FBSessionPtr a = FBTestSession::sessionWithSharedUserWithPermissions({"email"}, "tagA");
  ASSERT_EQ(OpenAndWait(a), FBSessionStateOpen);
  ASSERT_EQ(peer.TestUsers().size(), 1u);
  // The user's name contains an identifier built from the permissions and the tag. That is what
  // lets a later run recognise the user in the application's list.
  EXPECT_EQ(peer.TestUsers()[0].name,
            "Shared " + FBTestSession::sharedIdentifier("email", "", "tagA") + " Testuser");
  EXPECT_EQ(peer.RequestCount("/fql"), 1u);
  FBSessionPtr b = FBTestSession::sessionWithSharedUserWithPermissions({"email"}, "tagA");
  ASSERT_EQ(OpenAndWait(b), FBSessionStateOpen);
  EXPECT_EQ(b->accessToken(), a->accessToken());
  // Still one user: the same permissions and tag lead b to the user made for a. With tagB the
  // identifier differs, so c gets a second user.
  EXPECT_EQ(peer.TestUsers().size(), 1u);
  FBSessionPtr c = FBTestSession::sessionWithSharedUserWithPermissions({"email"}, "tagB");
  ASSERT_EQ(OpenAndWait(c), FBSessionStateOpen);
  EXPECT_EQ(peer.TestUsers().size(), 2u);
  EXPECT_NE(c->accessToken(), a->accessToken());
  // A new run finds the shared user through the application's list; closing keeps it.
  FBTestSession::resetForTesting();
  FBSessionPtr d = FBTestSession::sessionWithSharedUserWithPermissions({"email"}, "tagA");
  ASSERT_EQ(OpenAndWait(d), FBSessionStateOpen);
  EXPECT_EQ(d->accessToken(), a->accessToken());
  // The count was 1 after the first session and is 2 now, so only a and d queried the list.
  // Sessions b and c used what was already remembered, and the reset made d ask again.
  EXPECT_EQ(peer.RequestCount("/fql"), 2u);
  d->close();
  EXPECT_EQ(peer.testUserDeletes(), 0);
  const std::string id = FBTestSession::sharedIdentifier("p", "m", "s");
  EXPECT_EQ(id.rfind("Perm", 0), 0u);
  // After the prefix Perm, the identifier holds only the letters a to j, with no digits, spaces or
  // punctuation, so it fits into a user's name.
  for (char ch : id.substr(4)) EXPECT_TRUE(ch >= 'a' && ch <= 'j');
}

TEST_F(SocialTestSessionTest, ForcedRefreshAnswersYesOnce) {
  FBSessionPtr s = FBTestSession::sessionWithPrivateUserWithPermissions({});
  ASSERT_EQ(OpenAndWait(s), FBSessionStateOpen);
  // Without the flag a new session does not ask for an extension, so the yes below comes from the
  // flag alone.
  EXPECT_FALSE(s->shouldExtendAccessToken());
  s->setForceAccessTokenRefresh(true);
  EXPECT_TRUE(s->shouldExtendAccessToken());
  // The question itself uses up the flag, so code that asks twice gets a different answer the
  // second time.
  EXPECT_FALSE(s->shouldExtendAccessToken());
  // A reauthorization checks the current token against the same user.
  auto calls = std::make_shared<int>(0);
  s->reauthorizeWithPermissions({"user_likes"}, FBLoginBehaviorWithFallbackToWebView,
                                [calls](const FBSessionPtr&, const host::ErrorPtr& e) {
                                  ++*calls;
                                  EXPECT_FALSE(e);
                                });
  ASSERT_TRUE(socialtest::RunUntil([&] { return *calls > 0; }));
  EXPECT_EQ(s->state(), FBSessionStateOpenTokenExtended);
  EXPECT_EQ(s->loginType(), FBLoginTypeTestUser);
  s->close();
  // Closing the session calls the handler given on opening again, but not the one given to the
  // reauthorization.
  EXPECT_EQ(*calls, 1);
}
