// FBSessionLoginFlow: the login chain, the callback URL, the dialog's and the system account's
// answers, the return without an answer, and reauthorization with its same-user check.
#include "ios-sdk/src/FBSessionLoginFlow.h"

#include <algorithm>
#include <cctype>

#include "host/crypto/SecureRandom.h"
#include "host/services/SystemAccountStore.h"
#include "host/services/UrlOpener.h"
#include "ios-sdk/src/FBError.h"
#include "ios-sdk/src/FBInsights.h"
#include "ios-sdk/src/FBLogger.h"
#include "ios-sdk/src/FBRequestConnection.h"
#include "ios-sdk/src/FBSettings.h"
#include "ios-sdk/src/FBSystemAccountStoreAdapter.h"
#include "ios-sdk/src/FBUtility.h"

namespace fbsdk {

namespace {

// Compared strictly: a system account answer after 350 ms counts as quick, one after 351 ms as
// slow. Successes and all reauthorization outcomes are logged only when slow.
constexpr uint32_t kSlowSystemAnswerMs = 350;

// Builds both the "scope" value of a login and the text in the log events: {"email", "user_likes"}
// gives "email,user_likes", and an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : ",") + item;
  return text;
}

// 128 random bits as 32 hex digits; empty when the system has no randomness to give.
std::string NewState() {
  const auto bytes = host::crypto::SecureRandomBytes(16);
  if (!bytes) return {};
  static const char* digits = "0123456789abcdef";
  std::string text;
  // Each byte gives its high half first, so 0xA7 becomes "a7" and 16 bytes make 32 digits.
  for (uint8_t b : *bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// The answer of a callback URL: its fragment, or its query when it has none.
FBQueryDictionary AnswerOf(const std::string& url) {
  std::string part = FBUtility::fragmentOfURL(url);
  if (part.empty()) part = FBUtility::queryOfURL(url);
  return FBUtility::dictionaryByParsingURLQueryPart(part);
}

// The token of an answer: a blank one (white space only, or empty) is no token, so it ends the
// login or the reauthorization as an answer without a token does.
std::optional<std::string> UsableToken(const std::optional<std::string>& token) {
  if (!token || FBAccessTokenData::isBlankToken(*token)) return std::nullopt;
  return token;
}

bool IsOpening(FBSessionState s) {
  return s == FBSessionStateCreatedOpening;
}
bool IsOpenState(FBSessionState s) {
  return s == FBSessionStateOpen || s == FBSessionStateOpenTokenExtended;
}

// Reports a login failure through the open handler.
void FailOpen(const FBSessionPtr& session, const host::ErrorPtr& error) {
  session->transitionAndCallHandlerWithState(FBSessionStateClosedLoginFailed, error, std::nullopt,
                                             std::nullopt, false, FBLoginTypeNone);
}

// Carries the dialog's answer back to the flow together with the session it was opened for. Both
// are held weakly, so an open dialog keeps neither alive, and an answer that comes after either is
// gone is dropped.
class SessionDialogDelegate : public FBLoginDialogDelegate {
 public:
  SessionDialogDelegate(std::weak_ptr<FBSessionLoginFlow> flow, std::weak_ptr<FBSession> session)
      : flow_(std::move(flow)), session_(std::move(session)) {}
  void fbDialogLogin(const std::string& token, double expirationDate) override {
    auto flow = flow_.lock();
    auto session = session_.lock();
    if (flow && session) flow->dialogLogin(session, token, expirationDate);
  }
  void fbDialogNotLogin(bool cancelled) override {
    auto flow = flow_.lock();
    auto session = session_.lock();
    if (flow && session) flow->dialogNotLogin(session, cancelled);
  }

 private:
  std::weak_ptr<FBSessionLoginFlow> flow_;
  std::weak_ptr<FBSession> session_;
};

}  // namespace

// The flow must be owned by a shared_ptr, because authorize and authorizeUsingSystemAccount take
// weak_from_this() for answers that arrive later. The chain is set for the whole class, not for
// one session.
std::shared_ptr<FBSessionLoginFlow> FBSessionLoginFlow::install() {
  auto flow = std::make_shared<FBSessionLoginFlow>();
  FBSession::setLoginChain(flow);
  return flow;
}

// Creates an empty entry when the session has none. Callers that only want to look, such as
// pendingCallbackType, use find instead so that asking adds nothing.
FBSessionLoginFlow::Pending& FBSessionLoginFlow::pendingFor(const FBSessionPtr& session) {
  return pending_[session->serialNumber()];
}

// Entries are keyed by serial number and hold no session, so nothing removes them when a session
// ends. Each authorize sweeps them out before it takes its own entry.
void FBSessionLoginFlow::forgetEndedSessions() {
  for (auto it = pending_.begin(); it != pending_.end();)
    it = FBSession::sessionWithSerialNumber(it->first) ? std::next(it) : pending_.erase(it);
}

FBPendingCallbackType FBSessionLoginFlow::pendingCallbackType(const FBSessionPtr& session) const {
  auto it = pending_.find(session->serialNumber());
  return it == pending_.end() ? FBPendingCallbackNone : it->second.type;
}

// Gives the same log text for the same permissions whatever order they were asked in: {"email",
// "Basic"} and {"Basic", "email"} both become "Basic,email". Case is ignored for the order only,
// and the caller's list is left as it was.
std::string FBSessionLoginFlow::permissionsText(const std::vector<std::string>& permissions) {
  if (permissions.empty()) return "<NoPermissionsSpecified>";
  std::vector<std::string> sorted = permissions;
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](const std::string& a, const std::string& b) { return lower(a) < lower(b); });
  return Joined(sorted);
}

