// The 2D context against the GL recorder: what each draw queues, how the queue becomes runs and
// draw calls, the transform stack, the index lists, frames and batches, and the conversion of
// clip rectangles to scissor boxes and viewports on several device classes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/gl/GlRecorder.h"
#include "tests/vuz/legacy/GraphicsTestSupport.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Image.h"

namespace VUZ::Legacy {
namespace {

using host::gl::GlCall;
using host::gl::GlRecorder;
using legacytest::DeviceClassScope;
using legacytest::MakeImage;
using RenderPoint = Graphics::RenderPoint_t;
using VUZ::Math::Matrix;
using VUZ::Types::Array;
using VUZ::Types::Color;

// Checks the 2D context at two points on its way to GL: the vertices a draw leaves in the render
// queue, and the GL calls a flush makes of them, which a recorder keeps for inspection. A draw
// transforms its corners by the current stack and appends an entry, so queue checks read the
// vertices before a flush. Flush joins neighbouring entries of like texture and blend mode into
// runs, returns the number of triangles and empties the queue. Tests that count calls clear the
// recorder first, so that set-up calls do not mix in.
constexpr int kRed = static_cast<int>(0xFFFF0000u);

// Members are built in the order of declaration and destroyed in reverse, so the device class and
// the recorder are in place before the Graphics and the images are made, and outlive them. Keep
// that order when adding members.
class GraphicsTest : public testing::Test {
 protected:
  // The queued vertices of entry k of the queue.
  const RenderPoint* Points(int k) { return (*GetRenderAppearance(&g_))[k].GetRenderPoints(); }
  int QueueLength() { return GetRenderAppearance(&g_)->Length(); }
  // These are pointers to the recorded calls, not copies, so fetch the list again after the
  // recorder has been cleared.
  std::vector<const GlCall*> Draws() { return recorder_.Find("glDrawElements"); }

  DeviceClassScope device_{"3"};
  GlRecorder recorder_;
  Graphics g_{480, 320};
  // The two sides differ so that a mix-up of width and height shows: u is a texel column over 16,
  // v a texel row over 8.
  std::unique_ptr<Image> a_ = MakeImage(16, 8);
  std::unique_ptr<Image> b_ = MakeImage(32, 32);
};

// --- What the draws queue ---------------------------------------------------------------------

TEST_F(GraphicsTest, FillRectQueuesOneUntexturedQuadCornersBottomFirst) {
  g_.FillRect(10, 20, 30, 40, kRed);
  ASSERT_EQ(QueueLength(), 1);
  EXPECT_EQ((*GetRenderAppearance(&g_))[0].GetTextureID(), 0u);
  const RenderPoint* p = Points(0);
  // The corner order is bottom-left, bottom-right, top-left, top-right, and y grows downwards: the
  // right edge is 10 + 30 = 40, the bottom edge 20 + 40 = 60. Many tests below index the vertices
  // by this order, with 2 as the top-left.
  const float xs[4] = {10, 40, 10, 40};
  const float ys[4] = {60, 60, 20, 20};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(p[i].x, xs[i]) << i;
    EXPECT_FLOAT_EQ(p[i].y, ys[i]) << i;
    // The four corners share one texture coordinate, so nothing varies across the quad but its
    // position.
    EXPECT_FLOAT_EQ(p[i].u, 0.5f);
    EXPECT_FLOAT_EQ(p[i].v, 0.5f);
    EXPECT_EQ(p[i].r, 255);
    EXPECT_EQ(p[i].g, 0);
    EXPECT_EQ(p[i].a, 255);
  }
}

TEST_F(GraphicsTest, FillRectHorizDegradeColoursTopEdgeWithFirstColour) {
  // Despite the name, the colour changes from top to bottom and is constant along each row.
  g_.FillRectHorizDegrade(0, 0, 10, 10, Color::BLUE, Color::GREEN);
  const RenderPoint* p = Points(0);
  // Bottom-left, bottom-right: second colour; top-left, top-right: first.
  EXPECT_EQ(p[0].g, 255);
  EXPECT_EQ(p[1].g, 255);
  EXPECT_EQ(p[2].b, 255);
  EXPECT_EQ(p[3].b, 255);
  // Confirms that vertices 2 and 3 really are the upper edge, since the smaller y is higher on the
  // screen.
  EXPECT_LT(p[2].y, p[0].y);
}

TEST_F(GraphicsTest, DrawRegionCoordinatesFlipsAndInset) {
  struct Case {
    const char* deviceClass;
    uint8_t flags;
    float u0, u1, vTop, vBottom;  // in texels of the 16 x 8 image
  };
  // The source is x 2, y 1, 4 wide and 3 high, so u runs from 2 to 6 texels and v from 1 to 4. A
  // flip exchanges the ends of one axis and leaves the positions alone. With the inset, 2 to 6
  // becomes 2.5 to 5.5 and 1 to 4 becomes 1.5 to 3.5.
  const Case cases[] = {
      {"3", 0, 2, 6, 1, 4},
      {"3", Graphics::FLIP_X, 6, 2, 1, 4},
      {"3", Graphics::FLIP_Y, 2, 6, 4, 1},
      {"3", Graphics::FLIP_X | Graphics::FLIP_Y, 6, 2, 4, 1},
      // Content scale 2 with a linearly magnified image: half a texel in from every edge.
      {"4", 0, 2.5f, 5.5f, 1.5f, 3.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.deviceClass) + " flags " + std::to_string(c.flags));
    // The class changes after the Graphics and the image were made, so the inset has to be decided
    // at the time of the draw.
    DeviceClassScope device(c.deviceClass);
    g_.DrawRegionC(a_.get(), 2, 1, 4, 3, 100, 50, c.flags, kRed);
    const RenderPoint* p = Points(0);
    // Bottom-left, bottom-right, top-left, top-right.
    EXPECT_FLOAT_EQ(p[0].x, 100);
    EXPECT_FLOAT_EQ(p[0].y, 53);
    EXPECT_FLOAT_EQ(p[3].x, 104);
    EXPECT_FLOAT_EQ(p[3].y, 50);
    EXPECT_FLOAT_EQ(p[0].u, c.u0 / 16);
    EXPECT_FLOAT_EQ(p[1].u, c.u1 / 16);
    EXPECT_FLOAT_EQ(p[2].u, c.u0 / 16);
    EXPECT_FLOAT_EQ(p[0].v, c.vBottom / 8);
    EXPECT_FLOAT_EQ(p[2].v, c.vTop / 8);
    EXPECT_FLOAT_EQ(p[3].v, c.vTop / 8);
    // Empties the queue so that the next case finds its quad at entry 0 again.
    g_.Flush();
  }
}

TEST_F(GraphicsTest, DrawRegionWithNegativeSourceIsNarrowerAtTheSameDestination) {
  // Source columns -4 to -1 and rows -2 to -1 lie outside the image and are cut off, which leaves
  // 10 - 4 = 6 by 6 - 2 = 4. The destination corner does not move to make up for it.
  g_.DrawRegionC(a_.get(), -4.0f, -2.0f, 10.0f, 6.0f, 100.0f, 50.0f, 0, kRed, kRed, kRed, kRed);
  const RenderPoint* p = Points(0);
  EXPECT_FLOAT_EQ(p[2].x, 100);  // top-left stays
  EXPECT_FLOAT_EQ(p[2].y, 50);
  EXPECT_FLOAT_EQ(p[3].x, 106);  // 4 points narrower
  EXPECT_FLOAT_EQ(p[0].y, 54);   // 2 points shorter
  EXPECT_FLOAT_EQ(p[2].u, 0);
  EXPECT_FLOAT_EQ(p[2].v, 0);
}

