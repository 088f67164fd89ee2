// The login chain: which way a behaviour tries, the callback URL with its state, the
// embedded dialog's answers, returning without an answer, the system account and reauthorization.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "host/core/Clock.h"
#include "host/services/UrlOpener.h"
#include "ios-sdk/src/FBError.h"
#include "ios-sdk/src/FBSessionLoginFlow.h"
#include "tests/ios-sdk/src/SocialTestSupport.h"

using namespace fbsdk;
using Store = host::services::SystemAccountStore;

namespace {

// Gives "" for a null error, a missing key or a non-string value alike, so tests can compare with
// "" to say that no reason was reported, without checking for null first.
std::string ReasonOf(const host::ErrorPtr& error) {
  if (!error) return "";
  const host::Value* v = error->userInfo().find(FBErrorLoginFailedReason);
  return v && v->isString() ? v->asString() : "";
}

// A dialog that only records that it was shown and lets the test answer it.
struct FakeDialogs {
  int shown = 0;
  FBParameters lastParams;
  // Replaced whenever another dialog is shown, so a test answers the dialog opened last.
  std::shared_ptr<FBLoginDialogDelegate> delegate;
  FBLoginDialogFactory factory() {
    // The lambda holds a raw pointer to this object, so the FakeDialogs must outlive the factory's
    // use and must not be moved.
    return [this](const FBParameters& params, std::shared_ptr<FBLoginDialogDelegate> d) {
      ++shown;
      lastParams = params;
      delegate = std::move(d);
      return std::make_shared<int>(1);
    };
  }
};

// Fixture that gives the login flow a manual clock, a recording URL opener, a fake dialog factory
// and a test account store. Tests open a session, read what the flow sent out, feed an answer back
// in and check the session's state and the recorded error.
class FBSessionLoginFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sessions made with no app ID take this one, which is why the callback URLs in the tests
    // begin with "fb4242".
    FBSession::setDefaultAppID(std::string("4242"));
    // Time stands at 1.0e9 until a test moves it, so expected expiry dates can be computed
    // exactly: expires_in=3600 gives 1.0e9 + 3600.
    clock = std::make_shared<host::ManualClock>(1.0e9, 1.0e9);
    FBUtility::setClockForTesting(clock);
    opener = std::make_shared<host::services::RecordingUrlOpener>();
    // SetCurrent hands back the opener it replaces; it is kept so that TearDown can put it back.
    // Tests that swap in further openers ignore the return value, so this one stays the one
    // restored.
    previousOpener = host::services::UrlOpener::SetCurrent(opener);
    flow = FBSessionLoginFlow::install();
    flow->setLoginDialogFactory(dialogs.factory());
  }
  void TearDown() override {
    host::services::UrlOpener::SetCurrent(previousOpener);
    FBUtility::setClockForTesting(nullptr);
  }
  // Uses the null token cache, so a token from one session is not picked up from a cache by the
  // next. "email" is the permission that later shows up as the scope and in the joined
  // permissions.
  FBSessionPtr NewSession() {
    return FBSession::initWithAppID(std::nullopt, std::vector<std::string>{"email"}, std::nullopt,
                                    FBSessionTokenCachingStrategy::nullCacheInstance());
  }
  // The handler appends to states and overwrites lastError for whichever session calls it, so a
  // test that opens several sessions must clear them before comparing. The handler captures the
  // fixture, which must outlive the session's callbacks.
  FBSessionPtr Opening(FBLoginBehavior behavior) {
    FBSessionPtr s = NewSession();
    s->openWithBehavior(behavior, [this](const FBSessionPtr&, FBSessionState state, const host::ErrorPtr& e) {
      states.push_back(state);
      lastError = e;
    });
    return s;
  }
  // The state parameter of the last URL opened.
  std::string SentState() {
    // Reads the last URL, so call it after the session in question has opened one and before
    // another session opens its own. Gives "" when nothing was opened or the URL has no state.
    const auto urls = opener->opened();
    if (urls.empty()) return "";
    return FBQueryValue(FBUtility::dictionaryByParsingURLQueryPart(FBUtility::queryOfURL(urls.back())),
                        "state")
        .value_or("");
  }
  // The order matters: the account store answers first, then the main run loop runs whatever those
  // answers queued on it.
  void Drain() {
    env.accounts().Drain();
    host::RunLoop::Main().RunUntilIdle();
  }

  // Declared first, so it is built before the other members and destroyed after them.
  socialtest::ClientEnvironment env;
  std::shared_ptr<host::ManualClock> clock;
  std::shared_ptr<host::services::RecordingUrlOpener> opener;
  std::shared_ptr<host::services::UrlOpener> previousOpener;
  std::shared_ptr<FBSessionLoginFlow> flow;
  FakeDialogs dialogs;
  std::vector<FBSessionState> states;
  host::ErrorPtr lastError;
};

}  // namespace

