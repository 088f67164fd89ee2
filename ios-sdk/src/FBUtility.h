// FBUtility: class operations shared by the whole social-network client: URL query parsing and
// escaping, the millisecond clock, permission classes, the resource bundle's strings, the
// one-time fetch of the application's server-side settings, the attribution and advertiser
// identifiers, JSON helpers and the picker's centring helper. FBFetchedAppSettings holds the
// fetched settings; FBContentLink reads an incoming deep link. Stands on host (clock,
// pasteboards, paths, advertising identifier), FBTKJSON and FBRequest.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/Clock.h"
#include "host/core/Error.h"
#include "host/core/Value.h"
#include "ios-sdk/src/FBGraphObject.h"

namespace fbsdk {

class FBFetchedAppSettings {
 public:
  bool supportsAttribution() const { return supportsAttribution_; }
  void setSupportsAttribution(bool v) { supportsAttribution_ = v; }
  bool supportsImplicitSdkLogging() const { return supportsImplicitSdkLogging_; }
  void setSupportsImplicitSdkLogging(bool v) { supportsImplicitSdkLogging_ = v; }

 private:
  std::atomic<bool> supportsAttribution_{false};
  std::atomic<bool> supportsImplicitSdkLogging_{false};
};
using FBFetchedAppSettingsPtr = std::shared_ptr<FBFetchedAppSettings>;

// Ordered string dictionary of a parsed query.
using FBQueryDictionary = std::vector<std::pair<std::string, std::string>>;
std::optional<std::string> FBQueryValue(const FBQueryDictionary& query, std::string_view key);

class FBUtility {
 public:
  // --- URL text ---
  static FBQueryDictionary dictionaryByParsingURLQueryPart(std::string_view query);
  static std::string stringByURLDecodingString(std::string_view text);
  static std::string stringByURLEncodingString(std::string_view text);
  static std::string stringAppBaseUrlFromAppId(const std::string& appID, const std::string& urlSchemeSuffix);
  // The "id" of a dictionary-like value when it is a string, else the value's description.
  static std::string stringFBIDFromObject(const FBGraphValue& object);
  // Parts of a URL: the text after "#" and after "?" (before "#"); empty when absent.
  static std::string fragmentOfURL(std::string_view url);
  static std::string queryOfURL(std::string_view url);
  // The host of an absolute URL, lower case; empty when there is none.
  static std::string hostOfURL(std::string_view url);

  // --- time ---
  // The clock every time value of the client is read from (the main run loop's by default).
  static host::Clock& clock();
  static void setClockForTesting(std::shared_ptr<host::Clock> clock);
  static double now();  // wall seconds since 1970
  static uint32_t currentTimeInMilliseconds();
  static double randomTimeInterval(double minimum, double maximum);
  // A date (seconds since 1970) that many seconds from now; nothing for absent text or 0.
  static std::optional<double> expirationDateFromExpirationTimeString(const std::optional<std::string>& text);

  // --- permissions ---
  static bool isPublishPermission(std::string_view permission);
  static bool areAllPermissionsReadPermissions(const std::vector<std::string>& permissions);
  static std::vector<std::string> addBasicInfoPermission(const std::vector<std::string>& permissions);

  // --- resources and strings ---
  // The folder "FacebookSDKResources.bundle" inside the application bundle, when it exists.
  static std::optional<std::string> facebookSDKBundle();
  static std::string localizedStringForKey(const std::string& key, const std::string& defaultText);
  static std::string localizedStringForKey(const std::string& key, const std::string& defaultText,
                                           const std::optional<std::string>& bundle);

  // Whether the standard user defaults could not be read this run (their file is held: see
  // host/core/StoreFile.h). They answer with defaults then, and a missing key (an install ping
  // never sent, a token never cached) says nothing about what the player has.
  static bool userDefaultsCannotBeReadNow();

  // --- identifiers ---
  static std::optional<std::string> attributionID();
  static std::optional<std::string> advertiserID();
  static int advertisingTrackingStatus();  // 0 enabled, 1 disabled, 2 unknown

  // --- JSON ---
  static std::optional<std::string> simpleJSONEncode(const host::Value& value);
  static std::optional<host::Value> simpleJSONDecode(const std::optional<std::string>& text);

  // --- views ---
  static FBGraphValue graphObjectInArray(const std::vector<FBGraphValue>& array, const FBGraphValue& item);
  // The centre of the middle row of a table: x = width / 2, y = rowHeight * 0.5 +
  // rowHeight * floor(floor(height / rowHeight) / 2).
  static std::pair<double, double> centerPointForTable(double boundsWidth, double boundsHeight,
                                                       double rowHeight);
  // True when the main screen's scale is exactly 2. The scale comes from a provider that the
  // program installs (the engine knows its screen); without one there is no screen to ask.
  static bool isRetinaDisplay();
  static void setMainScreenScaleProvider(std::function<double()> provider);

  // --- app settings ---
  using AppSettingsCallback = std::function<void(const FBFetchedAppSettingsPtr&, const host::ErrorPtr&)>;
  static void fetchAppSettings(const std::string& appID, AppSettingsCallback callback);
  static void callTheFetchAppSettingsCallback(const AppSettingsCallback& callback);
  // Forgets the fetched settings and error (tests only).
  static void resetForTesting();
};

class FBContentLink {
 public:
  explicit FBContentLink(const std::string& url);
  const std::string& targetURL() const { return targetURL_; }
  const std::vector<std::string>& actionTypes() const { return actionTypes_; }
  const std::string& source() const { return source_; }
  const std::vector<std::string>& ref() const { return ref_; }
  const FBQueryDictionary& originalQueryParameters() const { return originalQueryParameters_; }

 private:
  std::string targetURL_;
  std::vector<std::string> actionTypes_;
  std::string source_;
  std::vector<std::string> ref_;
  FBQueryDictionary originalQueryParameters_;
};

}  // namespace fbsdk