TEST_F(GraphicsTest, DrawRegionCornerColoursAreArgb) {
  // The first colour needs the cast because its top bit is set; 0x7F405060 fits an int as it is.
  // The last two try the extremes: 0 has alpha 0, and -1 has all four bytes at 255.
  g_.DrawRegionC(a_.get(), 0.0f, 0.0f, 4.0f, 4.0f, 0.0f, 0.0f, 0, static_cast<int>(0x80102030u), 0x7F405060,
                 0, -1);
  const RenderPoint* p = Points(0);
  EXPECT_EQ((std::vector<int>{p[0].a, p[0].r, p[0].g, p[0].b}), (std::vector<int>{0x80, 0x10, 0x20, 0x30}));
  EXPECT_EQ((std::vector<int>{p[1].a, p[1].r, p[1].g, p[1].b}), (std::vector<int>{0x7F, 0x40, 0x50, 0x60}));
  EXPECT_EQ(p[2].a, 0);
  EXPECT_EQ(p[3].a, 255);
  EXPECT_EQ(p[3].b, 255);
}

TEST_F(GraphicsTest, DrawRegionTakesTheRegionColoursInCornerOrder) {
  g_.SetRegionColors(Color::RED, Color::GREEN, Color::BLUE, Color::WHITE);
  g_.DrawRegion(a_.get(), 0, 0, 4, 4, 0, 0, 0);
  const RenderPoint* p = Points(0);
  EXPECT_EQ(p[0].r, 255);
  EXPECT_EQ(p[0].g, 0);
  EXPECT_EQ(p[1].g, 255);
  EXPECT_EQ(p[1].r, 0);
  EXPECT_EQ(p[2].b, 255);
  EXPECT_EQ(p[2].r, 0);
  EXPECT_EQ(p[3].r, 255);
  g_.SetColor(Color::GREEN);  // SetColor resets all four
  g_.DrawRegion(a_.get(), 0, 0, 4, 4, 0, 0, 0);
  // There was no flush in between, so the second region is entry 1 and the first one is still in
  // front of it.
  EXPECT_EQ(Points(1)[0].r, 0);
  EXPECT_EQ(Points(1)[3].g, 255);
}

TEST_F(GraphicsTest, DrawImagePlacesByAnchor) {
  struct Case {
    uint8_t anchor;
    bool drawn;
    float left, top;  // the 16 x 8 image drawn at (100, 50)
  };
  // An anchor names the point of the image that lands on (100, 50): centred gives 100 - 16 / 2 =
  // 92 and 50 - 8 / 2 = 46, right and bottom give 100 - 16 = 84 and 50 - 8 = 42. One horizontal
  // and one vertical bit are both needed, otherwise nothing is queued.
  const Case cases[] = {
      {Graphics::LEFT | Graphics::TOP, true, 100, 50},
      {Graphics::HCENTER | Graphics::VCENTER, true, 92, 46},
      {Graphics::RIGHT | Graphics::BOTTOM, true, 84, 42},
      {Graphics::HCENTER | Graphics::BOTTOM, true, 92, 42},
      {Graphics::HCENTER | Graphics::RIGHT | Graphics::TOP, true, 92, 50},  // centre wins
      {0, false, 0, 0},
      {Graphics::TOP | Graphics::BOTTOM, false, 0, 0},  // no horizontal bit
      {Graphics::LEFT, false, 0, 0},                    // no vertical bit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.anchor));
    g_.DrawImage(a_.get(), 100, 50, c.anchor);
    // This has to be an assertion that stops the test, because the checks below read entry 0,
    // which does not exist when nothing was queued.
    ASSERT_EQ(QueueLength(), c.drawn ? 1 : 0);
    if (c.drawn) {
      EXPECT_FLOAT_EQ(Points(0)[2].x, c.left);
      EXPECT_FLOAT_EQ(Points(0)[2].y, c.top);
      EXPECT_FLOAT_EQ(Points(0)[1].x, c.left + 16);
      EXPECT_FLOAT_EQ(Points(0)[1].y, c.top + 8);
    }
    g_.Flush();
  }
}

TEST_F(GraphicsTest, DrawRegionByIndexNeedsTheTextureManagersImage) {
  // The cast selects the overload that takes an image index; a bare 0 could also convert to a null
  // pointer.
  g_.DrawRegion(static_cast<int16_t>(0), 0, 0, 4, 4, 0, 0, 0, -1);
  g_.DrawRegionf(static_cast<int16_t>(0), 0, 0, 4, 4, 0, 0, 0, -1);
  EXPECT_EQ(QueueLength(), 0);  // no texture manager
}

TEST_F(GraphicsTest, DrawImageNoClipReadsTheImageBottomUp) {
  // The corner order here is not that of the other draws: it goes down the left side first, then
  // down the right side.
  struct Case {
    uint8_t flags;
    float u[4], v[4];  // texels; corners top-left, bottom-left, top-right, bottom-right
  };
  // The source has the size of the destination, 10 x 6 texels from the origin. Unflipped, the top
  // corners read row 6 and the bottom ones row 0, the row order of a framebuffer copy. SWAP_UV
  // puts the vertical position into u and the horizontal one into v, so v reaches 10 / 8 = 1.25;
  // coordinates past 1 are passed on unclamped.
  const Case cases[] = {
      {0, {0, 0, 10, 10}, {6, 0, 6, 0}},
      {Graphics::FLIP_X, {10, 10, 0, 0}, {6, 0, 6, 0}},
      {Graphics::FLIP_Y, {0, 0, 10, 10}, {0, 6, 0, 6}},
      {Graphics::SWAP_UV, {6, 0, 6, 0}, {0, 0, 10, 10}},
  };
  auto image = MakeImage(16, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flags));
    g_.DrawImageNoClip(image.get(), 5, 7, 10, 6, c.flags);
    const RenderPoint* p = Points(0);
    const float xs[4] = {5, 5, 15, 15};
    const float ys[4] = {7, 13, 7, 13};
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(p[i].x, xs[i]);
      EXPECT_FLOAT_EQ(p[i].y, ys[i]);
      EXPECT_FLOAT_EQ(p[i].u, c.u[i] / 16) << i;
      EXPECT_FLOAT_EQ(p[i].v, c.v[i] / 8) << i;
    }
    g_.Flush();
  }
}

TEST_F(GraphicsTest, DrawsAtTheCurrentDepth) {
  g_.SetDepth(7);
  // The depth is written into each vertex as it is queued.
  g_.FillRect(0, 0, 1, 1, kRed);
  EXPECT_FLOAT_EQ(Points(0)[3].z, 7.0f);
  // A new frame starts at depth 0 again, whatever the last one left set.
  g_.BeginFrame();
  EXPECT_EQ(g_.GetDepth(), 0);
}

// --- Transform stack --------------------------------------------------------------------------

