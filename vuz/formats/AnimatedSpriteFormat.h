// The animated-sprite format (".runnybin"): a table of texture entries, then animations made of
// textured triangle meshes, each mesh driven by eleven keyframe tracks. The engine's animated
// sprites read it (vuz/runny), the bundle writers write it (tools/bundle/AnimatedSprite). Stands on
// nothing.
//
// File (every integer int32 little-endian; "fixed" = value * 10000; "time" = seconds * 30 * 10000;
// strings are one length byte and the bytes):
//   texture count; per texture: string name, width, height
//   animation count; per animation: string name, mesh count, meshes
//   mesh: texture entry, triangle count T, 3T corners (fixed x, fixed y), T again,
//         3T texture coordinates (fixed u, fixed v), tracks 0-9 (keyframe count K, K keyframes),
//         track 10 (K, K vertex keyframes)
//   keyframe (36 bytes): fixed 0, start time, fixed start value, fixed in-handle length, fixed
//         in-handle angle (degrees), end time, fixed end value, fixed out-handle length and angle
//   vertex keyframe: keyframe, T, 3T corner positions at the keyframe's end (fixed x, fixed y)
#pragma once

namespace VUZ::Formats::AnimatedSprite {

// Tracks of a mesh, by role.
enum Track {
  kTrackX = 0,         // x translation, in eighths of a drawing unit
  kTrackY = 1,         // y translation, likewise
  kTrackRotation = 2,  // degrees
  kTrackScaleX = 3,    // percent
  kTrackScaleY = 4,    // percent
  kTrackRed = 5,       // 0 to 255
  kTrackGreen = 6,
  kTrackBlue = 7,
  kTrackAlpha = 8,
  kTrackVisibility = 9,  // 0 hidden, anything else shown
  kTrackVertices = 10,   // vertex keyframes
  kTrackCount = 11,
};

// Bytes of one keyframe record: nine int32 fields.
constexpr int kKeyframeBytes = 36;
// Fixed-point values count ten-thousandths.
constexpr double kFixedScale = 10000.0;
// Largest picture side a texture entry may state.
constexpr int kMaxTextureSide = 4096;
// Most corners (3 per triangle) a mesh may have: its indices are 16-bit.
constexpr int kMaxCorners = 65536;

}  // namespace VUZ::Formats::AnimatedSprite
