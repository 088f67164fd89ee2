// AdvertisingIdentifier: the stand-in for the phone's advertising identifier. It is absent
// unless the setting "services.advertising_identifier.enabled" is on; then it is the setting
// "services.advertising_identifier" when that holds UUID text, else a random UUID made once and
// kept in the standard user defaults. "services.advertising_tracking_enabled" says whether
// the user allows tracking. Used by the clients' device identifiers. Stands on Settings,
// UserDefaults and Uuid.
#pragma once

#include <optional>
#include <string>

namespace host::services {

class AdvertisingIdentifier {
 public:
  static constexpr const char* kEnabledSetting = "services.advertising_identifier.enabled";
  static constexpr const char* kValueSetting = "services.advertising_identifier";
  static constexpr const char* kTrackingSetting = "services.advertising_tracking_enabled";
  static constexpr const char* kDefaultsKey = "host.advertisingIdentifier";

  // The identifier as upper-case UUID text, or nothing when it is switched off.
  static std::optional<std::string> Identifier();
  // Whether advertising tracking is allowed (off unless the identifier is on and the setting
  // allows it).
  static bool TrackingEnabled();
};

}  // namespace host::services
