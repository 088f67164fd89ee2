// FontFile: writes bitmap font files (per glyph number: a rectangle of the font's image, an advance
// and a baseline offset; composite glyphs drawn as two other glyphs) in the plain and the "FAC"
// extended form. Used by mkbundle and by the font fixtures of tests. Stands on ByteWriter.
//
// File (16-bit values big-endian):
//   plain:    uint8 font height, 0, int8 space width
//   extended: "FAC", uint8 font height, 0, int8 space width
//   int8 letter spacing; uint16 glyph record count G; extended only: uint16 composite count C;
//   uint16 0 (kept by the engine, not used);
//   G records of 8 bytes: uint8 glyph, int8 advance, int8 height, uint16 texture x, uint16 texture y,
//     int8 baseline offset;
//   C records of 10 bytes: uint8 glyph, int8 advance, int8 height, int8 baseline offset, then two
//     parts of uint8 glyph, int8 x offset, int8 y offset.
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