TEST_F(GraphicsTest, PushedTransformsApplyInnermostFirst) {
  g_.PushTranslate(100, 50);
  g_.PushScale(2, 3);
  g_.FillRect(1, 1, 1, 1, kRed);
  const RenderPoint* p = Points(0);
  EXPECT_FLOAT_EQ(p[2].x, 102);  // (1, 1) scaled, then translated
  EXPECT_FLOAT_EQ(p[2].y, 53);
  EXPECT_FLOAT_EQ(p[1].x, 104);  // (2, 2)
  EXPECT_FLOAT_EQ(p[1].y, 56);

  // The third push is the innermost, so it acts before the other two. The corner turned to (0, 1)
  // is scaled to (0, 3) and moved to (100, 53). The tolerance is there because the cosine of a
  // rounded quarter turn is not exactly 0.
  g_.PushRotate(static_cast<float>(M_PI / 2));
  g_.FillRect(1, 0, 1, 1, kRed);
  // (1, 0) turned a quarter (x' = -y, y' = x in y-down screen terms gives (0, 1)), scaled, moved.
  EXPECT_NEAR(Points(1)[2].x, 100, 1e-4);
  EXPECT_NEAR(Points(1)[2].y, 53, 1e-4);
  EXPECT_EQ(g_.GetTransformDepth(), 3);
}

TEST_F(GraphicsTest, TransformIsAppliedOnceWhenQueued) {
  g_.PushTranslate(10, 0);
  g_.FillRect(0, 0, 1, 1, kRed);
  g_.PopTransform();
  // Had the stack been read at the flush, or kept by reference, the corner would now be at 1000.
  g_.PushTranslate(1000, 0);
  EXPECT_FLOAT_EQ(Points(0)[2].x, 10);
}

TEST_F(GraphicsTest, PopAtTheBaseDoesNothing) {
  // Surplus pops must not take the depth below 0, or the push further down would not land directly
  // above the identity base.
  g_.PopTransform();
  g_.PopTransform();
  EXPECT_EQ(g_.GetTransformDepth(), 0);
  EXPECT_TRUE(g_.GetCurrentTransform()->IsIdentity());
  g_.PushTranslate(3, 4);
  Matrix copy;
  g_.GetCurrentTransform(copy);
  // Element 12 of the 16 values holds the x translation.
  EXPECT_FLOAT_EQ(copy.GetValues()[12], 3);
  // One translation is still pushed here, so the 0 checked next shows that Reset empties the
  // stack.
  g_.Reset(0, 0);
  EXPECT_EQ(g_.GetTransformDepth(), 0);
}

TEST_F(GraphicsTest, DeepNestingGrowsTheStack) {
  // Each level adds one point, so the x of a fill at the origin equals the depth. After 150 pops
  // it must be 50, which shows that growing the stack kept the lower levels intact.
  for (int i = 0; i < 200; ++i) g_.PushTranslate(1, 0);
  EXPECT_EQ(g_.GetTransformDepth(), 200);
  g_.FillRect(0, 0, 1, 1, kRed);
  EXPECT_FLOAT_EQ(Points(0)[2].x, 200);
  for (int i = 0; i < 150; ++i) g_.PopTransform();
  g_.FillRect(0, 0, 1, 1, kRed);
  EXPECT_FLOAT_EQ(Points(1)[2].x, 50);
}

// --- Queue and runs -----------------------------------------------------------------------------

