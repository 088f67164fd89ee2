/*
 * Picks the advertising identifier from three sources in order: the configured setting, the value
 * kept in the user defaults, and a fresh random UUID that is then stored there. The enabled
 * setting gates both methods. Each source is returned as upper-case text, whatever case it was
 * written in.
 */
#include "host/services/AdvertisingIdentifier.h"

#include "host/core/Settings.h"
#include "host/core/UserDefaults.h"
#include "host/crypto/Uuid.h"

namespace host::services {

namespace {
const bool kDefaults = host::Settings::DefineDefault(AdvertisingIdentifier::kEnabledSetting, "0") &&
                       host::Settings::DefineDefault(AdvertisingIdentifier::kValueSetting, "") &&
                       host::Settings::DefineDefault(AdvertisingIdentifier::kTrackingSetting, "1");
}  // namespace

std::optional<std::string> AdvertisingIdentifier::Identifier() {
  (void)kDefaults;
  const host::Settings& settings = host::Settings::Current();
  if (!settings.GetBool(kEnabledSetting, false)) return std::nullopt;
  if (auto configured = host::crypto::Uuid::Parse(settings.Get(kValueSetting))) {
    return configured->ToString(host::crypto::UuidCase::Upper);
  }
  host::UserDefaults& defaults = host::UserDefaults::Standard();
  // Stored text that is no UUID falls through, and the new identifier made below replaces it under
  // the same key.
  if (auto stored = defaults.stringForKey(kDefaultsKey)) {
    if (auto parsed = host::crypto::Uuid::Parse(*stored)) return parsed->ToString(host::crypto::UuidCase::Upper);
  }
  const std::string made = host::crypto::Uuid::Random().ToString(host::crypto::UuidCase::Upper);
  defaults.setObject(host::Value(made), kDefaultsKey);
  // Synchronised before returning, so that the identifier handed out is the one later calls find.
  defaults.synchronize();
  return made;
}

bool AdvertisingIdentifier::TrackingEnabled() {
  const host::Settings& settings = host::Settings::Current();
  return settings.GetBool(kEnabledSetting, false) && settings.GetBool(kTrackingSetting, true);
}

}  // namespace host::services
