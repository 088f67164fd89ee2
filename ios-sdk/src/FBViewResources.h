// FBViewResources: the images and texts of the client's views, read from the resource bundles
// inside the application bundle ("FacebookSDKResources.bundle" and the user settings screen's
// "FBUserSettingsViewResources.bundle"); the views name an image by its path relative to the
// application bundle. Used by the pickers, the profile picture, the login view and the user
// settings screen. Stands on host::Paths, host/ui's image decoding and FBUtility's strings.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/ui/Bitmap.h"

namespace fbsdk {

// The image at a path relative to the application bundle ("FacebookSDKResources.bundle/...");
// null when the file is missing or is not a PNG or JPEG.
std::shared_ptr<host::ui::Bitmap> FBBundleImage(const std::string& relativePath);
// The folder of a resource bundle inside the application bundle (name with its ".bundle"),
// when it exists.
std::optional<std::string> FBResourceBundlePath(const std::string& bundleName);

}  // namespace fbsdk
