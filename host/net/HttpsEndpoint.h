// HttpsEndpoint: the base address of a service whose requests carry tokens or passwords, read
// from a setting that must name an https URL; any other value falls back to the built-in address
// (logged), so a settings file never sends a credential in clear. Used by the social client and
// the social account bridge. Stands on host::Settings and host::Log.
#pragma once

#include <string>

namespace host::net {

// The setting's value when it begins with "https://", else builtIn (with a warning under logTag
// that names the setting, not its value).
std::string HttpsEndpoint(const std::string& settingKey, const std::string& builtIn, const char* logTag);

}  // namespace host::net
