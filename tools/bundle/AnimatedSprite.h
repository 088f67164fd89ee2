// AnimatedSprite: writes animated-sprite files (".runnybin"): a table of texture entries, then
// animations made of textured triangle meshes, each mesh driven by eleven keyframe tracks. Used by
// mkbundle and by the animated-sprite fixtures of tests. Stands on ByteWriter.
//
// The layout is described once, in vuz/formats/AnimatedSpriteFormat.h, which the engine's reader
// uses too.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tools/bundle/Encoded.h"
#include "vuz/formats/AnimatedSpriteFormat.h"

namespace bundle {

// Tracks of a mesh, by role.
using AnimatedSpriteTrack = VUZ::Formats::AnimatedSprite::Track;
using enum VUZ::Formats::AnimatedSprite::Track;
inline constexpr int kAnimatedSpriteTrackCount = VUZ::Formats::AnimatedSprite::kTrackCount;

// Largest picture side a texture entry may state.
inline constexpr int kAnimatedSpriteMaxTextureSide = VUZ::Formats::AnimatedSprite::kMaxTextureSide;
// Most corners (3 per triangle) a mesh may have: its indices are 16-bit.
inline constexpr int kAnimatedSpriteMaxCorners = VUZ::Formats::AnimatedSprite::kMaxCorners;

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
