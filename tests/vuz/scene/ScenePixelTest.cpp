// A scene drawn through Mesa off-screen and read back: a camera's view of a quad, software fog
// replacing the quad's colour within its range, and a clip plane given in world coordinates.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "host/gl/GlApi.h"
#include "host/gl/GlContext.h"
#include "host/gl/Screenshot.h"
#include "tests/vuz/scene/SceneTestSupport.h"
#include "vuz/render/RenderState.h"
#include "vuz/render/Renderer.h"
#include "vuz/scene/Camera.h"
#include "vuz/scene/Fog.h"
#include "vuz/scene/Group.h"

namespace VUZ::Scene {
namespace {

using Rgba = std::array<uint8_t, 4>;
using VUZ::Types::Color;

constexpr int kSize = 64;
const Rgba kBlack = {0, 0, 0, 255};
const Rgba kRed = {255, 0, 0, 255};
const Rgba kBlue = {0, 0, 255, 255};
const Rgba kWhite = {255, 255, 255, 255};

VUZ::Render::Renderer* g_desktopRenderer = nullptr;
VUZ::Render::Renderer* DesktopRenderer() {
  return g_desktopRenderer;
}

class ScenePixelTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    context_ = host::gl::GlContext::CreateHeadless({.width = kSize, .height = kSize}, &error);
    ASSERT_TRUE(context_) << error;
    renderer_ = std::make_unique<VUZ::Render::Renderer>();
    // A red quad 10 units ahead of a camera at the origin, covering the middle of the view; drawn
    // from both sides so the winding does not matter.
    camera_ = new Camera();
    camera_->SetParent(&root_);
    quad_ = scenetest::MakeQuad(-2, -2, 2, 2, 10, Color(255, 0, 0, 255));
    quad_->GetRenderState()->SetRenderFlags(VUZ::Render::RenderState::FLAG_NO_CULLING);
  }
  void TearDown() override {
    VUZ::Render::Renderer::SetDesktopRendererLookup(nullptr);
    g_desktopRenderer = nullptr;
    renderer_.reset();
    context_.reset();
  }

  void Draw() {
    const host::gl::GlApi& gl = host::gl::Api();
    gl.glViewport(0, 0, kSize, kSize);
    gl.glClearColor(0, 0, 0, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    camera_->Apply(renderer_.get(), 1.0f);
    VUZ::Render::RenderInfo info(renderer_.get());
    root_.Render(info);
    renderer_->GetManagerRender3d()->Flush(renderer_->GetStats(), false);
    gl.glFinish();
  }
  // The colour of a pixel with the alpha the framebuffer kept set aside (fog colours carry theirs).
  static Rgba At(int x, int y) {
    Rgba p = host::gl::ReadPixel(x, y);
    p[3] = 255;
    return p;
  }

  std::unique_ptr<host::gl::GlContext> context_;
  std::unique_ptr<VUZ::Render::Renderer> renderer_;
  Group root_;
  Camera* camera_ = nullptr;
  Geometry* quad_ = nullptr;
};

TEST_F(ScenePixelTest, CameraSeesTheQuadInTheMiddle) {
  quad_->SetParent(&root_);
  Draw();
  EXPECT_EQ(At(32, 32), kRed);
  EXPECT_EQ(At(2, 2), kBlack);
  EXPECT_EQ(At(61, 61), kBlack);
}

TEST_F(ScenePixelTest, FogTintsTheQuadWithinItsRangeAndWhitensItBeyond) {
  renderer_->SetSoftwareFogEnabled(true);
  auto* fog = new Fog();
  fog->SetColor(Color(0, 0, 255, 255));
  fog->SetRange(20.0f);
  fog->SetParent(&root_);
  quad_->SetParent(&root_);
  Draw();
  EXPECT_EQ(At(32, 32), kBlue);
  EXPECT_EQ(At(2, 2), kBlack);

  fog->SetRange(5.0f);  // the quad at depth 10 lies beyond it
  Draw();
  EXPECT_EQ(At(32, 32), kWhite);

  renderer_->SetSoftwareFogEnabled(false);
  VUZ::Types::Array<void*> none;
  Fog::ComputeFogOnObject(quad_, none);  // back to the vertex colours
  Draw();
  EXPECT_EQ(At(32, 32), kRed);
}

TEST_F(ScenePixelTest, ClipPlaneInWorldCoordinatesCutsTheQuad) {
  g_desktopRenderer = renderer_.get();
  VUZ::Render::Renderer::SetDesktopRendererLookup(&DesktopRenderer);
  // Keep world x >= 0: looking along +z with y up, that is the left half of the picture.
  const float plane[4] = {1, 0, 0, 0};
  quad_->GetRenderState()->SetClipPlane(plane);
  quad_->SetParent(&root_);
  Draw();
  EXPECT_EQ(At(26, 32), kRed);
  EXPECT_EQ(At(38, 32), kBlack);
}

}  // namespace
}  // namespace VUZ::Scene
