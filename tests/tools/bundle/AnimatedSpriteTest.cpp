/*
 * Pins down the bytes that EncodeAnimatedSprite writes and the descriptions it refuses. Apart from
 * the scaling and empty-sprite tests, the tests start from OneTriangle(), a valid sprite with one
 * texture, one animation and one mesh, then alter fields and encode it. The layout test rebuilds
 * the file by hand from 32-bit little-endian integers, with real numbers scaled by 10000. The
 * corner list, the texture coordinates and the vertex keyframe's corners must agree in length, so
 * a change to one of them has to be carried to the others unless the mismatch is what is being
 * tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "tests/tools/bundle/ByteHelpers.h"
#include "tools/bundle/AnimatedSprite.h"

namespace bundle {
namespace {

using bundletest::B;
using bundletest::Cat;
using bundletest::Code;
using bundletest::ErrorCode;
using bundletest::I32LEAt;

// The cast to unsigned makes the shifts well defined for negative input and keeps the two's
// complement pattern: -25000 is 0xFFFF9E58 and comes out as 58 9E FF FF.
host::Bytes I32(int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  return B({int(u & 0xFF), int(u >> 8 & 0xFF), int(u >> 16 & 0xFF), int(u >> 24 & 0xFF)});
}

// Leaves the in and out lengths and angles at their defaults, which the hand-worked layout expects
// to be written as zeros.
AnimatedSpriteKeyframe Key(double t0, double v0, double t1, double v1) {
  AnimatedSpriteKeyframe k;
  k.startTime = t0;
  k.startValue = v0;
  k.endTime = t1;
  k.endValue = v1;
  return k;
}

// One triangle on texture 0, every track one keyframe from 0 s to 1 s.
AnimatedSpriteMesh Triangle() {
  AnimatedSpriteMesh mesh;
  mesh.corners = {{0, 0}, {0.5, 0}, {0, 0.5}};
  mesh.uvs = {{0, 0}, {1, 0}, {0, 1}};
  // The vertex track gets this keyframe too; an empty track of either kind is refused.
  for (auto& track : mesh.tracks) track = {Key(0, 1, 1, 1)};
  // The vertex keyframe carries its own copy of the corners, and the encoder refuses it when the
  // count differs from the mesh's.
  mesh.tracks[kTrackVertices][0].corners = mesh.corners;
  return mesh;
}

AnimatedSpriteDescription OneTriangle() {
  AnimatedSpriteDescription sprite;
  sprite.textures = {{"t.png", 6, 10}};
  sprite.animations = {{"a", {Triangle()}}};
  return sprite;
}

TEST(AnimatedSpriteTest, FixedValuesAndTimes) {
  EXPECT_EQ(AnimatedSpriteFixed(1.2345), 12345);
  EXPECT_EQ(AnimatedSpriteFixed(-0.00005), -1);  // rounded to nearest, halves away from zero
  // One second is 30 frames, and the frame number is scaled by 10000 like other values: 1.0 * 30 *
  // 10000 = 300000, and 0.1 s is 3 frames, so 30000.
  EXPECT_EQ(AnimatedSpriteTime(1.0), 300000);    // 30 frames
  EXPECT_EQ(AnimatedSpriteTime(0.1), 30000);
}

TEST(AnimatedSpriteTest, HandWorkedTriangle) {
  AnimatedSpriteDescription sprite = OneTriangle();
  AnimatedSpriteKeyframe& k = sprite.animations[0].meshes[0].tracks[kTrackX][0];
  k.startValue = -2.5;
  k.inLength = 3;
  k.inAngle = 45;
  k.outLength = 0.5;
  k.outAngle = -90;
  Encoded e = EncodeAnimatedSprite(sprite);
  ASSERT_TRUE(e.ok()) << e.error->description();

  // Nine integers, 36 bytes: two zeros, the start value with its in length and angle, then the end
  // time with the end value and its out length and angle. The 300000 is the end time of 1 s.
  auto keyframe = [](int v0, int v1, int inL, int inA, int outL, int outA) {
    return Cat({I32(0), I32(0), I32(v0), I32(inL), I32(inA), I32(300000), I32(v1), I32(outL), I32(outA)});
  };
  const host::Bytes one = keyframe(10000, 10000, 0, 0, 0, 0);
  // Track 0 is the one altered above: -2.5 becomes -25000, length 3 becomes 30000, 45 degrees
  // 450000, 0.5 becomes 5000 and -90 degrees -900000. The loop then adds nine untouched tracks,
  // each led by its keyframe count of 1.
  host::Bytes tracks = Cat({I32(1), keyframe(-25000, 10000, 30000, 450000, 5000, -900000)});
  for (int t = 1; t < 10; ++t) tracks = Cat({tracks, I32(1), one});
  const host::Bytes corners = Cat({I32(0), I32(0), I32(5000), I32(0), I32(0), I32(5000)});
  // Picture sizes, counts and the texture entry are plain integers; only corners, texture
  // coordinates and keyframe data are scaled. The vertex track comes last because its keyframe is
  // followed by a corner list of its own.
  const host::Bytes expected = Cat({
      I32(1), B({5}), B("t.png"), I32(6),     I32(10),  // texture table
      I32(1), B({1}), B("a"),     I32(1),               // one animation of one mesh
      I32(0), I32(1), corners,                          // texture entry, triangles, corners
      I32(1), I32(0), I32(0),     I32(10000), I32(0),  I32(0), I32(10000),  // texture coordinates
      tracks,                                                               // tracks 0 to 9
      I32(1), one,    I32(1),     corners,                                  // vertex track
  });
  EXPECT_EQ(e.bytes, expected);
  EXPECT_EQ(I32LEAt(e.bytes, 0), 1);
}

TEST(AnimatedSpriteTest, EmptySpriteIsTwoZeroCounts) {
  Encoded e = EncodeAnimatedSprite({});
  ASSERT_TRUE(e.ok());
  EXPECT_EQ(e.bytes, Cat({I32(0), I32(0)}));
}

TEST(AnimatedSpriteTest, DescriptionsNoReaderCouldTakeAreRefused) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; each one breaks a
    // valid sprite in place.
    void (*spoil)(AnimatedSpriteDescription&);
    BundleError error;
  };
  // Broken structure gives kInvalid, while a number its field cannot hold gives kOutOfRange. The
  // value 300000.0, for instance, scales to 3000000000, above the 32-bit limit of 2147483647.
  const Case cases[] = {
      {"texture entry past the table",
       [](AnimatedSpriteDescription& s) { s.animations[0].meshes[0].texture = 1; }, BundleError::kInvalid},
      {"negative texture entry", [](AnimatedSpriteDescription& s) { s.animations[0].meshes[0].texture = -1; },
       BundleError::kInvalid},
      {"corners not in threes",
       [](AnimatedSpriteDescription& s) {
         s.animations[0].meshes[0].corners.push_back({1, 1});
       },
       BundleError::kInvalid},
      {"texture coordinates missing",
       [](AnimatedSpriteDescription& s) { s.animations[0].meshes[0].uvs.pop_back(); }, BundleError::kInvalid},
      {"empty track", [](AnimatedSpriteDescription& s) { s.animations[0].meshes[0].tracks[3].clear(); },
       BundleError::kInvalid},
      {"empty vertex track",
       [](AnimatedSpriteDescription& s) { s.animations[0].meshes[0].tracks[10].clear(); },
       BundleError::kInvalid},
      {"vertex keyframe corners differ",
       [](AnimatedSpriteDescription& s) { s.animations[0].meshes[0].tracks[10][0].corners.pop_back(); },
       BundleError::kInvalid},
      {"corners on a value track",
       [](AnimatedSpriteDescription& s) {
         // Only the vertex track may carry corners, so even a single one on track 0 is refused.
         s.animations[0].meshes[0].tracks[0][0].corners = {{0, 0}};
       },
       BundleError::kInvalid},
      {"keyframe ending before it starts",
       [](AnimatedSpriteDescription& s) { s.animations[0].meshes[0].tracks[2][0].endTime = -1; },
       BundleError::kInvalid},
      {"negative picture width", [](AnimatedSpriteDescription& s) { s.textures[0].width = -1; },
       BundleError::kOutOfRange},
      {"picture height beyond any texture", [](AnimatedSpriteDescription& s) { s.textures[0].height = 5000; },
       BundleError::kOutOfRange},
      {"value beyond fixed range",
       [](AnimatedSpriteDescription& s) { s.animations[0].meshes[0].tracks[5][0].endValue = 300000.0; },
       BundleError::kOutOfRange},
      {"value not a number",
       [](AnimatedSpriteDescription& s) {
         // NaN compares false with any bound, so a range check written as "too low or too high"
         // would let it through.
         s.animations[0].meshes[0].corners[0].x = std::numeric_limits<double>::quiet_NaN();
       },
       BundleError::kOutOfRange},
      {"texture name over 255 bytes",
       [](AnimatedSpriteDescription& s) { s.textures[0].name = std::string(256, 'n'); },
       BundleError::kStringTooLong},
  };
  // Proves that the starting sprite is valid, so a refusal below comes from the case's own change.
  ASSERT_TRUE(EncodeAnimatedSprite(OneTriangle()).ok());
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    AnimatedSpriteDescription sprite = OneTriangle();
    tc.spoil(sprite);
    Encoded e = EncodeAnimatedSprite(sprite);
    EXPECT_FALSE(e.ok());
    EXPECT_TRUE(e.bytes.empty());
    EXPECT_EQ(ErrorCode(e), Code(tc.error));
  }
}

TEST(AnimatedSpriteTest, MeshesUpToSixteenBitIndicesOnly) {
  AnimatedSpriteDescription sprite = OneTriangle();
  AnimatedSpriteMesh& mesh = sprite.animations[0].meshes[0];
  mesh.corners.assign(kAnimatedSpriteMaxCorners - 1, {0, 0});  // 65535: a multiple of 3
  mesh.uvs = mesh.corners;
  mesh.tracks[kTrackVertices][0].corners = mesh.corners;
  EXPECT_TRUE(EncodeAnimatedSprite(sprite).ok());
  // Three more corners make 65538, the first multiple of three above the limit of 65536. The count
  // still divides evenly and the copies below keep the lists equal, so only the limit can cause
  // the refusal.
  for (int i = 0; i < 3; ++i) mesh.corners.push_back({0, 0});
  mesh.uvs = mesh.corners;
  mesh.tracks[kTrackVertices][0].corners = mesh.corners;
  EXPECT_EQ(ErrorCode(EncodeAnimatedSprite(sprite)), Code(BundleError::kInvalid));
}

}  // namespace
}  // namespace bundle
