// The sprite bank format: modules (rectangles of one image), frames built from modules and other
// frames, animations of timed steps, and remap tables, with a flag word that picks 8- or 16-bit
// widths for most tables. The engine's sprite banks read it (vuz/legacy/Rarazuv), the bundle
// writers write it (tools/bundle/SpriteBank). Stands on nothing.
//
// File (little-endian; tables in this order, "a|b" = width without|with the flag bit; 16-bit
// fields signed except the part indices):
//    1 int16 flag word                      14 all parts: index, uint16
//    2 module count M, uint8|int16 (0x0004)  15 all parts: x offset, int8|int16 (0x4000)
//    3 M module x, int8|int16 (0x0001)       16 all parts: y offset, int8|int16 (0x8000)
//    4 M module y, int8|int16 (0x0002)       17 animation count A, uint8
//    5 M module width, uint8|int16 (0x0100)  18 A step counts, uint8
//    6 M module height, uint8|int16 (0x0200) 19 all steps: frame, uint8|int16 (0x0008)
//    7 frame count F, uint8|int16 (0x0008)   20 all steps: duration in 1/30 s, uint8 (255 reads 0)
//    8 F frame width, uint8|int16 (0x0400)   21 all steps: x offset, int8|int16 (0x1000)
//    9 F frame height, uint8|int16 (0x0800)  22 all steps: y offset, int8|int16 (0x2000)
//   10 F anchor x, int8|int16 (0x1000)       23 all steps: flags, uint8
//   11 F anchor y, int8|int16 (0x2000)       24 remap table count R, uint8
//   12 F part counts, uint8                  25 R x M remap entries, uint8|int16 (0x0004)
//   13 all parts: flags, uint8
// Tables 8-9 are present only with 0x0080, 21-22 only with 0x0020, 13 and 23 only with 0x0040.
#pragma once

#include <cstdint>

namespace VUZ::Formats::SpriteBank {

// Bits of the flag word: a 16-bit field instead of an 8-bit one, or a table that is there.
constexpr uint16_t kModuleX16 = 0x0001;
constexpr uint16_t kModuleY16 = 0x0002;
constexpr uint16_t kModuleCount16 = 0x0004;  // also the remap entries
constexpr uint16_t kFrameCount16 = 0x0008;   // also the step frame indices
constexpr uint16_t kStepOffsets = 0x0020;    // step x and y offsets are stored
constexpr uint16_t kFlags = 0x0040;          // part flags and step flags are stored
constexpr uint16_t kFrameBounds = 0x0080;    // frame widths and heights are stored
constexpr uint16_t kModuleWidth16 = 0x0100;
constexpr uint16_t kModuleHeight16 = 0x0200;
constexpr uint16_t kFrameWidth16 = 0x0400;
constexpr uint16_t kFrameHeight16 = 0x0800;
constexpr uint16_t kAnchorX16 = 0x1000;  // also the step x offsets
constexpr uint16_t kAnchorY16 = 0x2000;  // also the step y offsets
constexpr uint16_t kPartX16 = 0x4000;
constexpr uint16_t kPartY16 = 0x8000;

// Part and step flag bits.
constexpr uint8_t kFlipX = 1;
constexpr uint8_t kFlipY = 2;
constexpr uint8_t kPartIsFrame = 4;  // parts only: the index names a frame, not a module

// A step duration byte of 255 reads as 0 (the step holds).
constexpr uint8_t kDurationHold = 255;

}  // namespace VUZ::Formats::SpriteBank
