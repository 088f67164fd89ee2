/*
 * Turns a sprite description into the bytes of an animated-sprite file, checking it while writing.
 * EncodeAnimatedSprite puts out the texture table first and then the animations, each mesh with
 * its corners, texture coordinates and tracks in a fixed order that the reader relies on. One
 * ByteWriter is handed down through the helpers and carries the shared state: the bytes so far and
 * the first error. The helpers do not stop on a problem; once an error is recorded the later
 * writes have no effect, and Finish returns that error in place of bytes.
 */
#include "tools/bundle/AnimatedSprite.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "tools/bundle/ByteWriter.h"

namespace bundle {

namespace {

// Out of int32 range on purpose, so that Put reports the value instead of writing it.
constexpr int64_t kNotRepresentable = std::numeric_limits<int64_t>::max();

// Multiplies and rounds to the nearest integer, halves away from zero. The limit of 4.0e18 is
// below the int64 maximum of about 9.2e18, so llround is never given a value it cannot return; NaN
// and infinities are caught first.
int64_t Scaled(double value, double scale) {
  const double scaled = value * scale;
  if (!std::isfinite(scaled) || std::fabs(scaled) > 4.0e18) return kNotRepresentable;
  return std::llround(scaled);
}

std::string Where(size_t animation, size_t mesh) {
  return "animation " + std::to_string(animation) + " mesh " + std::to_string(mesh);
}

void Invalid(ByteWriter& out, const std::string& what) {
  if (out.ok()) out.Fail(MakeBundleError(BundleError::kInvalid, what));
}

// Values outside int32 after scaling, and the marker for unusable ones, are refused by Put with
// `what` in the message. At 10000 steps per unit the largest value that fits is 214748.3647.
void PutFixed(ByteWriter& out, double value, const std::string& what) {
  out.Put(Field::kI32LE, AnimatedSpriteFixed(value), what);
}

void PutCount(ByteWriter& out, size_t count, const std::string& what) {
  out.Put(Field::kI32LE, static_cast<int64_t>(count), what);
}

// Writes x and y pairs of 8 bytes without a count; the caller has to write the triangle count
// first.
void PutPoints(ByteWriter& out, const std::vector<AnimatedSpritePoint>& points, const std::string& what) {
  for (const AnimatedSpritePoint& p : points) {
    PutFixed(out, p.x, what);
    PutFixed(out, p.y, what);
  }
}

void PutKeyframe(ByteWriter& out, const AnimatedSpriteKeyframe& k, const std::string& what) {
  // Written as a negated comparison so that a NaN time is refused as well; endTime < startTime
  // would let it pass.
  if (!(k.endTime >= k.startTime)) Invalid(out, what + " ends before it starts");
  // A zero comes before the eight values, so each keyframe takes 9 * 4 = 36 bytes before any
  // corners.
  out.I32LE(0);
  out.Put(Field::kI32LE, AnimatedSpriteTime(k.startTime), what + " start time");
  PutFixed(out, k.startValue, what + " start value");
  PutFixed(out, k.inLength, what + " in-handle length");
  PutFixed(out, k.inAngle, what + " in-handle angle");
  out.Put(Field::kI32LE, AnimatedSpriteTime(k.endTime), what + " end time");
  PutFixed(out, k.endValue, what + " end value");
  PutFixed(out, k.outLength, what + " out-handle length");
  PutFixed(out, k.outAngle, what + " out-handle angle");
}

void PutMesh(ByteWriter& out, const AnimatedSpriteMesh& mesh, size_t textureCount, const std::string& where) {
  // The negative test must come first, as the cast to size_t would turn -1 into a huge number.
  if (mesh.texture < 0 || static_cast<size_t>(mesh.texture) >= textureCount) {
    Invalid(out, where + ": texture entry " + std::to_string(mesh.texture) + " is not in the table");
  }
  const size_t corners = mesh.corners.size();
  if (corners % 3 != 0) Invalid(out, where + ": corner count is not a multiple of 3");
  if (corners > static_cast<size_t>(kAnimatedSpriteMaxCorners)) Invalid(out, where + ": too many corners");
  if (mesh.uvs.size() != corners) Invalid(out, where + ": texture coordinates do not match the corners");
  // Counts are stored in triangles, not corners: 6 corners give 2. The remainder check above has
  // already failed the writer if this division would lose any.
  const size_t triangles = corners / 3;

  out.Put(Field::kI32LE, mesh.texture, where + " texture entry");
  PutCount(out, triangles, where + " triangle count");
  PutPoints(out, mesh.corners, where + " corner");
  PutCount(out, triangles, where + " uv triangle count");
  PutPoints(out, mesh.uvs, where + " texture coordinate");
  for (int t = 0; t < kAnimatedSpriteTrackCount; ++t) {
    const std::string track = where + " track " + std::to_string(t);
    const std::vector<AnimatedSpriteKeyframe>& keyframes = mesh.tracks[static_cast<size_t>(t)];
    if (keyframes.empty()) Invalid(out, track + " has no keyframe");
    PutCount(out, keyframes.size(), track + " keyframe count");
    for (size_t k = 0; k < keyframes.size(); ++k) {
      const std::string what = track + " keyframe " + std::to_string(k);
      PutKeyframe(out, keyframes[k], what);
      // Only the vertex track has a corner block after each keyframe. On the other tracks any
      // corners are an error, and nothing more is written for the keyframe.
      if (t != kTrackVertices) {
        if (!keyframes[k].corners.empty()) Invalid(out, what + " carries corners on a value track");
        continue;
      }
      // Each vertex keyframe repeats the full set of positions, so its count has to equal that of
      // the mesh.
      if (keyframes[k].corners.size() != corners) Invalid(out, what + " corners do not match the mesh");
      PutCount(out, keyframes[k].corners.size() / 3, what + " triangle count");
      PutPoints(out, keyframes[k].corners, what + " corner");
    }
  }
}

}  // namespace

int64_t AnimatedSpriteFixed(double value) {
  return Scaled(value, VUZ::Formats::AnimatedSprite::kFixedScale);
}

// Time is counted in thirtieths of a second before the fixed-point scaling, so 1 second becomes 30
// * 10000 = 300000.
int64_t AnimatedSpriteTime(double seconds) {
  return Scaled(seconds, 30.0 * VUZ::Formats::AnimatedSprite::kFixedScale);
}

Encoded EncodeAnimatedSprite(const AnimatedSpriteDescription& sprite) {
  ByteWriter out;
  PutCount(out, sprite.textures.size(), "texture count");
  for (size_t i = 0; i < sprite.textures.size(); ++i) {
    const AnimatedSpriteTexture& t = sprite.textures[i];
    const std::string what = "texture " + std::to_string(i);
    out.String(t.name, what + " name");
    // Width goes out before height. After a failed range check the Put below does nothing, so no
    // bad size is stored.
    for (int side : {t.width, t.height}) {
      if (side < 0 || side > kAnimatedSpriteMaxTextureSide) {
        out.Fail(MakeBundleError(BundleError::kOutOfRange,
                                 what + " size " + std::to_string(side) + " is outside 0 to " +
                                     std::to_string(kAnimatedSpriteMaxTextureSide)));
      }
      out.Put(Field::kI32LE, side, what + " size");
    }
  }
  PutCount(out, sprite.animations.size(), "animation count");
  for (size_t a = 0; a < sprite.animations.size(); ++a) {
    const AnimatedSpriteAnimation& animation = sprite.animations[a];
    out.String(animation.name, "animation " + std::to_string(a) + " name");
    PutCount(out, animation.meshes.size(), "animation " + std::to_string(a) + " mesh count");
    for (size_t m = 0; m < animation.meshes.size(); ++m) {
      PutMesh(out, animation.meshes[m], sprite.textures.size(), Where(a, m));
    }
  }
  // Finish can be called only on an rvalue, because it moves the bytes out; the writer is not used
  // afterwards.
  return std::move(out).Finish();
}

}  // namespace bundle
