// The social-network client end to end against the loopback Graph peer over TLS: a cached
// login across runs, the game bridge's calls, batches, token extension, session repair (also
// through the system account store), the install ping and app events with persistence.
#include <gtest/gtest.h>

#include <filesystem>

#include "SocialTestSupport.h"
#include "host/core/FileHoldsForTesting.h"
#include "host/core/NotificationCenter.h"
#include "host/core/Pasteboard.h"
#include "host/core/StoreFile.h"
#include "ios-sdk/src/FBError.h"
#include "ios-sdk/src/FBInsights.h"
#include "ios-sdk/src/FBRequest.h"
#include "ios-sdk/src/FBRequestConnection.h"
#include "ios-sdk/src/FBTKJSON.h"
#include "tests/peers/SocialGraphPeer.h"

using namespace fbsdk;
using testpeers::SocialGraphPeer;
using Store = host::services::SystemAccountStore;

namespace {

// Drives sessions, requests, install pings and app events through the public client calls and
// checks both what the caller sees and what the loopback peer received. StartRun imitates a
// program restart: it clears the in-memory state but reopens the same files, so whatever survives
// must have been saved. Replies arrive only while the main run loop turns, so tests start an
// operation, wait in Run for a local or a session state to change, and then compare. Where nothing
// should happen, they turn the loop for a fixed time and check that the counts stayed the same.
class SocialClientEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This is done once per test and not repeated in StartRun, so later runs within a test keep
    // talking to the same peer.
    env.UsePeer(peer.baseUrl(), peer.caFile());
    StartRun();
  }
  // A new "run" of the program: the client's process-wide state starts over and the user
  // defaults are read back from their file.
  void StartRun() {
    // Work already queued is finished first, so that callbacks of the old run do not land in the
    // state of the new one.
    host::RunLoop::Main().RunUntilIdle();
    socialtest::ResetClientState();
    // The cache and the defaults reopen at the same paths in every run, which is what lets one run
    // read what the previous one wrote.
    FBDataDiskCache::resetSharedCacheForTesting(env.dir().str() + "/cache");
    host::UserDefaults::SetStandard(std::make_shared<host::UserDefaults>(env.dir().str() + "/prefs.plist"));
    // The default app ID is part of the state cleared above, so it must be set after the reset and
    // before any session is created.
    FBSession::setDefaultAppID(peer.appID());
  }
  // Opens a session from a ready-made token that has 30 days left and makes it the active one, so
  // requests that name no session use it. The refresh date is what callers vary: the current time
  // means the token is not due for extension, three days ago means it is.
  FBSessionPtr OpenActive(const std::string& token, FBLoginType type, double refreshDate) {
    FBSessionPtr s = FBSession::init();
    s->openFromAccessTokenData(
        std::make_shared<FBAccessTokenData>(token, std::vector<std::string>{"email"},
                                            FBUtility::now() + 30 * 86400, type, refreshDate),
        nullptr);
    FBSession::setActiveSession(s);
    return s;
  }
  template <class Pred>
  bool Run(Pred pred) {
    return socialtest::RunUntil(pred);
  }

  // Declared before the environment, so it is destroyed after it and outlives the client settings
  // that point at it.
  SocialGraphPeer peer;
  socialtest::ClientEnvironment env;
};

}  // namespace