TEST_F(GraphicsTest, QueueBecomesOneDrawPerRunOfTextureAndBlendMode) {
  struct Case {
    const char* name;
    std::function<void(Graphics&, Image*, Image*)> draw;
    int draws;
    int triangles;
  };
  // Each region is one quad of two triangles, so the triangle counts below are twice the number of
  // quads.
  auto region = [](Graphics& g, Image* image) { g.DrawRegion(image, 0, 0, 4, 4, 0, 0, 0); };
  // A run ends where the texture or the blend mode changes, even if an earlier combination comes
  // back later: a, b, a makes three draws, because drawing order must be kept. An entry without
  // vertices does not split its neighbours.
  const Case cases[] = {
      {"one image twice", [&](Graphics& g, Image* a, Image*) { region(g, a), region(g, a); }, 1, 4},
      {"additive between",
       [&](Graphics& g, Image* a, Image*) {
         region(g, a);
         g.EnableAdditive(true);
         region(g, a);
         g.EnableAdditive(false);
         region(g, a);
       },
       3, 6},
      {"other image between",
       [&](Graphics& g, Image* a, Image* b) { region(g, a), region(g, b), region(g, a); }, 3, 6},
      {"fill between",
       [&](Graphics& g, Image* a, Image*) { region(g, a), g.FillRect(10, 10, 1, 1, -1), region(g, a); }, 3,
       6},
      {"empty entry between",
       [&](Graphics& g, Image* a, Image* b) { region(g, a), g.AllocRenderBuffer(b, 0), region(g, a); }, 1, 4},
      {"fills only",
       [&](Graphics& g, Image*, Image*) { g.FillRect(10, 10, 1, 1, -1), g.FillRect(0, 0, 2, 2, -1); }, 1, 4},
      {"empty queue", [](Graphics&, Image*, Image*) {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorder_.ClearCalls();
    c.draw(g_, a_.get(), b_.get());
    // Flush returns triangles, not draw calls, so two quads joined in one run give 4 here and 1 in
    // the next check.
    EXPECT_EQ(g_.Flush(), c.triangles);
    EXPECT_EQ(static_cast<int>(Draws().size()), c.draws);
    EXPECT_EQ(QueueLength(), 0);
  }
}

TEST_F(GraphicsTest, RunsBindTheirTextureAndBlendAndRestoreNormalBlending) {
  g_.DrawRegion(a_.get(), 0, 0, 4, 4, 0, 0, 0);
  g_.EnableAdditive(true);
  g_.DrawRegion(b_.get(), 0, 0, 4, 4, 0, 0, 0);
  g_.SetBlendMode(Graphics::BLEND_MULTIPLY);
  g_.DrawRegion(b_.get(), 0, 0, 4, 4, 0, 0, 0);
  recorder_.ClearCalls();
  g_.Flush();
  std::vector<std::string> seen;
  for (const GlCall& call : recorder_.calls()) {
    // Binds of texture 0 are left out of the list; only those that select an image matter here.
    if (call.name == "glBindTexture" && call.Int(1) != 0) {
      seen.push_back("bind " + std::to_string(call.Int(1)));
    } else if (call.name == "glBlendFunc") {
      seen.push_back("blend " + std::to_string(call.Int(0)) + "," + std::to_string(call.Int(1)));
    } else if (call.name == "glDrawElements") {
      seen.push_back("draw");
    }
  }
  const std::string a = std::to_string(a_->GetTextureID());
  const std::string b = std::to_string(b_->GetTextureID());
  const std::string normal =
      "blend " + std::to_string(GL_SRC_ALPHA) + "," + std::to_string(GL_ONE_MINUS_SRC_ALPHA);
  // The whole order is pinned. The first run sets no blend function because normal blending is
  // already in force, each later run sets its own before binding, and b is bound again although
  // only the blend mode changed. Normal blending comes back last, so the next flush may rely on
  // it.
  EXPECT_EQ(seen,
            (std::vector<std::string>{
                "bind " + a, "draw", "blend " + std::to_string(GL_SRC_ALPHA) + "," + std::to_string(GL_ONE),
                "bind " + b, "draw", "blend " + std::to_string(GL_DST_COLOR) + "," + std::to_string(GL_ZERO),
                "bind " + b, "draw", normal}));
}

TEST_F(GraphicsTest, QuadRunDrawsTheSharedQuadIndexListFromItsFirstVertex) {
  g_.BeginFrame();
  g_.FillRect(0, 0, 1, 1, kRed);  // another buffer first, so the image's run starts at vertex 0 of its own
  g_.DrawRegion(a_.get(), 0, 0, 4, 4, 30, 40, 0);
  g_.DrawRegion(a_.get(), 0, 0, 4, 4, 50, 60, 0);
  recorder_.ClearCalls();
  g_.Flush();
  auto draws = Draws();
  // Draw 0 is the untextured fill and draw 1 the run of both image quads.
  ASSERT_EQ(draws.size(), 2u);
  const GlCall* run = draws[1];
  EXPECT_EQ(run->Int(1), 12);
  // Two quads take 2 * 6 = 12 indices over 8 vertices. The second quad repeats the pattern of the
  // first with 4 added, so its top-left is vertex 4 + 2 = 6.
  EXPECT_EQ(run->ints, (std::vector<int64_t>{0, 1, 2, 3, 2, 1, 4, 5, 6, 7, 6, 5}));
  const auto* vertices = run->Array(GL_VERTEX_ARRAY);
  ASSERT_NE(vertices, nullptr);
  EXPECT_EQ(vertices->Value(2, 0), 30);  // top-left of the first quad
  EXPECT_EQ(vertices->Value(6, 1), 60);  // top-left of the second
  EXPECT_NE(run->Array(GL_TEXTURE_COORD_ARRAY), nullptr);
  EXPECT_NE(run->Array(GL_COLOR_ARRAY), nullptr);
}

TEST_F(GraphicsTest, RunsLongerThanTheQuadIndexListAreDrawnInPieces) {
  g_.BeginFrame();
  // The shared list covers 1024 quads, so 2 * 1024 + 300 = 2348 quads need two full draws and one
  // of 300.
  const int quads = 2 * Graphics::kQuadIndexQuads + 300;
  // The x position is the number of the quad, which lets the checks below tell from a vertex which
  // quad a piece starts with.
  for (int k = 0; k < quads; ++k) g_.DrawRegion(a_.get(), 0, 0, 1, 1, k, 0, 0);
  recorder_.ClearCalls();
  EXPECT_EQ(g_.Flush(), 2 * quads);
  auto draws = Draws();
  ASSERT_EQ(draws.size(), 3u);
  const int counts[3] = {Graphics::kQuadIndexCount, Graphics::kQuadIndexCount, 300 * 6};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(draws[i]->Int(1), counts[i]);
    const auto* vertices = draws[i]->Array(GL_VERTEX_ARRAY);
    // The index list always begins at 0, so a later piece has to move the vertex pointer instead:
    // piece 1 finds quad 1024 at its own vertices 0 to 3.
    ASSERT_NE(vertices, nullptr);
    // Each piece starts at the top-left corner of its own first quad.
    EXPECT_EQ(vertices->Value(2, 0), i * Graphics::kQuadIndexQuads);
    // Six indices stand for four vertices: 6144 / 6 * 4 = 4096 in a full piece, 1800 / 6 * 4 =
    // 1200 in the last.
    EXPECT_EQ(vertices->count, counts[i] / 6 * 4);
  }
}

TEST_F(GraphicsTest, QuadIndexListCoversOneThousandTwentyFourQuads) {
  const uint16_t* q = g_.GetQuadIndices();
  // The triangles 0, 1, 2 and 3, 2, 1 share the diagonal between vertices 1 and 2, and both wind
  // the same way.
  EXPECT_EQ((std::vector<uint16_t>(q, q + 6)), (std::vector<uint16_t>{0, 1, 2, 3, 2, 1}));
  // The last quad is number 1023, so its first vertex is 1023 * 4 = 4092.
  const uint16_t* last = q + Graphics::kQuadIndexCount - 6;
  EXPECT_EQ((std::vector<uint16_t>(last, last + 6)),
            (std::vector<uint16_t>{4092, 4093, 4094, 4095, 4094, 4093}));
}

TEST_F(GraphicsTest, IndexBufferAppendsWithBaseAndGrowsInSteps) {
  Graphics::IndexBuffer ib;
  EXPECT_EQ(ib.GetCapacity(), 1024);
  EXPECT_TRUE(ib.IsEmpty());
  std::vector<uint16_t> values(1500, 1);
  values[0] = 9;
  // The arguments are the source, the first element, the count and a base added to each value. The
  // result is the position where the block begins, 0 in an empty buffer; 1000 values still fit the
  // first 1024.
  EXPECT_EQ(ib.AddDataToIndexBuffer(values.data(), 0, 1000, 0), 0);
  EXPECT_EQ(ib.GetCapacity(), 1024);
  EXPECT_EQ(ib.AddDataToIndexBuffer(values.data(), 0, 30, 100), 1000);
  EXPECT_EQ(ib.GetCapacity(), 2048);  // (1000 + 30) / 1024 + 1 steps
  EXPECT_EQ(ib.GetBuffer()[0], 9);
  // The base is added while copying: 9 + 100 = 109 at the start of the second block, 1 + 100 = 101
  // at its end. The first block keeps its values when the buffer grows.
  EXPECT_EQ(ib.GetBuffer()[1000], 109);
  EXPECT_EQ(ib.GetBuffer()[1029], 101);
  // 1030 indices make 343 whole triangles; the odd index is not counted.
  EXPECT_EQ(ib.GetNumOfTriangles(), 343);
  // Clear drops the contents but keeps the memory for the next use.
  ib.Clear();
  EXPECT_TRUE(ib.IsEmpty());
  EXPECT_EQ(ib.GetCapacity(), 2048);
  // Replaces the contents instead of appending, and the capacity becomes exactly the 5 values
  // taken. Starting at element 1 skips the 9, so the first value is 1.
  ib.setIndexBuffer(values.data(), 1, 5);
  EXPECT_EQ(ib.GetCount(), 5);
  EXPECT_EQ(ib.GetCapacity(), 5);
  EXPECT_EQ(ib.GetBuffer()[0], 1);
}

TEST_F(GraphicsTest, DefaultIndexBufferMakesTheQuadAnIndexedRun) {
  g_.BeginFrame();
  for (int k = 0; k < 2; ++k) {
    // Entries filled by hand: the vertices belong to the caller to write, and the indices are
    // added afterwards. Both entries use one image, so the second one's vertices start at 4 and
    // its indices must be shifted by that much.
    Appearance* entry = g_.AllocRenderBuffer(a_.get(), 4);
    RenderPoint* p = entry->GetRenderPoints();
    for (int i = 0; i < 4; ++i) p[i].x = static_cast<float>(k * 10 + i);
    g_.AddDataDefaultIndexBuffer(entry);
  }
  recorder_.ClearCalls();
  EXPECT_EQ(g_.Flush(), 4);
  auto draws = Draws();
  ASSERT_EQ(draws.size(), 1u);
  // The result equals what two plain quads draw, but here the indices were queued with the
  // entries.
  EXPECT_EQ(draws[0]->ints, (std::vector<int64_t>{0, 1, 2, 3, 2, 1, 4, 5, 6, 7, 6, 5}));
}

TEST_F(GraphicsTest, DrawImageMeshQueuesItsIndicesAfterTheImagesVertices) {
  g_.BeginFrame();
  Array<RenderPoint> mesh;
  mesh.SetLength(3);
  for (int i = 0; i < 3; ++i) {
    mesh[i] = RenderPoint();
    mesh[i].x = static_cast<float>(i);
    mesh[i].y = 0;
    mesh[i].u = 0.25f * i;
    mesh[i].v = 0.5f;
  }
  // The leading 7 is no valid vertex of a mesh of three. The draws start at element 1, so it would
  // show up only if the start offset were ignored.
  const uint16_t indices[] = {7, 0, 1, 2};
  Matrix m;
  m.Translate(100, 0, 0);
  g_.DrawImageMesh(a_.get(), &mesh, indices, 1, 3, m, 0);
  Matrix identity;
  g_.DrawImageMesh(a_.get(), &mesh, indices, 1, 3, identity, Graphics::SWAP_UV);
  EXPECT_FLOAT_EQ(Points(0)[2].x, 102);
  EXPECT_FLOAT_EQ(Points(1)[2].x, 2);
  EXPECT_FLOAT_EQ(Points(1)[2].u, 0.5f);
  EXPECT_FLOAT_EQ(Points(1)[2].v, 0.5f);
  // Vertex 1 is the telling one: its (0.25, 0.5) becomes (0.5, 0.25). Vertex 2 holds 0.5 twice and
  // looks the same either way.
  EXPECT_FLOAT_EQ(Points(1)[1].u, 0.5f);
  EXPECT_FLOAT_EQ(Points(1)[1].v, 0.25f);
  recorder_.ClearCalls();
  EXPECT_EQ(g_.Flush(), 2);
  auto draws = Draws();
  ASSERT_EQ(draws.size(), 1u);
  // Both meshes are numbered 0 to 2 by the caller. The second is shifted by the 3 vertices already
  // in the image's buffer, which lets one draw call cover both.
  EXPECT_EQ(draws[0]->ints, (std::vector<int64_t>{0, 1, 2, 3, 4, 5}));
}

// Pixel work that changes no pixel is left out: what a later opaque rectangle wholly covers is not
// drawn, and a large opaque run is drawn with blending off (then on again).
TEST_F(GraphicsTest, CoveredEntriesAreNotDrawnAndLargeOpaqueRunsAreNotBlended) {
  std::vector<uint8_t> holed(32 * 8 * 4, 255);
  // Four bytes a texel with alpha last: (3 * 32 + 5) * 4 + 3 = 407 is the alpha byte of that
  // texel.
  holed[(3 * 32 + 5) * 4 + 3] = 0;  // one clear texel at (5, 3)
  auto clear = MakeImage(32, 8, holed);
  struct Case {
    const char* name;
    std::function<void(Graphics&)> draw;
    int draws;
    int unblendedDraws;
  };
  const Case cases[] = {
      {"a full-screen opaque fill hides what is under it",
       [&](Graphics& g) {
         g.DrawRegion(b_.get(), 0, 0, 32, 32, 40, 40, 0);
         g.FillRect(5, 5, 100, 100, kRed);
         // Opaque and as large as the screen, this hides both entries before it, so one unblended
         // draw is left.
         g.FillRect(0, 0, 480, 320, -1);
       },
       1, 1},
      {"a partly covered entry is drawn",
       [&](Graphics& g) {
         // The region spans 90 to 122 and the cover ends at 100, so part of it stays visible and
         // it has to be drawn.
         g.DrawRegion(b_.get(), 0, 0, 32, 32, 90, 90, 0);
         g.FillRect(0, 0, 100, 100, -1);
       },
       2, 1},
      {"a translucent cover hides nothing and is blended",
       [&](Graphics& g) {
         g.FillRect(5, 5, 10, 10, kRed);
         // Alpha 0xFE is one step short of opaque, which is enough to keep what lies beneath. Both
         // fills are untextured and blended alike, so they still go out in one draw.
         g.FillRect(0, 0, 480, 320, static_cast<int>(0xFEFFFFFFu));
       },
       1, 0},
      {"an image quad with a clear texel in reach is blended",
       [&](Graphics& g) {
         // Scaled to 160 x 80 points the quad is large, so its size is not what keeps it blended;
         // the clear texel inside columns 0 to 15 and rows 0 to 7 is.
         g.PushScale(10.0f, 10.0f);
         g.DrawRegion(clear.get(), 0, 0, 16, 8, 0, 0, 0);
         g.PopTransform();
       },
       1, 0},
      {"the same image away from its clear texel is opaque",
       [&](Graphics& g) {
         g.PushScale(20.0f, 20.0f);
         // Columns 16 to 29 are well away from the clear texel in column 5. Opacity is judged by
         // the part of the image that is drawn, not by the image as a whole.
         g.DrawRegion(clear.get(), 16, 1, 14, 6, 0, 0, 0);
         g.PopTransform();
       },
       1, 1},
      {"an additive full-screen quad hides nothing",
       [&](Graphics& g) {
         g.FillRect(5, 5, 10, 10, kRed);
         g.EnableAdditive(true);
         // White at full alpha, yet it only adds to the colours below, so the red fill must still
         // be drawn, and both draws need blending.
         g.FillRect(0, 0, 480, 320, -1);
         g.EnableAdditive(false);
       },
       2, 0},
      {"a small opaque quad stays in its blended run",
       [&](Graphics& g) { g.DrawRegion(b_.get(), 0, 0, 32, 32, 40, 40, 0); }, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_.BeginFrame();
    recorder_.ClearCalls();
    c.draw(g_);
    g_.Flush();
    int draws = 0;
    int unblended = 0;
    // BeginFrame switched blending on before the calls were cleared, so the replay has to start
    // from on.
    bool blend = true;
    for (const GlCall& call : recorder_.calls()) {
      if (call.name == "glDisable" && call.Int(0) == GL_BLEND) blend = false;
      if (call.name == "glEnable" && call.Int(0) == GL_BLEND) blend = true;
      if (call.name != "glDrawElements") continue;
      ++draws;
      unblended += blend ? 0 : 1;
    }
    EXPECT_EQ(draws, c.draws);
    EXPECT_EQ(unblended, c.unblendedDraws);
    EXPECT_TRUE(recorder_.IsEnabled(GL_BLEND)) << "blending is on again after the flush";
  }
}

// A texture with a mipmap chain makes the rasteriser work out a level of detail for every pixel.
// Where a run never shrinks the texture the magnifying filter decides every pixel anyway, so the
// run is drawn with that filter as the minifying one too (and, its level 0 being all that is
// sampled, without blending when that is opaque); the texture's own filter is back after the
// flush. How points become pixels is what the GL reports: the 2D projection of 480 x 320 points
// onto the viewport given.
TEST_F(GraphicsTest, RunsThatNeverShrinkAMipmappedTextureSampleItsLevelZeroOnly) {
  auto mipmapped = std::make_unique<Image>(4);
  std::vector<uint8_t> texels(64 * 64 * 4, 255);
  texels[63 * 4 + 3] = 0;  // one clear texel, at (63, 0): level 1 mixes it into its corner
  mipmapped->Generate(64, 64, GL_UNSIGNED_BYTE, GL_RGBA, 0, 0, texels.data());
  ASSERT_EQ(mipmapped->GetOwnMinFilter(), GL_LINEAR_MIPMAP_LINEAR);
  ASSERT_EQ(mipmapped->GetMagFilter(), GL_LINEAR);
  const GLuint texture = mipmapped->GetTextureID();
  constexpr int kMip = GL_LINEAR_MIPMAP_LINEAR;
  constexpr int kBase = GL_LINEAR;
  // What was in force at one draw call: the minifying filter of the texture, and whether blending
  // was on.
  struct Drawn {
    int minFilter;
    bool blended;
  };
  struct Case {
    const char* name;
    float pixelsPerPoint;  // the viewport is 480 x 320 points times this
    bool perspective;      // a perspective projection replaces the 2D one
    std::function<void(Graphics&)> draw;
    std::vector<Drawn> draws;
  };
  // The scale and the angle are captured by value because the returned function runs after this
  // call has ended.
  auto at = [&](float scale, float angle = 0.0f) {
    return [&, scale, angle](Graphics& g) {
      g.PushTransform(100.0f, 100.0f, scale, scale, angle);
      // Columns 4 to 51 and rows 8 to 55 leave out the clear texel at (63, 0), so only the smaller
      // levels could bring transparency in.
      g.DrawRegion(mipmapped.get(), 4, 8, 48, 48, 0, 0, 0);  // level 0 is opaque here
      g.PopTransform();
    };
  };
  // What counts is pixels per texel, the scale of the draw times the pixels per point. At 1 or
  // more the run uses the base filter: 1.0 * 2.0 = 2 does. Below 1 it keeps the mipmaps: 1.0 * 0.5
  // = 0.5 and even 0.99 do. Turning the quad does not change its size and so does not change the
  // choice.
  const Case cases[] = {
      {"at its size", 1.0f, false, at(1.0f), {{kBase, false}}},
      {"twice its size", 1.0f, false, at(2.0f), {{kBase, false}}},
      {"at its size, turned", 1.0f, false, at(1.0f, 0.7f), {{kBase, false}}},
      {"at its size on two pixels a point", 2.0f, false, at(1.0f), {{kBase, false}}},
      {"at its size on half a pixel a point", 0.5f, false, at(1.0f), {{kMip, true}}},
      {"at half its size", 1.0f, false, at(0.5f), {{kMip, true}}},
      {"a hundredth smaller than its size", 1.0f, false, at(0.99f), {{kMip, true}}},
      {"under a perspective projection", 1.0f, true, at(1.0f), {{kMip, true}}},
      {"a shrunk quad after a large one that keeps the size: two runs",
       1.0f,
       false,
       [&](Graphics& g) {
         // At 48 * 6 = 288 points a side this quad is large enough for a draw of its own. The
         // 12-point quad after it shrinks the texture and needs the mipmaps, so the two cannot
         // share a run.
         at(6.0f)(g);
         g.PushTransform(300.0f, 0.0f, 0.25f, 0.25f, 0.0f);
         g.DrawRegion(mipmapped.get(), 4, 8, 48, 48, 0, 0, 0);
         g.PopTransform();
       },
       {{kBase, false}, {kMip, true}}},
      {"a small quad at its size between shrunk ones: one run, mipmaps and all",
       1.0f,
       false,
       [&](Graphics& g) {
         at(0.25f)(g);
         // At 48 points a side this quad could use the base filter, but it is too small to split
         // the run for, so it is drawn with the filter its neighbours need.
         at(1.0f)(g);
         at(0.25f)(g);
       },
       {{kMip, true}}},
      {"a large quad at its size between shrunk ones: a run of its own",
       1.0f,
       false,
       [&](Graphics& g) {
         at(0.25f)(g);
         at(6.0f)(g);
         at(0.25f)(g);
       },
       {{kMip, true}, {kBase, false}, {kMip, true}}},
      {"a mesh whose triangles all keep the size",
       1.0f,
       false,
       [&](Graphics& g) {
         Array<RenderPoint> mesh;
         mesh.SetLength(3);
         // The legs of the triangle are 64 points long and span the whole 64 texels, so one texel
         // falls on one point and nothing shrinks. The run takes the base filter but is expected
         // to stay blended.
         mesh[1].x = 64.0f;
         mesh[1].u = 1.0f;
         mesh[2].y = 64.0f;
         mesh[2].v = 1.0f;
         const uint16_t indices[] = {0, 1, 2};
         Matrix identity;
         g.DrawImageMesh(mipmapped.get(), &mesh, indices, 0, 3, identity, 0);
       },
       {{kBase, true}}},
  };
  const host::gl::GlApi& gl = recorder_.api();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_.BeginFrame();
    gl.glViewport(0, 0, static_cast<GLsizei>(480 * c.pixelsPerPoint),
                  static_cast<GLsizei>(320 * c.pixelsPerPoint));
    // Under perspective the size of a texel on the screen depends on depth, so no single scale
    // holds for the run and the texture keeps its own filter. The matrix mode goes back to
    // modelview for the calls that follow.
    if (c.perspective) {
      gl.glMatrixMode(GL_PROJECTION);
      gl.glLoadIdentity();
      gl.glFrustumf(-1.0f, 1.0f, -1.0f, 1.0f, 1.0f, 100.0f);
      gl.glMatrixMode(GL_MODELVIEW);
    }
    recorder_.ClearCalls();
    c.draw(g_);
    g_.Flush();
    // The texture's minifying filter and the blending at each draw, from the calls.
    std::vector<Drawn> drawn;
    // The replay starts with the texture's own filter and blending on, the state before the first
    // recorded call.
    int minFilter = kMip;
    bool blend = true;
    for (const GlCall& call : recorder_.calls()) {
      if (call.name == "glDisable" && call.Int(0) == GL_BLEND) blend = false;
      if (call.name == "glEnable" && call.Int(0) == GL_BLEND) blend = true;
      if (call.name == "glTexParameteri" && call.Int(1) == GL_TEXTURE_MIN_FILTER) {
        EXPECT_EQ(recorder_.BoundTexture(), texture) << "the filter is set on the image's own texture";
        minFilter = static_cast<int>(call.Int(2));
      }
      if (call.name == "glDrawElements") drawn.push_back({minFilter, blend});
    }
    // Stops here on a different number of draws, because the loop indexes both lists together.
    ASSERT_EQ(drawn.size(), c.draws.size());
    for (size_t k = 0; k < drawn.size(); ++k) {
      EXPECT_EQ(drawn[k].minFilter, c.draws[k].minFilter) << "draw " << k;
      EXPECT_EQ(drawn[k].blended, c.draws[k].blended) << "draw " << k;
    }
    EXPECT_EQ(minFilter, kMip) << "the texture's own filter is back after the flush";
    EXPECT_EQ(mipmapped->GetMinFilter(), kMip);
    EXPECT_EQ(recorder_.BoundTexture(), texture) << "the last run's texture stays bound";
  }
}

TEST_F(GraphicsTest, IndexedAndQuadEntriesOfOneImageDoNotShareARun) {
  g_.BeginFrame();
  Array<RenderPoint> mesh;
  mesh.SetLength(3);
  const uint16_t indices[] = {0, 1, 2};
  Matrix identity;
  g_.DrawImageMesh(a_.get(), &mesh, indices, 0, 3, identity, 0);
  g_.DrawRegion(a_.get(), 0, 0, 4, 4, 10, 10, 0);  // beside the mesh, which it would hide otherwise
  recorder_.ClearCalls();
  // One triangle from the mesh and two from the quad, all with one texture.
  EXPECT_EQ(g_.Flush(), 3);
  auto draws = Draws();
  // The mesh draws indices queued with it while the quad uses the shared quad list, and one
  // glDrawElements call can read only one list. The same image is therefore not enough to join
  // them.
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0]->ints, (std::vector<int64_t>{0, 1, 2}));
  // The quad after the mesh starts at vertex 3 of the image's buffer.
  EXPECT_EQ(draws[1]->ints.size(), 6u);
}

