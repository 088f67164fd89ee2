// VLCommon: what every part of the ad client shares: its log line form ("[Velmora-1.12.1] ..."
// with token and signature masked), its settings (API and media base URLs, the store's web-link
// host suffix, the Wi-Fi interface), the error table VLCreateError, the install identifier
// VLGID, the connection-type probe VLNetworkStatus, VLAgnosticStringValue and the facts of the
// screen and bundle that signed requests send (injectable for tests). Stands on host/core,
// host/net and host/crypto.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/Error.h"
#include "host/core/Value.h"
#include "host/net/UrlRule.h"

namespace velmora {

inline constexpr const char* kSdkVersion = "1.12.1";
inline constexpr const char* kLogTag = "velmora";

// Settings.
inline constexpr const char* kApiBaseUrlSetting = "velmora.api_base_url";
inline constexpr const char* kMediaBaseUrlSetting = "velmora.media_base_url";
inline constexpr const char* kAllowPlainHttpSetting = "velmora.allow_plain_http";
inline constexpr const char* kStoreHostSuffixSetting = "velmora.store_host_suffix";
inline constexpr const char* kWifiInterfaceSetting = "velmora.wifi_interface";

// The base URLs without a trailing slash. A plain-http setting is taken as https unless
// kAllowPlainHttpSetting says otherwise.
std::string ApiBaseUrl();
// What API requests may reach, on the first URL and every redirect: the API base's host and
// port only, over https unless kAllowPlainHttpSetting allows plain http.
host::net::UrlRule ApiUrlRule();
// What the content side takes from the web by itself (sub-content, precached responses): the API
// base's host and port only, over https whatever kAllowPlainHttpSetting says.
host::net::UrlRule ContentUrlRule();
std::string MediaBaseUrl();
std::string StoreHostSuffix();
// The Wi-Fi interface: the setting, or the interface of the IPv4 default route.
std::string WifiInterface();

// Whether the standard user defaults could not be read this run (their file is held: see
// host/core/StoreFile.h). They answer with defaults then, and a missing key says nothing about
// what the player has: the client creates, claims and mirrors nothing from it.
bool UserDefaultsCannotBeReadNow();

// "[Velmora-1.12.1] <message>" to the host log, masked by MaskSecrets. Everything the client
// logs goes through it, text the service sent included.
void VLLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The text with the values of "token", "signature" and "secret" masked in the forms a query, a
// JSON object or a value's description give them, and every registered secret masked wherever
// it appears.
std::string MaskSecrets(std::string_view text);
// Values shorter than this are not registered (they would mask ordinary words).
inline constexpr size_t kMinSecretLength = 8;
// A value no log line may show (the application token and secret), from now on.
void RegisterSecret(std::string_view value);

// The host of an absolute URL (lower case, without port or user info), "" when it has none.
std::string HostOfUrl(std::string_view url);
// The scheme of an absolute URL in lower case, "" when it has none.
std::string SchemeOfUrl(std::string_view url);
// "scheme://host[:port]" in lower case, the default port left out; "" without a host.
std::string OriginOfUrl(std::string_view url);
// The dispatch key of an address, "scheme://host/path" as written ("vl://closeButton" for
// "vl://closeButton?callback=1"); "" when the address has no host.
std::string DispatchKeyOfUrl(std::string_view url);
// Whether host equals suffix or ends with "." + suffix (case-insensitive).
bool HostMatchesSuffix(std::string_view host, std::string_view suffix);

}  // namespace velmora

// Error domain "VelmoraSDK"; the code is the index into the table of seven texts.
inline constexpr const char* kVelmoraErrorDomain = "VelmoraSDK";
host::ErrorPtr VLCreateError(int code);

// The install identifier: user-defaults "VelmoraGID", made once with VLStringUtil::uuid.
std::string VLGID();
void VLResetGIDCacheForTesting();

// 0 not reachable, 1 cellular, 2 the Wi-Fi interface has an IPv4 address, else 0.
int VLNetworkStatus();

// Null for null, else the value's description.
std::optional<std::string> VLAgnosticStringValue(const host::Value& value);

// What signed requests report of the screen and the application.
struct VLEnvironment {
  double frameWidth = 320;  // application frame in portrait points (screen less status bar)
  double frameHeight = 460;
  double scale = 2;
  int statusBarOrientation = 1;  // 1 portrait, 2 upside down, 3 landscape right, 4 landscape left
  std::optional<int> idiom = 0;  // 0 phone, 1 pad; nothing when the device does not say
  std::string language = "en";
  std::string bundleIdentifier = "com.korvaneworks.skyvexer";
  std::optional<std::string> bundleVersion;
};
// The environment now: the installed provider's, or the default one (the main screen's
// application frame, scale and orientation, language from the environment's LANG, bundle facts from the
// "app.bundle_identifier" and "app.version" settings).
VLEnvironment VLCurrentEnvironment();
void VLSetEnvironmentProvider(std::function<VLEnvironment()> provider);