TEST_F(FBSessionLoginFlowTest, BehaviourMultitaskingAndOpensPickTheWay) {
  // One row per way through the chain: app switch, then browser, then embedded dialog, each tried
  // when the behaviour, multitasking and the openable schemes allow it. With fallback and only
  // "https" openable, for example, the browser is left pending; with nothing openable the dialog
  // is shown. The rows using the system account have none set up, so they move straight on, and
  // they fail instead of showing the dialog when no URL can be opened.
  const struct {
    FBLoginBehavior behavior;
    bool multitasking;
    std::set<std::string> openable;
    FBPendingCallbackType pending;
    const char* openedPrefix;  // "" when nothing is opened
    bool dialogShown;
    bool failed;
  } cases[] = {
      {FBLoginBehaviorWithFallbackToWebView,
       true,
       {"fbauth", "https"},
       FBPendingCallbackNativeApp,
       "fbauth://authorize?",
       false,
       false},
      {FBLoginBehaviorWithFallbackToWebView,
       true,
       {"https"},
       FBPendingCallbackBrowser,
       "https://m.socialnetwork.example/dialog/oauth?",
       false,
       false},
      {FBLoginBehaviorWithFallbackToWebView, true, {}, FBPendingCallbackDialog, "", true, false},
      {FBLoginBehaviorWithFallbackToWebView,
       false,
       {"fbauth", "https"},
       FBPendingCallbackDialog,
       "",
       true,
       false},
      {FBLoginBehaviorWithNoFallbackToWebView,
       true,
       {"https"},
       FBPendingCallbackBrowser,
       "https://",
       false,
       false},
      {FBLoginBehaviorWithNoFallbackToWebView, true, {}, FBPendingCallbackNone, "", false, true},
      {FBLoginBehaviorWithNoFallbackToWebView,
       false,
       {"fbauth", "https"},
       FBPendingCallbackNone,
       "",
       false,
       true},
      {FBLoginBehaviorForcingWebView, true, {"fbauth", "https"}, FBPendingCallbackDialog, "", true, false},
      {FBLoginBehaviorUseSystemAccountIfPresent,
       true,
       {"fbauth"},
       FBPendingCallbackNativeApp,
       "fbauth://",
       false,
       false},
      {FBLoginBehaviorUseSystemAccountIfPresent, true, {}, FBPendingCallbackNone, "", false, true},
  };
  int i = 0;
  for (const auto& c : cases) {
    // Failure messages show the row's index, counted from 0.
    SCOPED_TRACE(i++);
    // A fresh opener per row keeps opened() down to this row's URL. It replaces the fixture's
    // member as well, because SentState reads from there.
    opener = std::make_shared<host::services::RecordingUrlOpener>();
    opener->SetOpenableSchemes(c.openable);
    host::services::UrlOpener::SetCurrent(opener);
    flow->setMultitaskingSupported(c.multitasking);
    dialogs.shown = 0;
    states.clear();
    // No Drain is needed: for these rows the way is chosen before openWithBehavior returns.
    FBSessionPtr s = Opening(c.behavior);
    EXPECT_EQ(flow->pendingCallbackType(s), c.pending);
    EXPECT_EQ(dialogs.shown, c.dialogShown ? 1 : 0);
    if (*c.openedPrefix) {
      ASSERT_EQ(opener->opened().size(), 1u);
      // rfind with position 0 looks at the start of the string only, so this is a "starts with"
      // check.
      EXPECT_EQ(opener->opened()[0].rfind(c.openedPrefix, 0), 0u) << opener->opened()[0];
      EXPECT_EQ(SentState().size(), 32u);
    } else {
      EXPECT_TRUE(opener->opened().empty());
    }
    if (c.failed) {
      EXPECT_EQ(s->state(), FBSessionStateClosedLoginFailed);
      // With no way left to try, the login ends as a failure that the user did not cancel.
      EXPECT_EQ(ReasonOf(lastError), FBErrorLoginFailedReasonInlineNotCancelledValue);
    } else {
      EXPECT_EQ(s->state(), FBSessionStateCreatedOpening);
    }
  }
}

