// Facebook: the legacy facade over FBSession, its requests, dialogs and token extension.
#include "ios-sdk/src/Facebook.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ios-sdk/src/FBError.h"
#include "ios-sdk/src/FBLogger.h"
#include "ios-sdk/src/FBRequestConnection.h"
#include "ios-sdk/src/FBSettings.h"
#include "ios-sdk/src/FBTKJSON.h"

namespace fbsdk {

namespace {

constexpr const char* kAccessTokenKey = "accessToken";
constexpr const char* kExpirationDateKey = "expirationDate";

// The login dialog's answers reach the facade only while it exists.
class WeakLoginDelegate : public FBLoginDialogDelegate {
 public:
  explicit WeakLoginDelegate(std::weak_ptr<Facebook> facebook) : facebook_(std::move(facebook)) {}
  void fbDialogLogin(const std::string& token, double expirationDate) override {
    if (auto f = facebook_.lock()) f->fbDialogLogin(token, expirationDate);
  }
  void fbDialogNotLogin(bool cancelled) override {
    if (auto f = facebook_.lock()) f->fbDialogNotLogin(cancelled);
  }

 private:
  std::weak_ptr<Facebook> facebook_;
};

// Strips ASCII whitespace from both ends; text of nothing but whitespace gives an empty string.
// For " 42 " the first kept index is 1 and the last is 2, so the length is 2 - 1 + 1 = 2. The
// second search cannot fail, because the first has already found a character to keep.
std::string Trimmed(const std::string& s) {
  const char* space = " \t\r\n\v\f";
  const size_t first = s.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(space) - first + 1);
}

}  // namespace

// The manual cache that tells the facade before and after each change the session makes.
class Facebook::TokenCache : public FBSessionManualTokenCachingStrategy {
 public:
  // The owner is a raw back pointer, because the facade owns this cache and a shared one would
  // form a cycle. A session is handed the same cache and can outlive the facade, so the facade's
  // destructor must call detach.
  explicit TokenCache(Facebook* owner) : owner_(owner) {}
  void cacheTokenInformation(const host::ValueDictionary& info) override {
    change([&] { FBSessionManualTokenCachingStrategy::cacheTokenInformation(info); });
  }
  void clearToken() override {
    change([&] { FBSessionManualTokenCachingStrategy::clearToken(); });
  }
  // Changes the token alone, so observers hear of one key here, unlike cacheTokenInformation and
  // clearToken, which go through change and announce both.
  void setToken(const std::optional<std::string>& token) {
    if (owner_) owner_->notifyKey(kAccessTokenKey, true);
    setAccessToken(token);
    if (owner_) owner_->notifyKey(kAccessTokenKey, false);
  }
  void setDate(const std::optional<double>& date) {
    if (owner_) owner_->notifyKey(kExpirationDateKey, true);
    setExpirationDate(date);
    if (owner_) owner_->notifyKey(kExpirationDateKey, false);
  }
  void detach() { owner_ = nullptr; }

 private:
  template <typename F>
  void change(F apply) {
    // Both prior notices go out before the cache is touched, so an observer can still read the old
    // values. The later notices come in reverse order, which nests the expiration date's pair
    // inside the token's.
    if (owner_) {
      owner_->notifyKey(kAccessTokenKey, true);
      owner_->notifyKey(kExpirationDateKey, true);
    }
    apply();
    // The owner is tested again because it may have been detached since the first test.
    if (owner_) {
      owner_->notifyKey(kExpirationDateKey, false);
      owner_->notifyKey(kAccessTokenKey, false);
    }
  }
  Facebook* owner_;
};

// --- FBFrictionlessRequestSettings ---

void FBFrictionlessRequestSettings::enableWithFacebook(Facebook& facebook) {
  // A repeated call returns here and sends no second request; reloadRecipientCacheWithFacebook is
  // the way to refresh the list later.
  if (enabled_) return;
  enabled_ = true;
  reloadRecipientCacheWithFacebook(facebook);
}

void FBFrictionlessRequestSettings::reloadRecipientCacheWithFacebook(Facebook& facebook) {
  // The earlier request loses its delegate before it is replaced, so a late answer cannot
  // overwrite the newer list or reset activeRequest_ while it holds the new request.
  if (activeRequest_) activeRequest_->setDelegate(nullptr);
  activeRequest_ = facebook.requestWithGraphPath("me/apprequestformerrecipients", this);
}

