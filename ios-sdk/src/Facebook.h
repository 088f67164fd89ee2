// Facebook: the older, delegate-based face of the social client, kept beside FBSession. Made
// with an app id and an FBSessionDelegate, it logs in (through an FBSession whose token lives
// in the facade's own in-memory cache), sends REST and Graph requests with FBRequestDelegate
// callbacks, shows dialogs (FBDialog, FBLoginDialog for "oauth"), extends its token after 24
// hours, keeps the frictionless recipients, and logs out. Nothing of the game creates one.
// Stands on FBSession, FBRequest and FBRequestConnection, FBDialog and
// FBFrictionlessRequestSettings.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/core/Value.h"
#include "ios-sdk/src/FBAccessTokenData.h"
#include "ios-sdk/src/FBDialog.h"
#include "ios-sdk/src/FBFrictionlessRequestSettings.h"
#include "ios-sdk/src/FBRequest.h"
#include "ios-sdk/src/FBSession.h"
#include "ios-sdk/src/FBSessionLoginFlow.h"
#include "ios-sdk/src/FBUtility.h"

namespace fbsdk {

// The facade's events; every one is optional.
class FBSessionDelegate {
 public:
  virtual ~FBSessionDelegate() = default;
  virtual void fbDidLogin() {}
  virtual void fbDidNotLogin(bool cancelled) { (void)cancelled; }
  virtual void fbDidExtendToken(const std::string& accessToken, std::optional<double> expiresAt) {
    (void)accessToken, (void)expiresAt;
  }
  virtual void fbDidLogout() {}
  virtual void fbSessionInvalidated() {}
};

class Facebook : public FBRequestDelegate,
                 public FBLoginDialogDelegate,
                 public std::enable_shared_from_this<Facebook> {
 public:
  static std::shared_ptr<Facebook> initWithAppId(const std::string& appId, FBSessionDelegate* delegate);
  static std::shared_ptr<Facebook> initWithAppId(const std::string& appId,
                                                 const std::optional<std::string>& urlSchemeSuffix,
                                                 FBSessionDelegate* delegate);
  ~Facebook() override;

  // --- the token (the manual cache) ---
  std::optional<std::string> accessToken() const;
  std::optional<double> expirationDate() const;
  void setAccessToken(const std::optional<std::string>& token);
  void setExpirationDate(const std::optional<double>& date);
  // Told before (prior = true) and after every change of "accessToken" or "expirationDate".
  using KeyObserver = std::function<void(const std::string& key, bool prior)>;
  uint64_t addObserver(KeyObserver observer);
  void removeObserver(uint64_t token);
  // A token and an expiration date exist and the date is later than now.
  bool isSessionValid() const;

  // --- login and logout ---
  void authorize(const std::vector<std::string>& permissions);
  bool handleOpenURL(const std::string& url);
  void logout();
  void logout(FBSessionDelegate* delegate);

  // --- requests (each after the token update and the extension check) ---
  // REST method from (and removed from) the parameters' "method"; null without one.
  FBRequestPtr requestWithParams(FBParameters params, FBRequestDelegate* delegate);
  FBRequestPtr requestWithMethodName(const std::string& methodName, const FBParameters& params,
                                     const std::string& httpMethod, FBRequestDelegate* delegate);
  FBRequestPtr requestWithGraphPath(const std::string& graphPath, FBRequestDelegate* delegate);
  FBRequestPtr requestWithGraphPath(const std::string& graphPath, const FBParameters& params,
                                    FBRequestDelegate* delegate);
  FBRequestPtr requestWithGraphPath(const std::string& graphPath, const FBParameters& params,
                                    const std::string& httpMethod, FBRequestDelegate* delegate);

  // --- dialogs ---
  void dialog(const std::string& action, FBDialogDelegate* delegate);
  void dialog(const std::string& action, FBParameters params, FBDialogDelegate* delegate);

  // --- frictionless requests ---
  void enableFrictionlessRequests();
  void reloadFrictionlessRecipientCache();
  bool isFrictionlessRequestsEnabled() const;
  bool isFrictionlessEnabledForRecipient(const std::string& fbid) const;
  bool isFrictionlessEnabledForRecipients(const host::ValueArray& fbids) const;

  // --- token extension ---
  void extendAccessToken();
  void extendAccessTokenIfNeeded();
  // Valid, and more than 23 whole hours since the last login or extension.
  bool shouldExtendAccessToken() const;

  // --- FBLoginDialogDelegate (the "oauth" dialog and the bridged session) ---
  void fbDialogLogin(const std::string& token, double expirationDate) override;
  void fbDialogNotLogin(bool cancelled) override;

  // --- FBRequestDelegate (the extension request) ---
  bool respondsToRequestLoading() const override { return true; }
  bool respondsToDidReceiveResponse() const override { return true; }
  bool respondsToDidLoadRawResponse() const override { return true; }
  bool respondsToDidLoad() const override { return true; }
  void requestDidLoad(FBRequest& request, const FBGraphValue& result) override;
  bool respondsToDidFailWithError() const override { return true; }
  void requestDidFailWithError(FBRequest& request, const host::ErrorPtr& error) override;

  // "a=1&b=2" split into pairs, values percent-unescaped as UTF-8.
  static FBQueryDictionary parseURLParams(const std::string& query);
  // "fb<app id><suffix>://authorize".
  std::string getOwnBaseUrl() const;

  // --- state ---
  const std::string& appId() const { return appId_; }
  const std::optional<std::string>& urlSchemeSuffix() const { return urlSchemeSuffix_; }
  FBSessionDelegate* sessionDelegate() const { return sessionDelegate_; }
  void setSessionDelegate(FBSessionDelegate* delegate) { sessionDelegate_ = delegate; }
  const FBSessionPtr& session() const { return session_; }
  const std::shared_ptr<FBDialog>& fbDialog() const { return fbDialog_; }
  bool isExtendingAccessToken() const { return isExtendingAccessToken_; }
  double lastAccessTokenUpdate() const { return lastAccessTokenUpdate_; }
  void setLastAccessTokenUpdate(double date) { lastAccessTokenUpdate_ = date; }
  const std::shared_ptr<FBFrictionlessRequestSettings>& frictionlessRequestSettings() const {
    return frictionlessRequestSettings_;
  }

 private:
  class TokenCache;
  Facebook() = default;
  void updateSessionIfTokenUpdated();
  void invalidateSession();
  FBRequestPtr openRequest(const FBRequestPtr& request, FBRequestDelegate* delegate);
  void notifyKey(const std::string& key, bool prior);

  FBSessionDelegate* sessionDelegate_ = nullptr;
  std::set<FBRequestPtr> requests_;  // kept as the older interface had it; nothing is added
  FBSessionPtr session_;
  std::shared_ptr<TokenCache> tokenCaching_;
  std::shared_ptr<FBDialog> fbDialog_;
  std::string appId_;
  std::optional<std::string> urlSchemeSuffix_;
  bool isExtendingAccessToken_ = false;
  FBRequestPtr requestExtendingAccessToken_;
  double lastAccessTokenUpdate_ = kFBDistantPast;
  std::shared_ptr<FBFrictionlessRequestSettings> frictionlessRequestSettings_;
  bool hasUpdatedAccessToken_ = false;
  std::vector<std::pair<uint64_t, KeyObserver>> observers_;
  uint64_t nextObserver_ = 1;
};

}  // namespace fbsdk
