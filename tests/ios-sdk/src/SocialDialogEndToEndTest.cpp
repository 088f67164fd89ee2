// Dialogs against the loopback dialog site: the embedded login dialog of the login chain, the
// feed and app-request dialogs of the block facade, and the legacy facade (login, requests
// with delegates, token extension, frictionless requests, logout).
#include <gtest/gtest.h>

#include "DialogTestSupport.h"
#include "ios-sdk/src/FBError.h"
#include "ios-sdk/src/FBSessionLoginFlow.h"
#include "ios-sdk/src/FBWebDialogs.h"
#include "ios-sdk/src/Facebook.h"

using namespace fbsdk;

namespace {

// An empty string covers a null error, a missing reason and a reason that is not a string, so
// comparing the result with an expected reason fails cleanly in all three cases.
std::string ReasonOf(const host::ErrorPtr& error) {
  if (!error) return "";
  const host::Value* v = error->userInfo().find(FBErrorLoginFailedReason);
  return v && v->isString() ? v->asString() : "";
}

// Fixture for logins that end in the embedded dialog. It records what the session's handler
// reports in states and lastError, which the tests poll while they run the loop.
class SocialDialogEndToEndTest : public socialtest::DialogTestBase {
 protected:
  void SetUp() override {
    DialogTestBase::SetUp();
    flow = FBSessionLoginFlow::install();
    flow->setLoginDialogFactory(FBLoginDialog::factory());
    opener->SetOpenableSchemes({});  // neither the app switch nor the browser opens
  }
  // The handler captures the fixture and may run more than once for a session: each call appends
  // to states, while lastError is overwritten, also with null. A test that opens several sessions
  // has to clear states between them.
  FBSessionPtr Open(FBLoginBehavior behavior) {
    FBSessionPtr s = FBSession::init();
    s->openWithBehavior(behavior, [this](const FBSessionPtr&, FBSessionState state, const host::ErrorPtr& e) {
      states.push_back(state);
      lastError = e;
    });
    return s;
  }

  std::shared_ptr<FBSessionLoginFlow> flow;
  std::vector<FBSessionState> states;
  host::ErrorPtr lastError;
};

// Records what a web dialog reports. The initial result equals the one a cancelled dialog gives,
// so result alone cannot show that the handler ran; check calls as well.
struct Outcome {
  int calls = 0;
  FBWebDialogResult result = FBWebDialogResultDialogNotCompleted;
  std::optional<std::string> url;
  host::ErrorPtr error;
  // The returned handler writes through this, so the Outcome must stay at its address and live
  // until the dialog has ended.
  FBWebDialogHandler handler() {
    return [this](FBWebDialogResult r, const std::optional<std::string>& u, const host::ErrorPtr& e) {
      ++calls;
      result = r;
      url = u;
      error = e;
    };
  }
};

}  // namespace

TEST_F(SocialDialogEndToEndTest, EmbeddedDialogLoginOpensTheSessionAndCachesTheToken) {
  peer.SetDialogLoginToken("DIALOG-TOKEN-1", 7200);
  FBSessionPtr s = Open(FBLoginBehaviorForcingWebView);
  EXPECT_TRUE(opener->opened().empty());
  Submit(LoadedDialogPage(), "oauth", "success");
  ASSERT_TRUE(socialtest::RunUntil([&] { return !states.empty(); }));
  // Comparing the whole vector also checks the count: a second report by this point would make it
  // longer.
  EXPECT_EQ(states, std::vector<FBSessionState>{FBSessionStateOpen});
  EXPECT_EQ(s->accessToken(), "DIALOG-TOKEN-1");
  EXPECT_EQ(s->loginType(), FBLoginTypeEmbeddedDialog);
  ASSERT_TRUE(s->expirationDate());
  // The expiry is counted from the moment of the login, while now() is read a little later, so the
  // check allows 10 seconds around 7200.
  EXPECT_NEAR(*s->expirationDate(), FBUtility::now() + 7200, 10);
  FBAccessTokenDataPtr cached = FBSessionTokenCachingStrategy::defaultInstance()->fetchFBAccessTokenData();
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->accessToken(), "DIALOG-TOKEN-1");
  // The page was the login dialog with the chain's parameters.
  ASSERT_EQ(peer.DialogVisits().size(), 1u);
  const auto visit = peer.DialogVisits()[0];
  EXPECT_EQ(visit.name, "oauth");
  EXPECT_EQ(visit.param("client_id"), "4242");
  EXPECT_EQ(visit.param("type"), "user_agent");
  EXPECT_EQ(visit.param("redirect_uri"), "fbconnect://success");
  // The embedded dialog's answer comes back inside the dialog, and its request has no state,
  // unlike the browser login below, which sends one of 32 characters.
  EXPECT_FALSE(visit.has("state"));
}