TEST_F(FBSessionLoginFlowTest, LoginParametersAndTheBrowsersCallbackBase) {
  opener->SetOpenableSchemes({"https"});
  FBSessionPtr s = Opening(FBLoginBehaviorWithFallbackToWebView);
  // at(0) throws if no URL was opened, where an index would read past the end of an empty vector.
  const auto q = FBUtility::dictionaryByParsingURLQueryPart(FBUtility::queryOfURL(opener->opened().at(0)));
  EXPECT_EQ(FBQueryValue(q, "client_id"), "4242");
  EXPECT_EQ(FBQueryValue(q, "type"), "user_agent");
  // Built from the app ID: "fb", then 4242, then "://authorize". It is the address the callbacks
  // in the other tests arrive at.
  EXPECT_EQ(FBQueryValue(q, "redirect_uri"), "fb4242://authorize");
  EXPECT_EQ(FBQueryValue(q, "display"), "touch");
  EXPECT_EQ(FBQueryValue(q, "sdk"), "ios");
  EXPECT_EQ(FBQueryValue(q, "scope"), "email");
  // FBQueryValue gives an optional, so this checks that the key is absent, not that its value is
  // empty.
  EXPECT_FALSE(FBQueryValue(q, "local_client_id"));
  // The embedded dialog gets the plain parameters (its origin rule stands in for the state).
  opener->SetOpenableSchemes({});
  FBSessionPtr d = Opening(FBLoginBehaviorForcingWebView);
  EXPECT_EQ(dialogs.lastParams.string("redirect_uri"), "fbconnect://success");
  EXPECT_FALSE(dialogs.lastParams.contains("state"));
}

