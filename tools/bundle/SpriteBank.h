// SpriteBank: writes sprite bank files: modules (rectangles of one image), frames built from modules
// and other frames, animations of timed steps, and remap tables. A flag word in the file picks 8- or
// 16-bit widths for most tables; by default this writer picks the narrowest widths that hold the
// data. Used by mkbundle and by the sprite fixtures of tests. Stands on ByteWriter.
//
// File (little-endian; tables in this order, "a|b" = width without|with the flag bit):
//    1 int16 flag word                     14 all parts: index, uint16
//    2 module count M, uint8|int16 (0x0004)  15 all parts: x offset, int8|int16 (0x4000)
//    3 M module x, int8|int16 (0x0001)       16 all parts: y offset, int8|int16 (0x8000)
//    4 M module y, int8|int16 (0x0002)       17 animation count A, uint8
//    5 M module width, uint8|int16 (0x0100)  18 A step counts, uint8
//    6 M module height, uint8|int16 (0x0200) 19 all steps: frame, uint8|int16 (0x0008)
//    7 frame count F, uint8|int16 (0x0008)   20 all steps: duration in 1/30 s, uint8
//    8 F frame width, uint8|int16 (0x0400)   21 all steps: x offset, int8|int16 (0x1000)
//    9 F frame height, uint8|int16 (0x0800)  22 all steps: y offset, int8|int16 (0x2000)
//   10 F anchor x, int8|int16 (0x1000)       23 all steps: flags, uint8
//   11 F anchor y, int8|int16 (0x2000)       24 remap table count R, uint8
//   12 F part counts, uint8                  25 R x M remap entries, uint8|int16 (0x0004)
//   13 all parts: flags, uint8
// Tables 8-9 are present only with flag 0x0080, 21-22 only with 0x0020, 13 and 23 only with 0x0040.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/bundle/Encoded.h"

namespace bundle {

// Bits of the flag word.
enum SpriteBankFlag : uint16_t {
  kSpriteModuleX16 = 0x0001,
  kSpriteModuleY16 = 0x0002,
  kSpriteModuleCount16 = 0x0004,  // also the remap entries
  kSpriteFrameCount16 = 0x0008,   // also the step frame indices
  kSpriteStepOffsets = 0x0020,    // step x and y offsets are stored
  kSpriteFlags = 0x0040,          // part flags and step flags are stored
  kSpriteFrameBounds = 0x0080,    // frame widths and heights are stored
  kSpriteModuleWidth16 = 0x0100,
  kSpriteModuleHeight16 = 0x0200,
  kSpriteFrameWidth16 = 0x0400,
  kSpriteFrameHeight16 = 0x0800,
  kSpriteAnchorX16 = 0x1000,  // also the step x offsets
  kSpriteAnchorY16 = 0x2000,  // also the step y offsets
  kSpritePartX16 = 0x4000,
  kSpritePartY16 = 0x8000,
};

// Part and step flag bits.
enum SpritePartFlag : uint8_t {
  kSpriteFlipX = 1,
  kSpriteFlipY = 2,
  kSpritePartIsFrame = 4,  // parts only: the index names a frame, not a module
};

struct SpriteModule {
  int x = 0, y = 0;           // in the image's logical pixels
  int width = 0, height = 0;  // not negative
};

struct SpritePart {
  int index = 0;  // module index, or frame index with kSpritePartIsFrame; 0 to 65535
  int x = 0, y = 0;
  int flags = 0;  // uint8
};

struct SpriteFrame {
  int width = 0, height = 0;  // bounds; stored only when some frame has non-zero bounds
  int anchorX = 0, anchorY = 0;
  std::vector<SpritePart> parts;  // at most 255
};

struct SpriteStep {
  int frame = 0;
  int duration = 0;  // in 1/30 s, 0 to 254; 0 holds the step forever (255 would read as 0 too)
  int x = 0, y = 0;
  int flags = 0;  // uint8
};

struct SpriteAnimation {
  std::vector<SpriteStep> steps;  // at most 255
};

struct SpriteBankDescription {
  std::vector<SpriteModule> modules;
  std::vector<SpriteFrame> frames;
  std::vector<SpriteAnimation> animations;  // at most 255
  // Remap tables 1 to R (table 0, the identity, is implied); each has one entry per module.
  std::vector<std::vector<int>> remapTables;
};

// The narrowest flag word that holds the bank: a 16-bit bit wherever some value leaves the 8-bit
// range, a presence bit wherever some stored value is not zero.
uint16_t ChooseSpriteBankFlags(const SpriteBankDescription& bank);

// Writes the bank with the chosen flag word, or with flags when given; then every value must fit the
// width the flags give it, and data that the flags leave out must be zero.
Encoded EncodeSpriteBank(const SpriteBankDescription& bank, std::optional<uint16_t> flags = std::nullopt);

}  // namespace bundle