TEST_F(SocialDialogEndToEndTest, EmbeddedDialogEndings) {
  const struct {
    const char* outcome;
    bool tokenless;
    const char* reason;
  } cases[] = {
      {"cancel", false, FBErrorLoginFailedReasonUserCancelledValue},
      {"success", true, FBErrorLoginFailedReasonUserCancelledValue},  // no token: a cancel
  };
  for (const auto& c : cases) {
    // Without this, the entry left by the first row would satisfy the wait below at once, before
    // the second login has ended.
    states.clear();
    peer.SetDialogLoginToken(c.tokenless ? "" : "T", 60);
    // This behavior permits the app switch and the browser too, but SetUp made no scheme openable,
    // so the login falls through to the embedded dialog.
    FBSessionPtr s = Open(FBLoginBehaviorWithFallbackToWebView);
    Submit(LoadedDialogPage(), "oauth", c.outcome);
    ASSERT_TRUE(socialtest::RunUntil([&] { return !states.empty(); }));
    EXPECT_EQ(states, std::vector<FBSessionState>{FBSessionStateClosedLoginFailed}) << c.outcome;
    EXPECT_EQ(ReasonOf(lastError), c.reason) << c.outcome;
    // The error has two levels: the outer one gives the login's reason, a user cancel, and the
    // underlying one gives the dialog's own reason, an inline cancel.
    ASSERT_TRUE(lastError && lastError->underlying());
    EXPECT_EQ(lastError->underlying()->userInfo().get(FBErrorLoginFailedReason).stringValue(),
              FBErrorLoginFailedReasonInlineCancelledValue);
  }
}

TEST_F(SocialDialogEndToEndTest, ALoginDialogWhosePageFailsEndsTheLoginNotCancelled) {
  // Nothing is expected to listen on this loopback port, so the page load fails by itself and no
  // Submit is needed. The setting has to be in place before Open, which builds the dialog's URL.
  host::Settings::Current().Set(kFBDialogBaseURLSetting, "https://127.0.0.1:1/dialog/");
  FBSessionPtr s = Open(FBLoginBehaviorForcingWebView);
  ASSERT_TRUE(socialtest::RunUntil([&] { return !states.empty(); }));
  EXPECT_EQ(states, std::vector<FBSessionState>{FBSessionStateClosedLoginFailed});
  ASSERT_TRUE(lastError && lastError->underlying());
  // This reason is what separates a failed page from a user who closed the dialog; the cancel
  // cases above carry the inline cancelled value at the same place.
  EXPECT_EQ(lastError->underlying()->userInfo().get(FBErrorLoginFailedReason).stringValue(),
            FBErrorLoginFailedReasonInlineNotCancelledValue);
  // Nobody taps the close button here, so the dialog has to go away by itself. The wait allows for
  // the login being reported before the dialog is gone.
  EXPECT_TRUE(socialtest::RunUntil([] { return FBDialog::liveDialogCount() == 0; }));
}