TEST_F(FBSessionLoginFlowTest, CallbackAnswers) {
  // Each row is an answer to the app switch. Four of them end the login;
  // service_disabled_use_browser leaves the session opening and starts the browser instead. A
  // cancelled login keeps its reason with or without an error_code, but only the row with
  // error_code=200 expects an original code.
  const struct {
    const char* answer;  // appended after "fb4242://authorize#" with the right state
    FBSessionState state;
    const char* reason;
    std::optional<int64_t> originalCode;
    bool browserOpenedAgain;
  } cases[] = {
      {"access_token=NEWTOKEN&expires_in=3600", FBSessionStateOpen, "", std::nullopt, false},
      {"error=access_denied&error_code=200", FBSessionStateClosedLoginFailed,
       FBErrorLoginFailedReasonUserCancelledValue, 200, false},
      {"error=access_denied", FBSessionStateClosedLoginFailed, FBErrorLoginFailedReasonUserCancelledValue,
       std::nullopt, false},
      {"error=service_disabled", FBSessionStateClosedLoginFailed,
       FBErrorLoginFailedReasonInlineNotCancelledValue, std::nullopt, false},
      {"error=service_disabled_use_browser", FBSessionStateCreatedOpening, "", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    opener = std::make_shared<host::services::RecordingUrlOpener>();
    // Both schemes are openable, so the first URL goes to the app and the browser is still there
    // for the row that asks for it.
    opener->SetOpenableSchemes({"fbauth", "https"});
    host::services::UrlOpener::SetCurrent(opener);
    states.clear();
    // The last row expects no reason, and the row before it leaves an error behind. Without the
    // reset that stale error would be read if the handler is not called again.
    lastError.reset();
    dialogs.shown = 0;
    FBSessionPtr s = Opening(FBLoginBehaviorWithFallbackToWebView);
    const std::string url = "fb4242://authorize#" + std::string(c.answer) + "&state=" + SentState();
    EXPECT_TRUE(s->handleOpenURL(url));
    EXPECT_EQ(s->state(), c.state);
    EXPECT_EQ(ReasonOf(lastError), c.reason);
    // The behaviour allows the embedded dialog, yet an answer from the app never leads to it, not
    // even service_disabled.
    EXPECT_EQ(dialogs.shown, 0);
    if (c.originalCode) {
      const host::Value* code = lastError->userInfo().find(FBErrorLoginFailedOriginalErrorCode);
      ASSERT_TRUE(code);
      EXPECT_EQ(code->intValue(), *c.originalCode);
      ASSERT_TRUE(lastError->underlying());
      // The outer error carries the flow's own reason, while the underlying one keeps the text
      // that was sent. The cast only fits the const pointer to ReasonOf, which reads and changes
      // nothing.
      EXPECT_EQ(ReasonOf(std::const_pointer_cast<host::Error>(lastError->underlying())), "access_denied");
    }
    if (c.state == FBSessionStateOpen) {
      EXPECT_EQ(s->accessToken(), "NEWTOKEN");
      EXPECT_EQ(s->loginType(), FBLoginTypeNativeApp);
      // expires_in counts seconds from now, so 3600 is added to the manual clock's 1.0e9.
      EXPECT_NEAR(*s->expirationDate(), 1.0e9 + 3600, 1.0);
    }
    if (c.browserOpenedAgain) {
      // The first entry is the app switch, the second the browser opened in reply to the answer.
      ASSERT_EQ(opener->opened().size(), 2u);
      EXPECT_EQ(opener->opened()[1].rfind("https://", 0), 0u);
      EXPECT_EQ(flow->pendingCallbackType(s), FBPendingCallbackBrowser);
    }
  }
}

TEST_F(FBSessionLoginFlowTest, BlankTokensAreNoTokens) {
  // Each answer carries the right state and a token that is only white space (as sent: "+" is a
  // space, then percent escapes) or empty. It must end the login exactly as an answer without a
  // token does, never open a session that holds no token.
  const char* blanks[] = {"+", "%20", "%09", "%20%20", "", "%0B%0C", "%0D%0A"};
  // "(none)" leaves the parameter out, while "" sends "access_token=" with no value, so the two
  // cases stay distinct. The state comes from the last URL opened, so the session passed in must
  // be the one that opened it.
  auto answerTo = [&](const FBSessionPtr& s, const std::string& token) {
    const std::string t = token == "(none)" ? "" : "access_token=" + token + "&";
    return s->handleOpenURL("fb4242://authorize#" + t + "expires_in=3600&state=" + SentState());
  };
  opener->SetOpenableSchemes({"https"});
  states.clear();
  // The yardstick: an answer with no token parameter at all. Its sequence of states and its reason
  // are what the blank tokens below must reproduce.
  FBSessionPtr reference = Opening(FBLoginBehaviorWithNoFallbackToWebView);
  ASSERT_TRUE(answerTo(reference, "(none)"));
  ASSERT_EQ(reference->state(), FBSessionStateClosedLoginFailed);
  const std::vector<FBSessionState> failedStates = states;
  const std::string failedReason = ReasonOf(lastError);
  EXPECT_EQ(failedReason, FBErrorLoginFailedReasonUserCancelledValue);

  for (const char* blank : blanks) {
    SCOPED_TRACE(std::string("access_token=") + blank);
    // Opening through the browser's callback.
    states.clear();
    lastError.reset();
    FBSessionPtr s = Opening(FBLoginBehaviorWithNoFallbackToWebView);
    EXPECT_TRUE(answerTo(s, blank));
    EXPECT_FALSE(s->isOpen());
    EXPECT_EQ(s->state(), FBSessionStateClosedLoginFailed);
    // Compares the whole sequence of states, so a session that opened briefly and then closed
    // would fail here even though its final state is right.
    EXPECT_EQ(states, failedStates);
    EXPECT_EQ(ReasonOf(lastError), failedReason);
    // The answer carried no error of its own, so there is nothing to wrap, unlike a callback with
    // error and error_code.
    EXPECT_FALSE(lastError && lastError->underlying());
    EXPECT_EQ(s->accessToken(), "");
    EXPECT_EQ(flow->pendingCallbackType(s), FBPendingCallbackNone);

    // Reauthorizing an open session: refused at once, the old token kept.
    FBSessionPtr open = Opening(FBLoginBehaviorWithNoFallbackToWebView);
    // This session records into the same states vector, which is why the loop clears it before the
    // next blank token is compared.
    ASSERT_TRUE(answerTo(open, "OLD"));
    int calls = 0;
    host::ErrorPtr reauthError;
    // Opens another browser URL, so the answer that follows takes its state from this request and
    // not from the first login.
    open->reauthorizeWithPermissions({"publish_actions"}, FBLoginBehaviorWithNoFallbackToWebView,
                                     [&](const FBSessionPtr&, const host::ErrorPtr& e) {
                                       ++calls;
                                       reauthError = e;
                                     });
    // True means the callback was recognised as the answer to this request, even though the token
    // in it is refused.
    EXPECT_TRUE(answerTo(open, blank));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ReasonOf(reauthError), FBErrorReauthorizeFailedReasonUserCancelled);
    EXPECT_EQ(open->state(), FBSessionStateOpen);
    EXPECT_EQ(open->accessToken(), "OLD");
    open->close();
  }

  // The embedded dialog's answer and the system account's token are held to the same rule.
  opener->SetOpenableSchemes({});
  // These strings are not percent-encoded because they reach the flow directly, without any URL
  // parsing.
  for (const char* blank : {" ", "\t\r\n", ""}) {
    // PrintToString writes control characters as escapes, so the trace stays readable for tab and
    // line breaks.
    SCOPED_TRACE(testing::PrintToString(std::string(blank)));
    lastError.reset();
    FBSessionPtr d = Opening(FBLoginBehaviorForcingWebView);
    ASSERT_TRUE(dialogs.delegate);
    // The expiry lies two hours ahead of the manual clock, so the blank token is the only thing
    // wrong with this answer.
    dialogs.delegate->fbDialogLogin(blank, 1.0e9 + 7200);
    EXPECT_EQ(d->state(), FBSessionStateClosedLoginFailed);
    EXPECT_EQ(d->accessToken(), "");
    EXPECT_EQ(ReasonOf(lastError), FBErrorLoginFailedReasonUserCancelledValue);
  }
  // The third field is the account's token, here two spaces.
  env.accounts().AddAccount(Store::kSocialNetworkAccountType, {"acct", "ada", "  "});
  lastError.reset();
  FBSessionPtr system = Opening(FBLoginBehaviorUseSystemAccountIfPresent);
  Drain();
  EXPECT_EQ(system->state(), FBSessionStateClosedLoginFailed);
  EXPECT_EQ(system->accessToken(), "");
  // The reason differs from the browser and dialog cases: an account that yields a blank token
  // counts as a system error, not as the user cancelling.
  EXPECT_EQ(ReasonOf(lastError), FBErrorLoginFailedReasonSystemError);
}

