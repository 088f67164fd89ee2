// AnimatedSprite: writes animated-sprite files (".runnybin"): a table of texture entries, then
// animations made of textured triangle meshes, each mesh driven by eleven keyframe tracks. Used by
// mkbundle and by the animated-sprite fixtures of tests. Stands on ByteWriter.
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

#include <array>
#include <string>
#include <vector>

#include "tools/bundle/Encoded.h"

namespace bundle {

// Tracks of a mesh, by role.
enum AnimatedSpriteTrack {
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
  kAnimatedSpriteTrackCount = 11,
};

// Largest picture side a texture entry may state.
inline constexpr int kAnimatedSpriteMaxTextureSide = 4096;
// Most corners (3 per triangle) a mesh may have: its indices are 16-bit.
inline constexpr int kAnimatedSpriteMaxCorners = 65536;

struct AnimatedSpritePoint {
  double x = 0.0;
  double y = 0.0;
};

struct AnimatedSpriteTexture {
  std::string name;  // a texture of the texture pack, at most 255 bytes
  int width = 0;     // picture size in pixels, 0 to kAnimatedSpriteMaxTextureSide
  int height = 0;
};

// One segment of a track, from (startTime, startValue) to (endTime, endValue); times in seconds.
struct AnimatedSpriteKeyframe {
  double startTime = 0.0;
  double startValue = 0.0;
  double inLength = 0.0;
  double inAngle = 0.0;  // degrees
  double endTime = 0.0;  // not before startTime
  double endValue = 0.0;
  double outLength = 0.0;
  double outAngle = 0.0;
  // Vertex keyframes (track 10) only: the mesh's corner positions at the keyframe's end, one per
  // corner of the mesh; empty on every other track.
  std::vector<AnimatedSpritePoint> corners;
};

struct AnimatedSpriteMesh {
  int texture = 0;                           // index into the texture entries
  std::vector<AnimatedSpritePoint> corners;  // three per triangle
  std::vector<AnimatedSpritePoint> uvs;      // one per corner, 0 to 1 across the picture
  std::array<std::vector<AnimatedSpriteKeyframe>, kAnimatedSpriteTrackCount> tracks;  // none empty
};

struct AnimatedSpriteAnimation {
  std::string name;  // stored, not used by the reader
  std::vector<AnimatedSpriteMesh> meshes;
};

struct AnimatedSpriteDescription {
  std::vector<AnimatedSpriteTexture> textures;
  std::vector<AnimatedSpriteAnimation> animations;
};

// The fixed-point form of a value (rounded to the nearest 1/10000) and of a time in seconds.
int64_t AnimatedSpriteFixed(double value);
int64_t AnimatedSpriteTime(double seconds);

// Writes the sprite. Refused with kInvalid: a texture index outside the table, a corner count that
// is not a multiple of 3 or above kAnimatedSpriteMaxCorners, texture coordinates or vertex keyframe
// corners that do not match the corners, corners on a value track, an empty track, a keyframe that
// ends before it starts. Refused with kOutOfRange: a size outside 0 to kAnimatedSpriteMaxTextureSide,
// a value whose fixed form leaves int32 (or is not finite). Long names: kStringTooLong.
Encoded EncodeAnimatedSprite(const AnimatedSpriteDescription& sprite);

}  // namespace bundle