TEST_F(SocialDialogEndToEndTest, ABrowserLoginReturnsThroughTheSitesCallback) {
  // The browser: a web view that hands the application's callback URL to the session.
  struct Browser : host::ui::WebViewDelegate {
    // Filled in after Open returns and before the view loads anything, since shouldStartLoad
    // dereferences it as soon as the callback URL turns up.
    FBSessionPtr session;
    std::vector<bool> taken;
    bool shouldStartLoad(host::ui::WebView&, const host::net::HttpRequest& request,
                         host::ui::NavigationType) override {
      // Ordinary pages load as usual. A URL with the application's own scheme goes to the session
      // instead, and returning false keeps the web view from trying to load it.
      if (host::services::UrlOpener::SchemeOf(request.url) != "fb4242") return true;
      taken.push_back(session->handleOpenURL(request.url));
      return false;
    }
  } browser;
  peer.SetDialogLoginToken("BROWSER-DIALOG", 600);
  // With https alone openable, the app switch is refused and the login goes to the browser, so the
  // opener records one URL.
  opener->SetOpenableSchemes({"https"});
  browser.session = Open(FBLoginBehaviorWithFallbackToWebView);
  ASSERT_EQ(opener->opened().size(), 1u);
  auto view = std::make_shared<host::ui::WebView>();
  view->setDelegate(&browser);
  // Loading the very URL that the login handed to the opener means the parameters checked below
  // are those the session built, not a copy made by the test.
  view->LoadRequest(host::net::HttpRequest(opener->opened()[0]));
  // Both conditions are needed: a view that has not begun to load may also report that it is not
  // loading, and the document URL shows that a page has arrived.
  ASSERT_TRUE(socialtest::RunUntil([&] { return !view->isLoading() && !view->mainDocumentUrl().empty(); }));
  ASSERT_EQ(peer.DialogVisits().size(), 1u);
  EXPECT_EQ(peer.DialogVisits()[0].param("redirect_uri"), "fb4242://authorize");
  EXPECT_EQ(peer.DialogVisits()[0].param("state").size(), 32u);
  view->SubmitFromPage(peer.DialogSubmitUrl("oauth", "callback"));
  ASSERT_TRUE(socialtest::RunUntil([&] { return !browser.taken.empty(); }));
  // One entry that is true: the callback reached the session once, and the session accepted it,
  // which includes the state that the site sent back.
  EXPECT_EQ(browser.taken, std::vector<bool>{true});
  EXPECT_EQ(states, std::vector<FBSessionState>{FBSessionStateOpen});
  EXPECT_EQ(browser.session->accessToken(), "BROWSER-DIALOG");
  EXPECT_EQ(browser.session->loginType(), FBLoginTypeBrowser);
  // The view holds a plain pointer to the local browser, so it is detached before browser goes out
  // of scope.
  view->setDelegate(nullptr);
}

