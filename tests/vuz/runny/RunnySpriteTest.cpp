// Animated-sprite files written by the bundle writer and read back: texture entries, vertex
// sharing, keyframe units and handles, track padding, texture look-up through the texture manager,
// the by-name cache, and a table of damaged files that must each be refused cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/core/Log.h"
#include "host/gl/GlRecorder.h"
#include "tests/vuz/legacy/GraphicsTestSupport.h"
#include "tests/vuz/runny/RunnyFixtures.h"
#include "tools/bundle/TexturePack.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/runny/RunnyDataAnimation.h"
#include "vuz/runny/RunnyDataSynthMesh.h"
#include "vuz/runny/RunnyKeyframeVertex.h"
#include "vuz/runny/RunnySprite.h"
#include "vuz/runny/RunnyTools.h"

namespace VUZ::Runny {
namespace {

using bundle::AnimatedSpriteKeyframe;
using bundle::AnimatedSpriteMesh;
using bundle::AnimatedSpritePoint;
using runnytest::Encode;
using runnytest::Key;
using runnytest::Load;
using runnytest::Read;
using runnytest::SpriteOf;
using runnytest::SquareMesh;
using VUZ::Math::Vector2;

// Encodes sprite descriptions to bytes, loads them back and compares the resulting textures,
// meshes and keyframes with what went in. The texture and cache tests also write files into test
// folders, because there the code under test opens them by name. The managed sprites are shared
// between tests, so that fixture resets them after each one. The damage tests start from the bytes
// of a good file and change, cut or extend them at offsets from the layout constants, which hold
// only while LayoutOfTheFixtureIsAsAssumed passes. VertexKey, used throughout, gives null when the
// keyframe is not a vertex keyframe.
RunnyKeyframeVertex* VertexKey(RunnyDataSynthMesh* mesh, int k) {
  return dynamic_cast<RunnyKeyframeVertex*>(
      mesh->m_Tracks[RunnyDataSynthMesh::TRACK_VERTICES].GetKeyframe(k));
}

// Replaces what stood at the path. Empty bytes leave a file of length zero, which the cache test
// for empty files relies on.
void WriteFile(const std::string& path, const host::Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// --- Round trip -------------------------------------------------------------------------------

TEST(RunnySpriteTest, RoundTripKeepsTexturesGeometryAndKeyframes) {
  // Uses texture entry 1, the one added below with size 6 by 10, so a reader that took entry 0 for
  // each mesh would be noticed.
  AnimatedSpriteMesh first = SquareMesh(1, 0.025, 1.0);
  AnimatedSpriteKeyframe moving = Key(0.0, 1.2345, 1.0, -2.5);
  // Handles are described by length and angle in degrees but read back as offsets: 2 at 90 degrees
  // becomes (0, 2), and 1 at 180 degrees becomes (-1, 0).
  moving.inLength = 2.0;
  moving.inAngle = 90.0;
  moving.outLength = 1.0;
  moving.outAngle = 180.0;
  first.tracks[bundle::kTrackX] = {moving};
  bundle::AnimatedSpriteDescription description = SpriteOf({{first}, {SquareMesh(0), SquareMesh(1)}});
  description.textures.push_back({"other.png", 6, 10});

  auto sprite = Load(description);
  ASSERT_NE(sprite, nullptr);
  ASSERT_EQ(sprite->m_nTextureCount, 2);
  EXPECT_EQ(sprite->m_TextureIds[0], -1);  // no texture manager: no texture is known
  EXPECT_EQ(sprite->m_TextureWidths[1], 6);
  EXPECT_EQ(sprite->m_TextureHeights[1], 10);
  ASSERT_EQ(sprite->GetAnimCount(), 2);
  EXPECT_EQ(sprite->GetAnim(1)->GetMeshCount(), 2);
  // Two animations have indices 0 and 1; the first index past them gives null.
  EXPECT_EQ(sprite->GetAnim(2), nullptr);

  RunnyDataSynthMesh* mesh = sprite->GetAnim(0)->GetMesh(0);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->m_nTextureWidth, 6);
  EXPECT_EQ(mesh->m_nTextureHeight, 10);
  EXPECT_EQ(mesh->m_pImage, nullptr);
  EXPECT_EQ(mesh->GetTriangleCount(), 2);

  RunnyKeyframe* k = mesh->m_Tracks[RunnyDataSynthMesh::TRACK_X].GetKeyframe(0);
  ASSERT_NE(k, nullptr);
  EXPECT_FLOAT_EQ(k->m_vStart.x, 0.0f);
  EXPECT_FLOAT_EQ(k->m_vStart.y, 1.2345f);  // fixed 12345
  EXPECT_FLOAT_EQ(k->m_vEnd.x, 1.0f);       // time 300000: 30 frames
  EXPECT_FLOAT_EQ(k->m_vEnd.y, -2.5f);
  // The cosine of 90 degrees is not exactly zero in floating point, and a comparison relative to
  // zero would leave no room for that, hence the absolute tolerance.
  EXPECT_NEAR(k->m_vInHandle.x, 0.0f, 1e-6);
  EXPECT_FLOAT_EQ(k->m_vInHandle.y, 2.0f);
  EXPECT_FLOAT_EQ(k->m_vOutHandle.x, -1.0f);
  EXPECT_NEAR(k->m_vOutHandle.y, 0.0f, 1e-6);
  // Only the vertex track needs positions for each corner; a track such as x carries the plain
  // kind of keyframe.
  EXPECT_EQ(dynamic_cast<RunnyKeyframeVertex*>(k), nullptr);

  RunnyKeyframeVertex* v = VertexKey(mesh, 0);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->m_pPrevious, nullptr);
  // The square's two triangles have six corners, but two of them repeat, so four positions remain.
  ASSERT_EQ(v->m_Vertices.Length(), 4);
  EXPECT_EQ(v->m_Vertices[3], Vector2(0.025f, 0.025f));
  EXPECT_FLOAT_EQ(sprite->GetAnim(0)->GetDuration(), 1.0f);
}

TEST(RunnySpriteTest, EmptySpriteHasNoTexturesAndNoAnimations) {
  auto sprite = Load(bundle::AnimatedSpriteDescription{});
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->m_nTextureCount, 0);
  EXPECT_EQ(sprite->GetAnimCount(), 0);
}

