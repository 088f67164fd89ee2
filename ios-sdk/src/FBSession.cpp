// FBSession: creation, the transition table, the open handler, the active session and its
// notifications, permission validation, the thread rule and token extension.
#include "ios-sdk/src/FBSession.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "host/core/NotificationCenter.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/Settings.h"
#include "host/net/CookieStore.h"
#include "ios-sdk/src/FBDataDiskCache.h"
#include "ios-sdk/src/FBError.h"
#include "ios-sdk/src/FBInsights.h"
#include "ios-sdk/src/FBLogger.h"
#include "ios-sdk/src/FBSettings.h"
#include "ios-sdk/src/FBSystemAccountStoreAdapter.h"
#include "ios-sdk/src/FBUtility.h"

namespace fbsdk {

namespace {

// Keeps one login session as a small state machine and shares one active session across the
// process. Setup resolves the app ID and tries to load a cached token, an open call then uses that
// token or hands over to a login chain, and state changes go through transitionToState, which
// checks the move, swaps the token data and tells observers. transitionAndCallHandlerWithState
// wraps it to report to the open handler and to end a pending reauthorization. Setup must finish
// before anything else is called, and checked methods must stay on the thread that owns the
// session.
struct ClassState {
  std::mutex mutex;  // guards the registry; the other values belong to the main thread
  std::map<int64_t, std::weak_ptr<FBSession>> registry;
  // Serials start at 1 and only grow, so a serial of a destroyed session never finds a newer one.
  // Setup takes the next one under the mutex too.
  int64_t nextSerial = 1;
  std::optional<std::string> defaultAppID;
  // Kept apart from the value because "read, but nothing found" is also an answer: without the
  // flag, a bundle with no app ID would be read again on each call.
  bool defaultAppIDRead = false;
  std::optional<std::string> defaultSuffix;
  bool defaultSuffixRead = false;
  FBSessionPtr activeSession;
  std::shared_ptr<FBSessionLoginChain> loginChain;
};

// The state is allocated once and never freed, so a session destroyed late, during process exit,
// can still lock the mutex in its destructor.
ClassState& Class() {
  static ClassState* state = new ClassState();
  return *state;
}

// A bundle information key; a placeholder "settings:<key>" reads that setting. Empty: none.
std::optional<std::string> InfoValue(const char* key) {
  host::Value info;
  // ReadFromFile gives a true value on failure, so a file that can't be read and a file that isn't
  // a dictionary both end as "no value".
  if (host::PropertyList::ReadFromFile(host::Paths::Current().bundleFile("Info.plist"), info) ||
      !info.isDictionary())
    return std::nullopt;
  const host::Value v = info[key];
  if (!v.isString()) return std::nullopt;
  std::string text = v.asString();
  // The prefix is nine characters long, hence substr(9): "settings:AppKey" looks up the setting
  // "AppKey". A setting that comes back empty counts as none in the test below.
  if (text.rfind("settings:", 0) == 0) text = host::Settings::Current().Get(text.substr(9));
  if (text.empty()) return std::nullopt;
  return text;
}

// Closed and open are bits in the state's value, so 0x101 would count as closed and 0x201 as open.
// A new state needs the right bit, because the token, observer and handler logic branches on these
// two tests and not on single states.
bool IsClosedState(FBSessionState s) {
  return (s & 0x100) != 0;
}
bool IsOpenState(FBSessionState s) {
  return (s & 0x200) != 0;
}

}  // namespace

FBSessionPtr FBSession::init() {
  return initWithAppID(std::nullopt, std::nullopt, std::nullopt, nullptr);
}

FBSessionPtr FBSession::initWithPermissions(const std::vector<std::string>& permissions) {
  return initWithAppID(std::nullopt, permissions, std::nullopt, nullptr);
}

FBSessionPtr FBSession::initWithAppID(const std::optional<std::string>& appID,
                                      const std::optional<std::vector<std::string>>& permissions,
                                      const std::optional<std::string>& urlSchemeSuffix,
                                      FBSessionTokenCachingStrategyPtr tokenCacheStrategy) {
  return initWithAppID(appID, permissions, FBSessionDefaultAudienceNone, urlSchemeSuffix,
                       std::move(tokenCacheStrategy));
}

FBSessionPtr FBSession::initWithAppID(const std::optional<std::string>& appID,
                                      const std::optional<std::vector<std::string>>& permissions,
                                      FBSessionDefaultAudience defaultAudience,
                                      const std::optional<std::string>& urlSchemeSuffix,
                                      FBSessionTokenCachingStrategyPtr tokenCacheStrategy) {
  // Construction has two steps because setup calls weak_from_this, which yields a usable pointer
  // only once a shared_ptr owns the object; the constructor could not register the session itself.
  FBSessionPtr session(new FBSession());
  session->setup(appID, permissions, defaultAudience, urlSchemeSuffix, std::move(tokenCacheStrategy));
  return session;
}

void FBSession::setup(const std::optional<std::string>& appID,
                      const std::optional<std::vector<std::string>>& permissions,
                      FBSessionDefaultAudience audience, const std::optional<std::string>& urlSchemeSuffix,
                      FBSessionTokenCachingStrategyPtr cache) {
  // Only an absent ID falls back to the bundle's default. An ID passed as an empty string does
  // not, and raises just below.
  std::optional<std::string> id = appID ? appID : defaultAppID();
  if (!id || id->empty())
    FBRaise(FBInvalidOperationException,
            "FBSession: No AppID provided; either pass an AppID to init, or add a string valued key with the "
            "appropriate id named FacebookAppID to the bundle *.plist");
  appID_ = *id;
  initializedPermissions_ = permissions.value_or(std::vector<std::string>{});
  urlSchemeSuffix_ = urlSchemeSuffix ? urlSchemeSuffix : defaultUrlSchemeSuffix();
  // Without a strategy of its own the session uses the default instance, so sessions created that
  // way read and clear the same cached token.
  tokenCachingStrategy_ = cache ? std::move(cache) : FBSessionTokenCachingStrategy::defaultInstance();
  isInStateTransition_ = false;
  loginTypeOfPendingOpenUrlCallback_ = FBLoginTypeNone;
  defaultDefaultAudience_ = audience;
  insightsState_ = std::make_shared<FBSessionInsightsState>();
  // A date in the distant past lets the first call of shouldExtendAccessToken pass its one-hour
  // limit.
  attemptedRefreshDate_ = kFBDistantPast;
  state_ = FBSessionStateCreated;
  // The creating thread becomes the owner at once; clearAffinitizedThread is the way to hand the
  // session to another thread.
  affinitizedThread_ = std::this_thread::get_id();
  {
    ClassState& cls = Class();
    std::lock_guard<std::mutex> lock(cls.mutex);
    serialNumber_ = cls.nextSerial++;
    cls.registry[serialNumber_] = weak_from_this();
  }
  perfTag_ = static_cast<uint64_t>(serialNumber_);
  FBLogger::registerCurrentTime(FBLoggingBehaviorPerformanceCharacteristics, perfTag_);
  // Runs after the fields above are set, since loading the token is already a transition that
  // reads the state, the permissions and the performance tag. A cached token that is expired,
  // blank or short of an asked permission is erased, so the next session does not try it again.
  if (FBAccessTokenDataPtr cached = tokenCachingStrategy_->fetchFBAccessTokenData()) {
    if (!initializeFromCachedToken(cached, initializedPermissions_)) tokenCachingStrategy_->clearToken();
  }
  FBSettings::autoPublishInstall(appID_);
}

// Between the last reference going away and this erase, a lookup by serial finds the entry but its
// weak pointer locks to null, so a dying session is never handed out.
FBSession::~FBSession() {
  ClassState& cls = Class();
  std::lock_guard<std::mutex> lock(cls.mutex);
  cls.registry.erase(serialNumber_);
}

FBSessionPtr FBSession::sessionWithSerialNumber(int64_t serial) {
  ClassState& cls = Class();
  std::lock_guard<std::mutex> lock(cls.mutex);
  auto it = cls.registry.find(serial);
  return it == cls.registry.end() ? nullptr : it->second.lock();
}

// Moves a fresh session to the token-loaded state, or returns false and leaves its permissions as
// they were. Both setup and openFromAccessTokenData come through here, the latter with an empty
// permission list.
bool FBSession::initializeFromCachedToken(const FBAccessTokenDataPtr& cached,
                                          const std::vector<std::string>& permissions) {
  if (!cached || state() != FBSessionStateCreated) return false;
  const std::vector<std::string> granted = cached->permissions().value_or(std::vector<std::string>{});
  const std::set<std::string> have(granted.begin(), granted.end());
  // Each asked permission must have been granted: asking {a, b} with a token for {a} fails, while
  // asking {a} with a token for {a, b} passes. An empty request passes with any token.
  for (const std::string& p : permissions)
    if (!have.count(p)) return false;
  // A token that expires exactly now is already too old.
  if (!(cached->expirationDate() > FBUtility::now())) return false;
  // The granted list has to be in place before the transition, which copies
  // initializedPermissions_ into the token data when no earlier token exists. The asked list is
  // kept so that a refusal can put it back.
  std::vector<std::string> asked = std::exchange(initializedPermissions_, granted);
  // The transition refuses a blank token: then nothing is loaded.
  if (!transitionToState(FBSessionStateCreatedTokenLoaded, cached->accessToken(), cached->expirationDate(),
                         false, cached->loginType())) {
    initializedPermissions_ = std::move(asked);
    return false;
  }
  // The transition stamped the token with the current time. The cached refresh date is restored
  // here, otherwise a token loaded at each start would always look newly refreshed and the one-day
  // test in shouldExtendAccessToken might never pass. The edit is made on a copy, so anyone
  // holding the earlier pointer sees no change.
  if (accessTokenData_) {
    auto copy = std::make_shared<FBAccessTokenData>(*accessTokenData_);
    copy->setRefreshDate(cached->refreshDate());
    copy->setPermissions(cached->permissions());
    accessTokenData_ = copy;
  }
  return true;
}

// --- thread rule ---

void FBSession::checkThreadAffinity() {
  if (!affinitizedThread_) {
    affinitizedThread_ = std::this_thread::get_id();
    return;
  }
  FBAssert(*affinitizedThread_ == std::this_thread::get_id(),
           "FBSession: should only be used from a single thread");
}

void FBSession::clearAffinitizedThread() {
  affinitizedThread_.reset();
}

uint64_t FBSession::addObserver(KeyObserver observer) {
  const uint64_t token = nextObserver_++;
  observers_.emplace_back(token, std::move(observer));
  return token;
}

// Notifications loop over a copy of the list, so an observer removed in the middle of a round may
// still get the key being announced, but not the ones after it. An unknown token removes nothing.
void FBSession::removeObserver(uint64_t token) {
  observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                  [token](const auto& entry) { return entry.first == token; }),
                   observers_.end());
}