void FBFrictionlessRequestSettings::updateRecipientCacheWithRecipients(
    const std::optional<std::vector<std::string>>& ids) {
  // A list given by hand wins over a request still under way, whose answer would otherwise replace
  // it. No value empties the list.
  if (activeRequest_) activeRequest_->setDelegate(nullptr);
  activeRequest_.reset();
  std::lock_guard<std::mutex> lock(mutex_);
  allowedRecipients_ = ids.value_or(std::vector<std::string>{});
}

std::vector<std::string> FBFrictionlessRequestSettings::allowedRecipients() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return allowedRecipients_;
}

// Only the id asked about is trimmed, not the stored ones, so " 42 " matches a stored "42". The
// mutex is taken here for each id, so a caller must not already hold it.
bool FBFrictionlessRequestSettings::isFrictionlessEnabledForRecipient(const std::string& fbid) const {
  const std::string id = Trimmed(fbid);
  std::lock_guard<std::mutex> lock(mutex_);
  return std::find(allowedRecipients_.begin(), allowedRecipients_.end(), id) != allowedRecipients_.end();
}

// True only if each id is on the list; the first one missing ends the search, and an empty array
// gives true. An item that is neither text nor number throws, but only if the loop reaches it: an
// unlisted id before it returns false first.
bool FBFrictionlessRequestSettings::isFrictionlessEnabledForRecipients(const host::ValueArray& fbids) const {
  for (const host::Value& item : fbids) {
    std::string id;
    if (item.isString()) {
      id = item.asString();
    } else if (item.isNumber()) {
      id = item.description();
    } else {
      host::ValueDictionary info;
      info.set("invalid class", host::Value(item.isDictionary() ? "dictionary"
                                            : item.isArray()    ? "array"
                                            : item.isNull()     ? "null"
                                                                : "other"));
      throw FBInvalidArgumentException("items in fbids must be NSString or NSNumber", info);
    }
    if (!isFrictionlessEnabledForRecipient(id)) return false;
  }
  return true;
}

void FBFrictionlessRequestSettings::requestDidLoad(FBRequest&, const FBGraphValue& result) {
  activeRequest_.reset();
  // The new list is built without the lock and then swapped in whole, so readers on other threads
  // see either the old list or the new one. Entries whose recipient_id is neither text nor number
  // are skipped.
  std::vector<std::string> ids;
  const host::Value value = result.toValue();
  for (const host::Value& entry : value["data"].asArray()) {
    const host::Value id = entry["recipient_id"];
    if (id.isString() || id.isNumber()) ids.push_back(id.stringValue());
  }
  std::lock_guard<std::mutex> lock(mutex_);
  allowedRecipients_ = std::move(ids);
}

// A failed reload leaves the last known recipients in place.
void FBFrictionlessRequestSettings::requestDidFailWithError(FBRequest&, const host::ErrorPtr&) {
  activeRequest_.reset();
}

// --- Facebook: construction and the token ---

std::shared_ptr<Facebook> Facebook::initWithAppId(const std::string& appId, FBSessionDelegate* delegate) {
  return initWithAppId(appId, std::nullopt, delegate);
}

std::shared_ptr<Facebook> Facebook::initWithAppId(const std::string& appId,
                                                  const std::optional<std::string>& urlSchemeSuffix,
                                                  FBSessionDelegate* delegate) {
  // The constructor is private, so std::make_shared cannot reach it. The settings and the cache
  // are set right away because the other methods and the destructor use both without a null test.
  std::shared_ptr<Facebook> facebook(new Facebook());
  facebook->frictionlessRequestSettings_ = std::make_shared<FBFrictionlessRequestSettings>();
  facebook->tokenCaching_ = std::make_shared<TokenCache>(facebook.get());
  facebook->appId_ = appId;
  facebook->sessionDelegate_ = delegate;
  facebook->urlSchemeSuffix_ = urlSchemeSuffix;
  return facebook;
}

