// The 2D context's scene bridges against the GL recorder: a geometry drawn inside the 2D pass
// (queue first, blend, texture, texture matrix and depth state, 48-byte vertex upload, no CPU
// transform, data it must refuse) and the queue turned into geometries under a group.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/gl/GlApi.h"
#include "host/gl/GlRecorder.h"
#include "tests/vuz/legacy/GraphicsTestSupport.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Image.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/render/BoundingVolume.h"
#include "vuz/render/RenderState.h"
#include "vuz/render/VertexData.h"
#include "vuz/scene/Geometry.h"
#include "vuz/scene/Group.h"

namespace VUZ::Legacy {
namespace {

using host::gl::GlArrayData;
using host::gl::GlCall;
using host::gl::GlRecorder;
using legacytest::DeviceClassScope;
using legacytest::MakeImage;
using VUZ::Math::Vector2;
using VUZ::Math::Vector3;
using VUZ::Render::RenderState;
using VUZ::Render::VertexData;
using VUZ::Scene::Geometry;
using VUZ::Scene::Group;
using VUZ::Types::Color;

// The value is ARGB with alpha in the top byte. It does not fit a positive int, so it is written
// unsigned and cast, which makes it negative.
constexpr int kRed = static_cast<int>(0xFFFF0000u);

// A strip of four vertices with distinct positions, colours and texture coordinates.
VertexData* MakeStrip() {
  // The counts are set before anything is written, because the loop fills entries 0 to 3 of both
  // buffers. The raw pointer returned goes straight to SetVertexData in every test here.
  auto* data = new VertexData();
  data->SetFaceType(VertexData::FACE_TRIANGLE_STRIP);
  data->SetVertexCount(4);
  data->SetIndicesCount(4);
  for (int i = 0; i < 4; ++i) {
    VertexData::Vertex& v = data->GetVertexBuffer(0)[i];
    // Integer division and remainder turn i into a column and a row: the vertices are (10, 30),
    // (10, 45), (30, 30) and (30, 45). That zigzag is the order a triangle strip needs to cover
    // the rectangle.
    v.m_vPosition = Vector3(10.0f + 20.0f * (i / 2), 30.0f + 15.0f * (i % 2), 0.0f);
    // Red runs 0, 10, 20, 30 and alpha 200 to 203, so those two channels alone tell which vertex a
    // recorded colour came from.
    v.m_Color = Color(static_cast<uint8_t>(10 * i), 20, 30, static_cast<uint8_t>(200 + i));
    // u rises from 0 to 0.75 while v falls from 1 to 0.25, so swapped coordinates would show up at
    // every vertex but number 2, where both are 0.5.
    v.m_vTexCoord = Vector2(0.25f * i, 1.0f - 0.25f * i);
    data->GetIndexBuffer()[i] = static_cast<uint16_t>(i);
  }
  return data;
}

class GeometryFlushTest : public testing::Test {
 protected:
  void SetUp() override {
    // The frame is opened here and stays open, so each test flushes in the middle of the 2D pass.
    g_.BeginFrame();
    geometry_.SetVertexData(MakeStrip());
  }
  // The list holds pointers to recorded calls, so the tests fetch it after the flush they examine
  // and not before a ClearCalls.
  std::vector<const GlCall*> Draws() { return recorder_.Find("glDrawElements"); }
  // The call names recorded from the geometry's flush on (after the queue's own draws).
  std::vector<std::string> Sequence() { return recorder_.Sequence(); }

  // Members are constructed in this order and destroyed in reverse. The device class and the
  // recorder are therefore in place before the context and the image are built, and outlast them
  // both.
  DeviceClassScope device_{"3"};
  GlRecorder recorder_;
  Graphics g_{480, 320};
  std::unique_ptr<Image> image_ = MakeImage(8, 8);
  Geometry geometry_;
};

TEST_F(GeometryFlushTest, QueueIsDrawnFirstThenTheStripFrom48ByteVertices) {
  g_.FillRect(0, 0, 5, 5, kRed);
  // Clearing after FillRect leaves the rectangle queued but drops the calls made so far, so what
  // is recorded below comes from Flush alone.
  recorder_.ClearCalls();
  g_.Flush(&geometry_);

  const auto draws = Draws();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0]->Int(0), GL_TRIANGLES);  // the queued rectangle
  EXPECT_EQ(GetRenderAppearance(&g_)->Length(), 0);