TEST_F(SocialClientEndToEndTest, CachedLoginFetchesMeAndFriendsWhoHaveTheGame) {
  peer.AddToken("RUN1-TOKEN");
  // Opening also writes the token to the token cache, and that copy is all the next run has to
  // start from.
  OpenActive("RUN1-TOKEN", FBLoginTypeNativeApp, FBUtility::now());

  StartRun();  // the next start of the program
  FBSessionPtr session = FBSession::init();
  // A cached token is loaded when the session is created, but the session is not open yet; it
  // still has to be opened.
  ASSERT_EQ(session->state(), FBSessionStateCreatedTokenLoaded);
  FBSession::setActiveSession(session);
  std::vector<FBSessionState> states;
  session->openWithCompletionHandler(
      [&](const FBSessionPtr&, FBSessionState s, const host::ErrorPtr&) { states.push_back(s); });
  // No loop turn has happened since the call, so a cached token must open the session at once,
  // with one report and no intermediate state.
  EXPECT_EQ(states, std::vector<FBSessionState>{FBSessionStateOpen});

  FBGraphValue me;
  host::ErrorPtr meError;
  bool meDone = false;
  FBRequestConnection::startForMe(
      [&](const FBRequestConnectionPtr&, const FBGraphValue& r, const host::ErrorPtr& e) {
        me = r;
        meError = e;
        meDone = true;
      });
  ASSERT_TRUE(Run([&] { return meDone; }));
  ASSERT_FALSE(meError);
  FBGraphUser user(me.object());
  EXPECT_EQ(user.first_name(), "Ada");
  EXPECT_EQ(user.last_name(), "Lovelace");
  EXPECT_EQ(std::stoll(user.id()), 100001);

  std::vector<std::string> installed;
  bool friendsDone = false;
  // The path brings its own query, so the client has to join its common parameters with "&" rather
  // than a second "?".
  FBRequestConnection::startWithGraphPath(
      "me/friends?fields=installed", {}, "GET",
      [&](const FBRequestConnectionPtr&, const FBGraphValue& r, const host::ErrorPtr& e) {
        friendsDone = true;
        ASSERT_FALSE(e);
        // Friends without the game have no "installed" entry at all, so a missing value is the
        // filter; only two IDs should remain.
        for (const FBGraphValue& f : r.object()->objectForKey("data").array()->objectEnumerator())
          if (!f.object()->objectForKey("installed").isNull())
            installed.push_back(f.object()->stringForKey("id"));
      });
  ASSERT_TRUE(Run([&] { return friendsDone; }));
  EXPECT_EQ(installed, (std::vector<std::string>{"20000", "20002"}));
  const auto requests = peer.Requests();
  ASSERT_GE(requests.size(), 2u);
  // Comparing the whole target fixes the order as well: the caller's fields first, then the common
  // parameters, and the token last. The colon in the bundle value must arrive as "%3A".
  EXPECT_EQ(requests.back().target,
            "/me/"
            "friends?fields=installed&migration_bundle=fbsdk%3A20130120&format=json&sdk=ios&access_token="
            "RUN1-TOKEN");
  EXPECT_TRUE(peer.Violations().empty());
}

TEST_F(SocialClientEndToEndTest, ThreeRequestBatchWithAnImage) {
  peer.AddToken("T");
  FBSessionPtr session = OpenActive("T", FBLoginTypeNativeApp, FBUtility::now());
  FBRequestConnectionPtr connection = FBRequestConnection::init();
  std::vector<std::string> results(3);
  int done = 0;
  // Builds a handler for one slot. The index is captured by value because the parameter is gone
  // once this lambda returns, while the counter and the results are captured by reference and
  // outlive the wait.
  auto record = [&](int i) {
    return [&, i](const FBRequestConnectionPtr&, const FBGraphValue& r, const host::ErrorPtr& e) {
      ++done;
      // Success and failure are both turned into text, so one vector can show that each reply
      // reached its own handler.
      results[i] = e ? "error " + std::to_string(e->code()) : r.toValue().description();
    };
  };
  connection->addRequest(FBRequest::requestForMe(), record(0));
  connection->addRequest(FBRequest::requestForGraphPath("me/permissions"), record(1));
  connection->addRequest(
      FBRequest::requestForUploadPhoto(std::make_shared<host::ui::Image>(4, 4, 0xffcc00ffu)), record(2));
  connection->start();
  ASSERT_TRUE(Run([&] { return done == 3; }));
  EXPECT_NE(results[0].find("Lovelace"), std::string::npos);
  EXPECT_NE(results[1].find("basic_info"), std::string::npos);
  EXPECT_EQ(results[2], "error 5");  // the peer's 404 for photos, reported to that handler only
  // The three requests travel as one multipart body, in which the image is the last part, named
  // "file0" and sent as PNG.
  auto parts = testpeers::ParseMultipart(peer.Requests().back().body, SocialGraphPeer::kBoundary);
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->back().name, "file0");
  EXPECT_EQ(parts->back().contentType, "image/png");
}