// --- Vertex sharing ---------------------------------------------------------------------------

TEST(RunnySpriteTest, CornersWithEqualPositionAndTextureCoordinatesShareOneVertex) {
  const AnimatedSpritePoint a{0, 0}, b{1, 0}, c{0, 1}, d{1, 1};
  struct Case {
    const char* name;
    std::vector<AnimatedSpritePoint> corners;
    std::vector<AnimatedSpritePoint> uvs;
    // One entry for each corner, giving its place in the vertices below. Vertices are numbered in
    // the order in which a new pair of position and texture coordinates first appears.
    std::vector<int> indices;
    std::vector<AnimatedSpritePoint> vertices;
  };
  // In the second row corner 3 is at b like corner 1 but has texture coordinates d instead of b,
  // so it becomes the new vertex 3 and d moves on to 4. Corner 5 matches corner 2 in both and
  // reuses vertex 2.
  const Case cases[] = {
      {"two triangles sharing an edge",
       {a, b, c, b, d, c},
       {a, b, c, b, d, c},
       {0, 1, 2, 1, 3, 2},
       {a, b, c, d}},
      {"same positions, other texture coordinates",
       {a, b, c, b, d, c},
       {a, b, c, d, d, c},
       {0, 1, 2, 3, 4, 2},
       {a, b, c, b, d}},
      {"no corner repeated",
       {a, b, c, d, {2, 2}, {3, 3}},
       {a, a, a, a, a, a},
       {0, 1, 2, 3, 4, 5},
       {a, b, c, d, {2, 2}, {3, 3}}},
      {"one corner three times", {d, d, d}, {a, a, a}, {0, 0, 0}, {d}},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    AnimatedSpriteMesh mesh = SquareMesh();
    mesh.corners = tc.corners;
    mesh.uvs = tc.uvs;
    // The vertex keyframe moves every corner by (5, 5); the copy of b in the second triangle gets
    // a value of its own, which must be dropped wherever that corner is shared.
    AnimatedSpriteKeyframe moved = Key(0, 0, 1, 0);
    for (AnimatedSpritePoint p : tc.corners) moved.corners.push_back({p.x + 5, p.y + 5});
    moved.corners[3] = {-9, -9};
    mesh.tracks[bundle::kTrackVertices] = {moved};
    auto sprite = Load(SpriteOf({{mesh}}));
    ASSERT_NE(sprite, nullptr);
    RunnyDataSynthMesh* m = sprite->GetAnim(0)->GetMesh(0);

    ASSERT_EQ(m->m_Indices.GetCount(), static_cast<int>(tc.indices.size()));
    for (size_t i = 0; i < tc.indices.size(); ++i) EXPECT_EQ(m->m_Indices.GetBuffer()[i], tc.indices[i]) << i;
    ASSERT_EQ(m->m_Vertices.Length(), static_cast<int>(tc.vertices.size()));
    ASSERT_EQ(m->m_TexCoords.Length(), static_cast<int>(tc.vertices.size()));
    RunnyKeyframeVertex* v = VertexKey(m, 0);
    // Vertex keyframes have to be reduced with the same sharing as the mesh, or their positions
    // would no longer line up with the indices.
    ASSERT_EQ(v->m_Vertices.Length(), static_cast<int>(tc.vertices.size()));
    for (size_t i = 0; i < tc.vertices.size(); ++i) {
      const int at = static_cast<int>(i);
      EXPECT_EQ(m->m_Vertices[at], Vector2(tc.vertices[i].x, tc.vertices[i].y)) << i;
      // Texture coordinates follow the same first-appearance order as the positions.
      const int corner = [&] {
        // Finds the first corner that uses this vertex, since that corner's values are the ones
        // kept. The -1 below means that no index refers to the vertex, and the assertion then
        // stops the test before it is used as a subscript.
        for (size_t c = 0; c < tc.indices.size(); ++c) {
          if (tc.indices[c] == at) return static_cast<int>(c);
        }
        return -1;
      }();
      ASSERT_GE(corner, 0);
      EXPECT_EQ(m->m_TexCoords[at], Vector2(tc.uvs[corner].x, tc.uvs[corner].y)) << i;
      // In the second and third rows corner 3 is the first user of its vertex, so (-9, -9) is
      // kept. In the first row it shares vertex 1, which keeps the (6, 5) of corner 1.
      const Vector2 expected =
          corner == 3 ? Vector2(-9, -9) : Vector2(tc.vertices[i].x + 5, tc.vertices[i].y + 5);
      EXPECT_EQ(v->m_Vertices[at], expected) << i;
    }
  }
}