Facebook::~Facebook() {
  // What can outlive the facade is cut loose here: the cache forgets its owner, and the extension
  // request loses its raw delegate pointer, which would otherwise dangle.
  tokenCaching_->detach();
  if (requestExtendingAccessToken_) requestExtendingAccessToken_->setDelegate(nullptr);
  // Handing the settings their own list leaves the recipients as they were; the call is made for
  // its side effect of detaching and dropping the active request. The list arrives as a copy, so
  // the mutex is free again when the update locks it.
  frictionlessRequestSettings_->updateRecipientCacheWithRecipients(
      frictionlessRequestSettings_->allowedRecipients());
}

std::optional<std::string> Facebook::accessToken() const {
  return tokenCaching_->accessToken();
}

std::optional<double> Facebook::expirationDate() const {
  return tokenCaching_->expirationDate();
}

void Facebook::setAccessToken(const std::optional<std::string>& token) {
  // The token is registered for replacement in the log before it is stored, so observers told by
  // setToken already run with the replacement in force.
  if (token && !token->empty()) FBLogger::registerStringToReplace(*token, kFBAccessTokenReplacement);
  tokenCaching_->setToken(token);
  // The session is not rebuilt here. The flag leaves that to updateSessionIfTokenUpdated, so
  // setting token and date one after the other costs a single rebuild at the next request.
  hasUpdatedAccessToken_ = true;
}

void Facebook::setExpirationDate(const std::optional<double>& date) {
  tokenCaching_->setDate(date);
  hasUpdatedAccessToken_ = true;
}

// The number returned is the handle for removeObserver. Counting starts at 1, and a handle is not
// given out again after its observer is removed.
uint64_t Facebook::addObserver(KeyObserver observer) {
  observers_.emplace_back(nextObserver_, std::move(observer));
  return nextObserver_++;
}

void Facebook::removeObserver(uint64_t token) {
  observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                  [token](const auto& entry) { return entry.first == token; }),
                   observers_.end());
}

void Facebook::notifyKey(const std::string& key, bool prior) {
  // Works on a copy so an observer may add or remove observers while it runs. One removed during
  // the round is still called in that round, and one added waits for the next change.
  const auto observers = observers_;
  for (const auto& [token, observer] : observers) observer(key, prior);
}

bool Facebook::isSessionValid() const {
  const std::optional<std::string> token = accessToken();
  const std::optional<double> date = expirationDate();
  return token && date && *date > FBUtility::now();
}

// --- login and logout ---

void Facebook::authorize(const std::vector<std::string>& permissions) {
  if (session_) session_->close();
  session_.reset();
  // The cache is emptied before the new session is made on it, so that session cannot start from
  // the previous login's token.
  tokenCaching_->clearToken();
  session_ = FBSession::initWithAppID(appId_, permissions, urlSchemeSuffix_, tokenCaching_);
  // The session keeps the handler and the facade keeps the session, so a strong capture could hold
  // both alive. States other than a failed login and open are ignored below.
  std::weak_ptr<Facebook> weak = weak_from_this();
  session_->openWithCompletionHandler([weak](const FBSessionPtr& session, FBSessionState state,
                                             const host::ErrorPtr& error) {
    auto self = weak.lock();
    if (!self) return;
    if (state == FBSessionStateClosedLoginFailed) {
      // A failure without an error object counts as the user's cancel. With one, an original error
      // code always means cancelled = false, whatever the reason says; without a code, the reason
      // must be absent or name the inline cancel, on this error or on the inner one.
      bool cancelled = true;
      if (error) {
        const host::Value* code = error->userInfo().find(FBErrorLoginFailedOriginalErrorCode);
        const host::Value* reason = error->userInfo().find(FBErrorLoginFailedReason);
        const bool noCode = code == nullptr || code->isNull();
        // The login chain reports a dialog's cancel as the user's, with the dialog's
        // reason on the inner error.
        const host::Value* inner =
            error->underlying() ? error->underlying()->userInfo().find(FBErrorLoginFailedReason) : nullptr;
        const bool cancelReason =
            reason == nullptr || reason->isNull() ||
            reason->stringValue() == FBErrorLoginFailedReasonInlineCancelledValue ||
            (inner && inner->stringValue() == FBErrorLoginFailedReasonInlineCancelledValue);
        cancelled = noCode && cancelReason;
      }
      self->fbDialogNotLogin(cancelled);
    } else if (state == FBSessionStateOpen) {
      // NaN stands for "no expiration date" in the plain double; fbDialogLogin turns it back into
      // an empty optional.
      self->fbDialogLogin(session->accessToken(), session->expirationDate().value_or(std::nan("")));
    }
  });
}