// An empty expected value matches nothing, so once the state has been cleared no callback can be
// accepted. The differences of all characters are gathered before the result is read, so the time
// taken does not tell where the first mismatch lies.
bool FBSessionLoginFlow::stateMatches(const std::string& expected,
                                      const std::optional<std::string>& received) {
  if (expected.empty() || !received || received->size() != expected.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < expected.size(); ++i)
    diff |= static_cast<unsigned char>(expected[i] ^ (*received)[i]);
  return diff == 0;
}

// Turns the behavior into the set of ways authorize may try. App switch and browser go together,
// so ForcingWebView leaves the dialog alone, while UseSystemAccountIfPresent allows the system
// account, the app and the browser but not the dialog.
void FBSessionLoginFlow::startLogin(const FBSessionPtr& session, const std::vector<std::string>& permissions,
                                    FBLoginBehavior behavior, FBSessionDefaultAudience audience,
                                    bool isReauthorize) {
  const bool system = behavior == FBLoginBehaviorUseSystemAccountIfPresent;
  const bool appSwitch = behavior == FBLoginBehaviorWithFallbackToWebView ||
                         behavior == FBLoginBehaviorWithNoFallbackToWebView ||
                         behavior == FBLoginBehaviorUseSystemAccountIfPresent;
  const bool dialog =
      behavior == FBLoginBehaviorWithFallbackToWebView || behavior == FBLoginBehaviorForcingWebView;
  authorize(session, permissions, audience, system, appSwitch, appSwitch, dialog, isReauthorize);
}

