// FBSession: the client's login session for one application: state machine, token data,
// permissions, open handler, token cache, the one active session with its notifications, the
// thread rule and token extension. How a login is obtained (system account, app switch,
// browser, embedded dialog) is the login chain's concern: the session reaches it through one
// call, FBSessionLoginChain::startLogin. Used by requests, app events, the disk cache and the
// game's social bridge. Stands on FBAccessTokenData, FBSettings, FBLogger, FBDataDiskCache,
// host::NotificationCenter and the cookie store.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/core/Error.h"
#include "ios-sdk/src/FBAccessTokenData.h"

namespace fbsdk {

class FBSession;
class FBSessionInsightsState;
using FBSessionPtr = std::shared_ptr<FBSession>;

enum FBSessionState : int32_t {
  FBSessionStateCreated = 0,
  FBSessionStateCreatedTokenLoaded = 1,
  FBSessionStateCreatedOpening = 2,
  FBSessionStateOpen = 1 | 0x200,
  FBSessionStateOpenTokenExtended = 2 | 0x200,
  FBSessionStateClosedLoginFailed = 1 | 0x100,
  FBSessionStateClosed = 2 | 0x100,
};

enum FBSessionDefaultAudience : int32_t {
  FBSessionDefaultAudienceNone = 0,
  FBSessionDefaultAudienceJustMe = 10,
  FBSessionDefaultAudienceFriends = 20,
  FBSessionDefaultAudienceEveryone = 30,
};

enum FBLoginBehavior : int32_t {
  FBLoginBehaviorWithFallbackToWebView = 0,  // app switch, then embedded dialog
  FBLoginBehaviorWithNoFallbackToWebView = 1,
  FBLoginBehaviorForcingWebView = 2,
  FBLoginBehaviorUseSystemAccountIfPresent = 3,
};

inline constexpr const char* FBSessionDidSetActiveSessionNotification =
    "com.facebook.sdk:FBSessionDidSetActiveSessionNotification";
inline constexpr const char* FBSessionDidUnsetActiveSessionNotification =
    "com.facebook.sdk:FBSessionDidUnsetActiveSessionNotification";
inline constexpr const char* FBSessionDidBecomeOpenActiveSessionNotification =
    "com.facebook.sdk:FBSessionDidBecomeOpenActiveSessionNotification";
inline constexpr const char* FBSessionDidBecomeClosedActiveSessionNotification =
    "com.facebook.sdk:FBSessionDidBecomeClosedActiveSessionNotification";

using FBSessionStateHandler =
    std::function<void(const FBSessionPtr& session, FBSessionState state, const host::ErrorPtr& error)>;
using FBSessionReauthorizeResultHandler =
    std::function<void(const FBSessionPtr& session, const host::ErrorPtr& error)>;

// The login chain: the session hands it a login to run and hears back through
// FBSession::loginFinished. Installed by the login flow; without one, a login fails at once.
class FBSessionLoginChain {
 public:
  virtual ~FBSessionLoginChain() = default;
  virtual void startLogin(const FBSessionPtr& session, const std::vector<std::string>& permissions,
                          FBLoginBehavior behavior, FBSessionDefaultAudience audience,
                          bool isReauthorize) = 0;
  virtual bool handleOpenURL(const FBSessionPtr& session, const std::string& url) {
    (void)session, (void)url;
    return false;
  }
  virtual void handleDidBecomeActive(const FBSessionPtr& session) { (void)session; }
};

class FBSession : public std::enable_shared_from_this<FBSession> {
 public:
  static FBSessionPtr init();
  static FBSessionPtr initWithPermissions(const std::vector<std::string>& permissions);
  static FBSessionPtr initWithAppID(const std::optional<std::string>& appID,
                                    const std::optional<std::vector<std::string>>& permissions,
                                    const std::optional<std::string>& urlSchemeSuffix,
                                    FBSessionTokenCachingStrategyPtr tokenCacheStrategy);
  static FBSessionPtr initWithAppID(const std::optional<std::string>& appID,
                                    const std::optional<std::vector<std::string>>& permissions,
                                    FBSessionDefaultAudience defaultAudience,
                                    const std::optional<std::string>& urlSchemeSuffix,
                                    FBSessionTokenCachingStrategyPtr tokenCacheStrategy);
  ~FBSession();

