// ThemeStage: draws one theme and writes its files. Theme 0 goes into the bundle folder: its four
// themed files ("0_iphone_textures.bin", "0_slide.bin", "0_bg.bin", "0_effects.bin"), the shared
// sprite banks, the character list "fontdesc", the two fonts and the intro sprite. Any other theme
// is packed for download under DIR/themes/sv/ (what a theme server serves under "/sv/"): its four
// pack files, "fcrc.txt" (name, size, CRC-32 and address of each, tab-separated) and "theme.txt"
// (the application versions the packs suit, each followed by ';'). Called by the bundle stages.
// Stands on every art builder, BitmapFonts, Intro and host's CRC-32.
#pragma once

#include <string>
#include <vector>

#include "host/core/Error.h"
#include "host/core/Value.h"
#include "tools/mkbundle/Bundle.h"

namespace mkbundle {

// The four pack files of theme n, in the order the download screen fetches them.
std::vector<std::string> ThemePackFiles(int theme);

host::ErrorPtr WriteTheme(BundleContext& context, int theme);

// One "fcrc.txt" line: name, size, CRC-32 ("%u"), address, line feed.
std::string PackListLine(const std::string& name, const host::Bytes& bytes, const std::string& baseUrl);

}  // namespace mkbundle