TEST_F(GraphicsTest, BufferThatWouldOutgrowSixteenBitIndicesIsDrawnFirst) {
  g_.BeginFrame();
  Array<RenderPoint> mesh;
  // Two meshes of 40000 vertices need 80000 in one buffer, more than the 65536 a 16-bit index can
  // tell apart, while either one fits alone.
  mesh.SetLength(40000);
  std::vector<uint16_t> indices = {0, 1, 39999};
  Matrix identity;
  g_.DrawImageMesh(a_.get(), &mesh, indices.data(), 0, 3, identity, 0);
  recorder_.ClearCalls();
  g_.DrawImageMesh(a_.get(), &mesh, indices.data(), 0, 3, identity, 0);
  // The first mesh was drawn when the second would have pushed indices past 65535.
  auto draws = Draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->ints, (std::vector<int64_t>{0, 1, 39999}));
  recorder_.ClearCalls();
  g_.Flush();
  ASSERT_EQ(Draws().size(), 1u);
  // The same indices as before, not shifted by 40000: drawing the first mesh emptied the buffer,
  // and the second starts at vertex 0.
  EXPECT_EQ(Draws()[0]->ints, (std::vector<int64_t>{0, 1, 39999}));
  // A mesh no 16-bit index can reach is refused.
  mesh.SetLength(Graphics::kMaxVerticesPerBuffer + 1);
  g_.DrawImageMesh(a_.get(), &mesh, indices.data(), 0, 3, identity, 0);
  // The refused mesh leaves no entry behind, not even an empty one.
  EXPECT_EQ(QueueLength(), 0);
}