// --- opening and closing ---

void FBSession::openWithCompletionHandler(FBSessionStateHandler handler) {
  openWithBehavior(FBLoginBehaviorWithFallbackToWebView, std::move(handler));
}

void FBSession::openWithBehavior(FBLoginBehavior behavior, FBSessionStateHandler handler) {
  checkThreadAffinity();
  const FBSessionState s = state();
  if (s != FBSessionStateCreated && s != FBSessionStateCreatedTokenLoaded)
    FBRaise(FBInvalidOperationException,
            "FBSession: an attempt was made to open an already opened or closed session");
  // The first handler stays for the session's life and is called on later changes too, until a
  // close drops it. A second handler is not stored; it only leaves a log entry.
  if (handler) {
    if (!loginHandler_)
      loginHandler_ = std::move(handler);
    else
      FBLogger::singleShotLogEntry(
          FBLoggingBehaviorDeveloperErrors,
          "INFO: A different session open completion handler was supplied when one already "
          "existed.");
  }
  // A loaded token opens the session without any login. No token is passed, so the transition
  // leaves the existing token data as it is.
  if (s == FBSessionStateCreatedTokenLoaded) {
    transitionAndCallHandlerWithState(FBSessionStateOpen, nullptr, std::nullopt, std::nullopt, false,
                                      FBLoginTypeNone);
    return;
  }
  // The state must change before the login starts: a login may fail within the call, and the table
  // allows ClosedLoginFailed only from CreatedOpening.
  transitionToState(FBSessionStateCreatedOpening, std::nullopt, std::nullopt, false, FBLoginTypeNone);
  authorizeWithPermissions(initializedPermissions_, behavior, defaultDefaultAudience_, false);
}