TEST_F(SocialClientEndToEndTest, ATokenDueForExtensionGetsThePiggyback) {
  peer.AddToken("OLD");
  peer.SetExtendedToken("FRESH", 2100000000);
  // A refresh date three days back makes the token due, so the next ordinary request should carry
  // the extension call with it.
  FBSessionPtr session = OpenActive("OLD", FBLoginTypeNativeApp, FBUtility::now() - 3 * 86400);
  std::vector<FBSessionState> states;
  FBSessionPtr reopened = session;  // the open handler sees the extension
  bool done = false;
  FBRequestConnection::startForMe(
      [&](const FBRequestConnectionPtr&, const FBGraphValue&, const host::ErrorPtr&) { done = true; });
  // Waits for the handler and for the state change, so the test does not depend on which of them
  // comes first.
  ASSERT_TRUE(Run([&] { return done && session->state() == FBSessionStateOpenTokenExtended; }));
  EXPECT_EQ(session->accessToken(), "FRESH");
  // The new token must replace the old one in the cache too, otherwise the next run would start
  // with "OLD".
  EXPECT_EQ(FBSessionTokenCachingStrategy::defaultInstance()->fetchFBAccessTokenData()->accessToken(),
            "FRESH");
  EXPECT_EQ(peer.extensionCalls(), 1);
  EXPECT_EQ(peer.RequestCount("/"), 1u);  // one batch: me + extension
}

// A new token that is blank, from the extension reply ("access_token":" ") or from a renewal of
// the system account, is no token: the open session closes and forgets its token information, so
// the next start finds no token either (neither a blank one nor the one it replaced).
TEST_F(SocialClientEndToEndTest, ABlankNewTokenClosesTheSessionAndTheNextStartFindsNone) {
  env.accounts().SetAccessGranted(Store::kSocialNetworkAccountType, true);
  struct Case {
    const char* name;
    bool systemAccount;
  };
  for (const Case& c : {Case{"extension reply", false}, Case{"system-account renewal", true}}) {
    SCOPED_TRACE(c.name);
    StartRun();
    FBSessionPtr session;
    if (c.systemAccount) {
      env.accounts().AddAccount(Store::kSocialNetworkAccountType, {"acct", "ada", "SYS-OLD"});
      // The renewal itself is reported as successful, so only the check of the token text can
      // reject it.
      env.accounts().ScriptRenewOutcome(Store::kRenewed, nullptr, std::string(" "));
      peer.AddToken("SYS-OLD");
      // The peer answers this token with 463, which is what sends the client to the account store
      // for a renewal.
      peer.ExpireToken("SYS-OLD", 463);
      session = OpenActive("SYS-OLD", FBLoginTypeSystemAccount, FBUtility::now());
    } else {
      peer.AddToken("OLD");
      peer.SetExtendedToken(" ", 2100000000);
      // Here the old refresh date starts the extension instead, and the request itself succeeds;
      // only the new token in the reply is blank.
      session = OpenActive("OLD", FBLoginTypeNativeApp, FBUtility::now() - 3 * 86400);
    }
    ASSERT_TRUE(session->isOpen());
    bool done = false;
    host::ErrorPtr error;
    FBRequestConnection::startForMe(
        [&](const FBRequestConnectionPtr&, const FBGraphValue&, const host::ErrorPtr& e) {
          error = e;
          done = true;
        });
    // The account store is drained each time the predicate is asked, so a pending renewal can go
    // on while the loop turns. Both conditions are needed, since the handler's call and the
    // closing of the session are separate events.
    ASSERT_TRUE(Run([&] {
      env.accounts().Drain();
      return done && !session->isOpen();
    }));
    EXPECT_EQ(session->state(), FBSessionStateClosed);
    EXPECT_FALSE(session->accessTokenData());
    EXPECT_EQ(session->accessToken(), "");
    EXPECT_FALSE(FBSessionTokenCachingStrategy::defaultInstance()->fetchFBAccessTokenData());
    if (c.systemAccount) {
      EXPECT_EQ(env.accounts().renewCount(), 1);
      ASSERT_TRUE(error);
      // With no usable token left, a retry could not succeed, so the caller must not be told to
      // try again.
      EXPECT_NE(FBErrorUtility::fberrorCategory(error.get()), FBErrorCategoryRetry);
    } else {
      EXPECT_EQ(peer.extensionCalls(), 1);
    }

    StartRun();  // the next start of the program
    FBSessionPtr next = FBSession::init();
    // Created, rather than CreatedTokenLoaded, shows that nothing was found in the token cache.
    EXPECT_EQ(next->state(), FBSessionStateCreated);
    EXPECT_FALSE(next->accessTokenData());
  }
}