TEST_F(SocialDialogEndToEndTest, FeedDialogWithTheActiveSession) {
  peer.AddToken("FEED-TOKEN");
  FBSessionPtr s = FBSession::init();
  ASSERT_TRUE(
      s->openFromAccessTokenData(FBAccessTokenData::createTokenFromString(
                                     "FEED-TOKEN", std::nullopt, std::nullopt, FBLoginTypeNone, std::nullopt),
                                 nullptr));
  // The dialogs below are given a null session, and the token they send is the one of the session
  // made active here.
  FBSession::setActiveSession(s);
  const struct {
    const char* outcome;
    const char* extra;
    FBWebDialogResult result;
    std::optional<std::string> url;
    int64_t errorCode;
  } cases[] = {
      {"success", "", FBWebDialogResultDialogCompleted, "fbconnect://success?post_id=4242_777", 0},
      {"cancel", "", FBWebDialogResultDialogNotCompleted, "fbconnect://cancel", 0},
      {"cancel", "error_code=4201&error_msg=User%20canceled", FBWebDialogResultDialogNotCompleted,
       std::nullopt, 4201},
  };
  for (const auto& c : cases) {
    Outcome outcome;
    FBWebDialogs::presentFeedDialogModallyWithSession(
        nullptr, FBParameters{{"name", "Skyvexer!"}, {"caption", " "}}, outcome.handler());
    Submit(LoadedDialogPage(), "feed", c.outcome, c.extra);
    // The predicate is never true, so the loop runs for its full limit of 50. That gives a wrongly
    // repeated handler call time to arrive before calls is compared with 1.
    socialtest::RunUntil([] { return false; }, 50);
    EXPECT_EQ(outcome.calls, 1) << c.outcome;
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.url, c.url);
    // Zero stands for no error here, which is how the first two rows state that the error must be
    // null.
    EXPECT_EQ(outcome.error ? outcome.error->code() : 0, c.errorCode);
  }
  const auto visits = peer.DialogVisits();
  // One visit for each row. The dialogs share their parameters, so only the first visit is looked
  // at in detail.
  ASSERT_EQ(visits.size(), 3u);
  EXPECT_EQ(visits[0].name, "feed");
  EXPECT_EQ(visits[0].param("access_token"), "FEED-TOKEN");
  EXPECT_EQ(visits[0].param("app_id"), "4242");
  EXPECT_EQ(visits[0].param("display"), "touch");
  EXPECT_EQ(visits[0].param("sdk"), "3.2.0.0");
  EXPECT_EQ(visits[0].param("redirect_uri"), "fbconnect://success");
  EXPECT_EQ(visits[0].param("name"), "Skyvexer!");
}

// Neither a session argument nor an active session exists here, so both access_token and app_id
// are left out, where the feed dialog above sends them. The title given as nullopt is left out
// too, not sent empty.
TEST_F(SocialDialogEndToEndTest, RequestsDialogWithoutASessionCarriesNoToken) {
  Outcome outcome;
  FBWebDialogs::presentRequestsDialogModallyWithSession(nullptr, std::string("Play with me"), std::nullopt,
                                                        FBParameters{{"suggestions", "1,2"}},
                                                        outcome.handler());
  host::ui::WebView* page = LoadedDialogPage();
  ASSERT_EQ(peer.DialogVisits().size(), 1u);
  const auto visit = peer.DialogVisits()[0];
  EXPECT_EQ(visit.name, "apprequests");
  EXPECT_EQ(visit.param("message"), "Play with me");
  EXPECT_EQ(visit.param("suggestions"), "1,2");
  EXPECT_FALSE(visit.has("title"));
  EXPECT_FALSE(visit.has("access_token"));
  EXPECT_FALSE(visit.has("app_id"));
  // The close button: not completed, once, without a URL.
  auto dialogs = host::ui::UiDriver::FindAllOfType<FBDialog>();
  // Exactly one dialog must be on screen, or dialogs[0] might not be the one presented above and
  // the tap would close another.
  ASSERT_EQ(dialogs.size(), 1u);
  ASSERT_TRUE(host::ui::UiDriver::Tap(dialogs[0]->closeButton().get()));
  (void)page;
  EXPECT_TRUE(socialtest::RunUntil([] { return FBDialog::liveDialogCount() == 0; }));
  // Read once the dialog is gone, so a second report made while it closes would be counted as
  // well.
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_EQ(outcome.result, FBWebDialogResultDialogNotCompleted);
  EXPECT_FALSE(outcome.url);
  EXPECT_FALSE(outcome.error);
}

// --- the legacy facade ---