// Starts a login for both opening and reauthorizing. The session's own chain wins over the
// class-wide one.
void FBSession::authorizeWithPermissions(const std::vector<std::string>& permissions,
                                         FBLoginBehavior behavior, FBSessionDefaultAudience audience,
                                         bool isReauthorize) {
  // Cookies of the dialog site go first, so a web login does not pick up the state of an earlier
  // one.
  deleteFacebookCookies();
  std::shared_ptr<FBSessionLoginChain> chain = ownLoginChain_ ? ownLoginChain_ : Class().loginChain;
  if (chain) {
    chain->startLogin(shared_from_this(), permissions, behavior, audience, isReauthorize);
    return;
  }
  // No way to log in is installed: the attempt fails at once.
  host::ErrorPtr error =
      errorLoginFailedWithReason(FBErrorLoginFailedReasonInlineNotCancelledValue, std::nullopt, nullptr);
  // A failed reauthorization only tells its handler and leaves the session open with its current
  // token, whereas a failed first login closes the session.
  if (isReauthorize)
    callReauthorizeHandlerAndClearState(error);
  else
    transitionAndCallHandlerWithState(FBSessionStateClosedLoginFailed, error, std::nullopt, std::nullopt,
                                      false, FBLoginTypeNone);
}

// Opens a new session from a token supplied by the caller. Missing, expired or blank token data
// gives false, but a session past the created state raises, which includes one that already loaded
// a token from its cache during setup.
bool FBSession::openFromAccessTokenData(FBAccessTokenDataPtr data, FBSessionStateHandler handler) {
  if (!data) return false;
  if (state() != FBSessionStateCreated)
    FBRaise(
        FBInvalidOperationException,
        "FBSession: cannot open a session from token data if the current state is not FBSessionStateCreated");
  if (!initializeFromCachedToken(data, {})) return false;
  openWithBehavior(FBLoginBehaviorWithNoFallbackToWebView, std::move(handler));
  // Opening from a loaded token does not write to the cache, so it is done here. The open handler
  // has run by now and may have closed the session, hence the test for token data and the fresh
  // isOpen in the result.
  if (accessTokenData_) tokenCachingStrategy_->cacheFBAccessTokenData(*accessTokenData_);
  return isOpen();
}

// Leaves the cached token where it is, so a later session can load it again;
// closeAndClearTokenInformation is the call that also forgets it.
void FBSession::close() {
  checkThreadAffinity();
  // An attempt still in progress can only end as a failed login, since the table does not allow
  // Closed from CreatedOpening.
  const FBSessionState target =
      state() == FBSessionStateCreatedOpening ? FBSessionStateClosedLoginFailed : FBSessionStateClosed;
  transitionAndCallHandlerWithState(target, nullptr, std::nullopt, std::nullopt, false, FBLoginTypeNone);
}

void FBSession::closeAndClearTokenInformation() {
  closeAndClearTokenInformation(nullptr);
}