TEST_F(GraphicsTest, DrawColorMeshDrawsAtOnceWithOneColour) {
  g_.BeginFrame();
  // A waiting draw, there to show that the mesh, which bypasses the queue, flushes it first so
  // that the drawing order holds.
  g_.DrawRegion(a_.get(), 0, 0, 4, 4, 0, 0, 0);
  Array<RenderPoint> mesh;
  mesh.SetLength(3);
  for (int i = 0; i < 3; ++i) {
    mesh[i] = RenderPoint();
    mesh[i].x = static_cast<float>(i);
    mesh[i].y = static_cast<float>(i);
  }
  const uint16_t indices[] = {2, 1, 0};
  Color color(1, 2, 3, 4);
  Matrix m;
  m.Translate(5, 0, 0);
  g_.PushTranslate(0, 10);
  recorder_.ClearCalls();
  g_.DrawColorMesh2(&mesh, indices, 0, 3, color, m);
  auto draws = Draws();
  ASSERT_EQ(draws.size(), 2u);  // the queue first, then the mesh
  const GlCall* meshDraw = draws[1];
  EXPECT_EQ(meshDraw->ints, (std::vector<int64_t>{2, 1, 0}));
  ASSERT_NE(meshDraw->Array(GL_VERTEX_ARRAY), nullptr);
  // Vertex 2 starts at (2, 2). The matrix passed in adds 5 to x and the transform stack adds 10 to
  // y, which gives (7, 12).
  EXPECT_EQ(meshDraw->Array(GL_VERTEX_ARRAY)->Value(2, 0), 7);
  EXPECT_EQ(meshDraw->Array(GL_VERTEX_ARRAY)->Value(2, 1), 12);
  // One colour for the whole mesh goes through glColor4ub, so the per-vertex colour array has to
  // be off during the draw.
  EXPECT_EQ(meshDraw->Array(GL_COLOR_ARRAY), nullptr);
  const GlCall* colour = recorder_.Last("glColor4ub");
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ((std::vector<int64_t>{colour->Int(0), colour->Int(1), colour->Int(2), colour->Int(3)}),
            (std::vector<int64_t>{1, 2, 3, 4}));
  // The colour and texture-coordinate arrays are on again afterwards.
  const auto enabled = recorder_.Find("glEnableClientState");
  // Guards the next line, where size() - 2 would wrap around on a shorter list.
  ASSERT_GE(enabled.size(), 2u);
  EXPECT_EQ(enabled[enabled.size() - 2]->Int(0), GL_COLOR_ARRAY);
  EXPECT_EQ(enabled.back()->Int(0), GL_TEXTURE_COORD_ARRAY);
  EXPECT_EQ(color_mesh_buffer.Length(), 0);
}