bool Facebook::handleOpenURL(const std::string& url) {
  return session_ && session_->handleOpenURL(url);
}

// Clears what belongs to the login: session, cached token, cookies and recipients. It tells no
// delegate, which is left to logout.
void Facebook::invalidateSession() {
  if (session_) session_->close();
  tokenCaching_->clearToken();
  FBSession::deleteFacebookCookies();
  frictionlessRequestSettings_->updateRecipientCacheWithRecipients(std::nullopt);
}

void Facebook::logout() {
  // The delegate may release the last outside reference to the facade during its callback; this
  // one keeps the object alive until the method returns.
  auto keep = shared_from_this();
  invalidateSession();
  if (sessionDelegate_) sessionDelegate_->fbDidLogout();
}

void Facebook::logout(FBSessionDelegate* delegate) {
  auto keep = shared_from_this();
  // Read before logout, whose callback may set another delegate. The comparison then keeps an
  // object that is both session delegate and argument from being told twice.
  FBSessionDelegate* sessionDelegate = sessionDelegate_;
  logout();
  if (delegate && delegate != sessionDelegate) delegate->fbDidLogout();
}

void Facebook::fbDialogLogin(const std::string& token, double expirationDate) {
  auto keep = shared_from_this();
  // The bridged session has already written its cache; the "oauth" dialog has not.
  if (accessToken() != token) tokenCaching_->setToken(token);
  const std::optional<double> date =
      std::isnan(expirationDate) ? std::nullopt : std::optional<double>(expirationDate);
  if (this->expirationDate() != date) tokenCaching_->setDate(date);
  // Must come before the reload below. The reload goes through openRequest, which checks the
  // token's age, and with the old time a fresh token would be extended at once.
  lastAccessTokenUpdate_ = FBUtility::now();
  reloadFrictionlessRecipientCache();
  if (sessionDelegate_) sessionDelegate_->fbDidLogin();
}

void Facebook::fbDialogNotLogin(bool cancelled) {
  auto keep = shared_from_this();
  if (sessionDelegate_) sessionDelegate_->fbDidNotLogin(cancelled);
}

// --- requests ---

void Facebook::updateSessionIfTokenUpdated() {
  if (!hasUpdatedAccessToken_) return;
  // Cleared before the work so that a nested call returns at once instead of rebuilding the
  // session again.
  hasUpdatedAccessToken_ = false;
  std::optional<std::vector<std::string>> permissions;
  if (session_) {
    // The old session's permissions are read before it is closed and carried over to its
    // replacement. Without a session or token data they stay unset.
    if (session_->accessTokenData()) permissions = session_->accessTokenData()->permissions();
    session_->close();
  }
  session_ = FBSession::initWithAppID(appId_, permissions, urlSchemeSuffix_, tokenCaching_);
  // Opened from the cached token only: a token that does not load starts no login here.
  if (session_->state() == FBSessionStateCreatedTokenLoaded) session_->openWithCompletionHandler(nullptr);
}

// Common path of the REST and Graph calls. The request was built with the session of that moment,
// which the token update may replace, so the session is set again afterwards. The extension check
// may itself come back here with the extension request; isExtendingAccessToken_ ends that
// recursion after one level.
FBRequestPtr Facebook::openRequest(const FBRequestPtr& request, FBRequestDelegate* delegate) {
  auto keep = shared_from_this();
  updateSessionIfTokenUpdated();
  extendAccessTokenIfNeeded();
  request->setSession(session_);
  request->setDelegate(delegate);
  FBRequestConnectionPtr connection = FBRequestConnection::init();
  // No completion handler is given, since the answer goes to the delegate, which must be set
  // before the connection starts.
  connection->addRequest(request, nullptr);
  connection->start();
  return request;
}

