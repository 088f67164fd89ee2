// FBSession: the transition table from every state, cached tokens, handlers, the active
// session's notifications, token extension and the thread rule.
#include <gtest/gtest.h>

#include <thread>

#include "SocialTestSupport.h"
#include "host/core/NotificationCenter.h"
#include "host/core/PropertyList.h"
#include "ios-sdk/src/FBError.h"
#include "ios-sdk/src/FBSession.h"
#include "tools/mkbundle/InfoPlist.h"

using namespace fbsdk;

namespace {

// A login chain that leaves the login hanging, so a session stays in CreatedOpening.
class HangingChain : public FBSessionLoginChain {
 public:
  // Records the arguments and returns without reporting back, so a session stays in CreatedOpening
  // until the test itself calls transitionAndCallHandlerWithState or close.
  void startLogin(const FBSessionPtr&, const std::vector<std::string>& permissions, FBLoginBehavior behavior,
                  FBSessionDefaultAudience, bool) override {
    lastPermissions = permissions;
    lastBehavior = behavior;
    ++starts;
  }
  std::vector<std::string> lastPermissions;
  FBLoginBehavior lastBehavior = FBLoginBehaviorWithFallbackToWebView;
  // Counts logins begun; a test compares the count before and after a call to show that no login
  // was started.
  int starts = 0;
};

// Builds a cache that already holds a token. Expiry is on the scale of the fixture's clock, which
// starts at 1.0e9, so 2.0e9 is still in the future and the token is usable.
std::shared_ptr<FBSessionManualTokenCachingStrategy> CacheWith(const std::string& token, double expires) {
  auto cache = std::make_shared<FBSessionManualTokenCachingStrategy>();
  cache->setAccessToken(token);
  cache->setExpirationDate(expires);
  return cache;
}

class FBSessionTest : public ::testing::Test {
 protected:
  // The default app id must be set before a session is made, because the tests pass no id and
  // creation without one raises. The fixed clock makes the expiry and refresh-age checks exact.
  void SetUp() override {
    FBSession::setDefaultAppID(std::string("4242"));
    clock = std::make_shared<host::ManualClock>(0.0, 1.0e9);
    FBUtility::setClockForTesting(clock);
    chain = std::make_shared<HangingChain>();
  }
  // The clock is installed process-wide, so it is taken out again before the next test.
  void TearDown() override { FBUtility::setClockForTesting(nullptr); }

  // Reaches the wanted state by real calls, building on earlier states: Closed is made from Open,
  // which is made from CreatedTokenLoaded. Each call also installs the hanging chain, so a test
  // that wants no chain must remove it after calling this.
  FBSessionPtr InState(FBSessionState state) {
    FBSession::setLoginChain(chain);
    FBSessionPtr s;
    switch (state) {
      case FBSessionStateCreated:
        // The null cache supplies no token, so the new session starts in Created.
        return FBSession::initWithAppID(std::nullopt, std::nullopt, std::nullopt,
                                        FBSessionTokenCachingStrategy::nullCacheInstance());
      case FBSessionStateCreatedTokenLoaded:
        return FBSession::initWithAppID(std::nullopt, std::nullopt, std::nullopt, CacheWith("T", 2.0e9));
      case FBSessionStateCreatedOpening:
        s = InState(FBSessionStateCreated);
        // The hanging chain never answers, which leaves the session in the middle of its login.
        s->openWithCompletionHandler(nullptr);
        return s;
      case FBSessionStateOpen:
        s = InState(FBSessionStateCreatedTokenLoaded);
        // A loaded token opens the session at once, with no login through the chain.
        s->openWithCompletionHandler(nullptr);
        return s;
      case FBSessionStateOpenTokenExtended:
        s = InState(FBSessionStateOpen);
        // Giving an open session a new token is what moves it to OpenTokenExtended.
        s->refreshAccessToken(std::string("T2"), 2.0e9);
        return s;
      case FBSessionStateClosedLoginFailed:
        s = InState(FBSessionStateCreatedOpening);
        // Closing during a login counts as a failed login; the same call on an open session, as in
        // the last case below, ends in Closed.
        s->close();
        return s;
      case FBSessionStateClosed:
        s = InState(FBSessionStateOpen);
        s->close();
        return s;
    }
    // Reached only for a value that is not one of the seven states above; callers use the result
    // without a null check.
    return nullptr;
  }

  socialtest::ClientEnvironment env;
  std::shared_ptr<host::ManualClock> clock;
  std::shared_ptr<HangingChain> chain;
};

}  // namespace