// --- Frames, batches, clip ----------------------------------------------------------------------

TEST_F(GraphicsTest, FrameCountsTheTrianglesOfEveryFlush) {
  Color black = Color::BLACK;
  g_.InitGraphics(black);
  g_.BeginFrame();
  g_.FillRect(0, 0, 1, 1, kRed);
  g_.BeginBatch(true);  // flushes 2
  g_.DrawRegion(a_.get(), 0, 0, 4, 4, 0, 0, 0);
  g_.DrawRegion(a_.get(), 0, 0, 4, 4, 0, 0, 0);
  EXPECT_EQ(g_.GetBatchDepth(), 1);
  g_.EndBatch();  // flushes 4
  // Nothing is queued when this clip is set, so it adds no triangles to the frame.
  g_.SetClip(0, 0, 10, 10);
  g_.FillRect(0, 0, 1, 1, kRed);
  g_.SetDefaultClip();  // flushes 2
  g_.FillRect(0, 0, 1, 1, kRed);
  // EndFrame draws what is left and returns the total of the frame, 2 + 4 + 2 + 2 = 10, not only
  // its own last 2.
  EXPECT_EQ(g_.EndFrame(), 10);  // flushes 2
  EXPECT_EQ(g_.GetBatchDepth(), 0);
  g_.BeginFrame();
  // The count starts again with each frame; otherwise this would still be 10.
  EXPECT_EQ(g_.EndFrame(), 0);
}

TEST_F(GraphicsTest, BeginFrameSetsTheFixed2DState) {
  recorder_.ClearCalls();
  g_.BeginFrame();
  EXPECT_TRUE(recorder_.IsEnabled(GL_BLEND));
  EXPECT_TRUE(recorder_.IsEnabled(GL_TEXTURE_2D));
  EXPECT_FALSE(recorder_.IsEnabled(GL_DEPTH_TEST));
  // The scissor test stays off between BeginFrame and the first flush.
  EXPECT_FALSE(recorder_.IsEnabled(GL_SCISSOR_TEST));
  std::vector<int64_t> arrays;
  for (const auto* call : recorder_.Find("glEnableClientState")) arrays.push_back(call->Int(0));
  EXPECT_EQ(arrays, (std::vector<int64_t>{GL_VERTEX_ARRAY, GL_COLOR_ARRAY, GL_TEXTURE_COORD_ARRAY}));
  // The first flush of the frame turns the scissor test on.
  g_.Flush();
  EXPECT_TRUE(recorder_.IsEnabled(GL_SCISSOR_TEST));
  recorder_.ClearCalls();
  g_.Flush();
  // glScalef stands here as the mark of the state being set up again, which a second flush in the
  // same frame must not repeat.
  EXPECT_EQ(recorder_.Count("glScalef"), 0u);  // the state is restored once
  g_.EndFrame();
  EXPECT_FALSE(recorder_.IsEnabled(GL_SCISSOR_TEST));
}