TEST_F(SocialClientEndToEndTest, An190ClosesTheSessionAndClearsTheTokenBeforeTheHandler) {
  peer.AddToken("T");
  FBSessionPtr session = OpenActive("T", FBLoginTypeNativeApp, FBUtility::now());
  peer.ScriptError("me", 190, 0, 400);
  // This value and the one below start as the opposite of what is expected, so they pass only if
  // the handler really sets them.
  FBSessionState seen = FBSessionStateCreated;
  bool cachedInHandler = true;
  host::ErrorPtr error;
  FBRequestConnection::startForMe([&](const FBRequestConnectionPtr&, const FBGraphValue&,
                                      const host::ErrorPtr& e) {
    // State and cache are sampled inside the handler, because looking after the wait would not
    // show that the session was closed before the handler ran.
    seen = session->state();
    cachedInHandler = FBSessionTokenCachingStrategy::defaultInstance()->fetchFBAccessTokenData() != nullptr;
    error = e;
  });
  ASSERT_TRUE(Run([&] { return error != nullptr; }));
  EXPECT_EQ(seen, FBSessionStateClosed);
  EXPECT_FALSE(cachedInHandler);
  EXPECT_FALSE(FBSession::activeSessionIfOpen());
}

TEST_F(SocialClientEndToEndTest, A463OnASystemAccountLoginRenewsAndReportsTheRetry) {
  // The account holds the same token as the session opened below, and the scripted renewal
  // replaces it with "SYS-NEW".
  env.accounts().AddAccount(Store::kSocialNetworkAccountType, {"acct", "ada", "SYS-OLD"});
  env.accounts().SetAccessGranted(Store::kSocialNetworkAccountType, true);
  env.accounts().ScriptRenewOutcome(Store::kRenewed, nullptr, std::string("SYS-NEW"));
  peer.AddToken("SYS-OLD");
  peer.ExpireToken("SYS-OLD", 463);
  FBSessionPtr session = OpenActive("SYS-OLD", FBLoginTypeSystemAccount, FBUtility::now());
  host::ErrorPtr error;
  FBRequestConnection::startForMe(
      [&](const FBRequestConnectionPtr&, const FBGraphValue&, const host::ErrorPtr& e) { error = e; });
  ASSERT_TRUE(Run([&] {
    env.accounts().Drain();
    return error != nullptr;
  }));
  // One failed request leads to exactly one access request and one renewal, without a loop of
  // repeated attempts.
  EXPECT_EQ(env.accounts().renewCount(), 1);
  EXPECT_EQ(env.accounts().accessRequestCount(), 1);
  int64_t code = 0, subcode = 0;
  FBErrorUtility::fberrorGetCodeValueForError(error.get(), 0, &code, &subcode);
  // The request is not answered with data even though the renewal worked. The caller gets an error
  // in the retry category and can repeat the request with the session's new token.
  EXPECT_EQ(subcode, 65000);
  EXPECT_EQ(FBErrorUtility::fberrorCategory(error.get()), FBErrorCategoryRetry);
  EXPECT_EQ(session->state(), FBSessionStateOpenTokenExtended);
  EXPECT_EQ(session->accessToken(), "SYS-NEW");
  // The renewed token, which does not expire, is what the next run finds.
  FBAccessTokenDataPtr cached = FBSessionTokenCachingStrategy::defaultInstance()->fetchFBAccessTokenData();
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->accessToken(), "SYS-NEW");
}

TEST_F(SocialClientEndToEndTest, TheInstallPingGoesOnceAndNotInTheNextRun) {
  // The ping needs an attribution or advertiser ID, and this named pasteboard supplies one.
  host::Pasteboard::Named("fb_app_attribution", true)->setString("ATTRIBUTION-1");
  FBSettings::setShouldAutoPublishInstall(true);
  FBSession::init();  // a new session gives the automatic ping its chance
  ASSERT_TRUE(Run([&] { return peer.Activities().size() == 1; }));
  const auto activity = peer.Activities()[0];
  EXPECT_EQ(activity.event, "MOBILE_APP_INSTALL");
  EXPECT_EQ(activity.fields.at("attribution"), "ATTRIBUTION-1");
  // The peer counts the ping before the client has handled the reply, so the stored date needs a
  // wait of its own. It must be there before the next run begins.
  EXPECT_TRUE(Run([&] {
    return host::UserDefaults::Standard().objectForKey(FBSettings::lastAttributionPingKey("4242")).isDate();
  }));

  StartRun();
  FBSettings::setShouldAutoPublishInstall(true);
  bool answered = false;
  FBSettings::publishInstall(std::string("4242"),
                             [&](const FBGraphValue& reply, const host::ErrorPtr& error) {
                               answered = true;
                               EXPECT_FALSE(error);
                               EXPECT_EQ(reply.toValue(), host::Value(true));
                             });
  EXPECT_TRUE(answered);  // from the stored reply, at once
  FBSession::init();
  // Turns the loop for the whole time, so that a wrong second ping from the new session could
  // reach the peer.
  socialtest::RunUntil([] { return false; }, 300);
  EXPECT_EQ(peer.Activities().size(), 1u);

  // A failed settings fetch still answers, with code 10 and the fetch error inside.
  StartRun();
  // The settings fetch is sent to a port other than the peer's, so it fails. The app ID below has
  // not been pinged in this test, so no stored reply can answer in its place.
  env.UsePeer("https://127.0.0.1:1", peer.caFile());
  host::ErrorPtr failure;
  FBSettings::publishInstall(std::string("9999"),
                             [&](const FBGraphValue&, const host::ErrorPtr& e) { failure = e; });
  ASSERT_TRUE(Run([&] { return failure != nullptr; }));
  EXPECT_EQ(failure->code(), FBErrorPublishInstallResponse);
  EXPECT_TRUE(failure->underlying());
}

