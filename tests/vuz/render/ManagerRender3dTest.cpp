// The mesh renderer against the GL recorder: which queue a mesh goes to, the back-to-front order
// of blended meshes, GL state issued only on change (and again after invalidation), strip runs,
// the 16-bit index limit, GL buffer copies and the links between vertex data and renderer.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/gl/GlRecorder.h"
#include "tests/vuz/render/RenderTestSupport.h"
#include "vuz/legacy/Image.h"
#include "vuz/render/ManagerRender3d.h"

namespace VUZ::Render {
namespace {

using host::gl::GlCall;
using host::gl::GlRecorder;
using testing::MakeMesh;
using testing::MakeQuad;
using testing::ScopedQuality;
using VUZ::Math::Transform;
using VUZ::Math::Vector3;

// Feeds meshes to a ManagerRender3d and judges it by the GL calls the recorder logged, by its
// queues and by the Stats counters. PushMesh files a mesh in the opaque or the sorted queue
// together with its own copy of the render state, and Flush draws both queues and empties them.
// The manager remembers the GL state it has set across flushes, so tests that count calls clear
// the recorder first and invalidate the manager when they want the state sent again. The lifetime
// tests build their own managers to control which object dies first.
RenderState Flags(int32_t flags) {
  RenderState state;
  state.SetRenderFlags(flags);
  return state;
}

// The viewer looks along -z, so a more negative z is farther away: At(-10) is drawn before At(-2)
// in the sorted queue.
Transform At(float z) {
  Transform t;
  t.SetPosition(0, 0, z);
  return t;
}

// Calls of one name whose first argument is `value`.
size_t CountWith(const GlRecorder& rec, const char* name, int64_t value) {
  size_t n = 0;
  for (const GlCall* call : rec.Find(name)) n += call->Int(0) == value ? 1 : 0;
  return n;
}

// The vertex pointers of the draws, in draw order (one per glVertexPointer).
std::vector<int64_t> VertexPointers(const GlRecorder& rec) {
  // Argument 3 is the pointer. It identifies a mesh only while vertices are drawn from client
  // memory; with GL buffers it is an offset and would be the same for different meshes.
  std::vector<int64_t> out;
  for (const GlCall* call : rec.Find("glVertexPointer")) out.push_back(call->Int(3));
  return out;
}

// Matches the recorded pointer because the position sits at offset 0 of a vertex.
int64_t Address(VertexData* data) {
  return reinterpret_cast<int64_t>(data->GetVertexBuffer(0));
}

class ManagerRender3dTest : public ::testing::Test {
 protected:
  ScopedQuality quality_{false};
  // Declared before the manager and so destroyed after it, which keeps the recorder in place for
  // GL calls made while the manager is torn down.
  GlRecorder rec_;
  ManagerRender3d manager_;
  Stats stats_;
};

TEST_F(ManagerRender3dTest, QueueFollowsTheBlendAndNeverSortedFlags) {
  struct Case {
    // Bits 1 and 2 each send a mesh to the sorted queue and bit 128 overrules them: 17 = 16 + 1 is
    // sorted, while 129 = 128 + 1 and 130 = 128 + 2 are not.
    int32_t flags;
    bool sorted;
  } const cases[] = {{0, false}, {1, true},    {2, true},    {3, true},
                     {17, true}, {129, false}, {130, false}, {8, false}};
  for (const Case& c : cases) {
    RenderState state = Flags(c.flags);
    EXPECT_EQ(ManagerRender3d::MustBeDepthSorted(&state), c.sorted) << c.flags;
    auto mesh = MakeQuad(0, 0, 1, 1, 0);
    Transform t;
    manager_.PushMesh(mesh.get(), &state, t);
    EXPECT_EQ(manager_.GetSortedQueue().Length(), c.sorted ? 1 : 0) << c.flags;
    EXPECT_EQ(manager_.GetOpaqueQueue().Length(), c.sorted ? 0 : 1) << c.flags;
    // Empties the queues before the mesh dies, so the lengths in the next case start from zero
    // again.
    manager_.Flush(stats_, false);
  }
  EXPECT_FALSE(ManagerRender3d::MustBeDepthSorted(nullptr));
}

TEST_F(ManagerRender3dTest, BlendFunctionFollowsFlagsWithAlphaWinning) {
  struct Case {
    // 3 carries both blend bits and must end up with the alpha function. 129 skips the sorting but
    // still blends.
    int32_t flags;
    GLenum src, dst;
  } const cases[] = {{1, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                     {2, GL_ONE, GL_ONE},
                     {3, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA},
                     {129, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}};
  for (const Case& c : cases) {
    // The last two cases use the same blend function; without invalidation the manager would not
    // send it again, and the cleared recorder would hold no glBlendFunc to inspect.
    manager_.Invalidate();
    rec_.ClearCalls();
    RenderState state = Flags(c.flags);
    auto mesh = MakeQuad(0, 0, 1, 1, 0);
    Transform t;
    manager_.PushMesh(mesh.get(), &state, t);
    manager_.Flush(stats_, false);
    const GlCall* blend = rec_.Last("glBlendFunc");
    ASSERT_NE(blend, nullptr) << c.flags;
    EXPECT_EQ(blend->Int(0), c.src) << c.flags;
    EXPECT_EQ(blend->Int(1), c.dst) << c.flags;
    EXPECT_TRUE(rec_.IsEnabled(GL_BLEND));
  }
}

TEST_F(ManagerRender3dTest, OpaqueMeshesDrawInPushOrderBeforeSortedOnesFarthestFirst) {
  RenderState blended = Flags(RenderState::FLAG_ALPHA_BLEND);
  RenderState neverSorted = Flags(RenderState::FLAG_ALPHA_BLEND | RenderState::FLAG_NEVER_SORTED);
  RenderState opaque;
  auto near = MakeQuad(0, 0, 1, 1, 0), far = MakeQuad(0, 0, 1, 1, 0), middle = MakeQuad(0, 0, 1, 1, 0);
  auto first = MakeQuad(0, 0, 1, 1, 0), second = MakeQuad(0, 0, 1, 1, 0);
  Transform tNear = At(-2), tFar = At(-10), tMiddle = At(-5), tFirst = At(-1), tSecond = At(-50);
  manager_.PushMesh(near.get(), &blended, tNear);
  // Nearest of all at z = -1, yet it is drawn first: the never-sorted flag puts it in the opaque
  // queue, where push order decides and depth does not.
  manager_.PushMesh(first.get(), &neverSorted, tFirst);
  manager_.PushMesh(far.get(), &blended, tFar);
  manager_.PushMesh(second.get(), &opaque, tSecond);
  manager_.PushMesh(middle.get(), &blended, tMiddle);
  manager_.Flush(stats_, false);

  // By depth this reads -1, -50, then -10, -5, -2: the opaque queue in push order, followed by the
  // sorted queue from far to near.
  EXPECT_EQ(VertexPointers(rec_),
            (std::vector<int64_t>{Address(first.get()), Address(second.get()), Address(far.get()),
                                  Address(middle.get()), Address(near.get())}));
  EXPECT_EQ(stats_.m_nMeshes, 5);
  EXPECT_EQ(stats_.m_nTriangles, 10);
  EXPECT_EQ(manager_.GetOpaqueQueue().Length(), 0);
  EXPECT_EQ(manager_.GetSortedQueue().Length(), 0);
  // The sorted pass starts from an identity model-view (its transforms hold the view) and writes
  // no depth.
  EXPECT_EQ(rec_.Count("glLoadIdentity"), 1u);
  EXPECT_EQ(rec_.Last("glDepthMask")->Int(0), GL_FALSE);
}

TEST_F(ManagerRender3dTest, HighQualityDrawsSortedMeshesBackFacesFirst) {
  // Overrides the fixture's low quality setting for the rest of this test.
  ScopedQuality high(true);
  RenderState blended = Flags(RenderState::FLAG_ALPHA_BLEND);
  auto mesh = MakeQuad(0, 0, 1, 1, 0);
  Transform t = At(-3);
  manager_.PushMesh(mesh.get(), &blended, t);
  manager_.Flush(stats_, false);
  const auto cull = rec_.Find("glCullFace");
  ASSERT_EQ(cull.size(), 2u);
  // Culling front faces leaves the back faces to be drawn; the second pass culls back faces and
  // puts the front over them.
  EXPECT_EQ(cull[0]->Int(0), GL_FRONT);
  EXPECT_EQ(cull[1]->Int(0), GL_BACK);
  EXPECT_EQ(rec_.Count("glDrawArrays"), 2u);
  EXPECT_EQ(stats_.m_nTriangles, 2);  // only the front pass counts
  EXPECT_TRUE(rec_.IsEnabled(GL_CULL_FACE));
}

TEST_F(ManagerRender3dTest, StateIsIssuedOnceForMeshesThatShareItAndAgainAfterInvalidation) {
  VUZ::Legacy::Image image(0);
  image.m_nTextureID = 7;
  // Turns culling off through the state, so that glDisable(GL_CULL_FACE) can be counted below.
  RenderState state = Flags(RenderState::FLAG_NO_CULLING);
  state.SetTexture(&image);
  state.SetPointSize(2.0f);
  auto a = MakeQuad(0, 0, 1, 1, 0), b = MakeQuad(0, 0, 1, 1, 0);
  Transform t;
  const char* const once[] = {"glDepthFunc", "glDepthMask", "glLineWidth", "glPointSize"};

  // Frame 0 starts with a new manager that has sent nothing yet, and frame 1 follows an
  // invalidation. Both must send each piece of state exactly once for the two meshes.
  for (int frame = 0; frame < 2; ++frame) {
    rec_.ClearCalls();
    stats_.Reset();
    // Static, so it reaches this manager without being handed it, unlike Invalidate, which is
    // called on one instance.
    if (frame == 1) ManagerRender3d::InvalidateAll();
    manager_.PushMesh(a.get(), &state, t);
    manager_.PushMesh(b.get(), &state, t);
    manager_.Flush(stats_, false);
    for (const char* name : once) EXPECT_EQ(rec_.Count(name), 1u) << name << " frame " << frame;
    EXPECT_EQ(CountWith(rec_, "glDisable", GL_BLEND), 1u);
    EXPECT_EQ(CountWith(rec_, "glDisable", GL_CULL_FACE), 1u);
    EXPECT_EQ(CountWith(rec_, "glDisable", GL_FOG), 1u);
    size_t binds = 0;
    // Argument 1 is the texture name. Only binds of 7 count, so binding another name in between
    // would not disturb the result.
    for (const GlCall* call : rec_.Find("glBindTexture")) binds += call->Int(1) == 7 ? 1 : 0;
    EXPECT_EQ(binds, 1u);
    EXPECT_EQ(stats_.m_nTextureChanges, 1);
    EXPECT_EQ(rec_.BoundTexture(0), 7u);
  }

  // A third frame without invalidation issues none of it.
  rec_.ClearCalls();
  manager_.PushMesh(a.get(), &state, t);
  manager_.Flush(stats_, false);
  for (const char* name : once) EXPECT_EQ(rec_.Count(name), 0u) << name;
  EXPECT_EQ(rec_.Count("glBindTexture"), 0u);
  EXPECT_EQ(rec_.Count("glDisable"), 0u);
  // The id was made up for the test, so it is taken back before the image is destroyed.
  image.m_nTextureID = 0;
}

TEST_F(ManagerRender3dTest, DepthFunctionFollowsTheDepthFlagsInAnyOrder) {
  // Each mesh's depth function, whatever the mesh before it set.
  struct Case {
    // Bit 64 asks for equal and bit 32 for always; 96 = 64 + 32 shows that equal wins.
    int32_t flags;
    GLenum func;
  } const sequence[] = {{0, GL_LEQUAL},  {64, GL_EQUAL}, {32, GL_ALWAYS}, {64, GL_EQUAL}, {0, GL_LEQUAL},
                        {32, GL_ALWAYS}, {96, GL_EQUAL}, {32, GL_ALWAYS}, {0, GL_LEQUAL}};
  auto mesh = MakeQuad(0, 0, 1, 1, 0);
  Transform t;
  // Neither the recorder nor the manager's remembered state is cleared between steps. Neighbouring
  // entries always differ in their function, so a change that was wrongly skipped leaves the
  // previous value as the last call.
  for (const Case& c : sequence) {
    RenderState state = Flags(c.flags);
    manager_.PushMesh(mesh.get(), &state, t);
    manager_.Flush(stats_, false);
    const GlCall* func = rec_.Last("glDepthFunc");
    ASSERT_NE(func, nullptr);
    EXPECT_EQ(func->Int(0), c.func) << "flags " << c.flags;
  }
}

TEST_F(ManagerRender3dTest, PointMeshesTurnSpritesOnAndTheNextTriangleMeshTurnsThemOff) {
  RenderState state;
  state.SetPointSize(8.0f);
  auto points = MakeMesh({{0, 0, 0}, {1, 1, 0}}, VUZ::Types::Color::WHITE, VertexData::FACE_POINTS);
  auto quad = MakeQuad(0, 0, 1, 1, 0);
  Transform t;
  manager_.PushMesh(points.get(), &state, t);
  manager_.Flush(stats_, false);
  EXPECT_TRUE(rec_.IsEnabled(GL_POINT_SPRITE_OES));
  EXPECT_EQ(rec_.Last("glPointSize")->Float(0), 8.0);
  EXPECT_EQ(stats_.m_nTriangles, 4);  // two per point
  // A null state carries no point size, so the size has to fall back from 8 to 1 instead of
  // staying as the points left it.
  manager_.PushMesh(quad.get(), nullptr, t);
  manager_.Flush(stats_, false);
  EXPECT_FALSE(rec_.IsEnabled(GL_POINT_SPRITE_OES));
  EXPECT_EQ(rec_.Last("glPointSize")->Float(0), 1.0);
}

TEST_F(ManagerRender3dTest, ClipPlaneWithTheSameEquationIsSetOnce) {
  const float plane[4] = {1, 0, 0, -2};
  manager_.EnableClipPlane(plane);
  // Repeating the plane already in force must send nothing; only the different equation further
  // down brings the count to two.
  manager_.EnableClipPlane(plane);
  ASSERT_EQ(rec_.Count("glClipPlanef"), 1u);
  EXPECT_EQ(rec_.Last("glClipPlanef")->floats, (std::vector<float>{1, 0, 0, -2}));
  EXPECT_TRUE(rec_.IsEnabled(GL_CLIP_PLANE0));
  const float other[4] = {0, 1, 0, 0};
  manager_.EnableClipPlane(other);
  EXPECT_EQ(rec_.Count("glClipPlanef"), 2u);
  manager_.DisableClipPlane();
  EXPECT_FALSE(rec_.IsEnabled(GL_CLIP_PLANE0));
}

TEST_F(ManagerRender3dTest, FogAndClipPlaneOfAStateApplyOnlyToItsMesh) {
  // The second value is the fog end, and the last four are the colour handed to glFogfv, here
  // opaque blue.
  const float fog[7] = {1, 20, 0.5f, 0, 0, 1, 1};
  const float plane[4] = {0, 0, 1, 0};
  RenderState fogged;
  fogged.SetFogParams(fog);
  fogged.SetClipPlane(plane);
  auto a = MakeQuad(0, 0, 1, 1, 0), b = MakeQuad(0, 0, 1, 1, 0);
  Transform t;
  manager_.PushMesh(a.get(), &fogged, t);
  // Drawn after the fogged mesh with no state of its own, so fog and clip plane must be switched
  // off again for it.
  manager_.PushMesh(b.get(), nullptr, t);
  manager_.Flush(stats_, false);
  EXPECT_EQ(CountWith(rec_, "glEnable", GL_FOG), 1u);
  EXPECT_EQ(CountWith(rec_, "glFogf", GL_FOG_END), 1u);
  EXPECT_EQ(rec_.Last("glFogfv")->floats, (std::vector<float>{0, 0, 1, 1}));
  EXPECT_FALSE(rec_.IsEnabled(GL_FOG));
  EXPECT_EQ(rec_.Count("glClipPlanef"), 1u);
  EXPECT_FALSE(rec_.IsEnabled(GL_CLIP_PLANE0));

  // With fog disallowed the mesh is still drawn, but the fog in its state is ignored.
  manager_.SetFogAllowed(false);
  rec_.ClearCalls();
  manager_.PushMesh(a.get(), &fogged, t);
  manager_.Flush(stats_, false);
  EXPECT_EQ(CountWith(rec_, "glEnable", GL_FOG), 0u);
}

TEST_F(ManagerRender3dTest, StripRunsDrawOneStripPerRunAndStopAtTheBufferEnd) {
  auto mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}, {2, 1, 0}, {3, 0, 0}},
                       VUZ::Types::Color::WHITE, VertexData::FACE_STRIP_RUNS);
  // Each run is a count followed by that many indices: 3 | 0 1 2, then 4 | 3 4 5 6, then 9 | 1 2.
  // The last count has to be cut to the two indices that remain, or the draw would read past the
  // buffer.
  const uint16_t runs[] = {3, 0, 1, 2, 4, 3, 4, 5, 6, 9, 1, 2};  // the last run claims more than is left
  // Must precede the copy, since it sets the size of the index buffer being filled.
  mesh->SetIndicesCount(12);
  std::copy(std::begin(runs), std::end(runs), mesh->GetIndexBuffer());
  // A strip of n indices holds n - 2 triangles, so the runs give 1 and 2. The shortened run with
  // two indices adds none, although it is still issued as a draw.
  EXPECT_EQ(mesh->GetTriangleCount(), 1 + 2);
  EXPECT_EQ(manager_.RenderTriangles(mesh.get()), 3);
  const auto draws = rec_.Find("glDrawElements");
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0]->Int(0), GL_TRIANGLE_STRIP);
  EXPECT_EQ(draws[0]->ints, (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(draws[1]->ints, (std::vector<int64_t>{3, 4, 5, 6}));
  EXPECT_EQ(draws[2]->ints, (std::vector<int64_t>{1, 2}));

  // Strip runs need indices.
  mesh->SetIndicesCount(0);
  rec_.ClearCalls();
  // Other meshes without indices are drawn with glDrawArrays; strip runs must not fall back to it,
  // because their layout exists only in the index buffer.
  EXPECT_EQ(manager_.RenderTriangles(mesh.get()), 0);
  EXPECT_EQ(rec_.Count("glDrawArrays"), 0u);
}

TEST_F(ManagerRender3dTest, MeshesWith65536IndicesOrMoreAreSkipped) {
  // 65535 is the largest count that is still drawn and yields 65535 / 3 = 21845 triangles; 65536
  // is the first to be skipped.
  for (int count : {65535, 65536, 70000}) {
    auto mesh = MakeQuad(0, 0, 1, 1, 0);
    mesh->SetFaceType(VertexData::FACE_TRIANGLES);
    mesh->SetIndicesCount(count);
    // Index 0 is valid for any mesh with a vertex, so the size alone decides whether the draw
    // happens.
    std::fill(mesh->GetIndexBuffer(), mesh->GetIndexBuffer() + count, 0);
    rec_.ClearCalls();
    stats_.Reset();
    Transform t;
    manager_.PushMesh(mesh.get(), nullptr, t);
    manager_.Flush(stats_, false);
    const bool drawn = count < ManagerRender3d::kMaxIndices;
    EXPECT_EQ(rec_.Count("glDrawElements"), drawn ? 1u : 0u) << count;
    EXPECT_EQ(stats_.m_nTriangles, drawn ? count / 3 : 0) << count;
    // A skipped mesh still counts as a mesh; only its triangles are missing from the statistics.
    EXPECT_EQ(stats_.m_nMeshes, 1) << count;
  }
}

TEST_F(ManagerRender3dTest, PopMeshRemovesEveryEntryAndLeavesOtherStatesIntact) {
  RenderState red, green, blue;
  red.SetColor(VUZ::Types::Color::RED);
  green.SetColor(VUZ::Types::Color::GREEN);
  blue.SetColor(VUZ::Types::Color::BLUE);
  auto popped = MakeQuad(0, 0, 1, 1, 0), kept = MakeQuad(0, 0, 1, 1, 0), later = MakeQuad(0, 0, 1, 1, 0);
  Transform t;
  manager_.PushMesh(popped.get(), &red, t);
  manager_.PushMesh(kept.get(), &green, t);
  // Queued a second time, so the entries are popped, kept, popped. Removing both moves the kept
  // one from slot 1 to slot 0.
  manager_.PushMesh(popped.get(), &red, t);
  manager_.PopMesh(popped.get());
  ManagerRender3d::ShapeArrays& queue = manager_.GetOpaqueQueue();
  ASSERT_EQ(queue.Length(), 1);
  EXPECT_EQ(queue.m_VertexData[0], kept.get());
  // A push into the freed slot must not write over the state of the entry that moved down.
  manager_.PushMesh(later.get(), &blue, t);
  ASSERT_EQ(queue.Length(), 2);
  EXPECT_EQ(queue.m_RenderStates[0]->GetColor(), VUZ::Types::Color::GREEN);
  EXPECT_EQ(queue.m_RenderStates[1]->GetColor(), VUZ::Types::Color::BLUE);
  // The queue reuses its state objects. If closing the gap left two slots pointing at one object,
  // the blue push would also recolour the green entry.
  EXPECT_NE(queue.m_RenderStates[0], queue.m_RenderStates[1]);
  manager_.Flush(stats_, false);
  EXPECT_EQ(stats_.m_nMeshes, 2);
}

TEST_F(ManagerRender3dTest, StateSlotsAreReusedAcrossFramesAndClearedForANullState) {
  RenderState state = Flags(RenderState::FLAG_NO_CULLING);
  auto mesh = MakeQuad(0, 0, 1, 1, 0);
  Transform t;
  manager_.PushMesh(mesh.get(), &state, t);
  RenderState* slot = manager_.GetOpaqueQueue().m_RenderStates[0];
  // The queue holds its own copy, so the caller may change or destroy its state after the push.
  EXPECT_NE(slot, &state);
  manager_.Flush(stats_, false);
  manager_.PushMesh(mesh.get(), nullptr, t);
  EXPECT_EQ(manager_.GetOpaqueQueue().m_RenderStates[0], slot);
  // The reused slot still held the no-culling flag of the previous frame; a null state has to
  // empty it, or that flag would apply to this mesh.
  EXPECT_EQ(slot->GetComponents(), 0u);
  manager_.Flush(stats_, false);
}

TEST_F(ManagerRender3dTest, DestroyedVertexDataLeavesTheQueues) {
  auto kept = MakeQuad(0, 0, 1, 1, 0);
  Transform t;
  {
    auto doomed = MakeQuad(0, 0, 1, 1, 0);
    RenderState blended = Flags(RenderState::FLAG_ALPHA_BLEND);
    // Pushed once blended and once without a state, so the mesh sits in both queues and its
    // destruction must clean up both.
    manager_.PushMesh(doomed.get(), &blended, t);
    manager_.PushMesh(doomed.get(), nullptr, t);
    manager_.PushMesh(kept.get(), nullptr, t);
    // This link is how dying vertex data finds the renderer that still has it queued.
    EXPECT_EQ(doomed->GetDevice(), &manager_);
  }
  EXPECT_EQ(manager_.GetSortedQueue().Length(), 0);
  EXPECT_EQ(manager_.GetOpaqueQueue().Length(), 1);
  manager_.Flush(stats_, false);
  EXPECT_EQ(stats_.m_nMeshes, 1);
}

TEST_F(ManagerRender3dTest, BufferCopiesAreUploadedWhenChangedRegrownWhenLargerAndDeletedWithTheData) {
  manager_.SetUseVBO(true);
  auto mesh = MakeQuad(0, 0, 1, 1, 0);
  Transform t;
  // With buffers on, the upload happens during the push, so its results can be checked before any
  // flush.
  manager_.PushMesh(mesh.get(), nullptr, t);
  ASSERT_TRUE(mesh->IsGLCached());
  const unsigned int name = static_cast<unsigned int>(mesh->GetVboID_Vertices());
  EXPECT_EQ(manager_.GetVertexBufferNames().Length(), 1);
  // Four vertices of 48 bytes make 192 bytes of storage, which the glBufferSubData call then fills
  // completely.
  EXPECT_EQ(rec_.Last("glBufferData")->Int(1), 4 * 48);
  ASSERT_EQ(rec_.Count("glBufferSubData"), 1u);
  EXPECT_EQ(rec_.Last("glBufferSubData")->bytes.size(), 4u * 48u);
  EXPECT_FALSE(mesh->HasChanged());
  manager_.Flush(stats_, false);
  // Drawn from the buffer: the pointers are offsets into it.
  EXPECT_EQ(rec_.Last("glVertexPointer")->Int(3), 0);
  // Byte offsets within a 48-byte vertex: the colour starts at 24 and takes four bytes, so the
  // texture coordinates follow at 28.
  EXPECT_EQ(rec_.Last("glColorPointer")->Int(3), 24);
  EXPECT_EQ(rec_.Last("glTexCoordPointer")->Int(3), 28);
  EXPECT_EQ(rec_.BoundBuffer(GL_ARRAY_BUFFER), 0u);  // unbound after the flush

  rec_.ClearCalls();
  manager_.PushMesh(mesh.get(), nullptr, t);  // unchanged: no upload
  EXPECT_EQ(rec_.Count("glBufferSubData") + rec_.Count("glBufferData"), 0u);
  manager_.Flush(stats_, false);

  rec_.ClearCalls();
  mesh->SetVertexCount(40);  // grows past the buffer
  manager_.PushMesh(mesh.get(), nullptr, t);
  // The 40 vertices need 1920 bytes and the buffer has 192, so new storage is requested with
  // glBufferData and no separate partial update follows.
  EXPECT_EQ(rec_.Count("glBufferSubData"), 0u);
  ASSERT_EQ(rec_.Count("glBufferData"), 1u);
  EXPECT_EQ(rec_.Last("glBufferData")->Int(1), 40 * 48);
  manager_.Flush(stats_, false);

  rec_.ClearCalls();
  mesh.reset();
  ASSERT_EQ(rec_.Count("glDeleteBuffers"), 1u);
  // The name noted after the first push is the one deleted, so growing the buffer kept the same GL
  // name.
  EXPECT_EQ(rec_.Last("glDeleteBuffers")->ints, (std::vector<int64_t>{name}));
  EXPECT_EQ(manager_.GetVertexBufferNames().Length(), 0);
}

TEST(ManagerRender3dLifetime, VertexDataOutlivingItsRendererNoLongerCallsIntoIt) {
  // Declared outside the inner scope so that it outlives the manager and still records the buffer
  // deletion made on its destruction.
  GlRecorder rec;
  auto mesh = MakeQuad(0, 0, 1, 1, 0);
  auto clone = std::unique_ptr<VertexData>();
  {
    ManagerRender3d manager;
    manager.SetUseVBO(true);
    Transform t;
    manager.PushMesh(mesh.get(), nullptr, t);
    clone.reset(mesh->Clone());
    EXPECT_EQ(clone->GetDevice(), &manager);
    // A clone takes over the link to the renderer but not the GL buffer; sharing the name would
    // have both copies claim the same buffer, while only one deletion is expected below.
    EXPECT_FALSE(clone->IsGLCached());
  }
  // The dying manager resets the link in the vertex data it knows, including the clone that was
  // never pushed.
  EXPECT_EQ(mesh->GetDevice(), nullptr);
  EXPECT_EQ(clone->GetDevice(), nullptr);
  EXPECT_FALSE(mesh->IsGLCached());
  EXPECT_EQ(rec.Count("glDeleteBuffers"), 1u);
  // Destroying the data now touches no renderer (the sanitizer would report a stale one).
  mesh.reset();
  clone.reset();
}

TEST(ManagerRender3dLifetime, FixedPointModeHandsShortsAndScalesThemBack) {
  GlRecorder rec;
  ManagerRender3d manager;
  manager.SetFixedPointMode(true);
  // The far corner (1.5, 2, -0.3) is vertex 3. Positions are stored in tenths, giving 15, 20 and
  // -3.
  auto mesh = MakeQuad(0, 0, 1.5f, 2, -0.3f);
  // Texture coordinates are scaled by 1024: 0.5 becomes 512 and 1.0 becomes 1024.
  mesh->GetVertexBuffer(0)[3].m_vTexCoord = VUZ::Math::Vector2(0.5f, 1.0f);
  Transform t;
  Stats stats;
  manager.PushMesh(mesh.get(), nullptr, t);
  manager.Flush(stats, false);
  const GlCall* draw = rec.Last("glDrawArrays");
  ASSERT_NE(draw, nullptr);
  const host::gl::GlArrayData* positions = draw->Array(GL_VERTEX_ARRAY);
  ASSERT_NE(positions, nullptr);
  EXPECT_EQ(positions->type, static_cast<GLenum>(GL_SHORT));
  EXPECT_EQ(positions->Value(3, 0), 15);
  EXPECT_EQ(positions->Value(3, 1), 20);
  EXPECT_EQ(positions->Value(3, 2), -3);
  const host::gl::GlArrayData* uv = draw->Array(GL_TEXTURE_COORD_ARRAY);
  ASSERT_NE(uv, nullptr);
  EXPECT_EQ(uv->Value(3, 0), 512);
  EXPECT_EQ(uv->Value(3, 1), 1024);
  const host::gl::GlArrayData* colors = draw->Array(GL_COLOR_ARRAY);
  ASSERT_NE(colors, nullptr);
  EXPECT_EQ(colors->Value(0, 3), 255);
  bool scaledBack = false;
  // Compares with 0.1f widened to double, since the recorded value passed through a float and
  // would not equal the double 0.1. One matching call is enough, whatever other scales were
  // recorded.
  for (const GlCall* s : rec.Find("glScalef")) scaledBack |= s->Float(0) == static_cast<double>(0.1f);
  EXPECT_TRUE(scaledBack);
}

}  // namespace
}  // namespace VUZ::Render
