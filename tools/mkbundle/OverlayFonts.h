// OverlayFonts: the social overlay's two typefaces as bitmap fonts, rasterised from DejaVu Sans
// (the plain face) and DejaVu Sans Bold (the rounded bold face) at every size the overlay's pages
// use, as plain white glyphs the painter tints. Each font is a font file
// "ZUZ_font_<weight>_<size>.bin" over the shared character list, drawing from the entry
// "ZUZ_font_<weight>_<size>.png" of the texture pack "ZUZ_fonts.bin", which its double-resolution
// twin follows for 2x screens. Glyph advances are the face's own at that size, so the text metrics
// of host/ui and the pixels agree. Used by the overlay stage and the painter's tests. Stands on
// Atlas, Canvas and tools/bundle.
#pragma once

#include <string>
#include <vector>

#include "host/core/Error.h"

namespace mkbundle {

inline constexpr const char* kOverlayFontPack = "ZUZ_fonts.bin";

struct OverlayFontSize {
  bool bold;
  int size;  // points, one texel per point
};

// The weights and sizes written.
std::vector<OverlayFontSize> OverlayFontSizes();
// The base name of one font ("ZUZ_font_bold_14").
std::string OverlayFontName(const OverlayFontSize& font);
// Writes the texture pack and every font file into folder; `characters` is the shared character
// list (Latin-1 bytes).
host::ErrorPtr WriteOverlayFonts(const std::string& folder, const std::string& characters);

}  // namespace mkbundle