// An install reply larger than the user defaults' file may hold is answered to the caller but not
// kept, with one line; the ping's date and every other setting are still saved, then and later.
TEST_F(SocialClientEndToEndTest, AnInstallReplyTooLargeToKeepIsNotKeptAndTheRestIsSaved) {
  // An unrelated setting is saved first; it would be lost if the large reply spoiled the whole
  // defaults file.
  host::UserDefaults::Standard().setInteger(7, "launchCount");
  ASSERT_TRUE(host::UserDefaults::Standard().synchronize());
  host::Pasteboard::Named("fb_app_attribution", true)->setString("ATTRIBUTION-1");
  peer.SetActivitiesReply(SocialGraphPeer::ActivitiesReply::kLarge);
  host::CaptureLog log;
  bool answered = false;
  FBSettings::publishInstall(peer.appID(), [&](const FBGraphValue& reply, const host::ErrorPtr& error) {
    answered = true;
    EXPECT_FALSE(error) << error->description();
    // The caller still receives the parsed reply, since its size matters only for storing it.
    EXPECT_EQ(reply.toValue()["id"].stringValue(), "1");
  });
  ASSERT_TRUE(Run([&] { return answered; })) << "the install ping was not answered";
  EXPECT_TRUE(log.Contains(
      "value for \"" + FBSettings::lastInstallResponseKey(peer.appID()) + "\" not stored", "UserDefaults"))
      << log.text();
  // The oversized value must be refused on its own, before saving; a failed save would take the
  // other settings with it.
  EXPECT_FALSE(log.Contains("cannot save")) << log.text();

  StartRun();
  host::UserDefaults& defaults = host::UserDefaults::Standard();
  EXPECT_TRUE(defaults.objectForKey(FBSettings::lastAttributionPingKey(peer.appID())).isDate());
  EXPECT_TRUE(defaults.objectForKey(FBSettings::lastInstallResponseKey(peer.appID())).isNull());
  EXPECT_EQ(defaults.integerForKey("launchCount"), 7);
  // A further change is saved and read back in another run, which shows that the refused value
  // does not block later saves either.
  defaults.setInteger(8, "launchCount");
  EXPECT_TRUE(defaults.synchronize());
  StartRun();
  EXPECT_EQ(host::UserDefaults::Standard().integerForKey("launchCount"), 8);
}

TEST_F(SocialClientEndToEndTest, AppEventsPersistComeBackAndUpload) {
  // No user is logged in, so events go out under the app ID and this client token, seen below as
  // "4242|CLIENT".
  FBSettings::setClientToken(std::string("CLIENT"));
  FBInsights::logEvent("level_done", 3.0, host::ValueDictionary{{"level", host::Value("7")}});
  FBInsights::logEvent("coins");
  // Leaving the foreground writes the buffered events to a file at once, as the check below runs
  // without a loop turn. Becoming active again reads them back and leads to the upload.
  host::NotificationCenter::Default().Post(kFBApplicationWillResignActiveNotification);
  ASSERT_TRUE(std::filesystem::exists(FBInsights::persistenceFilePath()));
  host::NotificationCenter::Default().Post(kFBApplicationDidBecomeActiveNotification);
  ASSERT_TRUE(Run([&] { return peer.Activities().size() == 1; }));
  const auto upload = peer.Activities()[0];
  EXPECT_EQ(upload.event, "CUSTOM_APP_EVENTS");
  EXPECT_EQ(upload.accessToken, "4242|CLIENT");
  EXPECT_EQ(upload.fields.at("num_skipped_events"), "0");
  EXPECT_EQ(upload.eventsFileName, "custom_events_file");
  std::optional<host::Value> events = FBTKJSON::parse(upload.eventsFile);
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 2u);
  // Events keep the order in which they were logged. The caller's own parameters stand beside the
  // reserved names in the same object, not in a nested one.
  EXPECT_EQ(events->at(0)["_eventName"], host::Value("level_done"));
  EXPECT_EQ(events->at(0)["level"], host::Value("7"));
  EXPECT_EQ(events->at(0)["_valueToSum"].doubleValue(), 3.0);
  // The file must be gone after it was read back, or the same events would be sent again after the
  // next restart.
  EXPECT_FALSE(std::filesystem::exists(FBInsights::persistenceFilePath()));
  // The peer has the upload before the client has handled the reply, so the test waits for the
  // request to end before it tears things down.
  EXPECT_TRUE(
      Run([&] { return !FBInsights::singleton().lastSessionLoggedTo()->insightsState()->requestInFlight; }));
}