void FBSession::closeAndClearTokenInformation(const host::ErrorPtr& error) {
  checkThreadAffinity();
  // The stored data is cleared whatever the state, so calling this on a session that is already
  // closed still forgets the token; only the transition is skipped.
  FBDataDiskCache::sharedCache().removeDataForSession(this);
  tokenCachingStrategy_->clearToken();
  if (!IsClosedState(state()))
    transitionAndCallHandlerWithState(FBSessionStateClosed, error, std::nullopt, std::nullopt, false,
                                      FBLoginTypeNone);
}

// Returns false when no login chain is installed, which tells the caller that the URL was not
// taken.
bool FBSession::handleOpenURL(const std::string& url) {
  checkThreadAffinity();
  std::shared_ptr<FBSessionLoginChain> chain = ownLoginChain_ ? ownLoginChain_ : Class().loginChain;
  return chain ? chain->handleOpenURL(shared_from_this(), url) : false;
}

void FBSession::handleDidBecomeActive() {
  if (std::shared_ptr<FBSessionLoginChain> chain = ownLoginChain_ ? ownLoginChain_ : Class().loginChain)
    chain->handleDidBecomeActive(shared_from_this());
}

void FBSession::reauthorizeWithPermissions(const std::vector<std::string>& permissions,
                                           FBLoginBehavior behavior,
                                           FBSessionReauthorizeResultHandler handler) {
  checkThreadAffinity();
  if (!isOpen())
    FBRaise(FBInvalidOperationException,
            "FBSession: reauthorization is only valid while the session is open.");
  // One reauthorization at a time, because there is a single handler slot and a second call would
  // overwrite the first caller's handler.
  if (reauthorizeHandler_)
    FBRaise(
        FBInvalidOperationException,
        "FBSession: It is not valid to reauthorize while a previous reauthorize call has not yet completed.");
  // Stored before authorizing because a failure can be reported before authorizeWithPermissions
  // returns, and it would find no handler otherwise.
  reauthorizeHandler_ = std::move(handler);
  reauthorizePermissions_ = permissions;
  authorizeWithPermissions(permissions, behavior, FBSessionDefaultAudienceNone, true);
}

void FBSession::requestNewReadPermissions(const std::vector<std::string>& permissions,
                                          FBSessionReauthorizeResultHandler handler) {
  // Validation comes before any state is touched, so a publish permission in a read request raises
  // without leaving a pending handler behind.
  validateRequestForPermissions(permissions, FBSessionDefaultAudienceNone, true, true);
  reauthorizeWithPermissions(permissions, FBLoginBehaviorUseSystemAccountIfPresent, std::move(handler));
}

// Repeats the checks of reauthorizeWithPermissions instead of calling it, because that method
// always authorizes with no audience and publishing needs the caller's.
void FBSession::requestNewPublishPermissions(const std::vector<std::string>& permissions,
                                             FBSessionDefaultAudience audience,
                                             FBSessionReauthorizeResultHandler handler) {
  validateRequestForPermissions(permissions, audience, true, false);
  checkThreadAffinity();
  if (!isOpen())
    FBRaise(FBInvalidOperationException,
            "FBSession: reauthorization is only valid while the session is open.");
  if (reauthorizeHandler_)
    FBRaise(
        FBInvalidOperationException,
        "FBSession: It is not valid to reauthorize while a previous reauthorize call has not yet completed.");
  reauthorizeHandler_ = std::move(handler);
  reauthorizePermissions_ = permissions;
  authorizeWithPermissions(permissions, FBLoginBehaviorUseSystemAccountIfPresent, audience, true);
}

void FBSession::setLoginChain(std::shared_ptr<FBSessionLoginChain> chain) {
  Class().loginChain = std::move(chain);
}

// An empty reason leaves its key out of the error, while an original code of 0 is still written,
// since only an absent code is skipped.
host::ErrorPtr FBSession::errorLoginFailedWithReason(const std::string& reason,
                                                     std::optional<int64_t> originalCode,
                                                     std::shared_ptr<const host::Error> inner) {
  host::ValueDictionary info;
  if (!reason.empty()) info.set(FBErrorLoginFailedReason, host::Value(reason));
  if (originalCode) info.set(FBErrorLoginFailedOriginalErrorCode, host::Value(*originalCode));
  return FBMakeError(FBErrorLoginFailedOrCancelled, std::move(info), std::move(inner), shared_from_this());
}

// --- transitions ---

std::string FBSession::sessionStateDescription(FBSessionState state) {
  switch (state) {
    case FBSessionStateCreated:
      return "FBSessionStateCreated";
    case FBSessionStateCreatedTokenLoaded:
      return "FBSessionStateCreatedTokenLoaded";
    case FBSessionStateCreatedOpening:
      return "FBSessionStateCreatedOpening";
    case FBSessionStateOpen:
      return "FBSessionStateOpen";
    case FBSessionStateOpenTokenExtended:
      return "FBSessionStateOpenTokenExtended";
    case FBSessionStateClosedLoginFailed:
      return "FBSessionStateClosedLoginFailed";
    case FBSessionStateClosed:
      return "FBSessionStateClosed";
  }
  return "[Unknown]";
}

