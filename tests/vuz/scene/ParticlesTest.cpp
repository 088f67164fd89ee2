// The two particle systems: array sizing, colour over life, timers, dying, culling, sorting by
// depth in each system's direction, and the indices that end up drawn.
#include <gtest/gtest.h>

#include "tests/vuz/scene/SceneTestSupport.h"
#include "vuz/render/BoundingVolume.h"
#include "vuz/render/RenderState.h"
#include "vuz/render/Renderer.h"
#include "vuz/scene/Camera.h"
#include "vuz/scene/Geometry.h"
#include "vuz/scene/Particles.h"
#include "vuz/scene/ParticlesX.h"

namespace VUZ::Scene {
namespace {

using scenetest::FrameScope;
using VUZ::Math::Vector3;
using VUZ::Render::VertexData;
using VUZ::Types::Color;

// Counts timer calls per particle.
class TimedParticles : public Particles {
 public:
  // Storing the index, not just a count, lets a test see both how often the timer fired and for
  // which particle.
  void OnTimer(int index) override { timers.Add(index); }
  VUZ::Types::Array<int> timers;
};

class ParticlesTest : public testing::Test {
 protected:
  // One update and one render in a new frame.
  void Step(Particles& p, int32_t ms) {
    // The id moves on before the update, so the update and the render share one frame id and no
    // two steps reuse one; the first step runs as frame 101.
    frame_.Set(++frameId_);
    UpdateInfo update(ms, 0, nullptr);
    p.Update(update);
    VUZ::Render::RenderInfo info;
    p.Render(info);
  }
  // The scope puts the previous frame id back when the fixture is destroyed. frameId_ starts at
  // the same 100, so the two stay in step.
  FrameScope frame_{100};
  int frameId_ = 100;
};

TEST_F(ParticlesTest, ArraysAndMeshBuffersFollowTheParticleCount) {
  Particles p;
  EXPECT_TRUE(p.GetName().Equals("Particles Group"));
  ASSERT_NE(p.GetMesh(), nullptr);
  EXPECT_EQ(p.GetMesh()->GetRenderState()->GetRenderFlags(), 17);
  p.m_aPositions.SetLength(3);
  p.SetPointSize(2.0f);
  p.CheckArrays();
  EXPECT_EQ(p.m_aLifetimes.Length(), 3);
  EXPECT_EQ(p.m_aLifetimes[2], -1);
  EXPECT_EQ(p.m_aDrawOrder[2], 2);
  EXPECT_FLOAT_EQ(p.m_aSizes[1], 2.0f);
  // Each particle is a quad of four vertices and two triangles: 3 particles give 3 * 4 = 12
  // vertices and 3 * 6 = 18 indices.
  EXPECT_EQ(p.GetMesh()->GetVertexData()->GetVertexCount(), 12);
  EXPECT_EQ(p.GetMesh()->GetVertexData()->GetIndicesCount(), 18);
  p.m_aPositions.SetLength(5);
  p.CheckArrays();
  EXPECT_EQ(p.GetMesh()->GetVertexData()->GetVertexCount(), 20);
  EXPECT_EQ(p.m_aQuadIndices.Length(), 30);
  // Entry 6 * 4 + 5 = 29 is the last index of the fifth quad and must name that quad's fourth
  // corner, vertex 19. It did not exist before the growth from 3 to 5.
  EXPECT_EQ(p.m_aQuadIndices[6 * 4 + 5], 4 * 4 + 3);
}

TEST_F(ParticlesTest, ColourFadesAlongTheRampOverLife) {
  Particles p;
  p.m_aPositions.SetLength(3);
  p.CheckArrays();
  // Lifetimes can be written only after CheckArrays has sized the arrays to the three positions.
  p.m_aLifetimes[0] = 1000;
  p.m_aLifetimes[1] = -1;  // keeps its colour, never dies
  p.m_aLifetimes[2] = 100;
  Step(p, 500);
  const VertexData::Vertex* v = p.GetMesh()->GetVertexData()->GetVertexBuffer(0);
  // Half its life: halfway between white and transparent white.
  EXPECT_NEAR(v[0].m_Color.a, 127, 1);
  EXPECT_EQ(v[0].m_Color.r, 255);
  // Vertex 4 is the first corner of particle 1, whose lifetime of -1 leaves it at full alpha.
  EXPECT_EQ(v[4].m_Color.a, 255);
  EXPECT_TRUE(p.IsAlive(1));
  // Particle 2 passed its lifetime: dead, not drawn.
  EXPECT_FALSE(p.IsAlive(2));
  // Dead particles drop out of the index list: two of three remain, so 2 * 6 = 12 indices.
  EXPECT_EQ(p.GetMesh()->GetVertexData()->GetIndicesCount(), 12);

  Step(p, 500);  // age 1000: the ramp stops at 0.999
  // v was fetched before this step, so the check relies on the update writing into the same
  // buffer. At 0.999 of the ramp the alpha is about 255 * 0.001, which is below 1.
  EXPECT_LE(v[0].m_Color.a, 1);
  // An age equal to the lifetime is still alive; death needs the age to exceed it, as 500 exceeded
  // 100 for particle 2.
  EXPECT_TRUE(p.IsAlive(0));
}

TEST_F(ParticlesTest, ALifetimeOfZeroNeverDiesButHidesOnceAged) {
  Particles p;
  p.m_aPositions.SetLength(1);
  p.CheckArrays();
  p.m_aLifetimes[0] = 0;
  Step(p, 16);
  // Alive and visible are separate states: after 16 ms this particle is hidden, yet it is not
  // counted as dead.
  EXPECT_TRUE(p.IsAlive(0));
  EXPECT_FALSE(p.m_aVisible[0]);
  // No particle on show: the mesh is hidden.
  EXPECT_FALSE(p.GetMesh()->IsVisible());
}

TEST_F(ParticlesTest, TimersFireWhenTheyExceedThePeriodNotWhenTheyReachIt) {
  TimedParticles p;
  p.m_aPositions.SetLength(1);
  // No CheckArrays call is needed here, because stepping the system sizes the arrays itself.
  Step(p, 250);
  Step(p, 250);  // 500: not more than the period
  EXPECT_EQ(p.timers.Length(), 0);
  Step(p, 1);
  EXPECT_EQ(p.timers.Length(), 1);
  // The timer restarts from 0 after firing at 501 ms; the 1 ms beyond the period of 500 is
  // dropped, not carried over.
  EXPECT_EQ(p.m_aTimers[0], 0);
}

TEST_F(ParticlesTest, AFrameWithoutUpdateRendersWithNoTimePassing) {
  Particles p;
  p.m_aPositions.SetLength(1);
  Step(p, 40);
  EXPECT_EQ(p.m_aAges[0], 40);
  // A new frame id with no update before the render: the 40 ms of the earlier update must not be
  // added a second time.
  frame_.Set(++frameId_);
  VUZ::Render::RenderInfo info;
  p.Render(info);
  EXPECT_EQ(p.m_aAges[0], 40);
}

TEST_F(ParticlesTest, QuadsFaceTheCameraAroundEachPosition) {
  Particles p;
  p.m_aPositions.Add(Vector3(5.0f, 0.0f, 0.0f));
  // The point size is the full edge of the quad, so 2 puts the corners one unit either side of x =
  // 5, at 4 and 6.
  p.SetPointSize(2.0f);
  Step(p, 16);
  const VertexData::Vertex* v = p.GetMesh()->GetVertexData()->GetVertexBuffer(0);
  // Without a camera the quad lies in the x-y plane: corners one unit off the centre.
  EXPECT_NEAR(v[0].m_vPosition.x, 4.0f, 1e-5f);
  EXPECT_NEAR(v[0].m_vPosition.y, -1.0f, 1e-5f);
  EXPECT_NEAR(v[2].m_vPosition.x, 6.0f, 1e-5f);
  EXPECT_NEAR(v[2].m_vPosition.y, 1.0f, 1e-5f);
  p.UpdateBoundingVolume();
  // The bounds are built from the particle centres: the minimum is 5, not the quad's edge at 4.
  EXPECT_NEAR(p.GetBoundingVolume()->GetMin().x, 5.0f, 1e-5f);
}

// A Desktop renderer stand-in for the sorting, with a camera looking down -Z from z = 10.
VUZ::Render::Renderer* g_renderer = nullptr;
VUZ::Render::Renderer* Lookup() {
  return g_renderer;
}

class SortingTest : public ParticlesTest {
 protected:
  void SetUp() override {
    g_renderer = &renderer_;
    VUZ::Render::Renderer::SetDesktopRendererLookup(&Lookup);
    // With frustum testing off no particle is culled, so the draw order holds all three and
    // depends on depth alone.
    renderer_.SetFrustumTesting(false);
  }
  void TearDown() override {
    // The lookup must go before renderer_ is destroyed with the fixture, or a later test could
    // reach a dead renderer.
    VUZ::Render::Renderer::SetDesktopRendererLookup(nullptr);
    g_renderer = nullptr;
  }
  VUZ::Render::Renderer renderer_;
};

TEST_F(SortingTest, ParticlesDrawAscendingDepthAndParticlesXDescending) {
  Particles quads;
  ParticlesX points;
  const float zs[3] = {2.0f, -3.0f, 0.5f};
  for (float z : zs) {
    quads.m_aPositions.Add(Vector3(0.0f, 0.0f, z));
    points.m_aPositions.Add(Vector3(0.0f, 0.0f, z));
  }
  quads.SetDepthSorting(true);
  points.SetDepthSorting(true);
  EXPECT_EQ(points.GetMesh()->GetRenderState()->GetRenderFlags(), 1);

  Step(quads, 16);
  ASSERT_EQ(quads.m_aDrawOrder.Length(), 3);
  // Ascending z is -3, 0.5, 2, which are particles 1, 2, 0. Particle 1 owns vertices 4 to 7, so
  // the index list starts at 4.
  EXPECT_EQ(quads.m_aDrawOrder[0], 1);
  EXPECT_EQ(quads.m_aDrawOrder[1], 2);
  EXPECT_EQ(quads.m_aDrawOrder[2], 0);
  // The first six indices are the quad of the deepest particle.
  EXPECT_EQ(quads.GetMesh()->GetVertexData()->GetIndexBuffer()[0], 4);

  Camera camera;
  UpdateInfo update(16, 0, &camera);
  points.Update(update);
  ASSERT_EQ(points.m_aDrawOrder.Length(), 3);
  // The same depths in descending order, 2, 0.5, -3, give particles 0, 2, 1.
  EXPECT_EQ(points.m_aDrawOrder[0], 0);
  EXPECT_EQ(points.m_aDrawOrder[1], 2);
  EXPECT_EQ(points.m_aDrawOrder[2], 1);
  EXPECT_EQ(points.GetMesh()->GetVertexData()->GetIndexBuffer()[0], 0);
}

TEST_F(SortingTest, CulledParticlesAreNotDrawn) {
  renderer_.SetFrustumTesting(true);
  // A frustum whose every plane rejects points with x below 100.
  for (int i = 0; i < 6; ++i) renderer_.GetFrustum().SetPlane(i, VUZ::Math::Plane(1.0f, 0.0f, 0.0f, -100.0f));
  Particles p;
  p.m_aPositions.Add(Vector3(0.0f, 0.0f, 0.0f));
  p.m_aPositions.Add(Vector3(200.0f, 0.0f, 0.0f));
  Step(p, 16);
  // The plane gives x - 100: particle 0 yields -100 and is rejected, particle 1 yields 100 and is
  // kept.
  EXPECT_FALSE(p.m_aVisible[0]);
  EXPECT_TRUE(p.m_aVisible[1]);
  EXPECT_EQ(p.GetMesh()->GetVertexData()->GetIndicesCount(), 6);
  // Culling shortens the index list but leaves the vertices in place, so the remaining quad still
  // starts at vertex 4.
  EXPECT_EQ(p.GetMesh()->GetVertexData()->GetIndexBuffer()[0], 4);
}

TEST(ParticlesXTest, UpdatesOnlyWithACameraAndAgesEachPoint) {
  ParticlesX p;
  EXPECT_TRUE(p.GetName().Equals("ParticlesX Group"));
  EXPECT_EQ(p.GetMesh()->GetRenderState()->GetRenderFlags(), 49);
  p.m_aPositions.Add(Vector3(1.0f, 2.0f, 3.0f));
  p.m_aPositions.Add(Vector3(4.0f, 5.0f, 6.0f));
  p.SetPointSize(3.0f);
  EXPECT_FLOAT_EQ(p.GetMesh()->GetRenderState()->GetPointSize(), 3.0f);
  UpdateInfo blind(100, 0, nullptr);
  p.Update(blind);
  EXPECT_EQ(p.m_aAges[0], 0);  // no camera: arrays sized, nothing aged
  // This has to follow the first update, which sized the lifetime array. The next 100 ms then
  // exceed 50 and hide point 1.
  p.m_aLifetimes[1] = 50;
  Camera camera;
  UpdateInfo update(100, 0, &camera);
  p.Update(update);
  EXPECT_EQ(p.m_aAges[0], 100);
  EXPECT_TRUE(p.m_aVisible[0]);
  EXPECT_FALSE(p.m_aVisible[1]);
  const VertexData* data = p.GetMesh()->GetVertexData();
  // The hidden point keeps its vertex; only its index is left out, which is why one index remains
  // for two points.
  EXPECT_EQ(data->GetVertexBuffer(0)[1].m_vPosition.y, 5.0f);
  EXPECT_EQ(data->GetIndicesCount(), 1);
  Entity* copy = p.Clone();
  ASSERT_NE(dynamic_cast<ParticlesX*>(copy), nullptr);
  EXPECT_EQ(static_cast<ParticlesX*>(copy)->m_aPositions.Length(), 2);
  delete copy;
}

TEST(ParticleRampTest, ColoursAlongALongerRamp) {
  VUZ::Types::Array<Color> ramp;
  ramp.Add(Color(0, 0, 0, 255));
  ramp.Add(Color(100, 0, 0, 255));
  ramp.Add(Color(100, 200, 0, 255));
  Color c;
  // Three colours make two segments. Age 250 of 1000 is 0.25 * 2 = 0.5, halfway along the first,
  // so red is 50; age 750 gives 1.5, halfway along the second, so green is 100.
  ASSERT_TRUE(ParticleRampColor(ramp, 1000, 250, c));
  EXPECT_NEAR(c.r, 50, 1);
  ASSERT_TRUE(ParticleRampColor(ramp, 1000, 750, c));
  EXPECT_NEAR(c.g, 100, 1);
  // The function returns false when there is no ramp colour to give: for a negative lifetime, and
  // for an age past the lifetime.
  EXPECT_FALSE(ParticleRampColor(ramp, -1, 10, c));
  EXPECT_FALSE(ParticleRampColor(ramp, 100, 101, c));
  VUZ::Types::Array<Color> single;
  single.Add(Color::WHITE);
  EXPECT_FALSE(ParticleRampColor(single, 100, 50, c));  // no division by zero
}

}  // namespace
}  // namespace VUZ::Scene