TEST_F(SocialClientEndToEndTest, AResetWhileTheSettingsAreFetchedLeavesNothingOfTheOldState) {
  FBSettings::setClientToken(std::string("CLIENT"));
  FBInsights::logEvent("e");
  FBInsights::flush();
  host::RunLoop::Main().RunOnce(0);  // the flush asks for the settings; the answer takes more turns
  // Shows that the flush has got as far as asking for the settings. Without a fetch under way, the
  // reset below would have nothing to interrupt.
  ASSERT_EQ(FBInsights::singleton().appSupportsAttributionStatus(), 1);
  // Both resets are needed: one drops the events singleton that waits for the answer, the other
  // the fetched settings and their state.
  FBInsights::resetForTesting();
  FBUtility::resetForTesting();
  // A fetch after the reset asks the peer again; the old answer, sent first, is handled first
  // and reaches neither the freed singleton nor the settings the reset cleared.
  bool fetched = false;
  FBUtility::fetchAppSettings(peer.appID(), [&](const FBFetchedAppSettingsPtr& settings,
                                                const host::ErrorPtr&) { fetched = settings != nullptr; });
  ASSERT_TRUE(Run([&] { return fetched; }));
  // One request comes from the flush and one from the fetch after the reset. The new singleton
  // reads status 0 and knows no session, so the old answer has not touched it.
  EXPECT_EQ(peer.RequestCount("/" + peer.appID()), 2u);  // no upload went out
  EXPECT_EQ(FBInsights::singleton().appSupportsAttributionStatus(), 0);
  EXPECT_FALSE(FBInsights::singleton().lastSessionLoggedTo());
}

TEST_F(SocialClientEndToEndTest, A400DropsTheEventsADroppedConnectionKeepsThem) {
  FBSettings::setClientToken(std::string("CLIENT"));
  std::vector<std::string> notes;
  auto token = host::NotificationCenter::Default().AddObserver(
      FBInsightsLoggingResultNotification, nullptr, [&](const host::Notification&) { notes.push_back("n"); });
  auto state = [] { return FBInsights::singleton().lastSessionLoggedTo()->insightsState(); };
  auto inFlight = [&] {
    // The list of events in flight is guarded by the state's own mutex, so even reading its size
    // takes the lock.
    std::lock_guard<std::mutex> lock(state()->mutex());
    return state()->inFlightEvents().size();
  };
  const struct {
    SocialGraphPeer::ActivitiesReply reply;
    bool kept;
  } cases[] = {{SocialGraphPeer::ActivitiesReply::kDrop, true},
               {SocialGraphPeer::ActivitiesReply::k500, true},
               {SocialGraphPeer::ActivitiesReply::k400, false}};
  // The rejection comes last on purpose: the first two replies leave events in flight, and after
  // the 400 none may remain, those earlier ones included.
  for (const auto& c : cases) {
    peer.SetActivitiesReply(c.reply);
    FBInsights::logEvent("e");
    // The request count is taken before the flush because requestInFlight is also false before an
    // upload has started. Only a higher count together with a false flag means that this upload
    // has finished.
    const size_t before = peer.RequestCount("/4242/activities");
    FBInsights::flush();
    ASSERT_TRUE(
        Run([&] { return peer.RequestCount("/4242/activities") > before && !state()->requestInFlight; }));
    ASSERT_TRUE(Run([&] { return !state()->requestInFlight; }));
    EXPECT_EQ(inFlight() > 0, c.kept) << static_cast<int>(c.reply);
  }
  // Three uploads fail but only one posts a notification; the dropped connection and the 500 stay
  // silent because their events are kept.
  EXPECT_EQ(notes.size(), 1u);  // the server's rejection
  // The observer writes to a local vector, so it must be removed before that vector goes out of
  // scope.
  host::NotificationCenter::Default().RemoveObserver(token);
}