// The one place where the state and the token change together. Returns false with nothing changed
// when the move is refused. A token takes effect only if an expiration date comes with it; without
// both, the current token is kept, or dropped if an open session closes.
bool FBSession::transitionToState(FBSessionState target, const std::optional<std::string>& givenToken,
                                  std::optional<double> expirationDate, bool shouldCache,
                                  FBLoginType loginType) {
  const FBSessionState from = state();
  std::optional<std::string> token = givenToken;
  // A blank token (empty or white space only) is no token, whichever path brings it (a login,
  // an extension reply, a system-account renewal, a test user): a session never opens, or
  // stays open, without one. A login that ends with one fails; an open session that is handed
  // one closes and forgets its token information, so the token it had does not come back at
  // the next start either.
  bool clearTokenInformation = false;
  if (token && expirationDate && FBAccessTokenData::isBlankToken(*token) &&
      (IsOpenState(target) || target == FBSessionStateCreatedTokenLoaded)) {
    FBLogger::singleShotLogEntry(
        FBLoggingBehaviorSessionStateTransitions,
        "FBSession refused a blank access token on the way to " + sessionStateDescription(target));
    // The target is rewritten rather than refused: opening with the token " " goes from
    // CreatedOpening to ClosedLoginFailed, and extending an open session with it leads to Closed.
    // Both moves pass the table below.
    if (from == FBSessionStateCreatedOpening) {
      target = FBSessionStateClosedLoginFailed;
    } else if (IsOpenState(from)) {
      target = FBSessionStateClosed;
      clearTokenInformation = true;
    } else {
      return false;  // nothing to end: the session stays as it is
    }
    // With the token and date gone, replaceToken is false further down, so the blank value is
    // never stored.
    token.reset();
    expirationDate.reset();
  }
  bool allowed = false;
  // The allowed moves, listed by target. No target accepts a closed state as its start, so a
  // closed session can't be reopened, and only OpenTokenExtended may follow itself, which lets a
  // token be extended again and again.
  switch (target) {
    case FBSessionStateCreatedTokenLoaded:
    case FBSessionStateCreatedOpening:
      allowed = from == FBSessionStateCreated;
      break;
    case FBSessionStateClosedLoginFailed:
      allowed = from == FBSessionStateCreatedOpening;
      break;
    case FBSessionStateClosed:
      allowed = from == FBSessionStateOpen || from == FBSessionStateOpenTokenExtended ||
                from == FBSessionStateCreatedTokenLoaded;
      break;
    case FBSessionStateOpen:
      allowed = from == FBSessionStateCreatedTokenLoaded || from == FBSessionStateCreatedOpening;
      break;
    case FBSessionStateOpenTokenExtended:
      allowed = from == FBSessionStateOpen || from == FBSessionStateOpenTokenExtended;
      break;
    default:
      allowed = false;
  }
  const std::string text = "FBSession transition from " + sessionStateDescription(from) + " to " +
                           sessionStateDescription(target) + " ";
  if (!allowed) {
    FBLogger::singleShotLogEntry(FBLoggingBehaviorSessionStateTransitions,
                                 "FBSession **INVALID** transition from " + sessionStateDescription(from) +
                                     " to " + sessionStateDescription(target));
    return false;
  }
  // Set while the "prior" notifications run, this flag catches an observer that tries an allowed
  // transition before the current one has been applied. It is tested after the table, so a move
  // the table refuses returns false instead of raising.
  if (isInStateTransition_)
    FBRaise(FBInvalidOperationException,
            "FBSession: An attempt to change an FBSession object was made while a change was in flight; this "
            "is most "
            "likely due to a KVO observer calling a method on FBSession while handling a "
            "NSKeyValueObservingOptionPrior notification");
  FBLogger::singleShotLogEntry(FBLoggingBehaviorSessionStateTransitions, text);
  FBLogger::singleShotLogEntryWithTimestampTag(FBLoggingBehaviorPerformanceCharacteristics, perfTag_, text);
  // Registered again after the entry is logged, so the next entry with this tag starts from this
  // transition and not from setup.
  FBLogger::registerCurrentTime(FBLoggingBehaviorPerformanceCharacteristics, perfTag_);
  isInStateTransition_ = true;
  if (clearTokenInformation) {
    FBDataDiskCache::sharedCache().removeDataForSession(this);
    tokenCachingStrategy_->clearToken();
  }

  // Three outcomes follow. CreatedOpening to Open with a token replaces it; Open to Closed without
  // one clears it; CreatedTokenLoaded to Open without one changes only the state. The token keys
  // are announced in the first two cases only.
  const bool wasOpen = IsOpenState(from), nowOpen = IsOpenState(target);
  const bool replaceToken = token.has_value() && expirationDate.has_value();
  const bool clearToken = !replaceToken && wasOpen && !nowOpen;
  const bool tokenChanges = replaceToken || clearToken;
  auto tell = [this](const char* key, bool prior) {
    const auto observers = observers_;  // an observer may remove itself
    for (const auto& [token, observer] : observers) observer(key, prior);
  };
  // Observers hear each key twice, with prior true before the change and false after it. The
  // second round ends with isOpen and state, so an observer of "state" is told after the token
  // keys.
  tell("state", true);
  if (wasOpen != nowOpen) tell("isOpen", true);
  if (tokenChanges) {
    tell("accessToken", true);
    tell("accessTokenData", true);
    tell("expirationDate", true);
  }
  if (replaceToken) {
    // An extension keeps the permissions of the token it replaces. The first token takes the
    // session's initial list, which initializeFromCachedToken has by then swapped for the granted
    // one.
    std::optional<std::vector<std::string>> perms;
    if (accessTokenData_ && accessTokenData_->permissions())
      perms = accessTokenData_->permissions();
    else
      perms = initializedPermissions_;
    // Extension calls pass FBLoginTypeNone, so the old token's type is carried over: a browser
    // login stays one after any number of extensions. Losing the type would make
    // shouldExtendAccessToken refuse from then on.
    const FBLoginType type = ((target == FBSessionStateOpen || target == FBSessionStateCreatedTokenLoaded) &&
                              loginType != FBLoginTypeNone)
                                 ? loginType
                                 : (accessTokenData_ ? accessTokenData_->loginType() : FBLoginTypeNone);
    FBAccessTokenDataPtr fresh =
        FBAccessTokenData::createTokenFromString(*token, perms, *expirationDate, type, FBUtility::now());
    // The new token is registered for replacement before it is stored or announced, so log text
    // written by an observer already has it masked.
    if (fresh) FBLogger::registerStringToReplace(fresh->accessToken(), kFBAccessTokenReplacement);
    accessTokenData_ = fresh;
    state_ = target;
    // The flag is lowered before the cache write and the second round of notifications, so
    // observers of the finished change may start another transition.
    isInStateTransition_ = false;
    if (shouldCache && accessTokenData_) tokenCachingStrategy_->cacheFBAccessTokenData(*accessTokenData_);
  } else if (clearToken) {
    accessTokenData_.reset();
    state_ = target;
    isInStateTransition_ = false;
  } else {
    state_ = target;
    isInStateTransition_ = false;
  }
  if (tokenChanges) {
    tell("expirationDate", false);
    tell("accessToken", false);
    tell("accessTokenData", false);
  }
  if (wasOpen != nowOpen) tell("isOpen", false);
  tell("state", false);
  // Posted only when the active session crosses between open and not open; going from Open to
  // OpenTokenExtended posts nothing.
  if (wasOpen != nowOpen && Class().activeSession.get() == this) {
    host::NotificationCenter::Default().Post(nowOpen ? FBSessionDidBecomeOpenActiveSessionNotification
                                                     : FBSessionDidBecomeClosedActiveSessionNotification,
                                             this);
  }
  return true;
}