TEST_F(FBSessionLoginFlowTest, ForgedStatelessOrForeignCallbacksAreNotTaken) {
  opener->SetOpenableSchemes({"https"});
  FBSessionPtr s = Opening(FBLoginBehaviorWithNoFallbackToWebView);
  const std::string state = SentState();
  std::string forged = state;
  // Changes one character and keeps the length, and picks the replacement so that it always
  // differs from the original, whatever state was generated.
  forged[0] = forged[0] == 'a' ? 'b' : 'a';
  // Four ways to be refused: no state, a wrong state of the right length, the right state with one
  // character added, and the right state under another app's scheme.
  EXPECT_FALSE(s->handleOpenURL("fb4242://authorize#access_token=EVIL"));
  EXPECT_FALSE(s->handleOpenURL("fb4242://authorize#access_token=EVIL&state=" + forged));
  EXPECT_FALSE(s->handleOpenURL("fb4242://authorize#access_token=EVIL&state=" + state + "0"));
  EXPECT_FALSE(s->handleOpenURL("fb999://authorize#access_token=EVIL&state=" + state));
  // A refused URL must also leave the request pending; if it reset the type, the genuine answer
  // below would no longer be taken.
  EXPECT_EQ(s->state(), FBSessionStateCreatedOpening);
  EXPECT_EQ(flow->pendingCallbackType(s), FBPendingCallbackBrowser);
  // The answer in the query (no fragment) with the right state is taken.
  EXPECT_TRUE(s->handleOpenURL("fb4242://authorize?access_token=GOOD&state=" + state));
  EXPECT_EQ(s->accessToken(), "GOOD");
  EXPECT_EQ(s->loginType(), FBLoginTypeBrowser);
  // Nothing pending any more: the same URL again is not taken.
  EXPECT_FALSE(s->handleOpenURL("fb4242://authorize?access_token=GOOD&state=" + state));
}