TEST_F(FBSessionTest, TransitionsFromEveryState) {
  const FBSessionState states[] = {
      FBSessionStateCreated, FBSessionStateCreatedTokenLoaded, FBSessionStateCreatedOpening,
      FBSessionStateOpen,    FBSessionStateOpenTokenExtended,  FBSessionStateClosedLoginFailed,
      FBSessionStateClosed};
  // The expected table, looked up by target state. It permits 10 of the 49 pairs; for example,
  // CreatedTokenLoaded may go to Closed, but Created may not.
  auto allowed = [](FBSessionState from, FBSessionState to) {
    switch (to) {
      case FBSessionStateCreatedTokenLoaded:
      case FBSessionStateCreatedOpening:
        return from == FBSessionStateCreated;
      case FBSessionStateClosedLoginFailed:
        return from == FBSessionStateCreatedOpening;
      case FBSessionStateClosed:
        return from == FBSessionStateOpen || from == FBSessionStateOpenTokenExtended ||
               from == FBSessionStateCreatedTokenLoaded;
      case FBSessionStateOpen:
        return from == FBSessionStateCreatedTokenLoaded || from == FBSessionStateCreatedOpening;
      case FBSessionStateOpenTokenExtended:
        // The one state that may move to itself, so a token can be extended repeatedly without
        // leaving OpenTokenExtended.
        return from == FBSessionStateOpen || from == FBSessionStateOpenTokenExtended;
      // Created falls here: it is a starting state, and no move leads back to it.
      default:
        return false;
    }
  };
  for (FBSessionState from : states) {
    for (FBSessionState to : states) {
      // A fresh session for each pair, since a successful move would change the starting state of
      // the next check.
      FBSessionPtr s = InState(from);
      ASSERT_EQ(s->state(), from) << FBSession::sessionStateDescription(from);
      // An absent token is not the same as a blank one. With std::nullopt the move from
      // CreatedOpening to Open succeeds, so this loop tests the table alone; blank tokens have
      // their own test below.
      const bool happened = s->transitionAndCallHandlerWithState(to, nullptr, std::nullopt, std::nullopt,
                                                                 false, FBLoginTypeNone);
      EXPECT_EQ(happened, allowed(from, to))
          << FBSession::sessionStateDescription(from) << " -> " << FBSession::sessionStateDescription(to);
      // A refused move must leave the state as it was, not merely return false.
      EXPECT_EQ(s->state(), happened ? to : from);
      // Leaving an open state for a closed one drops the token; other moves keep it.
      if (happened && (from & 0x200) && !(to & 0x200)) {
        EXPECT_FALSE(s->accessTokenData());
      }
      // No new token was passed with this move, so the one the session opened with has to remain.
      if (happened && from == FBSessionStateOpen && to == FBSessionStateOpenTokenExtended) {
        EXPECT_TRUE(s->accessTokenData());
      }
    }
  }
  // A value outside the enumeration gets a fallback text.
  EXPECT_EQ(FBSession::sessionStateDescription(static_cast<FBSessionState>(77)), "[Unknown]");
}