// Tries the allowed ways in a fixed order: system account, native app, browser, dialog. The first
// one that starts ends the call, and its answer arrives later by its own route. If none starts,
// the failure is reported before this returns. finishOpen and the system account's answer call it
// again with fewer ways allowed.
void FBSessionLoginFlow::authorize(const FBSessionPtr& session, const std::vector<std::string>& permissions,
                                   FBSessionDefaultAudience audience, bool integratedAuth, bool appAuth,
                                   bool browserAuth, bool fallback, bool isReauthorize) {
  forgetEndedSessions();
  Pending& pending = pendingFor(session);
  // Kept because a callback does not bring the requested permissions back, and finishOpen needs
  // them if it has to start another attempt.
  pending.permissions = permissions;
  FBParameters params{{"client_id", session->appID()},
                      {"type", "user_agent"},
                      {"redirect_uri", "fbconnect://success"},
                      {"display", "touch"},
                      {"sdk", "ios"}};
  if (!permissions.empty()) params.set("scope", Joined(permissions));
  const std::string suffix = session->urlSchemeSuffix();
  if (!suffix.empty()) params.set("local_client_id", suffix);
  FBSession::deleteFacebookCookies();

  // A reauthorization goes to the system account only if the session's present token came from
  // there. A session opened in the browser, for example, skips this step even when the behavior
  // allows it.
  if (integratedAuth && (!isReauthorize || session->loginType() == FBLoginTypeSystemAccount)) {
    auto adapter = FBSystemAccountStoreAdapter::sharedInstance();
    if (adapter && adapter->accountStore() &&
        adapter->accountStore()->HasAccountType(
            host::services::SystemAccountStore::kSocialNetworkAccountType)) {
      // No pending type is set on this path: the answer comes through the callback given to the
      // adapter, not through handleOpenURL.
      authorizeUsingSystemAccount(session, permissions, audience, isReauthorize);
      return;
    }
  }

  if (multitasking_ && (appAuth || browserAuth)) {
    auto opener = host::services::UrlOpener::Current();
    bool opened = false;
    const std::string state = NewState();
    // Without a state value a callback could not be matched to this login, so neither the app nor
    // the browser is opened and the dialog is the next choice.
    if (!state.empty()) {
      // The state goes into a copy. The dialog further down gets the plain parameters, since its
      // answer comes through the delegate and not through a URL.
      FBParameters withState = params;
      withState.set("state", state);
      if (appAuth) {
        const std::string scheme = suffix.empty() ? "fbauth" : "fbauth2";
        // The type and state are stored before Open, so they are already in place when the
        // callback URL comes in.
        pending.type = FBPendingCallbackNativeApp;
        pending.state = state;
        opened = opener->Open(FBRequest::serializeURL(scheme + "://authorize", withState));
      }
      // Reached when the native app is not allowed or could not be opened. The same state value is
      // used again, and only the pending type changes.
      if (browserAuth && !opened) {
        withState.set("redirect_uri", FBUtility::stringAppBaseUrlFromAppId(session->appID(), suffix));
        pending.type = FBPendingCallbackBrowser;
        pending.state = state;
        opened = opener->Open(FBRequest::serializeURL(FBSettings::dialogBaseURL() + "oauth", withState));
      }
    }
    if (opened) return;
    // Nothing was opened, so the marks are taken back. Otherwise handleDidBecomeActive would later
    // treat this login as one the user had left.
    pending.type = FBPendingCallbackNone;
    pending.state.clear();
  }

  if (fallback && dialogFactory_) {
    // Marked as pending before the factory runs and taken back if it returns no dialog. With this
    // type handleOpenURL refuses callback URLs and handleDidBecomeActive leaves the login alone.
    pending.type = FBPendingCallbackDialog;
    auto delegate = std::make_shared<SessionDialogDelegate>(weak_from_this(), session);
    pending.dialog = dialogFactory_(params, delegate);
    if (pending.dialog) return;
    pending.type = FBPendingCallbackNone;
  }

  // No way is left. A failed reauthorization is reported to its own handler without a state
  // transition, while a failed first login moves the session to ClosedLoginFailed.
  host::ErrorPtr error = session->errorLoginFailedWithReason(FBErrorLoginFailedReasonInlineNotCancelledValue,
                                                             std::nullopt, nullptr);
  if (isReauthorize)
    session->callReauthorizeHandlerAndClearState(error);
  else
    FailOpen(session, error);
}