namespace {

// Turns each callback into a string, so one vector comparison checks which callbacks came, how
// often and in what order. The expiry given to fbDidExtendToken is not recorded; tests read it
// from the facade.
struct SessionEvents : FBSessionDelegate {
  std::vector<std::string> events;
  void fbDidLogin() override { events.push_back("login"); }
  void fbDidNotLogin(bool cancelled) override {
    events.push_back(cancelled ? "notLogin cancelled" : "notLogin");
  }
  void fbDidExtendToken(const std::string& token, std::optional<double>) override {
    events.push_back("extend " + token);
  }
  void fbDidLogout() override { events.push_back("logout"); }
};

// Records the answers to requests as "load" with the id of the result, or "fail" with the error
// code. The facade is given a plain pointer to it, so a test waits for the answer before the
// object goes out of scope.
struct RequestEvents : FBRequestDelegate {
  std::vector<std::string> events;
  bool respondsToDidLoad() const override { return true; }
  void requestDidLoad(FBRequest&, const FBGraphValue& result) override {
    events.push_back("load " + result.toValue()["id"].stringValue());
  }
  bool respondsToDidFailWithError() const override { return true; }
  void requestDidFailWithError(FBRequest&, const host::ErrorPtr& e) override {
    events.push_back("fail " + std::to_string(e->code()));
  }
};

// Adds the facade and a manual clock to the dialog fixture. Time moves only when a test advances
// the clock, which makes the 24-hour limit of the token extension exact to the millisecond.
class LegacyFacadeTest : public SocialDialogEndToEndTest {
 protected:
  void SetUp() override {
    SocialDialogEndToEndTest::SetUp();
    // The clock is replaced before the facade is created, so the times that the facade takes from
    // FBUtility start at 1.7e9 and don't depend on the machine.
    clock = std::make_shared<host::ManualClock>(0, 1.7e9);
    FBUtility::setClockForTesting(clock);
    facebook = Facebook::initWithAppId(peer.appID(), &sessionEvents);
  }
  void TearDown() override {
    // The facade goes first, while the base fixture it works with is still set up. The clock
    // override is global and is removed last, so that it does not carry over into other tests.
    facebook.reset();
    SocialDialogEndToEndTest::TearDown();
    FBUtility::setClockForTesting(nullptr);
  }
  // Logs in through the embedded dialog with the peer's token.
  void LogIn(const std::string& token) {
    // The token lives for 48 hours, so it is still valid when the extension test has moved the
    // clock on by 24.
    peer.SetDialogLoginToken(token, 3600 * 48);
    facebook->authorize({});
    Submit(LoadedDialogPage(), "oauth", "success");
    // This wait looks for any event, so it only works for the first login of a test. A failed
    // ASSERT here leaves LogIn alone; the calling test carries on.
    ASSERT_TRUE(socialtest::RunUntil([&] { return !sessionEvents.events.empty(); }));
  }

  std::shared_ptr<host::ManualClock> clock;
  SessionEvents sessionEvents;
  std::shared_ptr<Facebook> facebook;
};

}  // namespace