TEST_F(GraphicsTest, BatchWithProjectionPushesAndPopsBothMatrices) {
  g_.BeginFrame();
  recorder_.ClearCalls();
  EXPECT_TRUE(g_.BeginBatch(true));
  // One push for the projection matrix and one for the modelview matrix; EndBatch has to pop both
  // or the GL stacks go out of step.
  EXPECT_EQ(recorder_.Count("glPushMatrix"), 2u);
  g_.EndBatch();
  EXPECT_EQ(recorder_.Count("glPopMatrix"), 2u);
  // Blending is off once the batch has ended, unlike after BeginFrame.
  EXPECT_FALSE(recorder_.IsEnabled(GL_BLEND));
  recorder_.ClearCalls();
  // Without a projection of its own the batch leaves the matrices alone, so the matching EndBatch
  // must not pop either.
  EXPECT_FALSE(g_.BeginBatch(false));
  g_.EndBatch();
  EXPECT_EQ(recorder_.Count("glPushMatrix"), 0u);
  EXPECT_EQ(recorder_.Count("glPopMatrix"), 0u);
}

TEST_F(GraphicsTest, ClipBecomesAScissorBoxInDevicePixels) {
  struct Case {
    const char* deviceClass;
    int width, height;  // the Desktop's size
    int box[4];
    int viewport[4];
  };
  // GL counts scissor rows from the bottom, so y is (height - top - clip height) * scale. For the
  // clip (10, 20, 100, 50) that is 320 - 20 - 50 = 250 on class 3, 250 * 2 = 500 on class 4, (384
  // - 70) * 2 = 628 on class 6 and 250 * 1.5 = 375 on class 7.
  const Case cases[] = {
      {"3", 480, 320, {10, 250, 100, 50}, {0, 0, 480, 320}},
      {"4", 480, 320, {20, 500, 200, 100}, {0, 0, 960, 640}},
      {"6", 512, 384, {20, 628, 200, 100}, {0, 0, 1024, 768}},
      // 533 x 320 points on 800 x 480 pixels at scale 1.5 end at 799.75: the view's edges are
      // rounded, so it fills all 800 columns, and the boxes map through it.
      {"7", 533, 320, {15, 375, 150, 75}, {0, 0, 800, 480}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deviceClass);
    DeviceClassScope device(c.deviceClass);
    // Each case builds its own Graphics under its device class and screen size; the one of the
    // fixture was made for class 3.
    Graphics g(c.width, c.height);
    g.FillRect(0, 0, 1, 1, kRed);
    recorder_.ClearCalls();
    g.SetClip(10, 20, 100, 50);
    // The queued fill was drawn under the old box before the new one was set.
    ASSERT_EQ(recorder_.Sequence().back(), "glScissor");
    EXPECT_EQ(Draws().size(), 1u);
    const GlCall* scissor = recorder_.Last("glScissor");
    EXPECT_EQ((std::vector<int64_t>{scissor->Int(0), scissor->Int(1), scissor->Int(2), scissor->Int(3)}),
              (std::vector<int64_t>{c.box[0], c.box[1], c.box[2], c.box[3]}));
    VUZ::Types::DRect rect;
    // GetScissor answers in points from the top, not in the pixels given to GL, so bottom is 20 +
    // 50 = 70 on each class.
    g.GetScissor(rect);
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.bottom, 70);
    EXPECT_EQ(g.GetClipWidth(), 100);

    g.SetParallelProjection();
    const GlCall* viewport = recorder_.Last("glViewport");
    EXPECT_EQ((std::vector<int64_t>{viewport->Int(0), viewport->Int(1), viewport->Int(2), viewport->Int(3)}),
              (std::vector<int64_t>{c.viewport[0], c.viewport[1], c.viewport[2], c.viewport[3]}));
    // The whole screen's box is the whole view, to its last pixel column and row.
    g.SetClip(0, 0, c.width, c.height);
    const GlCall* whole = recorder_.Last("glScissor");
    EXPECT_EQ((std::vector<int64_t>{whole->Int(0), whole->Int(1), whole->Int(2), whole->Int(3)}),
              (std::vector<int64_t>{c.viewport[0], c.viewport[1], c.viewport[2], c.viewport[3]}));
  }
}

TEST_F(GraphicsTest, TheSameClipAgainKeepsTheQueueAndAnotherOneDrawsIt) {
  g_.BeginFrame();
  g_.SetClip(10, 20, 100, 50);
  // Cleared after the first SetClip, so that the two glScissor calls counted below are those of
  // the repeats.
  recorder_.ClearCalls();
  g_.FillRect(0, 0, 1, 1, kRed);
  g_.SetClip(10, 20, 100, 50);  // as a font leaves it after a string
  g_.FillRect(2, 2, 1, 1, kRed);
  g_.SetClip(10, 20, 100, 50);
  EXPECT_EQ(Draws().size(), 0u) << "both fills wait under the same box";
  EXPECT_EQ(recorder_.Count("glScissor"), 2u) << "the box is still given to GL";
  g_.SetClip(0, 0, 480, 320);
  ASSERT_EQ(Draws().size(), 1u) << "a new box draws what was queued, at once";
  EXPECT_EQ(recorder_.Sequence().back(), "glScissor");
  g_.EndFrame();
}

TEST_F(GraphicsTest, ProjectionMapsPointsToTheScreenTopLeftOrigin) {
  g_.SetParallelProjection();
  const GlCall* load = recorder_.Find("glLoadMatrixf").front();
  ASSERT_EQ(load->floats.size(), 16u);
  Matrix projection(load->floats.data(), 0);
  // (0, 0) is the top-left corner, (480, 320) the bottom-right, in clip space.
  VUZ::Math::Vector3 topLeft = projection.TransformPoint(VUZ::Math::Vector3(0, 0, 0));
  // Points grow downwards and clip space upwards, so y changes sign on the way: 0 maps to 1 and
  // 320 to -1.
  VUZ::Math::Vector3 bottomRight = projection.TransformPoint(VUZ::Math::Vector3(480, 320, 0));
  EXPECT_FLOAT_EQ(topLeft.x, -1);
  EXPECT_FLOAT_EQ(topLeft.y, 1);
  EXPECT_FLOAT_EQ(bottomRight.x, 1);
  EXPECT_FLOAT_EQ(bottomRight.y, -1);
}

TEST_F(GraphicsTest, ContextDestroyedWithQueuedDrawsReleasesEverything) {
  auto g = std::make_unique<Graphics>(480, 320);
  // Deep enough to cover a stack that holds many levels, and left unpopped on purpose, as are the
  // two draws that follow.
  for (int i = 0; i < 100; ++i) g->PushTranslate(1, 1);
  g->FillRect(0, 0, 1, 1, kRed);
  g->DrawRegion(a_.get(), 0, 0, 1, 1, 0, 0, 0);
  g.reset();  // the leak checker watches the queue, the stack and the own buffers
  // The image belongs to the fixture and outlives this Graphics, so its appearance is emptied here
  // by hand.
  a_->GetAppearance()->Clear();
}

}  // namespace
}  // namespace VUZ::Legacy