// Returns true only when the URL was taken as the answer to this session's login. The URL must
// start with the app's own base URL, an app or browser login must be pending, and the state must
// match. A URL that fails any of these leaves the pending login as it was.
bool FBSessionLoginFlow::handleOpenURL(const FBSessionPtr& session, const std::string& url) {
  const std::string base = FBUtility::stringAppBaseUrlFromAppId(session->appID(), session->urlSchemeSuffix());
  if (url.compare(0, base.size(), base) != 0) return false;
  Pending& pending = pendingFor(session);
  if (pending.type != FBPendingCallbackNativeApp && pending.type != FBPendingCallbackBrowser) return false;
  const FBQueryDictionary params = AnswerOf(url);
  // Only the answer to the login this flow started is taken; anything else leaves it pending.
  if (!stateMatches(pending.state, FBQueryValue(params, "state"))) {
    FBLogger::singleShotLogEntry(FBLoggingBehaviorDeveloperErrors,
                                 "FBSession: a login callback without the expected state was refused.");
    return false;
  }
  // The type is saved and the entry cleared before dispatch. A second delivery of the same URL is
  // then refused, and if dispatch starts another attempt through authorize, the new type and state
  // are not wiped afterwards.
  const FBPendingCallbackType type = pending.type;
  pending.type = FBPendingCallbackNone;
  pending.state.clear();
  return dispatch(session, FBQueryValue(params, "access_token"), params, type);
}

// The session's state decides what the answer means: while opening it finishes the login, while
// open it finishes a reauthorization. In any other state, such as a session closed in the
// meantime, the answer is dropped and false is returned.
bool FBSessionLoginFlow::dispatch(const FBSessionPtr& session, const std::optional<std::string>& token,
                                  const FBQueryDictionary& params, FBPendingCallbackType type) {
  const FBSessionState s = session->state();
  if (IsOpening(s)) return finishOpen(session, token, params, type);
  if (IsOpenState(s) && type != FBPendingCallbackNone) {
    finishReauthorize(session, token, params);
    return true;
  }
  return false;
}

bool FBSessionLoginFlow::finishOpen(const FBSessionPtr& session, const std::optional<std::string>& token,
                                    const FBQueryDictionary& params, FBPendingCallbackType type) {
  if (const std::optional<std::string> usable = UsableToken(token)) {
    // An answer without a usable "expires_in" gives a token that is treated as not expiring.
    const double expiration =
        FBUtility::expirationDateFromExpirationTimeString(FBQueryValue(params, "expires_in"))
            .value_or(kFBDistantFuture);
    // The cast turns the pending callback type into the login type kept with the token, so the two
    // enums must keep matching numbers for app, browser and dialog.
    session->transitionAndCallHandlerWithState(FBSessionStateOpen, nullptr, *usable, expiration, true,
                                               static_cast<FBLoginType>(type));
    return true;
  }
  const std::string error = FBQueryValue(params, "error").value_or("");
  const std::vector<std::string> permissions = pendingFor(session).permissions;
  // The app cannot serve the login but the browser may, so authorize runs again with the browser
  // as the only way. The session stays in its opening state meanwhile.
  if (error == "service_disabled_use_browser") {
    authorize(session, permissions, session->defaultDefaultAudience(), false, false, true, false, false);
    return true;
  }
  // With every way switched off, authorize goes straight to its last step and fails the login with
  // the not-cancelled reason.
  if (error == "service_disabled") {
    authorize(session, permissions, session->defaultDefaultAudience(), false, false, false, false, false);
    return true;
  }
  // The code is used only if the whole text is a number: "190" gives 190, while "190x" or an empty
  // text gives no code.
  std::optional<int64_t> code;
  if (auto text = FBQueryValue(params, "error_code")) {
    char* end = nullptr;
    const long long v = std::strtoll(text->c_str(), &end, 10);
    if (end && *end == '\0' && !text->empty()) code = v;
  }
  // The answer's own error text becomes the reason of an inner error. The outer error has the
  // user-cancelled reason in every case, so a caller that wants the detail must look at the inner
  // one.
  host::ErrorPtr inner =
      error.empty() ? nullptr : session->errorLoginFailedWithReason(error, std::nullopt, nullptr);
  FailOpen(session,
           session->errorLoginFailedWithReason(FBErrorLoginFailedReasonUserCancelledValue, code, inner));
  return true;
}