TEST_F(SocialClientEndToEndTest, InstallPingRefusalsAnswerCodeTenOnce) {
  FBSession::setDefaultAppID(std::nullopt);
  int calls = 0;
  host::ErrorPtr error;
  auto record = [&](const FBGraphValue&, const host::ErrorPtr& e) {
    ++calls;
    error = e;
  };
  // With neither an argument nor a default app ID there is nothing to ask the peer about, so the
  // refusal comes within the call.
  FBSettings::publishInstall(std::nullopt, record);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(error->code(), FBErrorPublishInstallResponse);
  EXPECT_NE(error->localizedDescription().find("A valid App ID was not supplied"), std::string::npos);

  FBSettings::publishInstall(std::string("4242"), record);  // no attribution or advertiser id
  EXPECT_EQ(calls, 2);
  EXPECT_NE(error->localizedDescription().find("attribution ID or advertiser ID"), std::string::npos);

  host::Pasteboard::Named("fb_app_attribution", true)->setString("ATTRIBUTION-2");
  // Now an ID is available and the refusal depends on the app's settings, which have to be
  // fetched; this answer therefore comes only after the loop has turned.
  peer.SetSupportsAttribution(false);
  FBSettings::publishInstall(std::string("4242"), record);
  ASSERT_TRUE(Run([&] { return calls == 3; }));
  EXPECT_EQ(error->code(), FBErrorPublishInstallResponse);
  // The ping's date is recorded even though no activity was sent.
  EXPECT_TRUE(
      host::UserDefaults::Standard().objectForKey(FBSettings::lastAttributionPingKey("4242")).isDate());
  EXPECT_TRUE(peer.Activities().empty());
  // Further loop turns would expose a handler that is called a second time for any of the three
  // refusals.
  socialtest::RunUntil([] { return false; }, 100);
  EXPECT_EQ(calls, 3);
}

// The user defaults of this run could not be read (the host holds their file and they answer
// empty): the record of an earlier install ping is unknown, not absent, so no ping is sent.
TEST_F(SocialClientEndToEndTest, NoInstallPingIsSentWhileItsRecordCannotBeReadNow) {
  // With an attribution ID present, a missing ID cannot be the reason for the refusal; only the
  // unreadable record is left.
  host::Pasteboard::Named("fb_app_attribution", true)->setString("ATTRIBUTION-3");
  host::Hold(env.dir().str() + "/prefs.plist");
  int calls = 0;
  host::ErrorPtr error;
  FBSettings::publishInstall(std::string("4242"), [&](const FBGraphValue&, const host::ErrorPtr& e) {
    ++calls;
    error = e;
  });
  // The refusal is immediate, without a fetch or a loop turn.
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), FBErrorPublishInstallResponse);
  EXPECT_NE(error->localizedDescription().find("cannot be read now"), std::string::npos)
      << error->localizedDescription();
  // The automatic ping must hold back for the same reason, and it has no handler, so the peer's
  // empty list is the evidence.
  FBSettings::setShouldAutoPublishInstall(true);
  FBSession::init();  // the automatic ping's chance
  socialtest::RunUntil([] { return false; }, 300);
  EXPECT_TRUE(peer.Activities().empty());
  // Ends the hold on the defaults file so that it does not last beyond this test.
  host::ReleaseHoldsForTesting();
}