// A blank token, however a move brings it, never leaves a session open: a login that ends with
// one fails, an open session handed one closes and clears its token cache, and token data with
// one opens nothing (no login starts either). The handler hears a login error.
TEST_F(FBSessionTest, ABlankTokenNeverOpensASessionNorKeepsOneOpen) {
  const struct {
    FBSessionState from;
    FBSessionState to;
    const char* token;
    // Where the session really ends up, as opposed to the state asked for in "to".
    FBSessionState reached;
  } cases[] = {
      {FBSessionStateCreatedOpening, FBSessionStateOpen, " ", FBSessionStateClosedLoginFailed},
      {FBSessionStateOpen, FBSessionStateOpenTokenExtended, "", FBSessionStateClosed},
      {FBSessionStateOpenTokenExtended, FBSessionStateOpenTokenExtended, "\t \n", FBSessionStateClosed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(FBSession::sessionStateDescription(c.from));
    // Held by the test as well as by the session, so that the clearing of the cached token can be
    // checked afterwards.
    auto cache = CacheWith("T", 2.0e9);
    FBSessionPtr s;
    // This row cannot use the cache: its token would load and open the session without a login, so
    // CreatedOpening would never be reached.
    if (c.from == FBSessionStateCreatedOpening) {
      s = InState(c.from);
    } else {
      s = FBSession::initWithAppID(std::nullopt, std::nullopt, std::nullopt, cache);
      s->openWithCompletionHandler(nullptr);
      if (c.from == FBSessionStateOpenTokenExtended) s->refreshAccessToken(std::string("T2"), 2.0e9);
    }
    ASSERT_EQ(s->state(), c.from);
    // Returns true even though the requested state is not reached, because a move did happen. In
    // the first row Open is asked for with " ", and the session goes to ClosedLoginFailed.
    EXPECT_TRUE(s->transitionAndCallHandlerWithState(c.to, nullptr, std::string(c.token), 2.0e9, true,
                                                     FBLoginTypeNativeApp));
    EXPECT_EQ(s->state(), c.reached);
    EXPECT_FALSE(s->isOpen());
    EXPECT_FALSE(s->accessTokenData());
    // Limited to the rows that end in Closed, as those sessions were built on this cache. The
    // login row's session was not, so its cache still holds "T".
    if (c.reached == FBSessionStateClosed) {
      EXPECT_FALSE(cache->accessToken());
    }
  }

  // The handler of a login that a blank token ends hears why.
  FBSessionPtr opening = InState(FBSessionStateCreated);
  std::vector<std::pair<FBSessionState, host::ErrorPtr>> calls;
  opening->openWithCompletionHandler(
      [&](const FBSessionPtr&, FBSessionState st, const host::ErrorPtr& e) { calls.emplace_back(st, e); });
  opening->transitionAndCallHandlerWithState(FBSessionStateOpen, nullptr, std::string(" "), 2.0e9, true,
                                             FBLoginTypeNativeApp);
  // One call in all: entering CreatedOpening did not call the handler, only the failed end of the
  // login did.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, FBSessionStateClosedLoginFailed);
  ASSERT_TRUE(calls[0].second);
  EXPECT_EQ(calls[0].second->code(), FBErrorLoginFailedOrCancelled);

  // Token data with a blank token opens nothing and starts no login.
  FBSessionPtr fresh = InState(FBSessionStateCreated);
  // The cases above have already started logins through this chain, so the check compares with the
  // present count rather than zero.
  const int starts = chain->starts;
  EXPECT_FALSE(fresh->openFromAccessTokenData(
      std::make_shared<FBAccessTokenData>("  ", std::nullopt, 2.0e9, FBLoginTypeNativeApp, 1.0), nullptr));
  EXPECT_EQ(fresh->state(), FBSessionStateCreated);
  EXPECT_FALSE(fresh->accessTokenData());
  EXPECT_EQ(chain->starts, starts);
}

TEST_F(FBSessionTest, RefusedTransitionsStillCallTheHandlerWithoutTheError) {
  host::CaptureLog log;
  // Switches on the logging behaviour for state transitions, whose output the last check of this
  // test reads.
  FBSettings::setLoggingBehavior(std::set<std::string>{FBLoggingBehaviorSessionStateTransitions});
  FBSessionPtr s = InState(FBSessionStateCreated);
  std::vector<std::pair<FBSessionState, host::ErrorPtr>> calls;
  // Has to come after InState, which installs the hanging chain; with that chain the open below
  // would wait instead of failing.
  FBSession::setLoginChain(nullptr);
  // Without a login chain an open attempt fails at once with a login error.
  s->openWithCompletionHandler(
      [&](const FBSessionPtr&, FBSessionState st, const host::ErrorPtr& e) { calls.emplace_back(st, e); });
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, FBSessionStateClosedLoginFailed);
  ASSERT_TRUE(calls[0].second);
  EXPECT_EQ(calls[0].second->code(), FBErrorLoginFailedOrCancelled);

  FBSessionPtr fresh = InState(FBSessionStateCreatedTokenLoaded);
  std::vector<std::pair<FBSessionState, host::ErrorPtr>> seen;
  fresh->openWithCompletionHandler(
      [&](const FBSessionPtr&, FBSessionState st, const host::ErrorPtr& e) { seen.emplace_back(st, e); });
  // Open to Created is not in the table, so the move is refused. The handler is still called, with
  // the unchanged state, and the error passed in here is left out.
  fresh->transitionAndCallHandlerWithState(FBSessionStateCreated, FBMakeError(3), std::nullopt, std::nullopt,
                                           false, FBLoginTypeNone);
  // The first call came from opening with the loaded token, the second from the refused move.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].first, FBSessionStateOpen);
  EXPECT_FALSE(seen[1].second);
  EXPECT_TRUE(
      log.Contains("FBSession **INVALID** transition from FBSessionStateOpen to FBSessionStateCreated"));
}

