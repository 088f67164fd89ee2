// Fixtures of the sprite bank, sprite animation and sprite bank manager suites: a small bank
// described for the bundle writer (modules cut from a 32 x 32 image of four coloured quadrants,
// plain, flipped and nested frames, timed animations), encoders for it, and a texture pack holding
// that image. Stands on tools/bundle (SpriteBank, TexturePack) and the test helpers of this folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/core/Value.h"
#include "tests/vuz/legacy/GraphicsTestSupport.h"
#include "tools/bundle/SpriteBank.h"
#include "tools/bundle/TexturePack.h"

namespace spritefixtures {

// Side of the sprite image; each quadrant (red, green / blue, white) is half of it.
constexpr int kImageSide = 32;

// Modules: 0 the red quadrant's top 16 x 8, 1 the green quadrant, 2 the blue quadrant, 3 a 10 x 6
// corner of the white one.
// Frames: 0 module 0 at (0, 0), bounds 20 x 10, anchor (0, 0).
//         1 bounds 30 x 20, anchor (5, 4): module 1 at (2, 3), then module 0 flipped at (10, -2).
//         2 bounds 16 x 16, anchor (8, 8): frame 0 with flip x, then module 2 at (-8, -8).
//         3 bounds 32 x 16, anchor (0, 0): module 1 at (16, 0), then module 3 at (0, 0).
// Animations: 0 steps frame 0 for 3, frame 1 for 6 at (2, -1) flipped, frame 3 for 1.
//             1 one step of frame 0 that holds (duration 0).
//             2 no steps.
//             3 frame 0 for 0, frame 1 for 0 (every step holds).
// One remap table swapping modules 0 and 3.
inline bundle::SpriteBankDescription SampleBank() {
  bundle::SpriteBankDescription bank;
  bank.modules = {{0, 0, 16, 8}, {16, 0, 16, 16}, {0, 16, 16, 16}, {16, 16, 10, 6}};
  bank.frames.resize(4);
  bank.frames[0] = {20, 10, 0, 0, {{0, 0, 0, 0}}};
  bank.frames[1] = {30, 20, 5, 4, {{1, 2, 3, 0}, {0, 10, -2, bundle::kSpriteFlipX}}};
  bank.frames[2] = {
      16, 16, 8, 8, {{0, 0, 0, bundle::kSpritePartIsFrame | bundle::kSpriteFlipX}, {2, -8, -8, 0}}};
  bank.frames[3] = {32, 16, 0, 0, {{1, 16, 0, 0}, {3, 0, 0, 0}}};
  bank.animations.resize(4);
  bank.animations[0].steps = {{0, 3, 0, 0, 0}, {1, 6, 2, -1, bundle::kSpriteFlipX}, {3, 1, 0, 0, 0}};
  bank.animations[1].steps = {{0, 0, 0, 0, 0}};
  bank.animations[3].steps = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}};
  bank.remapTables = {{3, 1, 2, 0}};
  return bank;
}

// Every 16-bit width and every optional table on.
constexpr uint16_t kAllWide = 0xFFFF;

inline host::Bytes Encode(const bundle::SpriteBankDescription& bank,
                          std::optional<uint16_t> flags = std::nullopt) {
  bundle::Encoded encoded = bundle::EncodeSpriteBank(bank, flags);
  EXPECT_TRUE(encoded.ok()) << (encoded.error ? encoded.error->description() : "");
  return encoded.bytes;
}

// The quadrant image as a pack entry.
inline bundle::TexturePackDescription SpritePack(const std::string& name = "sprites.png") {
  bundle::TexturePackDescription pack;
  bundle::TextureImage image;
  image.width = kImageSide;
  image.height = kImageSide;
  const std::vector<uint8_t> texels = legacytest::QuadrantTexels(kImageSide, kImageSide);
  image.texels.assign(texels.begin(), texels.end());
  pack.entries.push_back({name, image, bundle::BlockStorage::kCompressed});
  return pack;
}

}  // namespace spritefixtures
