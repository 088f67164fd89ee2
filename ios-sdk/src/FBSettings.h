// FBSettings: process-wide switches of the social-network client: the enabled logging
// behaviours, the client token, the automatic install ping, and the install ping itself
// ("MOBILE_APP_INSTALL", once per installation and application id), and the service's
// endpoints (Graph, REST and dialog base URLs and the two content-delivery host suffixes),
// which live in host::Settings. Stands on FBLogger, FBUtility, FBRequest, host::UserDefaults.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "host/core/Error.h"
#include "ios-sdk/src/FBGraphObject.h"

namespace fbsdk {

// host::Settings keys of the endpoints.
inline constexpr const char* kFBGraphBaseURLSetting = "social.graphBaseUrl";
inline constexpr const char* kFBRestBaseURLSetting = "social.restBaseUrl";
inline constexpr const char* kFBDialogBaseURLSetting = "social.dialogBaseUrl";
inline constexpr const char* kFBCDNSuffix1Setting = "social.cdnHostSuffix1";
inline constexpr const char* kFBCDNSuffix2Setting = "social.cdnHostSuffix2";

class FBSettings {
 public:
  static std::set<std::string> loggingBehavior();
  // Nothing restores the default set (only "developer_errors") on the next read.
  static void setLoggingBehavior(std::optional<std::set<std::string>> behavior);
  static bool isBehaviorEnabled(const std::string& behavior);
  static std::optional<std::string> clientToken();
  static void setClientToken(std::optional<std::string> token);
  static bool shouldAutoPublishInstall();
  static void setShouldAutoPublishInstall(bool value);

  using InstallHandler = std::function<void(const FBGraphValue& reply, const host::ErrorPtr& error)>;
  static void autoPublishInstall(const std::optional<std::string>& appID);
  static void publishInstall(const std::optional<std::string>& appID);
  static void publishInstall(const std::optional<std::string>& appID, InstallHandler handler);

  // Endpoints: "https://host" without a trailing "/" for the Graph base, the REST base ends
  // in "/method/", the dialog base in "/dialog/".
  static std::string graphBaseURL();
  static std::string restBaseURL();
  static std::string dialogBaseURL();
  static std::string cdnHostSuffix1();
  static std::string cdnHostSuffix2();

  static std::string lastAttributionPingKey(const std::string& appID);
  static std::string lastInstallResponseKey(const std::string& appID);
  static void resetForTesting();
};

}  // namespace fbsdk
