// Helpers shared by the animated-sprite suites: sprite descriptions for the bundle writer (a
// square mesh of two triangles with constant tracks that tests then vary), reading encoded bytes
// back through a memory stream, and keyframes and tracks built directly in memory.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tools/bundle/AnimatedSprite.h"
#include "vuz/runny/RunnyKeyframe.h"
#include "vuz/runny/RunnySprite.h"
#include "vuz/runny/RunnyTrack.h"
#include "vuz/types/MemoryStream.h"

namespace runnytest {

using bundle::AnimatedSpriteKeyframe;
using bundle::AnimatedSpriteMesh;
using bundle::AnimatedSpritePoint;

// A value keyframe from (t0, v0) to (t1, v1), times in seconds.
inline AnimatedSpriteKeyframe Key(double t0, double v0, double t1, double v1) {
  AnimatedSpriteKeyframe k;
  k.startTime = t0;
  k.startValue = v0;
  k.endTime = t1;
  k.endValue = v1;
  return k;
}

// Corners of a square of side 2 * half (file units; drawing units are 800 times larger) centred on
// the origin, as two triangles (A, B, C) and (B, D, C): A top-left, B top-right, C bottom-left,
// D bottom-right.
inline std::vector<AnimatedSpritePoint> SquareCorners(double half) {
  const AnimatedSpritePoint a{-half, -half}, b{half, -half}, c{-half, half}, d{half, half};
  return {a, b, c, b, d, c};
}

inline std::vector<AnimatedSpritePoint> SquareUvs() {
  const AnimatedSpritePoint a{0, 0}, b{1, 0}, c{0, 1}, d{1, 1};
  return {a, b, c, b, d, c};
}

// A square mesh on texture entry `texture` lasting `seconds`: at the origin, unrotated, at 100 %,
// white, opaque and shown, with one vertex keyframe holding the square's corners.
inline AnimatedSpriteMesh SquareMesh(int texture = 0, double half = 0.025, double seconds = 1.0) {
  AnimatedSpriteMesh mesh;
  mesh.texture = texture;
  mesh.corners = SquareCorners(half);
  mesh.uvs = SquareUvs();
  const double values[10] = {0, 0, 0, 100, 100, 255, 255, 255, 255, 1};
  for (int t = 0; t < 10; ++t) mesh.tracks[t] = {Key(0, values[t], seconds, values[t])};
  AnimatedSpriteKeyframe vertices = Key(0, 0, seconds, 0);
  vertices.corners = mesh.corners;
  mesh.tracks[bundle::kTrackVertices] = {vertices};
  return mesh;
}

// One texture entry "pic.png" (8 x 8) and one animation per mesh list given.
inline bundle::AnimatedSpriteDescription SpriteOf(std::vector<std::vector<AnimatedSpriteMesh>> animations) {
  bundle::AnimatedSpriteDescription sprite;
  sprite.textures = {{"pic.png", 8, 8}};
  for (size_t i = 0; i < animations.size(); ++i) {
    sprite.animations.push_back({"anim" + std::to_string(i), std::move(animations[i])});
  }
  return sprite;
}

inline host::Bytes Encode(const bundle::AnimatedSpriteDescription& sprite) {
  bundle::Encoded encoded = bundle::EncodeAnimatedSprite(sprite);
  EXPECT_TRUE(encoded.ok()) << (encoded.error ? encoded.error->description() : "");
  return encoded.bytes;
}

// Parses bytes as a sprite (null when the reader refuses them).
inline std::unique_ptr<VUZ::Runny::RunnySprite> Read(const host::Bytes& bytes) {
  MemoryStream stream(bytes.data(), static_cast<unsigned>(bytes.size()));
  return std::unique_ptr<VUZ::Runny::RunnySprite>(VUZ::Runny::RunnySprite::LoadSpriteIN(&stream));
}

inline std::unique_ptr<VUZ::Runny::RunnySprite> Load(const bundle::AnimatedSpriteDescription& sprite) {
  return Read(Encode(sprite));
}

// An in-memory value keyframe.
inline VUZ::Runny::RunnyKeyframe* NewKey(float t0, float v0, float t1, float v1) {
  auto* k = new VUZ::Runny::RunnyKeyframe();
  k->m_vStart = {t0, v0};
  k->m_vEnd = {t1, v1};
  return k;
}

// A track of value keyframes laid end to end with the given durations; keyframe i runs from value
// 10 i to 10 (i + 1).
inline void FillTrack(VUZ::Runny::RunnyTrack& track, const std::vector<float>& durations) {
  float t = 0.0f;
  for (size_t i = 0; i < durations.size(); ++i) {
    track.AddKeyframe(
        NewKey(t, 10.0f * static_cast<float>(i), t + durations[i], 10.0f * static_cast<float>(i + 1)));
    t += durations[i];
  }
}

}  // namespace runnytest