// Performs the move and reports to the open handler. When a close ends a pending reauthorization,
// that handler is called first and the open handler after it.
bool FBSession::transitionAndCallHandlerWithState(FBSessionState state, const host::ErrorPtr& error,
                                                  const std::optional<std::string>& token,
                                                  std::optional<double> expirationDate, bool shouldCache,
                                                  FBLoginType loginType) {
  // Holds a reference through the call, because an observer or handler may release the last one
  // held elsewhere.
  FBSessionPtr self = shared_from_this();
  const bool happened = transitionToState(state, token, expirationDate, shouldCache, loginType);
  host::ErrorPtr reported = error;
  // A blank token turned the move into a failed login or a close: the handler hears why.
  if (happened && !reported && this->state() != state && token && expirationDate &&
      FBAccessTokenData::isBlankToken(*token))
    reported =
        errorLoginFailedWithReason(FBErrorLoginFailedReasonInlineNotCancelledValue, std::nullopt, nullptr);
  // Copied, not moved: the member must stay for later changes such as a token extension, and the
  // copy still reaches the caller when a close clears the member below.
  FBSessionStateHandler handler = loginHandler_;
  if (happened && IsClosedState(this->state())) {
    loginHandler_ = nullptr;
    if (reauthorizeHandler_)
      callReauthorizeHandlerAndClearState(
          errorLoginFailedWithReason(FBErrorReauthorizeFailedReasonSessionClosed, std::nullopt, nullptr));
  }
  // The state passed on is read afresh, so it can differ from the one asked for, as after a blank
  // token. A refused move also calls a stored handler, with the unchanged state and no error.
  if (handler) handler(self, this->state(), happened ? reported : nullptr);
  return happened;
}

void FBSession::callReauthorizeHandlerAndClearState(const host::ErrorPtr& error) {
  // The slot is emptied before the call, so the handler can start another reauthorization at once
  // without hitting the "not yet completed" check.
  FBSessionReauthorizeResultHandler handler = std::move(reauthorizeHandler_);
  reauthorizeHandler_ = nullptr;
  reauthorizePermissions_.clear();
  if (handler) handler(shared_from_this(), error);
}

// --- token extension ---

