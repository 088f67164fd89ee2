/*
 * Decodes the basic values of a sprite file, then builds indexed meshes from them. The larger
 * readers rest on ReadInt32, which reports short input by returning false, and Fail adds the log
 * line where a caller knows what was being read. ReadMeshSeparated merges equal corners into
 * shared vertices and marks the corners that introduced one; vertex keyframes later use those
 * flags to pick the same corners in the same order.
 */
#include "vuz/runny/RunnyTools.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "host/core/KeyedHash.h"
#include "host/core/Log.h"
#include "vuz/types/Stream.h"

namespace VUZ::Runny {

using VUZ::Math::Vector2;
using VUZ::Types::Array;

namespace {

constexpr const char* kLogTag = "RunnySprite";
constexpr double kFixedScale = VUZ::Formats::AnimatedSprite::kFixedScale;
constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;

// A corner as the sharing search compares it: position and texture coordinates.
struct Corner {
  Vector2 position;
  Vector2 uv;
};

// The corners are the file's: their bytes go through the keyed hash, so a file cannot choose
// corners that all share a bucket.
struct CornerHash {
  // Must agree with CornerEqual: two corners that compare equal have to hash alike, or the search
  // would miss the earlier one.
  size_t operator()(const Corner& c) const {
    // Fixed values divided by 10000 never give -0 or NaN, so equal floats have equal bits.
    const float parts[4] = {c.position.x, c.position.y, c.uv.x, c.uv.y};
    char bytes[sizeof parts];
    std::memcpy(bytes, parts, sizeof bytes);
    return host::KeyedHash()(std::string_view(bytes, sizeof bytes));
  }
};

struct CornerEqual {
  bool operator()(const Corner& a, const Corner& b) const {
    return RunnyTools::IsSameVertex(a.position, a.uv, b.position, b.uv);
  }
};

}  // namespace

// The result is false in all cases, so a caller can log and give up in one return statement. The
// byte logged is where the stream stands after the failed read, or -1 without a stream.
bool RunnyTools::Fail(Stream* s, const char* what) {
  host::Log::Warningf(kLogTag, "animated sprite: %s at byte %d", what, s != nullptr ? s->Pos() : -1);
  return false;
}

int64_t RunnyTools::BytesLeft(Stream* s) {
  if (s == nullptr) return 0;
  const int64_t left = static_cast<int64_t>(s->Size()) - s->Pos();
  return left > 0 ? left : 0;
}

// Bytes come lowest first: 10 27 00 00 in hex is 10000. They are joined as unsigned values so that
// the top byte can be shifted into the sign bit, and out is left untouched on failure.
bool RunnyTools::ReadInt32(Stream* s, int32_t* out) {
  unsigned char b[4];
  if (s == nullptr || s->ReadBuffer(b, 4) != 4) return false;
  *out = static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                              uint32_t(b[3]) << 24);
  return true;
}

bool RunnyTools::ReadCount(Stream* s, int64_t minRecordBytes, int32_t* out, const char* what) {
  int32_t n = 0;
  if (!ReadInt32(s, &n)) return Fail(s, what);
  // Checked before callers size arrays by the count, so a damaged count cannot ask for a huge
  // allocation. With 1000 bytes left and 48 per record, 20 records pass (960) and 21 fail (1008).
  // The product is 64-bit so that it cannot wrap. Passing does not promise complete records, as
  // the minimum is a lower bound.
  if (n < 0 || static_cast<int64_t>(n) * minRecordBytes > BytesLeft(s)) return Fail(s, what);
  *out = n;
  return true;
}

// buf must hold 256 bytes: the length byte allows up to 255 characters, and the terminator follows
// them.
bool RunnyTools::ReadString(Stream* s, char* buf) {
  unsigned char length = 0;
  if (s == nullptr || s->ReadBuffer(&length, 1) != 1) return false;
  if (length > 0 && s->ReadBuffer(reinterpret_cast<unsigned char*>(buf), length) != length) return false;
  buf[length] = '\0';
  return true;
}

bool RunnyTools::SkipString(Stream* s) {
  char buf[256];
  return ReadString(s, buf);
}

bool RunnyTools::ReadFloat(Stream* s, float* out) {
  // The division runs in double and is rounded to float once, since float cannot hold every 32-bit
  // integer. A raw 25000 becomes 2.5.
  int32_t raw = 0;
  if (!ReadInt32(s, &raw)) return false;
  *out = static_cast<float>(raw / kFixedScale);
  return true;
}