TEST_F(LegacyFacadeTest, LoginRequestsAndLogout) {
  // Set before the login, because the login itself fetches this list.
  peer.SetFormerRecipients({"20001", "20002"});
  std::vector<std::string> keys;
  facebook->addObserver(
      [&](const std::string& key, bool prior) { keys.push_back((prior ? "will " : "did ") + key); });
  LogIn("LEGACY-TOKEN");
  EXPECT_EQ(sessionEvents.events, std::vector<std::string>{"login"});
  EXPECT_EQ(facebook->accessToken(), "LEGACY-TOKEN");
  EXPECT_TRUE(facebook->isSessionValid());
  // The two entries are searched for instead of comparing the full list, so changes reported for
  // other keys do not matter.
  EXPECT_NE(std::find(keys.begin(), keys.end(), "will accessToken"), keys.end());
  EXPECT_NE(std::find(keys.begin(), keys.end(), "did accessToken"), keys.end());
  // The token stays in the facade's memory: the user-defaults cache is untouched.
  EXPECT_FALSE(FBSessionTokenCachingStrategy::defaultInstance()->fetchFBAccessTokenData());
  // The login reloaded the frictionless recipients.
  ASSERT_TRUE(
      socialtest::RunUntil([&] { return !facebook->frictionlessRequestSettings()->activeRequest(); }));
  // Spaces around an id are ignored: " 20001 " matches the recipient 20001.
  EXPECT_TRUE(facebook->isFrictionlessEnabledForRecipient(" 20001 "));
  // Ids may be strings or integers, even mixed in one list: the number 20001 matches the stored
  // "20001".
  EXPECT_TRUE(facebook->isFrictionlessEnabledForRecipients(
      host::ValueArray{host::Value("20002"), host::Value(int64_t{20001})}));
  EXPECT_FALSE(facebook->isFrictionlessEnabledForRecipients(host::ValueArray{host::Value("30000")}));
  // An empty list counts as enabled, since it holds no recipient that could fail the check.
  EXPECT_TRUE(facebook->isFrictionlessEnabledForRecipients(host::ValueArray{}));
  // A value that cannot be an id, here a dictionary, throws instead of counting as a recipient who
  // is not enabled.
  EXPECT_THROW(
      facebook->isFrictionlessEnabledForRecipients(host::ValueArray{host::Value(host::ValueDictionary{})}),
      FBInvalidArgumentException);

  // A Graph request with a delegate, and a REST request without a method.
  RequestEvents requests;
  FBRequestPtr me = facebook->requestWithGraphPath("me", &requests);
  ASSERT_TRUE(me);
  ASSERT_TRUE(socialtest::RunUntil([&] { return !requests.events.empty(); }));
  EXPECT_EQ(requests.events, std::vector<std::string>{"load 100001"});
  // Without a method entry the call returns null rather than a request object, so callers have to
  // check the result.
  EXPECT_EQ(facebook->requestWithParams(FBParameters{{"format", "json"}}, &requests), nullptr);

  facebook->logout();
  // There is no wait between the two lines: logout reports to the delegate before it returns.
  EXPECT_EQ(sessionEvents.events, (std::vector<std::string>{"login", "logout"}));
  EXPECT_FALSE(facebook->accessToken());
  // This id was enabled a few lines above. Logging out drops the recipients along with the token,
  // because they belong to the user who was logged in.
  EXPECT_FALSE(facebook->isFrictionlessEnabledForRecipient("20001"));
  EXPECT_TRUE(peer.Violations().empty());
}

TEST_F(LegacyFacadeTest, ACancelledLoginIsReportedAsCancelled) {
  facebook->authorize({});
  Submit(LoadedDialogPage(), "oauth", "cancel");
  ASSERT_TRUE(socialtest::RunUntil([&] { return !sessionEvents.events.empty(); }));
  // The flag passed to fbDidNotLogin decides this text; a login that failed for another reason
  // would be recorded as plain "notLogin".
  EXPECT_EQ(sessionEvents.events, std::vector<std::string>{"notLogin cancelled"});
  EXPECT_FALSE(facebook->isSessionValid());
}

TEST_F(LegacyFacadeTest, TheTokenIsExtendedAfterTwentyFourHours) {
  LogIn("OLD-TOKEN");
  // This expiry is a point in time, 60 days after the clock's start: 1.7e9 + 5184000 seconds.
  // SetDialogLoginToken takes a lifetime in seconds instead.
  peer.SetExtendedToken("NEW-TOKEN", 1.7e9 + 3600 * 24 * 60);
  EXPECT_FALSE(facebook->shouldExtendAccessToken());
  clock->AdvanceMs(23 * 3600 * 1000.0);
  EXPECT_FALSE(facebook->shouldExtendAccessToken());  // exactly 23 hours
  // Now at 24 hours less one millisecond, which is still too early. The next step of 1 ms lands on
  // the limit, so the comparison has to include 24 hours itself.
  clock->AdvanceMs(3600 * 1000.0 - 1);
  EXPECT_FALSE(facebook->shouldExtendAccessToken());
  clock->AdvanceMs(1);
  EXPECT_TRUE(facebook->shouldExtendAccessToken());  // 24 hours
  // The next request starts the extension first.
  RequestEvents requests;
  facebook->requestWithGraphPath("me", &requests);
  // True right after the call, before the loop has run, so the extension starts inside
  // requestWithGraphPath.
  EXPECT_TRUE(facebook->isExtendingAccessToken());
  ASSERT_TRUE(socialtest::RunUntil([&] { return !facebook->isExtendingAccessToken(); }));
  EXPECT_EQ(peer.extensionCalls(), 1);
  EXPECT_EQ(facebook->accessToken(), "NEW-TOKEN");
  ASSERT_TRUE(facebook->expirationDate());
  EXPECT_EQ(*facebook->expirationDate(), 1.7e9 + 3600 * 24 * 60);
  EXPECT_EQ(sessionEvents.events.back(), "extend NEW-TOKEN");
  // The clock has not moved, so this shows that the extension restarted the 24-hour count.
  EXPECT_FALSE(facebook->shouldExtendAccessToken());
  // The first wait ended with the extension. This one waits for the request itself, whose delegate
  // is a local of this test.
  ASSERT_TRUE(socialtest::RunUntil([&] { return !requests.events.empty(); }));
}