// Puts the dialog's answer into the same form as a callback URL's, so that dispatch serves both.
// The dialog and pending type are cleared first because dispatch can run handlers that start
// another login.
void FBSessionLoginFlow::dialogLogin(const FBSessionPtr& session, const std::string& token,
                                     double expirationDate) {
  Pending& pending = pendingFor(session);
  pending.dialog.reset();
  pending.type = FBPendingCallbackNone;
  // finishOpen and finishReauthorize read a lifetime in seconds, not a date. A token with 3599.8
  // seconds left is passed as "3599", and one already past its date as "0".
  const double seconds = expirationDate - FBUtility::now();
  const FBQueryDictionary params{
      {"expires_in", std::to_string(static_cast<int64_t>(seconds > 0 ? seconds : 0))}};
  dispatch(session, token, params, FBPendingCallbackDialog);
}

// No token is passed, so an opening session ends in a failure with this reason inside it, and an
// open session has its reauthorization reported as cancelled.
void FBSessionLoginFlow::dialogNotLogin(const FBSessionPtr& session, bool cancelled) {
  Pending& pending = pendingFor(session);
  pending.dialog.reset();
  pending.type = FBPendingCallbackNone;
  const FBQueryDictionary params{{"error", cancelled ? FBErrorLoginFailedReasonInlineCancelledValue
                                                     : FBErrorLoginFailedReasonInlineNotCancelledValue}};
  dispatch(session, std::nullopt, params, FBPendingCallbackDialog);
}

// Treats a return to the app with an app or browser login still pending as the user giving up.
// handleOpenURL clears the pending type when it takes an answer, so a callback must be handed over
// before this call; otherwise the login is ended here and the later URL is refused. A dialog is
// left out because it is shown inside the app.
void FBSessionLoginFlow::handleDidBecomeActive(const FBSessionPtr& session) {
  const FBSessionState s = session->state();
  if (s == FBSessionStateCreated || s == FBSessionStateClosedLoginFailed || s == FBSessionStateClosed) return;
  Pending& pending = pendingFor(session);
  if (pending.type == FBPendingCallbackNone || pending.type == FBPendingCallbackDialog) return;
  // Cleared before close or the handler runs, since either may lead the caller to start a new
  // login that sets these fields again.
  pending.type = FBPendingCallbackNone;
  pending.state.clear();
  if (IsOpening(s))
    session->close();
  else if (IsOpenState(s))
    session->callReauthorizeHandlerAndClearState(session->errorLoginFailedWithReason(
        FBErrorReauthorizeFailedReasonUserCancelled, std::nullopt, nullptr));
}

// Both events are written once the outcome is known, launch first and then dismiss, so neither
// event's time shows when the user was actually asked.
void FBSessionLoginFlow::logIntegratedAuth(const FBSessionPtr& session, const std::string& outcome,
                                           const std::vector<std::string>& permissions) {
  const std::string requested = permissionsText(permissions);
  host::ValueDictionary launch;
  launch.set("ui_dialog_type", host::Value("iOS integrated auth"));
  launch.set("permissions_requested", host::Value(requested));
  FBInsights::logImplicitEvent("fb_permissions_ui_launch", 1.0, launch, session);
  host::ValueDictionary dismiss;
  dismiss.set("ui_dialog_type", host::Value("iOS integrated auth"));
  dismiss.set("fb_dialog_outcome", host::Value(outcome));
  dismiss.set("permissions_requested", host::Value(requested));
  FBInsights::logImplicitEvent("fb_permissions_ui_dismiss", 1.0, dismiss, session);
}