// --- Track padding ----------------------------------------------------------------------------

TEST(RunnySpriteTest, ShorterTracksAreHeldAtTheirLastValueUntilTheAnimationEnds) {
  AnimatedSpriteMesh longer = SquareMesh(0, 0.025, 3.0);
  AnimatedSpriteMesh shorter = SquareMesh(0, 0.025, 2.0);
  // Two keyframes, 0 to 5 in the first second and 5 to 7 in the next, so the value to hold is the
  // end of the last keyframe, 7, and not that of the first.
  shorter.tracks[bundle::kTrackX] = {Key(0, 0, 1, 5), Key(1, 5, 2, 7)};
  AnimatedSpriteKeyframe v0 = Key(0, 0, 1, 0), v1 = Key(1, 0, 2, 0);
  v0.corners = runnytest::SquareCorners(0.01);
  v1.corners = runnytest::SquareCorners(0.02);
  shorter.tracks[bundle::kTrackVertices] = {v0, v1};

  auto sprite = Load(SpriteOf({{longer, shorter}}));
  ASSERT_NE(sprite, nullptr);
  RunnyDataAnimation* animation = sprite->GetAnim(0);
  EXPECT_FLOAT_EQ(animation->GetDuration(), 3.0f);

  // The 3 s mesh is left as it was.
  for (RunnyTrack& track : animation->GetMesh(0)->m_Tracks) EXPECT_EQ(track.GetCount(), 1);

  RunnyDataSynthMesh* mesh = animation->GetMesh(1);
  // Each track of the mesh is extended, not just the two given keyframes here, so that they run
  // out together with the 3 s animation.
  for (RunnyTrack& track : mesh->m_Tracks) EXPECT_FLOAT_EQ(track.GetDuration(), 3.0f);
  RunnyTrack& x = mesh->m_Tracks[RunnyDataSynthMesh::TRACK_X];
  // The two original keyframes and one hold from 2 s to 3 s that starts and ends at 7.
  ASSERT_EQ(x.GetCount(), 3);
  RunnyKeyframe* hold = x.GetKeyframe(2);
  EXPECT_FLOAT_EQ(hold->m_vStart.x, 2.0f);
  EXPECT_FLOAT_EQ(hold->m_vEnd.x, 3.0f);
  EXPECT_FLOAT_EQ(hold->m_vStart.y, 7.0f);
  EXPECT_FLOAT_EQ(hold->m_vEnd.y, 7.0f);
  EXPECT_FLOAT_EQ(hold->GetSimpleValue(0.5f), 7.0f);
  // This track had a single keyframe, so the hold makes it two.
  EXPECT_EQ(mesh->m_Tracks[RunnyDataSynthMesh::TRACK_Y].GetCount(), 2);

  // The vertex hold copies the last positions and interpolates from them to themselves.
  RunnyKeyframeVertex* vertexHold = VertexKey(mesh, 2);
  ASSERT_NE(vertexHold, nullptr);
  // Vertex keyframes interpolate from their predecessor, so the links must run through the whole
  // track, including the hold that was added after reading.
  EXPECT_EQ(VertexKey(mesh, 1)->m_pPrevious, VertexKey(mesh, 0));
  EXPECT_EQ(vertexHold->m_pPrevious, VertexKey(mesh, 1));
  VUZ::Types::Array<Vector2> out;
  vertexHold->GetMeshValue(0.5f, out);
  ASSERT_EQ(out.Length(), 4);
  EXPECT_EQ(out[3], Vector2(0.02f, 0.02f));
}