TEST_F(LegacyFacadeTest, AnExtensionAnswerWithoutExpiryChangesNothing) {
  LogIn("KEEP-TOKEN");
  Facebook& f = *facebook;
  FBRequestPtr dummy = FBRequest::init();
  // Hands the facade an answer directly, as if an extension request had loaded, with the token X
  // but no expiry. Taking only the token would leave it paired with the old expiry date, so
  // nothing is stored and no extend event is sent.
  f.requestDidLoad(*dummy,
                   FBGraphValue(host::Value(host::ValueDictionary{{"access_token", host::Value("X")}})));
  EXPECT_EQ(f.accessToken(), "KEEP-TOKEN");
  EXPECT_FALSE(f.isExtendingAccessToken());
  EXPECT_EQ(sessionEvents.events, std::vector<std::string>{"login"});
}

TEST_F(LegacyFacadeTest, ARequestDialogToFrictionlessRecipientsLoadsInvisibly) {
  peer.SetFormerRecipients({"20001", "20002"});
  LogIn("FRICTION-TOKEN");
  facebook->enableFrictionlessRequests();
  // The recipients arrive over the network, and the first rows expect an invisible dialog, so the
  // list must be there before the loop starts.
  ASSERT_TRUE(socialtest::RunUntil([&] { return facebook->isFrictionlessEnabledForRecipient("20002"); }));
  struct Ends : FBDialogDelegate {
    int completed = 0;
    void dialogDidComplete(FBDialog&) override { ++completed; }
  } ends;
  const struct {
    const char* to;
    bool invisible;
  } cases[] = {{"[\"20001\",20002]", true}, {"20001,20002", true}, {"20001,30000", false}};
  for (const auto& c : cases) {
    facebook->dialog("apprequests", FBParameters{{"to", c.to}, {"message", "hi"}}, &ends);
    std::shared_ptr<FBDialog> dialog = facebook->fbDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->isViewInvisible(), c.invisible) << c.to;
    // Checked before the page has loaded: an invisible dialog has no superview yet, while a
    // visible one is already on screen.
    EXPECT_EQ(dialog->superview() == nullptr, c.invisible) << c.to;
    host::ui::WebView* page = LoadedDialogPage();
    // Holds for all rows. Invisible applies to the loading phase only: if the page loads and still
    // needs the user, the dialog is put on screen.
    EXPECT_TRUE(socialtest::RunUntil([&] { return dialog->superview() != nullptr; })) << c.to;
    // Set before Submit, because the page's answer carries this list. It leaves out 30000, so the
    // last row still loads visibly after the earlier rows have replaced the list.
    peer.SetFrictionlessRecipients({"20001", "20002", "20003"});
    Submit(page, "apprequests", "success");
  }
  EXPECT_EQ(ends.completed, 3);
  // The successful dialogs replaced the list with the page's.
  EXPECT_TRUE(facebook->isFrictionlessEnabledForRecipient("20003"));
  // The last visit belongs to the row with 30000, so the frictionless parameters are sent even
  // when the dialog is visible.
  const auto visit = peer.DialogVisits().back();
  EXPECT_EQ(visit.param("frictionless"), "1");
  EXPECT_EQ(visit.param("get_frictionless_recipients"), "1");
  EXPECT_EQ(visit.param("access_token"), "FRICTION-TOKEN");
  EXPECT_EQ(visit.param("app_id"), "4242");
  EXPECT_EQ(visit.param("sdk"), "2");
}