  const GlCall& strip = *draws[1];
  EXPECT_EQ(strip.Int(0), GL_TRIANGLE_STRIP);
  EXPECT_EQ(strip.Int(1), 4);
  EXPECT_EQ(strip.Int(2), GL_UNSIGNED_SHORT);
  EXPECT_EQ(strip.ints, (std::vector<int64_t>{0, 1, 2, 3}));
  // Argument 2 of these three pointer calls is the stride. Last() gives the strip's own setup
  // because the strip is drawn after the rectangle.
  EXPECT_EQ(recorder_.Last("glVertexPointer")->Int(2), VertexData::kStride);
  EXPECT_EQ(recorder_.Last("glColorPointer")->Int(2), VertexData::kStride);
  EXPECT_EQ(recorder_.Last("glTexCoordPointer")->Int(2), VertexData::kStride);

  const GlArrayData* position = strip.Array(GL_VERTEX_ARRAY);
  const GlArrayData* colour = strip.Array(GL_COLOR_ARRAY);
  const GlArrayData* uv = strip.Array(GL_TEXTURE_COORD_ARRAY);
  ASSERT_TRUE(position && colour && uv);
  EXPECT_EQ(position->size, 3);
  EXPECT_EQ(position->type, static_cast<GLenum>(GL_FLOAT));
  EXPECT_EQ(colour->size, 4);
  EXPECT_EQ(colour->type, static_cast<GLenum>(GL_UNSIGNED_BYTE));
  EXPECT_EQ(uv->size, 2);
  // The expected values are read back from the geometry's buffer, so this compares what GL would
  // fetch with what the geometry holds, vertex by vertex and component by component.
  for (int i = 0; i < 4; ++i) {
    const VertexData::Vertex& v = geometry_.GetVertexData()->GetVertexBuffer(0)[i];
    EXPECT_FLOAT_EQ(position->Value(i, 0), v.m_vPosition.x) << i;
    EXPECT_FLOAT_EQ(position->Value(i, 1), v.m_vPosition.y) << i;
    EXPECT_FLOAT_EQ(position->Value(i, 2), v.m_vPosition.z) << i;
    EXPECT_EQ(colour->Value(i, 0), v.m_Color.r) << i;
    EXPECT_EQ(colour->Value(i, 3), v.m_Color.a) << i;
    EXPECT_FLOAT_EQ(uv->Value(i, 0), v.m_vTexCoord.x) << i;
    EXPECT_FLOAT_EQ(uv->Value(i, 1), v.m_vTexCoord.y) << i;
  }
}

TEST_F(GeometryFlushTest, NeitherTheTransformStackNorTheGeometryTransformMovesTheVertices) {
  // The context's transform and the geometry's own are both set away from identity and stay in
  // force during the flush, so the check covers the two at once.
  g_.PushTransform(100.0f, 50.0f, 2.0f, 2.0f, 0.5f);
  geometry_.GetLocalTransform().SetPosition(7.0f, 8.0f, 9.0f);
  g_.Flush(&geometry_);
  const GlArrayData* position = Draws().back()->Array(GL_VERTEX_ARRAY);
  ASSERT_NE(position, nullptr);
  // These are the literals from MakeStrip: vertex 0 is (10, 30), and vertex 3 is (10 + 20 * 1, 30
  // + 15 * 1) = (30, 45).
  EXPECT_FLOAT_EQ(position->Value(0, 0), 10.0f);
  EXPECT_FLOAT_EQ(position->Value(0, 1), 30.0f);
  EXPECT_FLOAT_EQ(position->Value(3, 0), 30.0f);
  EXPECT_FLOAT_EQ(position->Value(3, 1), 45.0f);
}