FBRequestPtr Facebook::requestWithParams(FBParameters params, FBRequestDelegate* delegate) {
  if (!params.contains("method")) {
    FBLogger::singleShotLogEntry(FBLoggingBehaviorDeveloperErrors, "API Method must be specified");
    return nullptr;
  }
  // The name is copied out before the erase. The parameters came by value, so the caller's own set
  // keeps its "method".
  const std::string method = params.string("method");
  params.erase("method");
  return requestWithMethodName(method, params, "GET", delegate);
}

FBRequestPtr Facebook::requestWithMethodName(const std::string& methodName, const FBParameters& params,
                                             const std::string& httpMethod, FBRequestDelegate* delegate) {
  return openRequest(FBRequest::initWithSessionRestMethod(session_, methodName, params, httpMethod),
                     delegate);
}

FBRequestPtr Facebook::requestWithGraphPath(const std::string& graphPath, FBRequestDelegate* delegate) {
  return requestWithGraphPath(graphPath, FBParameters{}, "GET", delegate);
}

FBRequestPtr Facebook::requestWithGraphPath(const std::string& graphPath, const FBParameters& params,
                                            FBRequestDelegate* delegate) {
  return requestWithGraphPath(graphPath, params, "GET", delegate);
}

FBRequestPtr Facebook::requestWithGraphPath(const std::string& graphPath, const FBParameters& params,
                                            const std::string& httpMethod, FBRequestDelegate* delegate) {
  return openRequest(FBRequest::initWithSession(session_, graphPath, params, httpMethod), delegate);
}

// --- token extension ---

bool Facebook::shouldExtendAccessToken() const {
  if (!isSessionValid()) return false;
  // Whole hours are compared, so extension starts at 24 hours: 86399 seconds floor to 23 and give
  // false, 86400 give 24 and true. Before a first login the time is kFBDistantPast, so a valid
  // token set by hand is due at once.
  const double hours = std::floor((FBUtility::now() - lastAccessTokenUpdate_) / 3600.0);
  return hours > 23;
}

void Facebook::extendAccessTokenIfNeeded() {
  if (shouldExtendAccessToken()) extendAccessToken();
}

void Facebook::extendAccessToken() {
  if (isExtendingAccessToken_) return;
  // Set before the request is made, because making it runs the extension check again through
  // openRequest.
  isExtendingAccessToken_ = true;
  requestExtendingAccessToken_ =
      requestWithParams(FBParameters{{"method", "auth.extendSSOAccessToken"}}, this);
  // With no request there will be no answer to clear the flag, and later extensions would stay
  // blocked.
  if (!requestExtendingAccessToken_) isExtendingAccessToken_ = false;
}

void Facebook::requestDidLoad(FBRequest&, const FBGraphValue& result) {
  auto keep = shared_from_this();
  isExtendingAccessToken_ = false;
  requestExtendingAccessToken_.reset();
  const host::Value value = result.toValue();
  const host::Value token = value["access_token"];
  const host::Value expiresAt = value["expires_at"];
  // An answer without a text token or an expiry changes nothing. The flag is already cleared, so a
  // later request can try again.
  if (!token.isString() || expiresAt.isNull()) return;
  const int64_t seconds = expiresAt.intValue();
  // An expiry of 0 becomes kFBDistantFuture; stored as plain 0 it would be a past date and
  // isSessionValid would refuse the token.
  const std::optional<double> date = seconds == 0 ? std::optional<double>(kFBDistantFuture)
                                                  : std::optional<double>(static_cast<double>(seconds));
  setAccessToken(token.asString());
  setExpirationDate(date);
  lastAccessTokenUpdate_ = FBUtility::now();
  // Runs after both values are stored, so the rebuilt session loads the new token together with
  // its date.
  updateSessionIfTokenUpdated();
  if (sessionDelegate_) sessionDelegate_->fbDidExtendToken(token.asString(), date);
}

void Facebook::requestDidFailWithError(FBRequest&, const host::ErrorPtr&) {
  isExtendingAccessToken_ = false;
  requestExtendingAccessToken_.reset();
}

// --- dialogs ---

void Facebook::dialog(const std::string& action, FBDialogDelegate* delegate) {
  dialog(action, FBParameters{}, delegate);
}