// The callback holds the flow and the session weakly and does nothing if either has ended by the
// time the system answers. The audience is noted on the session before the request goes out.
void FBSessionLoginFlow::authorizeUsingSystemAccount(const FBSessionPtr& session,
                                                     const std::vector<std::string>& permissions,
                                                     FBSessionDefaultAudience audience, bool isReauthorize) {
  session->setLastRequestedSystemAudience(audience);
  const uint32_t started = FBUtility::currentTimeInMilliseconds();
  std::weak_ptr<FBSessionLoginFlow> weakFlow = weak_from_this();
  std::weak_ptr<FBSession> weakSession = session;
  FBSystemAccountStoreAdapter::sharedInstance()->requestAccessToFacebookAccountStore(
      permissions, audience, isReauthorize, session->appID(), session,
      [weakFlow, weakSession, permissions, audience, isReauthorize, started](
          const std::optional<std::string>& answer, const host::ErrorPtr& error) {
        const std::optional<std::string> token = UsableToken(answer);
        auto flow = weakFlow.lock();
        FBSessionPtr session = weakSession.lock();
        if (!flow || !session) return;
        const bool slow = FBUtility::currentTimeInMilliseconds() - started > kSlowSystemAnswerMs;
        // This flag changes what follows the failure: a first login goes on to the app, browser
        // and dialog, and a reauthorization also closes the session and clears its token.
        const bool accountMissing = !token && error && error->code() == 6;
        const bool accountsDomain = error &&
                                    error->domain() == host::services::SystemAccountStore::kErrorDomain &&
                                    error->code() == 7;
        if (isReauthorize) {
          if (token) {
            if (slow) logIntegratedAuth(session, "Reauthorization succeeded", permissions);
            // The system's answer has no list of permissions, so the new list is the held ones
            // plus those just asked for, without duplicates: {"email"} held and {"email",
            // "user_likes"} asked gives {"email", "user_likes"}.
            std::vector<std::string> all;
            if (session->accessTokenData() && session->accessTokenData()->permissions())
              all = *session->accessTokenData()->permissions();
            for (const auto& p : permissions)
              if (std::find(all.begin(), all.end(), p) == all.end()) all.push_back(p);
            completeReauthorize(session, *token, kFBDistantFuture, all);
            return;
          }
          if (slow) logIntegratedAuth(session, "Reauthorization cancelled", permissions);
          // An error already in the SDK's domain is passed on unchanged. Any other, or none at
          // all, is wrapped in a login error that keeps the original inside. It counts as a user's
          // cancel only with the account store's domain, code 7 and no description; otherwise the
          // reason is a system error.
          host::ErrorPtr failure = error;
          if (!error || error->domain() != FacebookSDKDomain) {
            const bool noDescription = error && !error->userInfo().find(host::Error::kDescriptionKey);
            failure = session->errorLoginFailedWithReason(
                accountsDomain && noDescription ? FBErrorReauthorizeFailedReasonUserCancelledSystem
                                                : FBErrorLoginFailedReasonSystemError,
                std::nullopt, error);
          }
          // The caller hears of the failure first, and only then is the session closed and its
          // token information cleared.
          session->callReauthorizeHandlerAndClearState(failure);
          if (accountMissing) session->closeAndClearTokenInformation();
          return;
        }
        if (token) {
          if (slow) logIntegratedAuth(session, "Authorization succeeded", permissions);
          session->transitionAndCallHandlerWithState(FBSessionStateOpen, nullptr, *token, kFBDistantFuture,
                                                     true, FBLoginTypeSystemAccount);
          return;
        }
        if (accountMissing) {
          // The system account is switched off for this second run so that it is not asked again.
          // The dialog is allowed here even though startLogin leaves it out for this behavior.
          flow->authorize(session, permissions, audience, false, true, true, true, false);
          return;
        }
        logIntegratedAuth(session, "Authorization cancelled", permissions);
        host::ErrorPtr failure = error;
        // The same wrapping as for a reauthorization, except that the error's description plays no
        // part in choosing the reason.
        if (!error || error->domain() != FacebookSDKDomain)
          failure = session->errorLoginFailedWithReason(accountsDomain
                                                            ? FBErrorLoginFailedReasonUserCancelledSystemValue
                                                            : FBErrorLoginFailedReasonSystemError,
                                                        std::nullopt, error);
        FailOpen(session, failure);
      });
}