TEST_F(GeometryFlushTest, IdentityTextureMatrixIsPushedAroundTheDrawAndDepthTestTurnedOff) {
  // Depth testing is switched on first so that the flush has something to switch off. With it
  // already off, the check below would prove nothing.
  host::gl::Api().glEnable(GL_DEPTH_TEST);
  recorder_.ClearCalls();
  g_.Flush(&geometry_);
  EXPECT_FALSE(recorder_.IsEnabled(GL_DEPTH_TEST));

  std::vector<std::string> calls = Sequence();
  // Gives the position of the first call with that name at or after `from`, or calls.size() when
  // there is none.
  auto at = [&](const std::string& name, size_t from) {
    return std::find(calls.begin() + static_cast<long>(from), calls.end(), name) - calls.begin();
  };
  const size_t push = at("glPushMatrix", 0);
  const size_t draw = at("glDrawElements", 0);
  const size_t pop = at("glPopMatrix", 0);
  // The three comparisons form a chain up to calls.size(). Since a missing name yields exactly
  // that size, passing them also proves that all three calls were recorded.
  ASSERT_LT(push, draw);
  ASSERT_LT(draw, pop);
  ASSERT_LT(pop, calls.size());
  EXPECT_EQ(calls[push - 1], "glMatrixMode");
  EXPECT_EQ(calls[push + 1], "glLoadIdentity");
  EXPECT_EQ(calls[pop - 1], "glMatrixMode");
  // The matrix mode named before the push and before the pop is the texture matrix, and the
  // pass goes on in model-view mode.
  const auto modes = recorder_.Find("glMatrixMode");
  // The last four mode changes are indexed from the end below, and the unsigned subtraction would
  // wrap if there were fewer. Counting from the end also ignores mode changes made earlier in the
  // pass.
  ASSERT_GE(modes.size(), 4u);
  EXPECT_EQ(modes[modes.size() - 4]->Int(0), GL_TEXTURE);
  EXPECT_EQ(modes[modes.size() - 2]->Int(0), GL_TEXTURE);
  EXPECT_EQ(modes.back()->Int(0), GL_MODELVIEW);
  EXPECT_EQ(recorder_.Count("glPushMatrix"), recorder_.Count("glPopMatrix"));
}

TEST_F(GeometryFlushTest, AdditiveModeBlendsTheGeometryAddingAndRestoresNormalBlending) {
  struct Case {
    Graphics::TBlendMode mode;
    std::vector<std::pair<int64_t, int64_t>> blends;  // glBlendFunc calls, in order
  };
  // Only the additive mode may touch the blend function. The other two expect an empty list, so
  // even a redundant glBlendFunc call fails the test.
  const Case cases[] = {
      {Graphics::BLEND_NORMAL, {}},
      {Graphics::BLEND_ADDITIVE, {{GL_SRC_ALPHA, GL_ONE}, {GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA}}},
      {Graphics::BLEND_MULTIPLY, {}},
  };
  for (const Case& c : cases) {
    // The mode is changed before the calls are cleared, so whatever SetBlendMode itself records is
    // not counted as part of the flush.
    g_.SetBlendMode(c.mode);
    recorder_.ClearCalls();
    g_.Flush(&geometry_);
    std::vector<std::pair<int64_t, int64_t>> blends;
    for (const GlCall* call : recorder_.Find("glBlendFunc")) blends.emplace_back(call->Int(0), call->Int(1));
    EXPECT_EQ(blends, c.blends) << c.mode;
    if (!c.blends.empty()) {
      // The adding blend is set before the draw, the normal one after it.
      const std::vector<std::string> calls = Sequence();
      const auto first = std::find(calls.begin(), calls.end(), "glBlendFunc");
      const auto draw = std::find(calls.begin(), calls.end(), "glDrawElements");
      // The search starts at the draw, so a match can only be a blend call that follows it.
      const auto last = std::find(draw, calls.end(), "glBlendFunc");
      EXPECT_LT(first, draw);
      EXPECT_NE(last, calls.end());
    }
  }
}

TEST_F(GeometryFlushTest, BindsTheRenderStateTextureOrNoTextureAtAll) {
  // A queued image leaves its texture bound; the geometry must not draw with it by accident.
  g_.DrawRegion(image_.get(), 0, 0, 8, 8, 0, 0, 0);
  // The queue is drawn with the image's texture, then the geometry, which has no texture set.
  // Texture 0 bound at the end means the geometry did not inherit the image's.
  g_.Flush(&geometry_);
  EXPECT_EQ(recorder_.BoundTexture(), 0u);

  geometry_.GetRenderState()->SetTexture(image_.get());
  g_.Flush(&geometry_);
  EXPECT_EQ(recorder_.BoundTexture(), image_->GetTextureID());
  // The context keeps its own record of the bound texture. It must agree with GL, or a later draw
  // that relies on it could use the wrong texture.
  EXPECT_EQ(g_.m_nBoundTexture, image_->GetTextureID());

  // Taking the texture away again checks the step from textured to untextured on the same
  // geometry, this time with nothing queued in between.
  geometry_.GetRenderState()->SetTexture(nullptr);
  g_.Flush(&geometry_);
  EXPECT_EQ(recorder_.BoundTexture(), 0u);
}