// --- Textures -----------------------------------------------------------------------------------

TEST(RunnySpriteTest, TextureNamesAreLookedUpAndLoadedInTheTextureManager) {
  legacytest::DeviceClassScope device("3");
  legacytest::FoldersScope folders;
  host::gl::GlRecorder recorder;
  bundle::TexturePackDescription pack;
  // The order in the pack sets the ids: first.png is 0 and pic.png is 1. The sprite names only
  // pic.png, so its id cannot be confused with a default of 0.
  for (const char* name : {"first.png", "pic.png"}) {
    bundle::TextureImage image;
    image.width = 8;
    image.height = 8;
    image.texels.assign(8 * 8 * 4, 255);
    pack.entries.push_back({name, image, bundle::BlockStorage::kStored});
  }
  // The folder has to agree with the FT_DOCUMENTS given to OpenBinaryPack.
  WriteFile(folders.documents() + "/pack.bin", bundle::EncodeTexturePack(pack).bytes);
  Legacy::TextureManager manager;
  ASSERT_TRUE(manager.OpenBinaryPack("pack.bin", Stream::FT_DOCUMENTS));
  Legacy::Graphics::SetTextureManager(&manager);

  // Entry 0 is pic.png, which the pack holds, and entry 1 is missing.png, which it does not; each
  // of the two meshes uses one of them.
  bundle::AnimatedSpriteDescription description = SpriteOf({{SquareMesh(0), SquareMesh(1)}});
  description.textures.push_back({"missing.png", 4, 4});
  auto sprite = Load(description);
  // Done before the assertion, which leaves the test when it fails. The manager is a local object,
  // and Graphics must not keep pointing to it after that.
  Legacy::Graphics::SetTextureManager(nullptr);
  ASSERT_NE(sprite, nullptr);

  EXPECT_EQ(sprite->m_TextureIds[0], 1);
  EXPECT_EQ(sprite->m_TextureIds[1], -1);
  RunnyDataSynthMesh* known = sprite->GetAnim(0)->GetMesh(0);
  EXPECT_EQ(known->m_nTextureId, 1);
  EXPECT_TRUE(manager.IsImageLoaded(1));
  // Opening the pack makes the names known without loading images; only the image that the sprite
  // refers to is loaded.
  EXPECT_FALSE(manager.IsImageLoaded(0));
  EXPECT_EQ(known->m_pImage, manager.GetImage(1));
  EXPECT_EQ(known->m_pImage->GetMipmapSetting(), 0);
  RunnyDataSynthMesh* unknown = sprite->GetAnim(0)->GetMesh(1);
  EXPECT_EQ(unknown->m_nTextureId, -1);
  EXPECT_EQ(unknown->m_pImage, nullptr);
}

// --- Cache --------------------------------------------------------------------------------------

class RunnySpriteCacheTest : public testing::Test {
 protected:
  // The cache is static and outlives the fixture. Without the reset, a name cached by one test
  // would be found by the next one although its file is gone.
  void TearDown() override { RunnySprite::ResetManagedForTesting(); }
  void Put(const char* name) {
    WriteFile(folders_.bundle() + "/" + name, Encode(SpriteOf({{SquareMesh()}})));
  }
  void Drop(const char* name) { std::remove((folders_.bundle() + "/" + name).c_str()); }