bool FBSession::shouldExtendAccessToken() {
  const bool forced = forceAccessTokenRefresh_;
  // Forcing works for one call only and skips the tests of state, login type and dates below.
  forceAccessTokenRefresh_ = false;
  if (forced) return true;
  if (!isOpen() || !accessTokenData_) return false;
  const FBLoginType type = accessTokenData_->loginType();
  if (type != FBLoginTypeSystemAccount && type != FBLoginTypeNativeApp && type != FBLoginTypeBrowser)
    return false;
  const double now = FBUtility::now();
  // Needs more than an hour since the last attempt and more than a day since the last refresh.
  // With a token refreshed 90000 seconds ago and an attempt 7200 seconds ago the answer is yes;
  // asked again right away, the attempt is 0 seconds old and the answer is no.
  if (!(now - attemptedRefreshDate_ > 3600.0) || !(now - accessTokenData_->refreshDate() > 86400.0))
    return false;
  attemptedRefreshDate_ = now;
  return true;
}

// Without a new token the current one is kept and only gets the new expiration date. The result is
// cached, the open handler is told, and a blank token closes the session.
void FBSession::refreshAccessToken(const std::optional<std::string>& token, double expirationDate) {
  const std::string value = token ? *token : accessToken();
  transitionAndCallHandlerWithState(FBSessionStateOpenTokenExtended, nullptr, value, expirationDate, true,
                                    FBLoginTypeNone);
}

// --- active session ---

FBSessionPtr FBSession::activeSession() {
  // Creates a session on first use, so it raises when no app ID is configured; activeSessionIfOpen
  // never creates one.
  if (!Class().activeSession) setActiveSession(init());
  return Class().activeSession;
}

FBSessionPtr FBSession::setActiveSession(FBSessionPtr session) {
  ClassState& cls = Class();
  if (cls.activeSession == session) return session;
  FBSessionPtr old = cls.activeSession;
  // The old session closes while it is still the active one, because the transition posts its
  // "became closed" notification only for the active session. Swapping first would lose it.
  if (old) old->close();
  cls.activeSession = session;
  host::NotificationCenter& center = host::NotificationCenter::Default();
  if (old) center.Post(FBSessionDidUnsetActiveSessionNotification, old.get());
  if (session) {
    center.Post(FBSessionDidSetActiveSessionNotification, session.get());
    // A session opened before it became active posted nothing at that time, so its open state is
    // announced here.
    if (session->isOpen()) center.Post(FBSessionDidBecomeOpenActiveSessionNotification, session.get());
  }
  return session;
}

FBSessionPtr FBSession::activeSessionIfOpen() {
  FBSessionPtr s = Class().activeSession;
  return s && s->isOpen() ? s : nullptr;
}

bool FBSession::openActiveSession(const std::vector<std::string>& permissions, bool allowLoginUI,
                                  bool allowSystemAccount, bool isRead, FBSessionDefaultAudience audience,
                                  FBSessionStateHandler handler) {
  validateRequestForPermissions(permissions, audience, allowSystemAccount, isRead);
  FBSessionPtr session = initWithAppID(std::nullopt, permissions, audience, std::nullopt, nullptr);
  // Without permission to show a login, only a cached token will do. Returning here leaves the
  // previous active session in place and open.
  if (!allowLoginUI && session->state() != FBSessionStateCreatedTokenLoaded) return false;
  // Made active before it opens, so that the opening itself posts the "became open" notification.
  setActiveSession(session);
  session->openWithBehavior(
      allowSystemAccount ? FBLoginBehaviorUseSystemAccountIfPresent : FBLoginBehaviorWithFallbackToWebView,
      std::move(handler));
  // True only if the session opened within this call, as with a cached token. A login still under
  // way gives false and reports later through the handler.
  return session->isOpen();
}

bool FBSession::openActiveSessionWithAllowLoginUI(bool allowLoginUI) {
  return openActiveSession({}, allowLoginUI, true, true, FBSessionDefaultAudienceNone, nullptr);
}

bool FBSession::openActiveSessionWithPermissions(const std::vector<std::string>& permissions,
                                                 bool allowLoginUI, FBSessionStateHandler handler) {
  // Passing false for the system account skips the permission checks, so read and publish
  // permissions may be mixed here, and the login uses the web view fallback.
  return openActiveSession(permissions, allowLoginUI, false, false, FBSessionDefaultAudienceNone,
                           std::move(handler));
}

bool FBSession::openActiveSessionWithReadPermissions(const std::vector<std::string>& permissions,
                                                     bool allowLoginUI, FBSessionStateHandler handler) {
  return openActiveSession(permissions, allowLoginUI, true, true, FBSessionDefaultAudienceNone,
                           std::move(handler));
}

bool FBSession::openActiveSessionWithPublishPermissions(const std::vector<std::string>& permissions,
                                                        FBSessionDefaultAudience audience, bool allowLoginUI,
                                                        FBSessionStateHandler handler) {
  return openActiveSession(permissions, allowLoginUI, true, false, audience, std::move(handler));
}