TEST_F(GeometryFlushTest, DataThatCannotBeDrawnDrawsNothingButTheQueue) {
  struct Case {
    const char* what;
    std::function<void(Geometry&)> prepare;
  };
  // Each entry spoils one thing in an otherwise drawable strip. In the third, index 4 is the
  // smallest invalid one, since the four vertices are numbered 0 to 3.
  const Case cases[] = {
      {"no vertex data", [](Geometry& geo) { geo.SetVertexData(nullptr); }},
      {"no indices", [](Geometry& geo) { geo.GetVertexData()->SetIndicesCount(0); }},
      {"index past the vertices", [](Geometry& geo) { geo.GetVertexData()->GetIndexBuffer()[2] = 4; }},
      {"no vertices", [](Geometry& geo) { geo.GetVertexData()->SetVertexCount(0); }},
  };
  for (const Case& c : cases) {
    // A new geometry per case keeps the damage done by one entry from reaching the next.
    Geometry geometry;
    geometry.SetVertexData(MakeStrip());
    c.prepare(geometry);
    g_.FillRect(0, 0, 5, 5, kRed);
    recorder_.ClearCalls();
    g_.Flush(&geometry);
    EXPECT_EQ(Draws().size(), 1u) << c.what;  // the rectangle only
    // Equal counts also hold when both are zero: a refused geometry may skip the matrix push
    // entirely, but must not leave one without its pop.
    EXPECT_EQ(recorder_.Count("glPushMatrix"), recorder_.Count("glPopMatrix")) << c.what;
  }
  g_.FillRect(0, 0, 5, 5, kRed);
  recorder_.ClearCalls();
  // The cast picks the overload, as Flush takes either a Geometry or a Group pointer. A null
  // geometry must still let the queue out.
  g_.Flush(static_cast<Geometry*>(nullptr));
  EXPECT_EQ(Draws().size(), 1u);
  EXPECT_EQ(GetRenderAppearance(&g_)->Length(), 0);
}

// --- The queue turned into geometries ----------------------------------------------------------

// A geometry that counts its deletions.
class CountedGeometry : public Geometry {
 public:
  // The counter belongs to the test and is only pointed to, so the geometry has to be deleted
  // before the counter goes out of scope.
  explicit CountedGeometry(int* deletions) : deletions_(deletions) {}
  // The destructor overrides a virtual one, so the deletion is counted even when the group deletes
  // its child through a base pointer.
  ~CountedGeometry() override { ++*deletions_; }

 private:
  int* deletions_;
};

class GroupFlushTest : public testing::Test {
 protected:
  void SetUp() override {
    // A texture manager holding the two images, as the Desktop's would after loading them.
    manager_.m_nCount = 2;
    manager_.m_pEntries = new TextureManager::HeaderEntry[2];
    // release() takes the images out of their unique_ptrs, leaving the manager's array as the
    // holder of the raw pointers. Both arrays must have m_nCount entries.
    manager_.m_pImages = new Image* [2] { MakeImage(16, 16).release(), MakeImage(32, 32).release() };
    Graphics::SetTextureManager(&manager_);
    g_.BeginFrame();
  }
  // The manager is registered through a static function but lives in the fixture. It has to be
  // unregistered before the fixture dies, or the next test would meet a dangling pointer.
  void TearDown() override { Graphics::SetTextureManager(nullptr); }

  Image* a() { return manager_.m_pImages[0]; }
  Image* b() { return manager_.m_pImages[1]; }
  // The cast is unchecked. It is valid because Flush fills the group with geometries, and callers
  // assert the child count before they index.
  Geometry* Child(int i) { return static_cast<Geometry*>(group_.GetChild(i)); }