// Accepts a new token only after asking the server who it belongs to. The user id is requested
// once for the session and once with the new token, and the session takes the token only if both
// ids are equal. Until the answers are in, the session keeps its old token.
void FBSessionLoginFlow::finishReauthorize(const FBSessionPtr& session,
                                           const std::optional<std::string>& answer,
                                           const FBQueryDictionary& params) {
  const std::optional<std::string> token = UsableToken(answer);
  if (!token) {
    session->callReauthorizeHandlerAndClearState(session->errorLoginFailedWithReason(
        FBErrorReauthorizeFailedReasonUserCancelled, std::nullopt, nullptr));
    return;
  }
  const double expiration =
      FBUtility::expirationDateFromExpirationTimeString(FBQueryValue(params, "expires_in"))
          .value_or(kFBDistantFuture);
  // The new token's user must be the session's user.
  FBLogger::registerStringToReplace(*token, kFBAccessTokenReplacement);
  // Shared by the three request callbacks, which outlive this function. At most two ids are
  // recorded, one for each "me" request.
  struct Check {
    std::vector<std::string> ids;
    host::Value data;
    int answers = 0;
  };
  auto check = std::make_shared<Check>();
  std::weak_ptr<FBSession> weakSession = session;
  const std::string newToken = *token;
  auto finish = [check, weakSession, newToken, expiration]() {
    // Each callback calls this, failed or not, and only the third goes on. The order in which the
    // answers arrive therefore does not matter.
    if (++check->answers < 3) return;
    FBSessionPtr session = weakSession.lock();
    if (!session) return;
    // A failed "me" request leaves fewer than two ids, so it is reported as a wrong user just as
    // two different ids are.
    if (check->ids.size() == 2 && check->ids[0] == check->ids[1]) {
      // Stays unset if the permissions request failed or its data has another shape. The
      // reauthorization still succeeds then, and completeReauthorize leaves the recorded
      // permissions alone.
      std::optional<std::vector<std::string>> permissions;
      if (check->data.isArray() && !check->data.asArray().empty() &&
          check->data.asArray()[0].isDictionary()) {
        // The names are the keys of the first dictionary: data of [{"email": 1}] gives {"email"}.
        permissions.emplace();
        for (const auto& [key, value] : check->data.asArray()[0].asDictionary()) permissions->push_back(key);
      }
      completeReauthorize(session, newToken, expiration, permissions);
    } else {
      session->callReauthorizeHandlerAndClearState(session->errorLoginFailedWithReason(
          FBErrorReauthorizeFailedReasonWrongUser, std::nullopt, nullptr));
    }
  };
  auto recordId = [check, finish](const FBRequestConnectionPtr&, const FBGraphValue& result,
                                  const host::ErrorPtr& error) {
    if (!error) {
      const host::Value id = result.toValue()["id"];
      // An id may come as text or as an integer, and both are compared as text. An answer with
      // neither adds nothing, which makes the check fail.
      if (id.isString() || id.type() == host::Value::Type::Int) check->ids.push_back(id.stringValue());
    }
    finish();
  };
  auto connection = FBRequestConnection::init();
  connection->addRequest(FBRequest::initWithSession(session, "me"), recordId);
  // Made without a session and with the token as a parameter, so that this answer names the new
  // token's user and not the session's.
  connection->addRequest(
      FBRequest::initWithSession(nullptr, "me", FBParameters{{"access_token", newToken}}, "GET"), recordId);
  connection->addRequest(FBRequest::initWithSession(session, "me/permissions"),
                         [check, finish](const FBRequestConnectionPtr&, const FBGraphValue& result,
                                         const host::ErrorPtr& error) {
                           if (!error) check->data = result.toValue()["data"];
                           finish();
                         });
  connection->start();
}

// The common end of both reauthorization routes. Callers have already turned away blank tokens,
// with which the transition would close the session instead of extending it.
void FBSessionLoginFlow::completeReauthorize(const FBSessionPtr& session, const std::string& token,
                                             double expiration,
                                             const std::optional<std::vector<std::string>>& permissions) {
  // This changes the very token data object the session holds, so anyone else who keeps that
  // pointer sees the new permissions too.
  if (permissions && session->accessTokenData())
    std::const_pointer_cast<FBAccessTokenData>(session->accessTokenData())->setPermissions(*permissions);
  session->transitionAndCallHandlerWithState(FBSessionStateOpenTokenExtended, nullptr, token, expiration,
                                             true, FBLoginTypeNone);
  // Comes after the transition, so the open handler hears of the extended token first and the
  // reauthorize handler finds the session already using it.
  session->callReauthorizeHandlerAndClearState(nullptr);
}

}  // namespace fbsdk