TEST_F(FBSessionTest, CloseOnACreatedSessionIsRefusedAndClearingAClosedOneOnlyClearsTheCache) {
  FBSessionPtr s = InState(FBSessionStateCreated);
  // Created has no way to either closed state, so close changes nothing here and does not raise.
  s->close();
  EXPECT_EQ(s->state(), FBSessionStateCreated);
  FBSessionPtr failed = InState(FBSessionStateClosedLoginFailed);
  // The session is already closed, so it keeps ClosedLoginFailed and does not move on to Closed.
  failed->closeAndClearTokenInformation();
  EXPECT_EQ(failed->state(), FBSessionStateClosedLoginFailed);
}

// A cached token loads when its permissions include the requested ones and it expires later than
// now. An empty request fits any cached set, while {"user_likes"} does not fit a cached {"email"}.
TEST_F(FBSessionTest, CachedTokensLoadOnlyWhenPermissionsFitAndTheyAreFresh) {
  const struct {
    std::vector<std::string> cachedPermissions;
    std::vector<std::string> requested;
    double expires;
    bool loads;
  } cases[] = {
      {{"email", "user_likes"}, {"email"}, 2.0e9, true},
      {{"email"}, {}, 2.0e9, true},
      {{"email"}, {"user_likes"}, 2.0e9, false},
      {{"email"}, {"email"}, 1.0e9, false},  // not later than now
  };
  for (const auto& c : cases) {
    // Removes what the previous row left in the shared user defaults, so the result depends on
    // this row's token alone.
    host::UserDefaults::Standard().removeObjectForKey(kFBDefaultTokenInformationKeyName);
    FBSessionTokenCachingStrategy::defaultInstance()->cacheFBAccessTokenData(
        FBAccessTokenData("CACHED", c.cachedPermissions, c.expires, FBLoginTypeNativeApp, 5.0));
    FBSessionPtr s = FBSession::initWithPermissions(c.requested);
    EXPECT_EQ(s->state(), c.loads ? FBSessionStateCreatedTokenLoaded : FBSessionStateCreated);
    // A token that does not fit is also erased from the cache, so the fetch returns null for the
    // rows that do not load.
    EXPECT_EQ(FBSessionTokenCachingStrategy::defaultInstance()->fetchFBAccessTokenData() != nullptr, c.loads);
    if (c.loads) {
      EXPECT_EQ(s->accessToken(), "CACHED");
      EXPECT_EQ(s->loginType(), FBLoginTypeNativeApp);
      // The refresh date comes from the cache and is not reset to the current time; the hourly and
      // daily extension rules depend on that.
      EXPECT_EQ(*s->refreshDate(), 5.0);
      // The session takes over the cached permissions, not the requested ones: in the first row it
      // asks for email and ends up with email and user_likes.
      EXPECT_EQ(s->permissions(), c.cachedPermissions);
    }
  }
}

TEST_F(FBSessionTest, ActiveSessionNotifications) {
  std::vector<std::string> names;
  // The prefix check keeps notifications from other parts of the SDK out of the list, which is
  // compared exactly, order included.
  host::NotificationCenter::Default().AddObserver("", nullptr, [&](const host::Notification& n) {
    if (n.name.rfind("com.facebook.sdk:FBSession", 0) == 0) names.push_back(n.name);
  });
  FBSessionPtr open = InState(FBSessionStateOpen);
  // Opening the session before this posted nothing to the list. Making an already open session
  // active posts both notifications, the set one first.
  FBSession::setActiveSession(open);
  EXPECT_EQ(names, (std::vector<std::string>{FBSessionDidSetActiveSessionNotification,
                                             FBSessionDidBecomeOpenActiveSessionNotification}));
  names.clear();
  // Setting the session that is already active is not a change and posts nothing.
  FBSession::setActiveSession(open);
  EXPECT_TRUE(names.empty());
  open->close();
  EXPECT_EQ(names, (std::vector<std::string>{FBSessionDidBecomeClosedActiveSessionNotification}));
  names.clear();
  FBSession::setActiveSession(nullptr);
  // The closed notification was posted by close, so removing the session now adds just the unset
  // one.
  EXPECT_EQ(names, (std::vector<std::string>{FBSessionDidUnsetActiveSessionNotification}));
  EXPECT_FALSE(FBSession::activeSessionIfOpen());
  // The observer holds a reference to the local list, so it must be gone before this test returns.
  host::NotificationCenter::Default().RemoveAllObservers();
}