  DeviceClassScope device_{"3"};
  GlRecorder recorder_;
  Graphics g_{480, 320};
  TextureManager manager_;
  Group group_;
};

TEST_F(GroupFlushTest, OneGeometryPerImageBufferWithEveryQueuedVertex) {
  int deletions = 0;
  (new CountedGeometry(&deletions))->SetParent(&group_);
  g_.SetDepth(3);
  // The draws alternate a, b, a, so the result shows whether vertices are gathered per image or
  // per draw call.
  g_.DrawRegionC(a(), 0, 0, 8, 8, 10, 20, 0, kRed);
  g_.DrawRegion(b(), 0, 0, 16, 16, 40, 50, 0);
  g_.DrawRegionC(a(), 8, 8, 8, 8, 70, 80, 0, static_cast<int>(0x80102030u));
  // The vertices are copied now because the flush empties the image's buffer. Two draws of image a
  // at four vertices each make the 8.
  const std::vector<Graphics::RenderPoint_t> queuedA(a()->GetAppearance()->GetVertexBuffer()->ptr(),
                                                     a()->GetAppearance()->GetVertexBuffer()->ptr() + 8);

  g_.Flush(&group_);

  // The child that was in the group beforehand must be deleted, not merely detached.
  EXPECT_EQ(deletions, 1);
  EXPECT_TRUE(group_.GetName().Equals("flushgraphic group"));
  ASSERT_EQ(group_.GetChildCount(), 2);  // image a's two draws share one buffer
  struct Expect {
    Image* image;
    int vertices;
  };
  // The geometries come in the order in which the images were first used, so a is child 0 although
  // it is also drawn last.
  const Expect expects[] = {{a(), 8}, {b(), 4}};
  for (int c = 0; c < 2; ++c) {
    Geometry* geo = Child(c);
    EXPECT_TRUE(geo->GetName().Equals("flushgraphic"));
    RenderState* state = geo->GetRenderState();
    EXPECT_EQ(state->GetRenderFlags(), 9);
    EXPECT_EQ(state->GetColor().GetARGB(), -1);
    EXPECT_EQ(state->GetTexture(), expects[c].image);
    const VertexData* data = geo->GetVertexData();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->GetVertexCount(), expects[c].vertices);
    // Four vertices make a quad of two triangles, hence six indices: 8 / 2 * 3 = 12 for image a
    // and 4 / 2 * 3 = 6 for image b.
    ASSERT_EQ(data->GetIndicesCount(), expects[c].vertices / 2 * 3);
    for (int i = 0; i < data->GetIndicesCount(); ++i) {
      EXPECT_EQ(data->GetIndexBuffer()[i], g_.GetQuadIndices()[i]) << i;
    }
    ASSERT_NE(geo->GetBoundingVolume(), nullptr);
    EXPECT_TRUE(geo->GetBoundingVolume()->IsValid());
  }
  for (int i = 0; i < 8; ++i) {
    const VertexData::Vertex& v = Child(0)->GetVertexData()->GetVertexBuffer(0)[i];
    EXPECT_FLOAT_EQ(v.m_vPosition.x, queuedA[i].x) << i;
    EXPECT_FLOAT_EQ(v.m_vPosition.y, queuedA[i].y) << i;
    // The queued points supply x and y, while z is the depth of 3 set before the draws.
    EXPECT_FLOAT_EQ(v.m_vPosition.z, 3.0f) << i;
    EXPECT_FLOAT_EQ(v.m_vTexCoord.x, queuedA[i].u) << i;
    EXPECT_FLOAT_EQ(v.m_vTexCoord.y, queuedA[i].v) << i;
    EXPECT_EQ(v.m_Color.r, queuedA[i].r) << i;
    EXPECT_EQ(v.m_Color.a, queuedA[i].a) << i;
  }
  // Vertex 7 is the last one of the second draw of image a, whose colour 0x80102030 has alpha
  // 0x80. Colours thus stay per vertex within a shared buffer.
  EXPECT_EQ(Child(0)->GetVertexData()->GetVertexBuffer(0)[7].m_Color.a, 0x80);

  // The queue is gone, with the vertices in the images' buffers, and the depth starts over.
  EXPECT_EQ(GetRenderAppearance(&g_)->Length(), 0);
  EXPECT_EQ(a()->GetAppearance()->GetVertexBuffer()->Length(), 0);
  EXPECT_EQ(g_.GetDepth(), 0);
  // Flushing into a group only builds geometries; nothing is sent to GL for drawing.
  EXPECT_TRUE(recorder_.Find("glDrawElements").empty());
}