  legacytest::FoldersScope folders_;
};

TEST_F(RunnySpriteCacheTest, SameNameReadsTheFileOnceUntilUnmanaged) {
  Put("intro_1.runnybin");
  RunnySprite* first = RunnySprite::LoadSpriteManaged("intro_1.runnybin");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetAnimCount(), 1);
  Drop("intro_1.runnybin");  // a second read would now fail
  EXPECT_EQ(RunnySprite::LoadSpriteManaged("intro_1.runnybin"), first);
  EXPECT_EQ(RunnySprite::GetManagedSprite("intro_1.runnybin"), first);
  // Names are compared with case.
  EXPECT_EQ(RunnySprite::GetManagedSprite("INTRO_1.runnybin"), nullptr);
  EXPECT_EQ(RunnySprite::GetManagedCount(), 1);

  RunnySprite::Unmanage(first);
  EXPECT_EQ(RunnySprite::GetManagedCount(), 0);
  EXPECT_EQ(RunnySprite::LoadSpriteManaged("intro_1.runnybin"), nullptr);  // read again: gone
  EXPECT_EQ(RunnySprite::GetManagedCount(), 0);                            // failures are not cached
  Put("intro_1.runnybin");
  // The failed load above must not block the name: once the file is back, it loads.
  EXPECT_NE(RunnySprite::LoadSpriteManaged("intro_1.runnybin"), nullptr);
}

TEST_F(RunnySpriteCacheTest, UnmanagingASpriteOutsideTheCacheLeavesTheCacheAlone) {
  Put("a.runnybin");
  RunnySprite* cached = RunnySprite::LoadSpriteManaged("a.runnybin");
  // LoadSprite goes round the cache and hands over a sprite of its own, which the caller deletes.
  std::unique_ptr<RunnySprite> own(RunnySprite::LoadSprite("a.runnybin"));
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own.get(), cached);
  // Must neither delete this sprite, which the unique_ptr still owns, nor remove the cached one
  // that was read from the same file.
  RunnySprite::Unmanage(own.get());
  RunnySprite::Unmanage(nullptr);
  EXPECT_EQ(RunnySprite::GetManagedSprite("a.runnybin"), cached);
}

// A file that gives no sprite says which of the host's ways its read ended: missing, empty, or
// cannot be read (a folder in its place is no file of ours); each in its own words, never another's.
TEST_F(RunnySpriteCacheTest, AFileThatGivesNoSpriteSaysWhetherItIsMissingEmptyOrUnreadable) {
  // Each case prepares the path in its own way, and the file name doubles as the name expected in
  // the message. The text for the folder ends after "damaged: ", so the reason that follows is
  // left open.
  const struct {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* says;
  } cases[] = {
      {"absent.runnybin", [](const std::string&) {}, "animated sprite absent.runnybin is missing"},
      {"empty.runnybin", [](const std::string& path) { WriteFile(path, host::Bytes{}); },
       "animated sprite empty.runnybin is empty"},
      {"folder.runnybin", [](const std::string& path) { std::filesystem::create_directory(path); },
       "animated sprite folder.runnybin cannot be read (damaged: "},
  };
  const char* const words[] = {"is missing", "is empty", "cannot be read"};
  for (const auto& c : cases) {
    c.make(folders_.bundle() + "/" + c.name);
    // One capture for each case, so that the words of an earlier case cannot satisfy or spoil the
    // checks of this one.
    host::CaptureLog log;
    EXPECT_EQ(RunnySprite::LoadSprite(c.name), nullptr) << c.name;
    EXPECT_TRUE(log.Contains(c.says, "RunnySprite")) << c.name;
    for (const char* other : words) {
      // Skips the phrase that belongs to this case; the other two must not appear.
      if (std::string(c.says).find(other) != std::string::npos) continue;
      EXPECT_FALSE(log.Contains(other, "RunnySprite")) << c.name << " said \"" << other << "\"";
    }
  }
  EXPECT_EQ(RunnySprite::LoadSprite(nullptr), nullptr);
}

// --- Damaged files ------------------------------------------------------------------------------

