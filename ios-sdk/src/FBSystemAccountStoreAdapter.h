// FBSystemAccountStoreAdapter: the one place where the client talks to the device's system
// account of the social network: asks for access with the app id, permissions and audience,
// reads the granted OAuth token, renews stale credentials, and remembers across launches
// (user defaults) that a renewal must come first. Every answer reaches its handler on the main
// run loop. Used by the request connection's session repair and the login chain. Stands on
// host::services::SystemAccountStore, FBSession and FBErrorUtility.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/Error.h"
#include "host/services/SystemAccountStore.h"
#include "ios-sdk/src/FBSession.h"

namespace fbsdk {

inline constexpr const char* kFBForceBlockingRenewKey = "com.facebook.sdk:ForceBlockingRenewKey";

class FBSystemAccountStoreAdapter {
 public:
  using TokenHandler =
      std::function<void(const std::optional<std::string>& oauthToken, const host::ErrorPtr& error)>;
  using RenewHandler = std::function<void(int result, const host::ErrorPtr& error)>;

  explicit FBSystemAccountStoreAdapter(std::shared_ptr<host::services::SystemAccountStore> store = nullptr);

  static std::shared_ptr<FBSystemAccountStoreAdapter> sharedInstance();
  static void setSharedInstance(std::shared_ptr<FBSystemAccountStoreAdapter> adapter);

  bool forceBlockingRenew() const { return forceBlockingRenew_; }
  void setForceBlockingRenew(bool value);
  bool canRequestAccessWithoutUI() const;

  void requestAccessToFacebookAccountStore(const FBSessionPtr& session, TokenHandler handler);
  void requestAccessToFacebookAccountStore(const std::optional<std::vector<std::string>>& permissions,
                                           FBSessionDefaultAudience defaultAudience, bool isReauthorize,
                                           const std::optional<std::string>& appID,
                                           const FBSessionPtr& session, TokenHandler handler);
  void renewSystemAuthorization(RenewHandler handler);

  const std::shared_ptr<host::services::SystemAccountStore>& accountStore() const { return accountStore_; }

 private:
  void requestStep(const host::ValueDictionary& options, const FBSessionPtr& session, TokenHandler handler);
  bool forceBlockingRenew_ = false;
  std::shared_ptr<host::services::SystemAccountStore> accountStore_;
  bool hasAccountType_ = false;
};

}  // namespace fbsdk