  // --- opening and closing ---
  void openWithCompletionHandler(FBSessionStateHandler handler);
  void openWithBehavior(FBLoginBehavior behavior, FBSessionStateHandler handler);
  bool openFromAccessTokenData(FBAccessTokenDataPtr data, FBSessionStateHandler handler);
  void close();
  void closeAndClearTokenInformation();
  void closeAndClearTokenInformation(const host::ErrorPtr& error);
  bool handleOpenURL(const std::string& url);
  void handleDidBecomeActive();
  void reauthorizeWithPermissions(const std::vector<std::string>& permissions, FBLoginBehavior behavior,
                                  FBSessionReauthorizeResultHandler handler);
  void requestNewReadPermissions(const std::vector<std::string>& permissions,
                                 FBSessionReauthorizeResultHandler handler);
  void requestNewPublishPermissions(const std::vector<std::string>& permissions,
                                    FBSessionDefaultAudience audience,
                                    FBSessionReauthorizeResultHandler handler);

  // --- the login chain's side ---
  static void setLoginChain(std::shared_ptr<FBSessionLoginChain> chain);
  // A chain of this session's own (the test session's); it comes before the installed one.
  void setOwnLoginChain(std::shared_ptr<FBSessionLoginChain> chain) { ownLoginChain_ = std::move(chain); }
  // Applies a transition and calls the open handler (the login chain reports through it). A
  // blank token never opens the session: a login that brings one ends in ClosedLoginFailed, an
  // open session handed one is closed and its token information cleared, and the handler gets a
  // login-failed error when the caller gave none.
  bool transitionAndCallHandlerWithState(FBSessionState state, const host::ErrorPtr& error,
                                         const std::optional<std::string>& token,
                                         std::optional<double> expirationDate, bool shouldCache,
                                         FBLoginType loginType);
  // Fails a pending reauthorization (or reports its success with a null error).
  void callReauthorizeHandlerAndClearState(const host::ErrorPtr& error);
  host::ErrorPtr errorLoginFailedWithReason(const std::string& reason, std::optional<int64_t> originalCode,
                                            std::shared_ptr<const host::Error> inner);

  // --- token extension ---
  bool shouldExtendAccessToken();
  // Makes the next extension check answer yes (every check clears it).
  void setForceAccessTokenRefresh(bool force) { forceAccessTokenRefresh_ = force; }
  bool forceAccessTokenRefresh() const { return forceAccessTokenRefresh_; }
  void refreshAccessToken(const std::optional<std::string>& token, double expirationDate);

  // --- active session ---
  static FBSessionPtr activeSession();
  static FBSessionPtr setActiveSession(FBSessionPtr session);
  static FBSessionPtr activeSessionIfOpen();
  static bool openActiveSessionWithAllowLoginUI(bool allowLoginUI);
  static bool openActiveSessionWithPermissions(const std::vector<std::string>& permissions, bool allowLoginUI,
                                               FBSessionStateHandler handler);
  static bool openActiveSessionWithReadPermissions(const std::vector<std::string>& permissions,
                                                   bool allowLoginUI, FBSessionStateHandler handler);
  static bool openActiveSessionWithPublishPermissions(const std::vector<std::string>& permissions,
                                                      FBSessionDefaultAudience audience, bool allowLoginUI,
                                                      FBSessionStateHandler handler);
  static void setDefaultAppID(std::optional<std::string> appID);
  static std::optional<std::string> defaultAppID();
  static void setDefaultUrlSchemeSuffix(std::optional<std::string> suffix);
  static std::optional<std::string> defaultUrlSchemeSuffix();
  static void renewSystemCredentials(std::function<void(int result, const host::ErrorPtr& error)> handler);
  static void validateRequestForPermissions(const std::vector<std::string>& permissions,
                                            FBSessionDefaultAudience audience, bool allowSystemAccount,
                                            bool isRead);
  // Deletes the cookies of the dialog endpoint (done before every login attempt).
  static void deleteFacebookCookies();