// Byte offsets in the file of SpriteOf({{SquareMesh()}}): texture "pic.png", animation "anim0",
// one square mesh (two triangles), every track one keyframe.
namespace layout {
// Each offset is built from the one before it, so a change in the format needs a correction only
// at the field concerned. Counts and sizes take 4 bytes, and names are one length byte followed by
// their characters.
constexpr size_t kTextureCount = 0;
constexpr size_t kTextureName = 4;
// The name's length byte and the 7 characters of "pic.png": 4 + 1 + 7 = 12.
constexpr size_t kTextureWidth = kTextureName + 1 + 7;
constexpr size_t kTextureHeight = kTextureWidth + 4;
constexpr size_t kAnimationCount = kTextureHeight + 4;
// Skips the animation count and the name "anim0" with its length byte: 20 + 4 + 1 + 5 = 30.
constexpr size_t kMeshCount = kAnimationCount + 4 + 1 + 5;
constexpr size_t kTextureEntry = kMeshCount + 4;
constexpr size_t kTriangleCount = kTextureEntry + 4;
// Two triangles have 6 corners of two 4-byte coordinates each, so the positions take 48 bytes
// after their count: 38 + 4 + 48 = 90.
constexpr size_t kUvTriangleCount = kTriangleCount + 4 + 6 * 8;
constexpr size_t kTrack0 = kUvTriangleCount + 4 + 6 * 8;
// A keyframe count and one keyframe of 36 bytes. This stride holds for the tracks before the
// vertex track, whose keyframes also carry corners.
constexpr size_t kTrackBytes = 4 + 36;
// Relative to the start of a track: the count and five 4-byte values come before the end time.
constexpr size_t kEndTimeInKeyframe = 4 + 5 * 4;  // after the count
constexpr size_t kTrack10 = kTrack0 + 10 * kTrackBytes;
constexpr size_t kVertexTriangleCount = kTrack10 + 4 + 36;
// The vertex keyframe ends with its own 6 corners: 582 + 4 + 48 = 634 bytes in the file.
constexpr size_t kEnd = kVertexTriangleCount + 4 + 6 * 8;
}  // namespace layout

// Writes the low byte first. The conversion to unsigned makes the shifts well defined for negative
// values: -2 becomes FE FF FF FF. A failed bounds check leaves only this helper, not the calling
// test.
void PatchI32(host::Bytes& bytes, size_t at, int32_t value) {
  ASSERT_LE(at + 4, bytes.size());
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

TEST(RunnySpriteDamageTest, LayoutOfTheFixtureIsAsAssumed) {
  const host::Bytes bytes = Encode(SpriteOf({{SquareMesh()}}));
  // The total size catches a field that was added or removed, and the single bytes below catch
  // fields that moved within the same size. They read just the low byte of each count.
  ASSERT_EQ(bytes.size(), layout::kEnd);
  EXPECT_EQ(bytes[layout::kTextureName], 7);
  EXPECT_EQ(bytes[layout::kTriangleCount], 2);
  EXPECT_EQ(bytes[layout::kUvTriangleCount], 2);
  EXPECT_EQ(bytes[layout::kTrack10], 1);
  EXPECT_EQ(bytes[layout::kVertexTriangleCount], 2);
}

TEST(RunnySpriteDamageTest, EveryDamagedFileIsRefusedCleanly) {
  struct Case {
    const char* name;
    size_t at;
    int32_t value;
  };
  // Several values are chosen for the arithmetic behind the check. 0x10000000 triangles of 24
  // bytes need 0x180000000 bytes, which does not fit into 32 bits. An end time of -300000 is one
  // second before the keyframe's start at 0. A mesh count of 2 is small, but the file ends after
  // the first mesh.
  const Case cases[] = {
      {"negative texture count", layout::kTextureCount, -1},
      {"texture count beyond the file", layout::kTextureCount, 0x7FFFFFFF},
      {"negative texture width", layout::kTextureWidth, -8},
      {"texture height beyond any texture", layout::kTextureHeight, 1 << 30},
      {"animation count beyond the file", layout::kAnimationCount, 1000000},
      {"negative animation count", layout::kAnimationCount, -2},
      {"negative mesh count", layout::kMeshCount, -1},
      {"mesh count beyond the file", layout::kMeshCount, 2},
      {"texture entry past the table", layout::kTextureEntry, 1},
      {"negative texture entry", layout::kTextureEntry, -1},
      {"triangle count beyond the file", layout::kTriangleCount, 0x10000000},
      {"negative triangle count", layout::kTriangleCount, -3},
      {"uv triangle count differs", layout::kUvTriangleCount, 1},
      {"track without keyframes", layout::kTrack0 + 3 * layout::kTrackBytes, 0},
      {"keyframe count beyond the file", layout::kTrack0 + 5 * layout::kTrackBytes, 1000},
      {"negative keyframe count", layout::kTrack0, -1},
      {"keyframe ending before it starts", layout::kTrack0 + layout::kEndTimeInKeyframe, -300000},
      {"vertex track without keyframes", layout::kTrack10, 0},
      {"vertex keyframe count beyond the file", layout::kTrack10, 2},
      {"vertex keyframe triangle count differs", layout::kVertexTriangleCount, 1},
      {"vertex keyframe triangle count negative", layout::kVertexTriangleCount, -2},
  };
  const host::Bytes good = Encode(SpriteOf({{SquareMesh()}}));
  // The undamaged bytes must load, or the refusals below would prove nothing about the patched
  // field.
  ASSERT_NE(Read(good), nullptr);
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    host::Bytes bad = good;
    PatchI32(bad, tc.at, tc.value);
    host::CaptureLog log;
    EXPECT_EQ(Read(bad), nullptr);
    // A refusal is reported once: a second warning would mean that reading went on, or that a
    // caller reported the same failure again.
    EXPECT_EQ(log.Count(host::LogLevel::kWarning), 1u);
  }
}