bool RunnyTools::ReadVector(Stream* s, Vector2* out) {
  return ReadFloat(s, &out->x) && ReadFloat(s, &out->y);
}

bool RunnyTools::ReadVectorFromPolar(Stream* s, Vector2* out) {
  float length = 0.0f;
  float degrees = 0.0f;
  if (!ReadFloat(s, &length) || !ReadFloat(s, &degrees)) return false;
  // Length 2 at 90 degrees gives a point at about (0, 2).
  const double radians = degrees * kDegreesToRadians;
  out->x = static_cast<float>(length * std::cos(radians));
  out->y = static_cast<float>(length * std::sin(radians));
  return true;
}

bool RunnyTools::IsSameVertex(const Vector2& positionA, const Vector2& uvA, const Vector2& positionB,
                              const Vector2& uvB) {
  // Texture coordinates count too, so a point on a texture seam, with one position but two uv
  // pairs, stays two vertices.
  return positionA.x == positionB.x && positionA.y == positionB.y && uvA.x == uvB.x && uvA.y == uvB.y;
}

bool RunnyTools::ReadMeshSeparated(Stream* s, Array<Vector2>& vertices, Array<Vector2>& texCoords,
                                   VUZ::Legacy::Graphics::IndexBuffer& indices, Array<bool>& flags) {
  // Each triangle takes 24 bytes of positions and 24 of texture coordinates.
  int32_t triangles = 0;
  if (!ReadCount(s, 48, &triangles, "triangle count runs past the end of the file")) return false;
  // This also keeps the int product on the next line from overflowing.
  if (static_cast<int64_t>(triangles) * 3 > kMaxCorners)
    return Fail(s, "mesh has more corners than 16-bit indices reach");
  const int corners = triangles * 3;

  std::vector<Corner> read(static_cast<size_t>(corners));
  for (Corner& c : read) {
    if (!ReadVector(s, &c.position)) return Fail(s, "corner positions cut short");
  }
  int32_t uvTriangles = 0;
  if (!ReadInt32(s, &uvTriangles)) return Fail(s, "texture coordinate count cut short");
  if (uvTriangles != triangles) return Fail(s, "texture coordinate count differs from the triangle count");
  // The file stores all positions before all texture coordinates, so a second pass completes the
  // corners, and no merging can start until it is done.
  for (Corner& c : read) {
    if (!ReadVector(s, &c.uv)) return Fail(s, "texture coordinates cut short");
  }

  // The first corner with each position and texture coordinate pair becomes a vertex; hashing
  // keeps the search linear however large the mesh.
  std::unordered_map<Corner, int, CornerHash, CornerEqual> firstOf;
  firstOf.reserve(read.size());
  std::vector<uint16_t> index(read.size());
  vertices.reserve(corners);
  texCoords.reserve(corners);
  flags.SetLength(corners);
  for (int c = 0; c < corners; ++c) {
    const Corner& corner = read[static_cast<size_t>(c)];
    // The second argument is the index the corner would get as a new vertex; for a repeated corner
    // emplace ignores it and returns the first one's entry. Two triangles A B C and A C D give
    // indices 0 1 2 0 2 3, flags set for all but the fourth and fifth corners, and four vertices.
    auto [it, fresh] = firstOf.emplace(corner, vertices.Length());
    flags[c] = fresh;
    // The cast loses nothing: the corner limit above keeps vertex numbers within 16 bits.
    index[static_cast<size_t>(c)] = static_cast<uint16_t>(it->second);
    if (fresh) {
      vertices.Push(corner.position);
      texCoords.Push(corner.uv);
    }
  }
  indices.setIndexBuffer(index.data(), 0, corners);
  return true;
}

int GetLegalTexSize(int n) {
  if (n <= 0) return -1;
  // Finds the smallest power of two not below n: 100 gives 128, and 128 stays 128. The 64-bit size
  // lets the doubling pass 2^30 without overflow; an n above that reaches 2^31, which does not fit
  // an int and gives -1.
  int64_t size = 1;
  while (size < n) size <<= 1;
  return size > INT32_MAX ? -1 : static_cast<int>(size);
}

}  // namespace VUZ::Runny
