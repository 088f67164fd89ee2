// SocialResources: the two resource bundles of the social-network client's views, drawn by
// code: "FacebookSDKResources.bundle" (the dialog's close button, the pickers' default
// pictures, the blank profile pictures, the login button's caps and the English string table)
// and "FBUserSettingsViewResources.bundle" (logo, silver button, the four photographic
// backgrounds as JPEG, and its string table). The social stage writes both at the top of the
// bundle; the client's tests write them into their own bundle folders. Stands on Canvas,
// host/ui's JPEG encoder and host's property lists.
#pragma once

#include <string>
#include <vector>

#include "host/core/Error.h"
#include "tools/mkbundle/Bundle.h"
#include "tools/mkbundle/Canvas.h"

namespace mkbundle {

inline constexpr const char* kSocialSDKBundle = "FacebookSDKResources.bundle";
inline constexpr const char* kSocialSettingsBundle = "FBUserSettingsViewResources.bundle";

// The images of both bundles, by path relative to the application bundle.
std::vector<std::string> SocialImageNames();
// The image drawn by its recipe (empty pixels for an unknown name).
Pixels DrawSocialImage(const std::string& name);
// Writes both bundles (images and string tables) into folder.
host::ErrorPtr WriteSocialResources(const std::string& folder);
// The driver's stage.
host::ErrorPtr SocialStage(BundleContext& context);

}  // namespace mkbundle