  // --- properties ---
  FBSessionState state() const { return state_.load(); }
  bool isOpen() const { return (state() & 0x200) != 0; }
  const std::string& appID() const { return appID_; }
  std::string urlSchemeSuffix() const;
  void setUrlSchemeSuffix(const std::optional<std::string>& suffix);
  const FBAccessTokenDataPtr& accessTokenData() const { return accessTokenData_; }
  std::string accessToken() const {
    return accessTokenData_ ? accessTokenData_->accessToken() : std::string();
  }
  std::optional<double> expirationDate() const;
  std::optional<double> refreshDate() const;
  FBLoginType loginType() const { return accessTokenData_ ? accessTokenData_->loginType() : FBLoginTypeNone; }
  std::vector<std::string> permissions() const;
  const std::vector<std::string>& initializedPermissions() const { return initializedPermissions_; }
  FBSessionDefaultAudience defaultDefaultAudience() const { return defaultDefaultAudience_; }
  FBSessionDefaultAudience lastRequestedSystemAudience() const { return lastRequestedSystemAudience_.load(); }
  void setLastRequestedSystemAudience(FBSessionDefaultAudience a) { lastRequestedSystemAudience_ = a; }
  const FBSessionTokenCachingStrategyPtr& tokenCachingStrategy() const { return tokenCachingStrategy_; }
  const std::shared_ptr<FBSessionInsightsState>& insightsState() const { return insightsState_; }
  double attemptedRefreshDate() const { return attemptedRefreshDate_; }
  // Observers of the keys "state", "isOpen", "accessToken", "accessTokenData" and
  // "expirationDate": told before (prior = true) and after each change a transition makes.
  // An observer must not change the session while it is told before a change.
  using KeyObserver = std::function<void(const std::string& key, bool prior)>;
  uint64_t addObserver(KeyObserver observer);
  void removeObserver(uint64_t token);

  // Unbinds the session from its thread; the next checked call binds it again.
  void clearAffinitizedThread();
  // A number unique to this session in the process (errors name their session by it).
  int64_t serialNumber() const { return serialNumber_; }
  static FBSessionPtr sessionWithSerialNumber(int64_t serial);
  static std::string sessionStateDescription(FBSessionState state);
  std::string description() const;

  // Forgets the active session, default ids and login chain (tests only).
  static void resetForTesting();

 private:
  FBSession() = default;
  void setup(const std::optional<std::string>& appID,
             const std::optional<std::vector<std::string>>& permissions, FBSessionDefaultAudience audience,
             const std::optional<std::string>& urlSchemeSuffix, FBSessionTokenCachingStrategyPtr cache);
  bool initializeFromCachedToken(const FBAccessTokenDataPtr& cached,
                                 const std::vector<std::string>& permissions);
  bool transitionToState(FBSessionState state, const std::optional<std::string>& givenToken,
                         std::optional<double> expirationDate, bool shouldCache, FBLoginType loginType);
  void checkThreadAffinity();
  void authorizeWithPermissions(const std::vector<std::string>& permissions, FBLoginBehavior behavior,
                                FBSessionDefaultAudience audience, bool isReauthorize);
  static bool openActiveSession(const std::vector<std::string>& permissions, bool allowLoginUI,
                                bool allowSystemAccount, bool isRead, FBSessionDefaultAudience audience,
                                FBSessionStateHandler handler);

  std::optional<std::string> urlSchemeSuffix_;
  bool isInStateTransition_ = false;
  FBLoginType loginTypeOfPendingOpenUrlCallback_ = FBLoginTypeNone;
  FBSessionDefaultAudience defaultDefaultAudience_ = FBSessionDefaultAudienceNone;
  std::string appID_;
  std::atomic<FBSessionState> state_{FBSessionStateCreated};
  FBAccessTokenDataPtr accessTokenData_;
  std::vector<std::string> initializedPermissions_;
  FBSessionTokenCachingStrategyPtr tokenCachingStrategy_;
  double attemptedRefreshDate_ = kFBDistantPast;
  std::optional<std::thread::id> affinitizedThread_;
  FBSessionStateHandler loginHandler_;
  FBSessionReauthorizeResultHandler reauthorizeHandler_;
  std::vector<std::string> reauthorizePermissions_;
  std::atomic<FBSessionDefaultAudience> lastRequestedSystemAudience_{FBSessionDefaultAudienceNone};
  std::shared_ptr<FBSessionInsightsState> insightsState_;
  std::shared_ptr<FBSessionLoginChain> ownLoginChain_;
  bool forceAccessTokenRefresh_ = false;
  std::vector<std::pair<uint64_t, KeyObserver>> observers_;
  uint64_t nextObserver_ = 1;
  int64_t serialNumber_ = 0;
  uint64_t perfTag_ = 0;
};

}  // namespace fbsdk