TEST_F(SocialClientEndToEndTest, WhatTriggersAnUpload) {
  // Each case logs on a fresh client and counts the uploads and the events they carry.
  const struct {
    const char* name;
    FBInsightsFlushBehavior behavior;
    int events;
    bool purchase;
    size_t uploadedEvents;  // 0: no upload
  } cases[] = {
      {"500 buffered events wait for the timer", FBInsightsFlushBehaviorAuto, 500, false, 0},
      {"the 501st event sends them", FBInsightsFlushBehaviorAuto, 501, false, 501},
      {"explicit-only waits for flush", FBInsightsFlushBehaviorExplicitOnly, 501, false, 0},
      {"a purchase is sent at once", FBInsightsFlushBehaviorAuto, 2, true, 3},
      {"explicit-only holds a purchase too", FBInsightsFlushBehaviorExplicitOnly, 0, true, 0},
  };
  for (const auto& c : cases) {
    // A restart empties the event buffer and the flush settings of the previous case. The peer
    // keeps its list, so each case compares with the count taken just before logging.
    StartRun();
    FBSettings::setClientToken(std::string("CLIENT"));
    // Set before the first event, because logging alone can start an upload.
    FBInsights::setFlushBehavior(c.behavior);
    const size_t before = peer.Activities().size();
    for (int i = 0; i < c.events; ++i) FBInsights::logEvent("e");
    if (c.purchase) FBInsights::logPurchase(4.5, "EUR");
    // The limit has to be exceeded, not just reached: 500 events stay buffered and the 501st sends
    // all 501. A purchase does not wait for the limit: two plain events and the purchase go out as
    // 3, with the purchase last at index 2.
    if (c.uploadedEvents) {
      ASSERT_TRUE(Run([&] { return peer.Activities().size() == before + 1; })) << c.name;
      std::optional<host::Value> events = FBTKJSON::parse(peer.Activities().back().eventsFile);
      ASSERT_TRUE(events) << c.name;
      EXPECT_EQ(events->size(), c.uploadedEvents) << c.name;
      if (c.purchase) {
        EXPECT_EQ(events->at(c.uploadedEvents - 1)["_eventName"], host::Value("fb_mobile_purchase"));
        EXPECT_EQ(events->at(c.uploadedEvents - 1)["fb_currency"], host::Value("EUR"));
      }
    } else {
      // Gives an unwanted upload time to appear. The wait must stay shorter than the automatic
      // flush timer, or the case with 500 events would fail.
      socialtest::RunUntil([] { return false; }, 300);
      EXPECT_EQ(peer.Activities().size(), before) << c.name;
      // An explicit flush must now send the events, which shows that they were held and not lost.
      if (c.behavior == FBInsightsFlushBehaviorExplicitOnly) {
        FBInsights::flush();
        EXPECT_TRUE(Run([&] { return peer.Activities().size() == before + 1; })) << c.name;
      }
    }
    // The upload has to end before the next case resets the client, so that its reply does not
    // fall into another case. Where nothing was sent this is true at once.
    ASSERT_TRUE(Run([] {
      return !FBInsights::singleton().lastSessionLoggedTo()->insightsState()->requestInFlight;
    })) << c.name;
  }
}

TEST_F(SocialClientEndToEndTest, AnEventForAnotherSessionSendsTheFirstSessionsEvents) {
  peer.AddToken("USER");
  FBSettings::setClientToken(std::string("CLIENT"));
  // With explicit-only flushing neither the event count nor the timer can send anything, so the
  // upload below can only come from the change of session.
  FBInsights::setFlushBehavior(FBInsightsFlushBehaviorExplicitOnly);
  FBInsights::logEvent("before_login");  // no open session: the client-token session
  FBInsights::logEvent("before_login_too");
  // The singleton remembers only the last session logged to, so this one is kept here for the
  // final wait, after the user's session has taken its place.
  const FBSessionPtr clientTokenSession = FBInsights::singleton().lastSessionLoggedTo();
  FBSessionPtr user = OpenActive("USER", FBLoginTypeNativeApp, FBUtility::now());
  FBInsights::logEvent("after_login", 1.0, {}, user);
  // No flush was called; the first event for the user's session pushes out the two events of the
  // session before it.
  ASSERT_TRUE(Run([&] { return peer.Activities().size() == 1; }));
  const auto upload = peer.Activities()[0];
  // The upload goes out under the token of the session the events were logged to, not that of the
  // user who has since logged in.
  EXPECT_EQ(upload.accessToken, "4242|CLIENT");
  std::optional<host::Value> events = FBTKJSON::parse(upload.eventsFile);
  ASSERT_TRUE(events);
  ASSERT_EQ(events->size(), 2u);
  EXPECT_EQ(events->at(1)["_eventName"], host::Value("before_login_too"));
  EXPECT_EQ(FBInsights::singleton().lastSessionLoggedTo(), user);
  // The event that caused the switch is not part of that upload; it waits alone in the user
  // session's buffer.
  EXPECT_EQ(user->insightsState()->getAccumulatedEventCount(), 1u);
  EXPECT_TRUE(Run([&] { return !clientTokenSession->insightsState()->requestInFlight; }));
}