TEST_F(FBSessionTest, TokenExtensionAtMostHourlyForLoginTypesOneToThree) {
  // The tokens are 90000 seconds (25 hours) old at the first pass and get older as the clock
  // advances, so their age never blocks an extension and the login type alone decides.
  for (FBLoginType type : {FBLoginTypeNone, FBLoginTypeSystemAccount, FBLoginTypeNativeApp,
                           FBLoginTypeBrowser, FBLoginTypeEmbeddedDialog, FBLoginTypeTestUser}) {
    FBSessionPtr s = InState(FBSessionStateCreated);
    s->openFromAccessTokenData(
        std::make_shared<FBAccessTokenData>("T", std::nullopt, 2.0e9, type, 1.0e9 - 90000.0), nullptr);
    ASSERT_TRUE(s->isOpen());
    const bool eligible = type >= FBLoginTypeSystemAccount && type <= FBLoginTypeBrowser;
    EXPECT_EQ(s->shouldExtendAccessToken(), eligible) << type;
    // Asking is not free of effect: a call that returns true records an attempt, and the next one
    // within the hour returns false.
    EXPECT_FALSE(s->shouldExtendAccessToken()) << type;  // attempted just now
    // 3601 seconds, one more than the hour, so an eligible session may try again.
    clock->AdvanceMs(3601.0 * 1000);
    EXPECT_EQ(s->shouldExtendAccessToken(), eligible) << type;
  }
  // Only a token refreshed more than a day ago is extended.
  const struct {
    double ageSeconds;
    bool extended;
  } ages[] = {{0, false}, {3601, false}, {2 * 3600, false}, {86399, false}, {86401, true}};
  // A new session per row has no earlier attempt, so the hourly limit plays no part. The ages
  // 86399 and 86401 lie on either side of one day, 86400 seconds.
  for (const auto& a : ages) {
    FBSessionPtr s = InState(FBSessionStateCreated);
    s->openFromAccessTokenData(
        std::make_shared<FBAccessTokenData>("T", std::nullopt, 2.0e9, FBLoginTypeNativeApp,
                                            FBUtility::now() - a.ageSeconds),
        nullptr);
    EXPECT_EQ(s->shouldExtendAccessToken(), a.extended) << a.ageSeconds;
  }
}

TEST_F(FBSessionTest, MisuseRaises) {
  FBSessionPtr open = InState(FBSessionStateOpen);
  // A session can be opened once; a second open raises instead of being ignored.
  EXPECT_THROW(open->openWithCompletionHandler(nullptr), FBException);
  EXPECT_THROW(
      open->openFromAccessTokenData(
          std::make_shared<FBAccessTokenData>("T", std::nullopt, 2.0e9, FBLoginTypeNone, 0.0), nullptr),
      FBException);
  // Missing token data is reported by a false result, unlike opening a session that is already
  // open, which raises.
  EXPECT_FALSE(InState(FBSessionStateCreated)->openFromAccessTokenData(nullptr, nullptr));
  EXPECT_THROW(FBSession::validateRequestForPermissions({"email", "publish_actions"},
                                                        FBSessionDefaultAudienceNone, true, true),
               FBException);
  EXPECT_THROW(FBSession::validateRequestForPermissions({"publish_actions"}, FBSessionDefaultAudienceNone,
                                                        true, false),
               FBException);
  // Differs from the call before it only in the audience, which shows that the missing audience
  // made that one raise.
  EXPECT_NO_THROW(FBSession::validateRequestForPermissions({"publish_actions"},
                                                           FBSessionDefaultAudienceFriends, true, false));
  // With the default removed and no id passed, creation has nothing to fall back on.
  FBSession::setDefaultAppID(std::nullopt);
  try {
    FBSession::init();
    ADD_FAILURE() << "no app id must raise";
  } catch (const FBException& e) {
    EXPECT_EQ(e.name(), FBInvalidOperationException);
  }
}

TEST_F(FBSessionTest, UseFromAnotherThreadFailsTheThreadRule) {
  FBSessionPtr s = InState(FBSessionStateOpen);
  bool raised = false;
  // The exception is caught inside the thread, because one that escapes a std::thread ends the
  // whole program. The join makes the flag ready to read.
  std::thread([&] {
    try {
      s->close();
    } catch (const FBException& e) {
      raised = e.name() == NSInternalInconsistencyException;
    }
  }).join();
  EXPECT_TRUE(raised);
  // Releases the session from the thread it was bound to, so the next thread may use it.
  s->clearAffinitizedThread();
  std::thread([&] { s->close(); }).join();
  EXPECT_EQ(s->state(), FBSessionStateClosed);
}