TEST_F(FBSessionLoginFlowTest, BecomingActiveByPendingType) {
  // App switch or browser pending: the opening session closes as failed.
  opener->SetOpenableSchemes({"fbauth"});
  FBSessionPtr app = Opening(FBLoginBehaviorWithFallbackToWebView);
  // Stands for the user coming back to the app without any callback having arrived.
  app->handleDidBecomeActive();
  EXPECT_EQ(app->state(), FBSessionStateClosedLoginFailed);
  EXPECT_EQ(flow->pendingCallbackType(app), FBPendingCallbackNone);
  // The embedded dialog pending: nothing happens.
  opener->SetOpenableSchemes({});
  FBSessionPtr dialog = Opening(FBLoginBehaviorForcingWebView);
  dialog->handleDidBecomeActive();
  EXPECT_EQ(dialog->state(), FBSessionStateCreatedOpening);
  EXPECT_EQ(flow->pendingCallbackType(dialog), FBPendingCallbackDialog);
  // A callback delivered first already reset the type: becoming active changes nothing.
  opener->SetOpenableSchemes({"https"});
  FBSessionPtr answered = Opening(FBLoginBehaviorWithNoFallbackToWebView);
  ASSERT_TRUE(answered->handleOpenURL("fb4242://authorize#access_token=T&state=" + SentState()));
  answered->handleDidBecomeActive();
  EXPECT_EQ(answered->state(), FBSessionStateOpen);
}

TEST_F(FBSessionLoginFlowTest, EmbeddedDialogAnswers) {
  opener->SetOpenableSchemes({});
  FBSessionPtr s = Opening(FBLoginBehaviorForcingWebView);
  ASSERT_TRUE(dialogs.delegate);
  // The dialog reports an absolute expiry date, not a number of seconds from now as expires_in
  // does, so the value is expected back unchanged.
  dialogs.delegate->fbDialogLogin("DIALOGTOKEN", 1.0e9 + 7200);
  EXPECT_EQ(s->state(), FBSessionStateOpen);
  EXPECT_EQ(s->accessToken(), "DIALOGTOKEN");
  EXPECT_EQ(s->loginType(), FBLoginTypeEmbeddedDialog);
  EXPECT_NEAR(*s->expirationDate(), 1.0e9 + 7200, 1.0);

  for (bool cancelled : {true, false}) {
    lastError.reset();
    FBSessionPtr n = Opening(FBLoginBehaviorForcingWebView);
    // Each pass opens its own session, so the delegate here belongs to the new dialog and not to
    // the one already answered.
    dialogs.delegate->fbDialogNotLogin(cancelled);
    EXPECT_EQ(n->state(), FBSessionStateClosedLoginFailed);
    ASSERT_TRUE(lastError);
    ASSERT_TRUE(lastError->underlying());
    // The outer error says the login failed; whether the user cancelled or the dialog failed is
    // told by the reason on the underlying error.
    EXPECT_EQ(ReasonOf(std::const_pointer_cast<host::Error>(lastError->underlying())),
              cancelled ? FBErrorLoginFailedReasonInlineCancelledValue
                        : FBErrorLoginFailedReasonInlineNotCancelledValue);
  }
}