void Facebook::dialog(const std::string& action, FBParameters params, FBDialogDelegate* delegate) {
  auto keep = shared_from_this();
  fbDialog_.reset();
  const std::string dialogURL = FBSettings::dialogBaseURL() + action;
  // These three replace any values the caller passed under the same names.
  params.set("display", std::string("touch"));
  params.set("sdk", std::string("2"));
  params.set("redirect_uri", std::string("fbconnect://success"));
  if (action == "oauth") {
    params.set("type", std::string("user_agent"));
    // The login dialog reports to the facade through the weak delegate; the caller's delegate is
    // not used on this path.
    fbDialog_ = FBLoginDialog::initWithURL(
        dialogURL, params,
        std::shared_ptr<FBLoginDialogDelegate>(std::make_shared<WeakLoginDelegate>(weak_from_this())));
  } else {
    params.set("app_id", appId_);
    if (isSessionValid()) {
      const std::string token = accessToken().value_or("");
      // A token that cannot be unescaped is sent as it is. The extension check follows, so this
      // dialog carries the current token and an extension only serves later calls.
      params.set("access_token", FBDialog::percentUnescape(token).value_or(token));
      extendAccessTokenIfNeeded();
    }
    bool invisible = false;
    if (action == "apprequests") {
      if (isFrictionlessRequestsEnabled()) {
        params.set("frictionless", std::string("1"));
        params.set("get_frictionless_recipients", std::string("1"));
      }
      if (params.contains("to")) {
        const std::string to = params.string("to");
        host::ValueArray ids;
        // "to" may be a JSON array or a comma-separated list; whatever does not parse as an array
        // is split at commas.
        std::optional<host::Value> parsed = FBTKJSON::parse(to);
        if (parsed && parsed->isArray()) {
          ids = parsed->asArray();
        } else {
          size_t start = 0;
          // The <= lets the part after a last comma count as an id. "12,34" gives "12" and "34",
          // then start is 6 and passes size 5; "12," gives "12" and an empty id.
          while (start <= to.size()) {
            size_t comma = to.find(',', start);
            if (comma == std::string::npos) comma = to.size();
            ids.emplace_back(to.substr(start, comma - start));
            start = comma + 1;
          }
        }
        try {
          invisible = isFrictionlessEnabledForRecipients(ids);
        } catch (const FBInvalidArgumentException&) {
          invisible = false;  // ids of another kind: the dialog is shown
        }
      }
    }
    fbDialog_ = FBDialog::initWithURL(dialogURL, params, invisible, frictionlessRequestSettings_, delegate);
  }
  fbDialog_->show();
}

// --- frictionless requests ---

void Facebook::enableFrictionlessRequests() {
  frictionlessRequestSettings_->enableWithFacebook(*this);
}

void Facebook::reloadFrictionlessRecipientCache() {
  frictionlessRequestSettings_->reloadRecipientCacheWithFacebook(*this);
}

bool Facebook::isFrictionlessRequestsEnabled() const {
  return frictionlessRequestSettings_->enabled();
}

bool Facebook::isFrictionlessEnabledForRecipient(const std::string& fbid) const {
  return frictionlessRequestSettings_->isFrictionlessEnabledForRecipient(fbid);
}

bool Facebook::isFrictionlessEnabledForRecipients(const host::ValueArray& fbids) const {
  return frictionlessRequestSettings_->isFrictionlessEnabledForRecipients(fbids);
}

// --- helpers ---

FBQueryDictionary Facebook::parseURLParams(const std::string& query) {
  FBQueryDictionary out;
  size_t start = 0;
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    if (amp == std::string::npos) amp = query.size();
    const std::string pair = query.substr(start, amp - start);
    start = amp + 1;
    const size_t eq = pair.find('=');
    if (eq == std::string::npos) continue;
    std::optional<std::string> value = FBDialog::percentUnescape(pair.substr(eq + 1));
    if (value) out.emplace_back(pair.substr(0, eq), std::move(*value));
  }
  return out;
}

std::string Facebook::getOwnBaseUrl() const {
  return "fb" + appId_ + urlSchemeSuffix_.value_or("") + "://authorize";
}

}  // namespace fbsdk
