// FBAccessTokenData: the token a logged-in session holds (token string, permissions,
// expiration and refresh dates, login type), and the token caching strategies that keep it
// across restarts: the default one in the user defaults, a no-op one and a manual in-memory
// one. Used by FBSession and app events. Stands on host::UserDefaults and FBUtility.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/Value.h"

namespace fbsdk {

enum FBLoginType : int32_t {
  FBLoginTypeNone = 0,
  FBLoginTypeSystemAccount = 1,
  FBLoginTypeNativeApp = 2,
  FBLoginTypeBrowser = 3,
  FBLoginTypeEmbeddedDialog = 4,
  FBLoginTypeTestUser = 5,
};

inline constexpr const char* FBTokenInformationTokenKey = "com.facebook.sdk:TokenInformationTokenKey";
inline constexpr const char* FBTokenInformationExpirationDateKey =
    "com.facebook.sdk:TokenInformationExpirationDateKey";
inline constexpr const char* FBTokenInformationLoginTypeLoginKey =
    "com.facebook.sdk:TokenInformationLoginTypeLoginKey";
inline constexpr const char* FBTokenInformationRefreshDateKey =
    "com.facebook.sdk:TokenInformationRefreshDateKey";
inline constexpr const char* FBTokenInformationPermissionsKey =
    "com.facebook.sdk:TokenInformationPermissionsKey";
inline constexpr const char* FBTokenInformationIsFacebookLoginKey =
    "com.facebook.sdk:TokenInformationIsFacebookLoginKey";
inline constexpr const char* kFBDefaultTokenInformationKeyName = "FBAccessTokenInformationKey";

// Dates are seconds since 1970; "distant future" as the platform gives it.
inline constexpr double kFBDistantFuture = 64092211200.0;
inline constexpr double kFBDistantPast = -62135769600.0;

class FBAccessTokenData;
using FBAccessTokenDataPtr = std::shared_ptr<const FBAccessTokenData>;

class FBAccessTokenData {
 public:
  FBAccessTokenData(std::string token, std::optional<std::vector<std::string>> permissions,
                    double expirationDate, FBLoginType loginType, double refreshDate);

  // True for a token that is empty once ASCII white space (space, tab, line feed, vertical tab,
  // form feed, carriage return) is trimmed: such a token is no token, wherever it comes from.
  static bool isBlankToken(const std::string& token);
  // Null for a blank token (isBlankToken); no expiry = distant future, no refresh date = now.
  static FBAccessTokenDataPtr createTokenFromString(const std::string& token,
                                                    std::optional<std::vector<std::string>> permissions,
                                                    std::optional<double> expirationDate,
                                                    FBLoginType loginType, std::optional<double> refreshDate);
  static FBAccessTokenDataPtr createTokenFromDictionary(const host::ValueDictionary& dictionary);
  // The token of a login callback URL of this application, or null.
  static FBAccessTokenDataPtr createTokenFromFacebookURL(const std::string& url, const std::string& appID,
                                                         const std::string& urlSchemeSuffix);

  const std::string& accessToken() const { return accessToken_; }
  const std::optional<std::vector<std::string>>& permissions() const { return permissions_; }
  void setPermissions(std::optional<std::vector<std::string>> p) { permissions_ = std::move(p); }
  double expirationDate() const { return expirationDate_; }
  FBLoginType loginType() const { return loginType_; }
  double refreshDate() const { return refreshDate_; }
  void setRefreshDate(double d) { refreshDate_ = d; }

  host::ValueDictionary dictionary() const;
  bool isEqualToAccessTokenData(const FBAccessTokenData& other) const;
  bool operator==(const FBAccessTokenData& other) const { return isEqualToAccessTokenData(other); }
  uint32_t hash() const;
  // The token string is never shown: a fixed text with the login type.
  std::string description() const;

 private:
  std::string accessToken_;
  std::optional<std::vector<std::string>> permissions_;
  double expirationDate_;
  FBLoginType loginType_;
  double refreshDate_;
};

class FBSessionTokenCachingStrategy {
 public:
  explicit FBSessionTokenCachingStrategy(std::string keyName = {});
  virtual ~FBSessionTokenCachingStrategy() = default;
  virtual void cacheTokenInformation(const host::ValueDictionary& tokenInformation);
  virtual host::ValueDictionary fetchTokenInformation();
  virtual void clearToken();
  void cacheFBAccessTokenData(const FBAccessTokenData& data) { cacheTokenInformation(data.dictionary()); }
  FBAccessTokenDataPtr fetchFBAccessTokenData();
  static bool isValidTokenInformation(const host::ValueDictionary& tokenInformation);
  static std::shared_ptr<FBSessionTokenCachingStrategy> defaultInstance();
  static std::shared_ptr<FBSessionTokenCachingStrategy> nullCacheInstance();
  virtual std::string description() const { return "<FBSessionTokenCachingStrategy: " + keyName_ + ">"; }

 private:
  std::string keyName_;
};
using FBSessionTokenCachingStrategyPtr = std::shared_ptr<FBSessionTokenCachingStrategy>;

class FBSessionTokenCachingStrategyNoOpInstance : public FBSessionTokenCachingStrategy {
 public:
  void cacheTokenInformation(const host::ValueDictionary&) override {}
  host::ValueDictionary fetchTokenInformation() override { return {}; }
  void clearToken() override {}
};

class FBSessionManualTokenCachingStrategy : public FBSessionTokenCachingStrategy {
 public:
  void cacheTokenInformation(const host::ValueDictionary& tokenInformation) override;
  host::ValueDictionary fetchTokenInformation() override;
  void clearToken() override;
  const std::optional<std::string>& accessToken() const { return accessToken_; }
  void setAccessToken(std::optional<std::string> token) { accessToken_ = std::move(token); }
  const std::optional<double>& expirationDate() const { return expirationDate_; }
  void setExpirationDate(std::optional<double> date) { expirationDate_ = date; }

 private:
  std::optional<std::string> accessToken_;
  std::optional<double> expirationDate_;
};

}  // namespace fbsdk
