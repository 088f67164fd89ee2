// InfoPlist: the application information file "Info.plist" of the bundle: the display name, the
// version and the keys the device properties read (social-network key and secret, analytics id,
// game id, push server and mode) plus the supported orientations. Secrets and hosts are
// placeholders that name the setting holding the real value; no real secret is ever written.
// Used by the information stage and the tests. Stands on host::PropertyList (XML).
#pragma once

#include <string>

#include "host/core/Error.h"
#include "host/core/Value.h"

namespace mkbundle {

inline constexpr const char* kInfoFile = "Info.plist";
inline constexpr const char* kDisplayName = "Skyvexer!";

// The information dictionary for an application version.
host::Value InfoDictionary(const std::string& version);

class BundleContext;
// Writes "Info.plist" (XML) for the build's version into the bundle folder.
host::ErrorPtr WriteInformation(BundleContext& context);

}  // namespace mkbundle