TEST_F(LegacyFacadeTest, TheOauthDialogATokenSetFromOutsideAndLogoutToAnotherDelegate) {
  // The facade's own login dialog stores what it answers.
  peer.SetDialogLoginToken("OAUTH-TOKEN", 0);
  facebook->dialog("oauth", FBParameters{{"scope", "email"}}, nullptr);
  Submit(LoadedDialogPage(), "oauth", "success");
  // No wait here: the login callback is expected by the time Submit returns.
  ASSERT_EQ(sessionEvents.events, std::vector<std::string>{"login"});
  EXPECT_EQ(facebook->accessToken(), "OAUTH-TOKEN");
  // The peer answered with a lifetime of 0, which is stored as the distant future and not as a
  // token that has already expired.
  EXPECT_EQ(facebook->expirationDate(), kFBDistantFuture);
  const auto visit = peer.DialogVisits().back();
  // The facade adds type and sdk itself, while scope comes through from the caller's parameters.
  EXPECT_EQ(visit.param("type"), "user_agent");
  EXPECT_EQ(visit.param("sdk"), "2");
  EXPECT_EQ(visit.param("scope"), "email");

  // A token set from outside replaces the session before the next request, which carries it.
  peer.AddToken("OUTSIDE-TOKEN");
  facebook->setAccessToken(std::string("OUTSIDE-TOKEN"));
  facebook->setExpirationDate(FBUtility::now() + 3600);
  RequestEvents requests;
  facebook->requestWithGraphPath("me", &requests);
  // Read before the loop runs again, so the session is replaced inside the request call and not
  // when the answer comes.
  ASSERT_TRUE(facebook->session());
  EXPECT_EQ(facebook->session()->accessToken(), "OUTSIDE-TOKEN");
  ASSERT_TRUE(socialtest::RunUntil([&] { return !requests.events.empty(); }));
  EXPECT_EQ(requests.events, std::vector<std::string>{"load 100001"});

  SessionEvents other;
  facebook->logout(&other);
  facebook->logout(&sessionEvents);
  EXPECT_EQ(other.events, std::vector<std::string>{"logout"});
  // Two logouts give two events: sessionEvents is both the facade's own delegate and the argument
  // of the second call, yet that does not bring it a third one.
  EXPECT_EQ(sessionEvents.events, (std::vector<std::string>{"login", "logout", "logout"}));
  EXPECT_FALSE(facebook->isSessionValid());
}

TEST(LegacyFacadeHelpersTest, UrlParamsAndBaseUrl) {
  // Pairs that cannot be read are dropped without failing the rest: c has a broken escape and d
  // has no equals sign, while %20 in b becomes a space.
  EXPECT_EQ(Facebook::parseURLParams("a=1&b=x%20y&c=%zz&d"), (FBQueryDictionary{{"a", "1"}, {"b", "x y"}}));
  auto withSuffix = Facebook::initWithAppId("77", std::string("lite"), nullptr);
  // The suffix goes straight after the app id, so 77 and lite give the scheme fb77lite. Without
  // one the scheme is just fb77.
  EXPECT_EQ(withSuffix->getOwnBaseUrl(), "fb77lite://authorize");
  EXPECT_EQ(Facebook::initWithAppId("77", nullptr)->getOwnBaseUrl(), "fb77://authorize");
}
