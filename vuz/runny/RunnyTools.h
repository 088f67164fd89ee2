// RunnyTools: the field readers of the animated-sprite file and the vertex sharing of its meshes.
// Every read is checked: the readers return false (after one log line naming what was wrong and
// where) instead of handing back zeros for bytes that are not there. Called by the sprite, mesh,
// track and keyframe loaders; stands on Stream, Vector2, Array and Graphics' IndexBuffer.
#pragma once

#include <cstdint>

#include "vuz/formats/AnimatedSpriteFormat.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/math/Vector2.h"
#include "vuz/types/Array.h"

class Stream;

namespace VUZ::Runny {

class RunnyTools {
 public:
  // Bytes one keyframe record takes: nine int32 fields.
  static constexpr int kKeyframeBytes = VUZ::Formats::AnimatedSprite::kKeyframeBytes;
  // Most corners a mesh may have: its index list is 16-bit.
  static constexpr int kMaxCorners = VUZ::Formats::AnimatedSprite::kMaxCorners;

  // Logs "animated sprite: <what> at byte <position>" and returns false, so loaders can write
  // `return RunnyTools::Fail(s, "...")`.
  static bool Fail(Stream* s, const char* what);
  // Bytes between the stream's position and its end (0 when that cannot be told).
  static int64_t BytesLeft(Stream* s);

  // One little-endian int32; false when four bytes are not there.
  static bool ReadInt32(Stream* s, int32_t* out);
  // A count of records that take at least minRecordBytes each: false when it is negative or more
  // records than the rest of the stream can hold (so nothing is allocated for a lying count).
  static bool ReadCount(Stream* s, int64_t minRecordBytes, int32_t* out, const char* what);
  // A length byte and that many bytes, dropped.
  static bool SkipString(Stream* s);
  // A length byte and that many bytes into buf (256 bytes), NUL-terminated.
  static bool ReadString(Stream* s, char* buf);
  // A fixed value: int32 / 10000.
  static bool ReadFloat(Stream* s, float* out);
  // Two fixed values (x, y).
  static bool ReadVector(Stream* s, VUZ::Math::Vector2* out);
  // A handle stored as fixed length L and fixed angle A (degrees): (L cos A, L sin A).
  static bool ReadVectorFromPolar(Stream* s, VUZ::Math::Vector2* out);

  // Reads a mesh's geometry (triangle count T, 3T corner positions, T again, 3T texture
  // coordinates) and shares corners: a corner whose position and texture coordinates both equal an
  // earlier corner's takes that corner's vertex number; every other corner becomes a new vertex,
  // numbered in order of first appearance, and has its flag set. vertices and texCoords receive one
  // entry per vertex, indices 3T vertex numbers, flags one entry per corner. False when the counts
  // disagree, exceed kMaxCorners or the bytes run out.
  static bool ReadMeshSeparated(Stream* s, VUZ::Types::Array<VUZ::Math::Vector2>& vertices,
                                VUZ::Types::Array<VUZ::Math::Vector2>& texCoords,
                                VUZ::Legacy::Graphics::IndexBuffer& indices, VUZ::Types::Array<bool>& flags);
  // Exact equality of both positions and both texture coordinates.
  static bool IsSameVertex(const VUZ::Math::Vector2& positionA, const VUZ::Math::Vector2& uvA,
                           const VUZ::Math::Vector2& positionB, const VUZ::Math::Vector2& uvB);
};

// The texture side that holds a picture side of n: n when it is a power of two, else the next power
// of two; -1 for n <= 0 and for n whose next power of two is beyond int.
int GetLegalTexSize(int n);

}  // namespace VUZ::Runny