TEST_F(FBSessionLoginFlowTest, SystemAccountOpensAndFallsBackWhenTheAccountIsMissing) {
  env.accounts().AddAccount(Store::kSocialNetworkAccountType, {"acct", "ada", "SYSTEM-TOKEN"});
  FBSessionPtr s = Opening(FBLoginBehaviorUseSystemAccountIfPresent);
  // The account store's answer arrives asynchronously, so the session has not settled until it is
  // drained.
  Drain();
  EXPECT_EQ(s->state(), FBSessionStateOpen);
  EXPECT_EQ(s->accessToken(), "SYSTEM-TOKEN");
  EXPECT_EQ(s->loginType(), FBLoginTypeSystemAccount);
  EXPECT_EQ(s->lastRequestedSystemAudience(), FBSessionDefaultAudienceNone);

  // Account missing (code 6): the chain runs again without the system account.
  env.accounts().ScriptAccessOutcome(false, host::Error::Make(Store::kErrorDomain, 6));
  // With only "https" openable, the second run of the chain can be recognised by the browser being
  // left pending.
  opener->SetOpenableSchemes({"https"});
  FBSessionPtr m = Opening(FBLoginBehaviorUseSystemAccountIfPresent);
  Drain();
  EXPECT_EQ(m->state(), FBSessionStateCreatedOpening);
  EXPECT_EQ(flow->pendingCallbackType(m), FBPendingCallbackBrowser);
}

TEST_F(FBSessionLoginFlowTest, CancelledSystemLoginFails) {
  env.accounts().AddAccountType(Store::kSocialNetworkAccountType);
  // Code 7 ends the login as cancelled by the user, where code 6 makes the chain run again without
  // the system account.
  env.accounts().ScriptAccessOutcome(false, host::Error::Make(Store::kErrorDomain, 7));
  FBSessionPtr s = Opening(FBLoginBehaviorUseSystemAccountIfPresent);
  Drain();
  EXPECT_EQ(s->state(), FBSessionStateClosedLoginFailed);
  EXPECT_EQ(ReasonOf(lastError), FBErrorLoginFailedReasonUserCancelledSystemValue);
  ASSERT_TRUE(lastError->underlying());
  // The store's own error is kept underneath, so a caller can still see which domain refused.
  EXPECT_EQ(lastError->underlying()->domain(), Store::kErrorDomain);
}

TEST_F(FBSessionLoginFlowTest, SystemReauthorizationJoinsPermissionsAndLogsOnlyWhenSlow) {
  env.accounts().AddAccount(Store::kSocialNetworkAccountType, {"acct", "ada", "SYSTEM-TOKEN"});
  FBSessionPtr s = Opening(FBLoginBehaviorUseSystemAccountIfPresent);
  Drain();
  ASSERT_EQ(s->state(), FBSessionStateOpen);
  const size_t before = s->insightsState()->getAccumulatedEventCount();
  // One wait on each side of the 350 ms limit: 100 ms must log nothing, 400 ms must log two
  // events.
  for (double waitMs : {100.0, 400.0}) {
    SCOPED_TRACE(waitMs);
    int calls = 0;
    host::ErrorPtr error;
    const size_t start = s->insightsState()->getAccumulatedEventCount();
    s->requestNewReadPermissions({"user_likes"}, [&](const FBSessionPtr&, const host::ErrorPtr& e) {
      ++calls;
      error = e;
    });
    // The clock moves after the request and before the answer is drained, so the flow measures
    // exactly waitMs. Advancing it earlier or later would leave the measured wait at zero.
    clock->AdvanceMs(waitMs);
    Drain();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(error);
    // The session stays open but reports its token as extended, which tells a reauthorization
    // apart from a first login.
    EXPECT_EQ(s->state(), FBSessionStateOpenTokenExtended);
    EXPECT_EQ(s->loginType(), FBLoginTypeSystemAccount);
    const auto perms = s->permissions();
    // "email" comes from the session's creation and was not in this request, so finding both shows
    // that permissions are joined, not replaced.
    EXPECT_NE(std::find(perms.begin(), perms.end(), "email"), perms.end());
    EXPECT_NE(std::find(perms.begin(), perms.end(), "user_likes"), perms.end());
    EXPECT_EQ(s->insightsState()->getAccumulatedEventCount() - start, waitMs > 350 ? 2u : 0u);
  }
  // Counted over both passes, so it also catches events logged outside the per-pass window.
  EXPECT_EQ(s->insightsState()->getAccumulatedEventCount() - before, 2u);
}