void FBSession::validateRequestForPermissions(const std::vector<std::string>& permissions,
                                              FBSessionDefaultAudience audience, bool allowSystemAccount,
                                              bool isRead) {
  // Nothing is checked for an empty list or when the system account is not allowed.
  if (permissions.empty() || !allowSystemAccount) return;
  if (!isRead && audience != FBSessionDefaultAudienceJustMe && audience != FBSessionDefaultAudienceFriends &&
      audience != FBSessionDefaultAudienceEveryone)
    FBRaise(FBInvalidOperationException,
            "FBSession: Publish permissions were requested without specifying an audience; use "
            "FBSessionDefaultAudienceJustMe, FBSessionDefaultAudienceFriends, or "
            "FBSessionDefaultAudienceEveryone");
  for (const std::string& p : permissions) {
    const bool publish = FBUtility::isPublishPermission(p);
    // The two mismatches are treated differently: a publish permission in a read request raises,
    // while a read permission in a publish request is only logged, once, and the request goes on.
    if (isRead && publish) {
      FBLogger::singleShotLogEntry(
          FBLoggingBehaviorDeveloperErrors,
          "FBSession: a permission request for read permissions contains unexpected publish "
          "or manage permissions");
      FBRaise(FBInvalidOperationException,
              "FBSession: Publish or manage permissions are not permited to to be requested with read "
              "permissions.");
    }
    if (!isRead && !publish) {
      FBLogger::singleShotLogEntry(
          FBLoggingBehaviorDeveloperErrors,
          "FBSession: a permission request for publish or manage permissions contains "
          "unexpected read permissions");
      return;
    }
  }
}

void FBSession::setDefaultAppID(std::optional<std::string> appID) {
  Class().defaultAppID = std::move(appID);
  // Marks the value as read, so setting no ID is remembered as such and does not bring the
  // bundle's value back.
  Class().defaultAppIDRead = true;
}

std::optional<std::string> FBSession::defaultAppID() {
  ClassState& cls = Class();
  if (!cls.defaultAppIDRead) {
    cls.defaultAppID = InfoValue("FacebookAppID");
    cls.defaultAppIDRead = true;
  }
  return cls.defaultAppID;
}

void FBSession::setDefaultUrlSchemeSuffix(std::optional<std::string> suffix) {
  Class().defaultSuffix = std::move(suffix);
  Class().defaultSuffixRead = true;
}

std::optional<std::string> FBSession::defaultUrlSchemeSuffix() {
  ClassState& cls = Class();
  if (!cls.defaultSuffixRead) {
    cls.defaultSuffix = InfoValue("FacebookUrlSchemeSuffix");
    cls.defaultSuffixRead = true;
  }
  return cls.defaultSuffix;
}

void FBSession::renewSystemCredentials(std::function<void(int, const host::ErrorPtr&)> handler) {
  FBSystemAccountStoreAdapter::sharedInstance()->renewSystemAuthorization(std::move(handler));
}

void FBSession::deleteFacebookCookies() {
  host::net::CookieStore& store = host::net::CookieStore::Shared();
  for (const host::net::Cookie& cookie : store.CookiesForURL(FBSettings::dialogBaseURL()))
    store.DeleteCookie(cookie);
}

// --- properties ---

std::string FBSession::urlSchemeSuffix() const {
  // The check may bind the session to the calling thread, which changes a member, hence the cast
  // in a const method.
  const_cast<FBSession*>(this)->checkThreadAffinity();
  return urlSchemeSuffix_.value_or(std::string());
}

void FBSession::setUrlSchemeSuffix(const std::optional<std::string>& suffix) {
  if (suffix)
    urlSchemeSuffix_ = suffix;
  else if (urlSchemeSuffix_)
    urlSchemeSuffix_ = std::string();
}

std::optional<double> FBSession::expirationDate() const {
  return accessTokenData_ ? std::optional<double>(accessTokenData_->expirationDate()) : std::nullopt;
}

std::optional<double> FBSession::refreshDate() const {
  return accessTokenData_ ? std::optional<double>(accessTokenData_->refreshDate()) : std::nullopt;
}

std::vector<std::string> FBSession::permissions() const {
  // Once there is a token, its list alone counts: a token without permissions gives an empty list,
  // not the ones asked for at creation.
  if (accessTokenData_) return accessTokenData_->permissions().value_or(std::vector<std::string>{});
  return initializedPermissions_;
}

std::string FBSession::description() const {
  char address[32];
  snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  std::string perms;
  for (const std::string& p : permissions()) perms += (perms.empty() ? "" : ", ") + p;
  auto date = [](std::optional<double> d) {
    return d ? host::Value::Date(*d).description() : std::string("(null)");
  };
  return "<FBSession: " + std::string(address) + ", state: " + sessionStateDescription(state()) +
         ", loginHandler: " + (loginHandler_ ? "set" : "0x0") + ", appID: " + appID_ +
         ", urlSchemeSuffix: " + urlSchemeSuffix_.value_or("") +
         ", tokenCachingStrategy:" + tokenCachingStrategy_->description() +
         ", expirationDate: " + date(expirationDate()) + ", refreshDate: " + date(refreshDate()) +
         ", attemptedRefreshDate: " + date(attemptedRefreshDate_) + ", permissions:(" + perms + ")>";
}

// Drops the active session without closing it, so no notification is posted here. The registry and
// the serial counter stay, which keeps sessions that are still alive findable and their serials
// unique.
void FBSession::resetForTesting() {
  ClassState& cls = Class();
  cls.activeSession.reset();
  cls.defaultAppID.reset();
  cls.defaultAppIDRead = false;
  cls.defaultSuffix.reset();
  cls.defaultSuffixRead = false;
  cls.loginChain.reset();
}

}  // namespace fbsdk