TEST_F(FBSessionTest, OpeningHandsTheChainItsPermissionsAndBehaviour) {
  FBSessionPtr s = FBSession::initWithAppID(std::nullopt, std::vector<std::string>{"email"}, std::nullopt,
                                            FBSessionTokenCachingStrategy::nullCacheInstance());
  // This session was not made by InState, so the chain has to be installed here before opening.
  FBSession::setLoginChain(chain);
  s->openWithBehavior(FBLoginBehaviorUseSystemAccountIfPresent, nullptr);
  EXPECT_EQ(s->state(), FBSessionStateCreatedOpening);
  EXPECT_EQ(chain->lastPermissions, std::vector<std::string>{"email"});
  EXPECT_EQ(chain->lastBehavior, FBLoginBehaviorUseSystemAccountIfPresent);
  // The chain reports the login through the handler path.
  s->transitionAndCallHandlerWithState(FBSessionStateOpen, nullptr, std::string("NEW"), 2.0e9, true,
                                       FBLoginTypeBrowser);
  // The token and login type handed over with the transition are now the session's own.
  EXPECT_EQ(s->accessToken(), "NEW");
  EXPECT_EQ(s->loginType(), FBLoginTypeBrowser);
}

TEST_F(FBSessionTest, DefaultIdsComeFromTheBundleInformation) {
  // Drops the id that SetUp installed; otherwise "4242" would be returned and the bundle never
  // consulted.
  FBSession::resetForTesting();
  host::MakeFolders(env.dir().str() + "/bundle");
  host::Bytes bytes;
  // The default bundle's information file: both keys are placeholders naming a setting.
  host::PropertyList::Serialize(mkbundle::InfoDictionary("1.0"), host::PropertyListFormat::Xml, bytes);
  host::WriteFileAtomically(env.dir().str() + "/bundle/Info.plist", bytes);
  host::Settings::Current().Set("social.appId", "777");
  host::Settings::Current().Set("social.urlSchemeSuffix", "lite");
  EXPECT_EQ(FBSession::defaultAppID(), "777");
  EXPECT_EQ(FBSession::defaultUrlSchemeSuffix(), "lite");
  // An unset setting leaves the default absent; the placeholder is never taken as an id.
  FBSession::resetForTesting();
  // The new settings object holds neither key, so the placeholders in the bundle file have nothing
  // to resolve to.
  host::Settings::SetCurrent(std::make_shared<host::Settings>());
  EXPECT_FALSE(FBSession::defaultAppID());
  EXPECT_FALSE(FBSession::defaultUrlSchemeSuffix());
}

TEST_F(FBSessionTest, ObserversHearEveryChangeInOrderAndMayNotChangeTheSessionBeforeIt) {
  FBSessionPtr s = InState(FBSessionStateOpen);
  std::vector<std::string> heard;
  // The flag is true for the call before a change and false for the one after it.
  s->addObserver(
      [&](const std::string& key, bool prior) { heard.push_back((prior ? "will " : "did ") + key); });
  s->close();
  // All five "will" calls come before the first "did", and "did state" is last. An observer that
  // waits for it has already heard about the token and expiry.
  EXPECT_EQ(heard,
            (std::vector<std::string>{"will state", "will isOpen", "will accessToken", "will accessTokenData",
                                      "will expirationDate", "did expirationDate", "did accessToken",
                                      "did accessTokenData", "did isOpen", "did state"}));

  FBSessionPtr other = InState(FBSessionStateOpen);
  // Captures the session by reference: a captured copy of the shared pointer would be held by the
  // session's own observer and keep it alive.
  other->addObserver([&](const std::string& key, bool prior) {
    // Runs while the change to "Y" is announced but not yet made, so this nested refresh raises,
    // and the exception travels out through the outer call.
    if (prior && key == "state") other->refreshAccessToken(std::string("X"), 2.0e9);
  });
  try {
    other->refreshAccessToken(std::string("Y"), 2.0e9);
    ADD_FAILURE() << "a change during a change must raise";
  } catch (const FBException& e) {
    EXPECT_NE(e.reason().find("while a change was in flight"), std::string::npos);
  }
}