TEST(RunnySpriteDamageTest, EveryTruncationIsRefused) {
  // Several animations and meshes, so that some cuts fall exactly between two of them. The data
  // before such a cut is complete, and only the counts read earlier tell that something is
  // missing.
  const host::Bytes good = Encode(SpriteOf({{SquareMesh()}, {SquareMesh(), SquareMesh()}}));
  host::CaptureLog log;
  // Runs from the empty file up to one byte short of the whole.
  for (size_t n = 0; n < good.size(); ++n) {
    host::Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(Read(cut), nullptr) << n;
  }
}

TEST(RunnySpriteDamageTest, MeshBeyondSixteenBitIndicesIsRefused) {
  // The largest mesh 16-bit indices can number loads; three corners more are refused even though
  // every byte is present.
  auto fileWithTriangles = [](int triangles) {
    AnimatedSpriteMesh mesh = SquareMesh();
    mesh.corners.clear();
    mesh.uvs.clear();
    for (int i = 0; i < 3 * triangles; ++i) {
      // Each corner gets its own x, one step of the file's 1/10000 units apart, so no two corners
      // are merged and the vertex count equals the corner count.
      mesh.corners.push_back({i * 0.0001, 0});
      mesh.uvs.push_back({0, 0});
    }
    AnimatedSpriteKeyframe vertices = Key(0, 0, 1, 0);
    // The keyframe needs as many corners as the mesh, since a differing triangle count is itself a
    // reason to refuse the file.
    vertices.corners = mesh.corners;
    mesh.tracks[bundle::kTrackVertices] = {vertices};
    return Encode(SpriteOf({{mesh}}));
  };
  // The division rounds down to whole triangles.
  const int most = RunnyTools::kMaxCorners / 3;
  auto sprite = Read(fileWithTriangles(most));
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->GetAnim(0)->GetMesh(0)->m_Vertices.Length(), 3 * most);

  // Same file with one triangle more in every count, and the bytes for it.
  host::Bytes bytes = fileWithTriangles(most);
  host::Bytes big;
  // What comes before the triangle count does not depend on the size of the mesh, so the offset
  // from the small fixture holds here too.
  big.insert(big.end(), bytes.begin(), bytes.begin() + layout::kTriangleCount);
  for (int i = 0; i < 4; ++i) big.push_back(static_cast<uint8_t>(static_cast<uint32_t>(most + 1) >> (8 * i)));
  // Room for positions and texture coordinates, 8 bytes each for 3 * (most + 1) corners, the
  // second count and some space for tracks. The added bytes are zero, so the second count would
  // not match either.
  big.resize(big.size() + 3 * (most + 1) * 8 * 2 + 4 + 2000, 0);
  host::CaptureLog log;
  EXPECT_EQ(Read(big), nullptr);
  // The reason matters here: the message shows that the index limit refused the file, and not the
  // zero count that follows the positions.
  EXPECT_TRUE(log.Contains("16-bit"));
}

}  // namespace
}  // namespace VUZ::Runny
