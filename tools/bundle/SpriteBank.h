// SpriteBank: writes sprite bank files: modules (rectangles of one image), frames built from modules
// and other frames, animations of timed steps, and remap tables. A flag word in the file picks 8- or
// 16-bit widths for most tables; by default this writer picks the narrowest widths that hold the
// data. Used by mkbundle and by the sprite fixtures of tests. Stands on ByteWriter.
//
// The layout is described once, in vuz/formats/SpriteBankFormat.h, which the engine's reader uses
// too.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/bundle/Encoded.h"
#include "vuz/formats/SpriteBankFormat.h"

namespace bundle {

// Bits of the flag word.
enum SpriteBankFlag : uint16_t {
  kSpriteModuleX16 = VUZ::Formats::SpriteBank::kModuleX16,
  kSpriteModuleY16 = VUZ::Formats::SpriteBank::kModuleY16,
  kSpriteModuleCount16 = VUZ::Formats::SpriteBank::kModuleCount16,  // also the remap entries
  kSpriteFrameCount16 = VUZ::Formats::SpriteBank::kFrameCount16,    // also the step frame indices
  kSpriteStepOffsets = VUZ::Formats::SpriteBank::kStepOffsets,      // step x and y offsets are stored
  kSpriteFlags = VUZ::Formats::SpriteBank::kFlags,                  // part flags and step flags are stored
  kSpriteFrameBounds = VUZ::Formats::SpriteBank::kFrameBounds,      // frame widths and heights are stored
  kSpriteModuleWidth16 = VUZ::Formats::SpriteBank::kModuleWidth16,
  kSpriteModuleHeight16 = VUZ::Formats::SpriteBank::kModuleHeight16,
  kSpriteFrameWidth16 = VUZ::Formats::SpriteBank::kFrameWidth16,
  kSpriteFrameHeight16 = VUZ::Formats::SpriteBank::kFrameHeight16,
  kSpriteAnchorX16 = VUZ::Formats::SpriteBank::kAnchorX16,  // also the step x offsets
  kSpriteAnchorY16 = VUZ::Formats::SpriteBank::kAnchorY16,  // also the step y offsets
  kSpritePartX16 = VUZ::Formats::SpriteBank::kPartX16,
  kSpritePartY16 = VUZ::Formats::SpriteBank::kPartY16,
};

// Part and step flag bits.
enum SpritePartFlag : uint8_t {
  kSpriteFlipX = VUZ::Formats::SpriteBank::kFlipX,
  kSpriteFlipY = VUZ::Formats::SpriteBank::kFlipY,
  kSpritePartIsFrame =
      VUZ::Formats::SpriteBank::kPartIsFrame,  // parts only: the index names a frame, not a module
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
