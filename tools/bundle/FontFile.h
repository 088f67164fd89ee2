// FontFile: writes bitmap font files (per glyph number: a rectangle of the font's image, an advance
// and a baseline offset; composite glyphs drawn as two other glyphs) in the plain and the "FAC"
// extended form. Used by mkbundle and by the font fixtures of tests. Stands on ByteWriter.
//
// The layout is described once, in vuz/formats/FontFormat.h, which the engine's reader uses too.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/bundle/Encoded.h"

namespace bundle {

struct FontGlyph {
  int glyph = 0;     // glyph number, 0 to 255
  int advance = 0;   // int8
  int height = 0;    // int8
  int textureX = 0;  // uint16: the glyph's rectangle in the image
  int textureY = 0;  // uint16
  int baseline = 0;  // int8: how far the glyph is drawn above its line's baseline
};

struct FontCompositePart {
  int glyph = 0;  // uint8
  int x = 0;      // int8
  int y = 0;      // int8
};

struct FontComposite {
  int glyph = 0;
  int advance = 0;
  int height = 0;
  int baseline = 0;
  FontCompositePart parts[2];
};

struct FontDescription {
  bool extended = true;                   // the "FAC" form; the plain form has no composite glyphs
  int height = 0;                         // uint8
  int spaceWidth = 0;                     // int8
  int letterSpacing = 0;                  // int8
  std::vector<FontGlyph> glyphs;          // at most 65535
  std::vector<FontComposite> composites;  // extended form only, at most 65535
};

Encoded EncodeFont(const FontDescription& font);

}  // namespace bundle
