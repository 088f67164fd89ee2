// OverlayArt: the social overlay's images, drawn by Cairo recipes in the game's style (rounded
// glossy panels with dark outlines, white glyphs), and its three interface sounds. The overlay
// stage writes them at the top of the bundle under the names the overlay loads. Used by the
// stage list and by the overlay's tests, which build their bundle with it. Stands on Canvas and
// host/audio's writer.
#pragma once

#include <string>
#include <vector>

#include "host/core/Error.h"
#include "tools/mkbundle/Bundle.h"
#include "tools/mkbundle/Canvas.h"

namespace mkbundle {

// The string table of the overlay's texts (a property-list dictionary from key to text).
inline constexpr const char* kOverlayStringsFile = "Localizable.strings";

// Reads "KEY = text" lines ("#" starts a comment line) into out.
host::ErrorPtr ReadOverlayStrings(const std::string& path, host::ValueDictionary& out);
// Every image the overlay names.
std::vector<std::string> OverlayImageNames();
// The image drawn by its recipe (empty pixels for an unknown name).
Pixels DrawOverlayImage(const std::string& name);
// Writes every overlay image, sound and bitmap font into folder (the bundle folder or a test's).
host::ErrorPtr WriteOverlayContent(const std::string& folder);
// The driver's stage.
host::ErrorPtr OverlayStage(BundleContext& context);

}  // namespace mkbundle
