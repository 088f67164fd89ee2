// BitmapFonts: the shared character list and the game's two bitmap fonts, "FONT_0.bin" (large,
// texture 27) and "FONT_1.bin" (small, texture 29), rasterised from DejaVu Sans Bold through
// FreeType (via Cairo) as white glyphs with a dark outline and shadow, so that the game's tint
// colours read on any background. Each glyph cell carries the padding the game's negative letter
// spacing (-15 and -10) eats, and the metrics match the values the loading screen passes.
// Used by the theme art stage and the tests. Stands on Atlas, Canvas and tools/bundle.
#pragma once

#include <string>

#include "tools/bundle/FontFile.h"
#include "tools/mkbundle/Canvas.h"
#include "tools/mkbundle/Recipes.h"

namespace mkbundle {

// The character list: space, no-break space, '-', '0'-'9', the rest of printable ASCII, then the
// printable Latin-1 characters 0xA1-0xFF. Bytes are Latin-1.
std::string CharacterListText();

// The numbers the loading screen hands to Font::Load, which the files carry too.
struct FontMetrics {
  const char* file;
  int texture;        // texture pack index of the glyph image
  int spaceWidth;     // int8
  int letterSpacing;  // int8, negative: the glyph cells overlap by this much
  int height;         // font height
};
inline constexpr FontMetrics kLargeFont{"FONT_0.bin", 27, 22, -15, 33};
inline constexpr FontMetrics kSmallFont{"FONT_1.bin", 29, 16, -10, 22};

struct FontArt {
  bundle::FontDescription description;
  Pixels image1x;  // the glyph image
  Pixels image2x;  // its double-resolution twin
};

// Font 0 (large) or 1 (small) over the character list, outlined in the palette's ink.
FontArt BuildFont(int which, const Palette& pal, const std::string& characters);

}  // namespace mkbundle