TEST_F(FBSessionLoginFlowTest, ReauthorizationByCallbackWithoutTokenFailsAndKeepsTheSession) {
  opener->SetOpenableSchemes({"https"});
  FBSessionPtr s = Opening(FBLoginBehaviorWithNoFallbackToWebView);
  ASSERT_TRUE(s->handleOpenURL("fb4242://authorize#access_token=OLD&state=" + SentState()));
  host::ErrorPtr reauthError;
  int calls = 0;
  s->reauthorizeWithPermissions({"publish_actions"}, FBLoginBehaviorWithNoFallbackToWebView,
                                [&](const FBSessionPtr&, const host::ErrorPtr& e) {
                                  ++calls;
                                  reauthError = e;
                                });
  EXPECT_EQ(flow->pendingCallbackType(s), FBPendingCallbackBrowser);
  // Uses the state of the reauthorization's URL, the last one opened, not that of the first login.
  EXPECT_TRUE(s->handleOpenURL("fb4242://authorize#error=denied&state=" + SentState()));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ReasonOf(reauthError), FBErrorReauthorizeFailedReasonUserCancelled);
  EXPECT_EQ(s->state(), FBSessionStateOpen);
  EXPECT_EQ(s->accessToken(), "OLD");
  // Coming back with nothing fails the next one the same way.
  s->reauthorizeWithPermissions({"publish_actions"}, FBLoginBehaviorWithNoFallbackToWebView,
                                [&](const FBSessionPtr&, const host::ErrorPtr& e) {
                                  ++calls;
                                  reauthError = e;
                                });
  s->handleDidBecomeActive();
  // reauthError still holds the earlier failure, so the count reaching 2 is what proves that the
  // handler ran again.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(ReasonOf(reauthError), FBErrorReauthorizeFailedReasonUserCancelled);
  EXPECT_TRUE(s->isOpen());
}

TEST(FBSessionLoginFlowText, PermissionsTextAndStateCompare) {
  EXPECT_EQ(FBSessionLoginFlow::permissionsText({}), "<NoPermissionsSpecified>");
  // The order ignores case: sorting by character code would put "Email" before "basic_info", since
  // capitals come first.
  EXPECT_EQ(FBSessionLoginFlow::permissionsText({"user_likes", "Email", "basic_info"}),
            "basic_info,Email,user_likes");
  EXPECT_TRUE(FBSessionLoginFlow::stateMatches("abc", std::string("abc")));
  EXPECT_FALSE(FBSessionLoginFlow::stateMatches("abc", std::string("abd")));
  // A matching beginning is not enough; the lengths must agree too.
  EXPECT_FALSE(FBSessionLoginFlow::stateMatches("abc", std::string("ab")));
  EXPECT_FALSE(FBSessionLoginFlow::stateMatches("abc", std::nullopt));
  // An empty expected state matches nothing, not even an empty one, so a callback with a blank
  // state cannot pass when no state was set.
  EXPECT_FALSE(FBSessionLoginFlow::stateMatches("", std::string("")));
}