TEST_F(GroupFlushTest, GeometriesAreTurnedAQuarterTurnAboutX) {
  g_.FillRect(0, 0, 10, 10, kRed);
  g_.Flush(&group_);
  ASSERT_EQ(group_.GetChildCount(), 1);
  EXPECT_EQ(Child(0)->GetRenderState()->GetTexture(), nullptr);  // the context's own appearance
  const float* m = Child(0)->GetLocalTransform().GetMatrix().GetValues();
  // The x axis stays; y and z trade places (a rotation by -pi/2).
  VUZ::Math::Transform expected;
  expected.Rotate(-1.5707963f, 0);
  const float* e = expected.GetMatrix().GetValues();
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], e[i], 1e-6) << i;
  EXPECT_FLOAT_EQ(m[0], 1.0f);
  EXPECT_NEAR(m[5], 0.0f, 1e-6);
  // The absolute value leaves the sign open here, since the comparison with `expected` above has
  // already fixed the direction of the turn.
  EXPECT_NEAR(std::abs(m[6]), 1.0f, 1e-6);
}

TEST_F(GroupFlushTest, IndicesCoverEveryQuadAndNameNoVertexPastTheEnd) {
  struct Case {
    int vertices;
    int indices;
  };
  // (n / 2) x 3 quad-pattern indices; with n = 4q + 2 the last triangle would name vertex n.
  const Case cases[] = {{4, 6}, {5, 6}, {6, 6}, {7, 9}, {4400, 6600}, {4402, 6600}};
  // For 6 vertices, 6 / 2 * 3 gives 9 indices, but the last triangle would be (4, 5, 6) and vertex
  // 6 does not exist, so 6 remain. With 7 vertices the same triangle is valid and all 9 stay.
  // Likewise 4402 gives 6603, cut to 6600.
  for (const Case& c : cases) {
    // This only reserves room in the image's buffer. The test never fills in the vertices, because
    // it looks at nothing but counts and indices.
    Appearance* entry = g_.AllocRenderBuffer(a(), c.vertices);
    ASSERT_NE(entry, nullptr);
    g_.Flush(&group_);
    // The same group serves every case, so a count of one also shows that each flush replaces the
    // previous child.
    ASSERT_EQ(group_.GetChildCount(), 1) << c.vertices;
    const VertexData* data = Child(0)->GetVertexData();
    ASSERT_EQ(data->GetIndicesCount(), c.indices) << c.vertices;
    const uint16_t* indices = data->GetIndexBuffer();
    for (int i = 0; i < c.indices; ++i) {
      static const int kPattern[6] = {0, 1, 2, 3, 2, 1};
      // Each quad is the triangles (0, 1, 2) and (3, 2, 1) shifted by four per quad: i = 7 gives 4
      // * 1 + 1 = 5.
      ASSERT_EQ(indices[i], 4 * (i / 6) + kPattern[i % 6]) << c.vertices << " at " << i;
      ASSERT_LT(indices[i], c.vertices);
    }
  }
}

TEST_F(GroupFlushTest, EmptyQueueEmptiesTheGroupAndNullGroupKeepsTheQueue) {
  (new Geometry())->SetParent(&group_);
  g_.SetDepth(5);
  g_.Flush(&group_);
  EXPECT_EQ(group_.GetChildCount(), 0);
  EXPECT_TRUE(group_.GetName().Equals("flushgraphic group"));
  EXPECT_EQ(g_.GetDepth(), 0);

  g_.SetDepth(5);
  g_.FillRect(0, 0, 10, 10, kRed);
  // Without a group there is nowhere to put the geometries, so the queued rectangle and the depth
  // must both survive the call.
  g_.Flush(static_cast<Group*>(nullptr));
  EXPECT_EQ(GetRenderAppearance(&g_)->Length(), 1);
  EXPECT_EQ(g_.GetDepth(), 5);
}

}  // namespace
}  // namespace VUZ::Legacy
