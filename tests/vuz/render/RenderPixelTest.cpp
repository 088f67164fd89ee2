// The mesh renderer drawing through Mesa: blended meshes composed back to front, linear fog from a
// render state, and a clip plane given in world coordinates.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "host/gl/GlContext.h"
#include "host/gl/Screenshot.h"
#include "tests/vuz/render/RenderTestSupport.h"
#include "vuz/render/Renderer.h"

namespace VUZ::Render {
namespace {

using Rgba = std::array<uint8_t, 4>;
using testing::MakeQuad;
using VUZ::Math::Matrix;
using VUZ::Math::Transform;
using VUZ::Types::Color;

constexpr int kSize = 64;

void ExpectPixel(int x, int y, Rgba expected, int tolerance = 2) {
  const Rgba got = host::gl::ReadPixel(x, y);
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(got[c], expected[c], tolerance) << "pixel " << x << "," << y << " channel " << c;
  }
}

// An orthographic camera over [-1, 1]^2 looking down -z from the origin, the view loaded as the
// model-view matrix, depth testing on, and the screen cleared to black.
class RenderPixelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::gl::HeadlessOptions options;
    options.width = kSize;
    options.height = kSize;
    std::string error;
    context_ = host::gl::GlContext::CreateHeadless(options, &error);
    ASSERT_TRUE(context_) << error;
    renderer_ = std::make_unique<Renderer>();
    const host::gl::GlApi& gl = host::gl::Api();
    gl.glViewport(0, 0, kSize, kSize);
    gl.glMatrixMode(GL_PROJECTION);
    gl.glLoadIdentity();
    gl.glOrthof(-1, 1, -1, 1, 0.1f, 100);
    gl.glMatrixMode(GL_MODELVIEW);
    gl.glLoadIdentity();
    gl.glEnable(GL_DEPTH_TEST);
    gl.glClearColor(0, 0, 0, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  void TearDown() override {
    Renderer::SetDesktopRendererLookup(nullptr);
    renderer_.reset();
  }

  void Draw() { renderer_->GetManagerRender3d()->Flush(renderer_->GetStats(), false); }

  std::unique_ptr<host::gl::GlContext> context_;
  std::unique_ptr<Renderer> renderer_;
};

Transform At(float z) {
  Transform t;
  t.SetPosition(0, 0, z);
  return t;
}

TEST_F(RenderPixelTest, BlendedMeshesComposeBackToFront) {
  ManagerRender3d* manager = renderer_->GetManagerRender3d();
  RenderState blended;
  blended.SetRenderFlags(RenderState::FLAG_ALPHA_BLEND);
  auto green = MakeQuad(-1, -1, 1, 1, 0, Color(0, 255, 0, 128));
  auto red = MakeQuad(-1, -1, 1, 1, 0, Color(255, 0, 0, 128));
  Transform tNear = At(-2), tFar = At(-5);
  // Pushed nearest first: the sort has to put the red quad underneath.
  manager->PushMesh(green.get(), &blended, tNear);
  manager->PushMesh(red.get(), &blended, tFar);
  Draw();
  // red at half strength, then green over it at half strength.
  ExpectPixel(32, 32, {64, 128, 0, 255});
  EXPECT_EQ(renderer_->GetStats().m_nMeshes, 2);
  EXPECT_EQ(renderer_->GetStats().m_nTriangles, 4);
}

TEST_F(RenderPixelTest, FogOfTheStateBlendsTowardsTheFogColourByDistance) {
  ManagerRender3d* manager = renderer_->GetManagerRender3d();
  const float fog[7] = {0, 10, 1, 0, 0, 1, 1};  // linear from 0 to 10, blue
  RenderState fogged;
  fogged.SetFogParams(fog);
  auto left = MakeQuad(-1, -1, 0, 1, 0);
  auto right = MakeQuad(0, -1, 1, 1, 0);
  auto farRight = MakeQuad(0, -1, 1, 1, 0);
  Transform tLeft = At(-5), tRight = At(-2.5f), tFarRight = At(-20);
  manager->PushMesh(left.get(), nullptr, tLeft);
  Draw();
  ExpectPixel(16, 32, {255, 255, 255, 255});
  manager->PushMesh(right.get(), &fogged, tRight);
  manager->PushMesh(left.get(), &fogged, tLeft);
  Draw();
  ExpectPixel(16, 32, {128, 128, 255, 255}, 3);  // half way to the fog's end
  ExpectPixel(48, 32, {191, 191, 255, 255}, 3);  // a quarter of the way
  // Beyond the end: all fog colour.
  host::gl::Api().glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  manager->PushMesh(farRight.get(), &fogged, tFarRight);
  Draw();
  ExpectPixel(48, 32, {0, 0, 255, 255}, 3);
}

TEST_F(RenderPixelTest, ClipPlaneIsGivenInWorldCoordinates) {
  ManagerRender3d* manager = renderer_->GetManagerRender3d();
  const float keepPositiveX[4] = {1, 0, 0, 0};
  RenderState clipped;
  clipped.SetClipPlane(keepPositiveX);

  // No 3D component on the Desktop: the plane applies in eye space as it stands.
  auto quad = MakeQuad(-1, -1, 1, 1, 0);
  Transform t = At(-5);
  manager->PushMesh(quad.get(), &clipped, t);
  Draw();
  ExpectPixel(16, 32, {0, 0, 0, 255});
  ExpectPixel(40, 32, {255, 255, 255, 255});

  // With a Desktop renderer whose view moves the world right by half a unit, world x = 0 is eye
  // x = 0.5 (pixel 48).
  static Renderer* desktop = nullptr;
  Renderer view;
  Matrix shift;
  shift.SetPosition(0.5f, 0, 0);
  view.SetViewMatrix(shift);
  desktop = &view;
  Renderer::SetDesktopRendererLookup([] { return desktop; });
  const host::gl::GlApi& gl = host::gl::Api();
  gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  gl.glLoadMatrixf(shift.GetValues());
  auto wide = MakeQuad(-1.5f, -1, 0.5f, 1, 0);
  manager->PushMesh(wide.get(), &clipped, t);
  Draw();
  ExpectPixel(40, 32, {0, 0, 0, 255});
  ExpectPixel(56, 32, {255, 255, 255, 255});
  EXPECT_FALSE(gl.glIsEnabled(GL_CLIP_PLANE0));
}

}  // namespace
}  // namespace VUZ::Render
