// A small scene drawn through Mesa off-screen and read back: a model imported from a POD file, a
// particle system and a fading effect group, each where the camera puts it. The picture is also
// written as "periphery-scene.png" into the test's build folder for a person to look at.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "host/gl/GlApi.h"
#include "host/gl/GlContext.h"
#include "host/gl/Screenshot.h"
#include "tests/vuz/gui/WidgetFixtures.h"
#include "tests/vuz/scene/SceneTestSupport.h"
#include "tools/bundle/PodFile.h"
#include "vuz/effects/MAXEffect.h"
#include "vuz/impex/PODImporter.h"
#include "vuz/render/RenderState.h"
#include "vuz/render/Renderer.h"
#include "vuz/scene/AnimController.h"
#include "vuz/scene/Camera.h"
#include "vuz/scene/Group.h"
#include "vuz/scene/Particles.h"

namespace VUZ::Impex {
namespace {

using Rgba = std::array<uint8_t, 4>;
using VUZ::Math::Vector3;
using VUZ::Types::Color;

constexpr int kSize = 128;

VUZ::Render::Renderer* g_renderer = nullptr;
VUZ::Render::Renderer* Lookup() {
  return g_renderer;
}

// A POD file of one 2 x 2 square mesh node placed at (x, y, z).
bundle::PodScene SquareAt(float x, float y, float z) {
  bundle::PodScene s;
  bundle::PodMesh m;
  m.vertices = 4;
  m.positions = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
  m.normals = {0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1};
  m.faces = {0, 1, 2, 2, 1, 3};
  s.meshes.push_back(m);
  s.meshNodes = 1;
  bundle::PodNode n;
  n.name = "Model";
  n.position = {x, y, z};
  s.nodes.push_back(n);
  return s;
}

class PeripheryScenePixels : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    context_ = host::gl::GlContext::CreateHeadless({.width = kSize, .height = kSize}, &error);
    ASSERT_TRUE(context_) << error;
    renderer_ = std::make_unique<VUZ::Render::Renderer>();
    g_renderer = renderer_.get();
    VUZ::Render::Renderer::SetDesktopRendererLookup(&Lookup);
    camera_ = new VUZ::Scene::Camera();
    camera_->SetParent(&root_);
  }
  void TearDown() override {
    VUZ::Render::Renderer::SetDesktopRendererLookup(nullptr);
    g_renderer = nullptr;
    renderer_.reset();
    context_.reset();
  }
  void Draw() {
    const host::gl::GlApi& gl = host::gl::Api();
    gl.glViewport(0, 0, kSize, kSize);
    gl.glClearColor(0, 0, 0, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    camera_->Apply(renderer_.get(), 1.0f);
    frame_.Set(++frameId_);
    VUZ::Scene::UpdateInfo update(16, 0, camera_);
    root_.Update(update);
    VUZ::Render::RenderInfo info(renderer_.get());
    root_.Render(info);
    renderer_->GetManagerRender3d()->Flush(renderer_->GetStats(), false);
    gl.glFinish();
  }
  static Rgba At(int x, int y) {
    Rgba p = host::gl::ReadPixel(x, y);
    p[3] = 255;
    return p;
  }

  widgetfixtures::DeviceScope device_;
  widgetfixtures::ScopedBundle bundle_;
  scenetest::FrameScope frame_{1000};
  int frameId_ = 1000;
  std::unique_ptr<host::gl::GlContext> context_;
  std::unique_ptr<VUZ::Render::Renderer> renderer_;
  VUZ::Scene::Group root_;
  VUZ::Scene::Camera* camera_ = nullptr;
};

TEST_F(PeripheryScenePixels, ModelParticlesAndEffectWhereTheCameraPutsThem) {
  // The model: imported from a POD file, 3 units to the camera's left (world +x shows on the left
  // when looking along +z with y up).
  bundle_.Write("square.pod", bundle::WritePod(SquareAt(3.0f, 0.0f, 10.0f)));
  auto* model = new VUZ::Scene::Group();
  PODImporter importer;
  ASSERT_TRUE(importer.ImportData("square.pod", model));
  model->SetParent(&root_);

  // The particle system: four solid red particles to the right.
  auto* particles = new VUZ::Scene::Particles();
  particles->m_bCullParticles = false;
  particles->m_aColorRamp.clear();
  particles->m_aColorRamp.Add(Color(255, 0, 0, 255));
  particles->m_aColorRamp.Add(Color(255, 0, 0, 255));
  for (const Vector3& p : {Vector3(-3.0f, 0.5f, 10.0f), Vector3(-3.0f, -0.5f, 10.0f),
                           Vector3(-3.5f, 0.0f, 10.0f), Vector3(-2.5f, 0.0f, 10.0f)})
    particles->m_aPositions.Add(p);
  particles->SetPointSize(1.2f);
  particles->CheckArrays();
  for (int i = 0; i < 4; ++i) particles->m_aLifetimes[i] = 100000;
  particles->GetMesh()->GetRenderState()->AddRenderFlags(VUZ::Render::RenderState::FLAG_NO_CULLING);
  particles->SetParent(&root_);

  // The effect group: a quad above the middle, fading over two seconds (the fade paints its
  // meshes white with a falling alpha).
  auto* effect = new VUZ::Effects::MAXEffect();
  effect->m_nDuration = 2000;
  auto* content = new VUZ::Scene::Group();
  auto* controller = new VUZ::Scene::AnimController();
  controller->m_nFrameCount = 10;
  controller->m_bPlaying = true;
  content->SetController(controller);
  VUZ::Scene::Geometry* quad = scenetest::MakeQuad(-1, 2, 1, 4, 10, Color(0, 255, 0, 255));
  quad->GetRenderState()->SetRenderFlags(VUZ::Render::RenderState::FLAG_NO_CULLING);
  quad->SetParent(content);
  content->SetParent(effect);
  effect->SetParent(&root_);

  Draw();
  std::string error;
  EXPECT_TRUE(host::gl::SaveScreenshot(std::string(SKYVEXER_SCREENSHOT_DIR) + "/periphery-scene.png", kSize,
                                       kSize, &error))
      << error;

  const Rgba black = {0, 0, 0, 255};
  const Rgba white = {255, 255, 255, 255};
  const Rgba red = {255, 0, 0, 255};
  // Half the view is 10 x tan(fov / 2) = 5.4 units wide at depth 10: 3 units is 35 pixels.
  EXPECT_EQ(At(64 - 35, 64), white);  // the model, on the left
  EXPECT_EQ(At(64 + 35, 64), red);    // the particles, on the right
  EXPECT_EQ(At(64, 64 + 35), white);  // the effect, above the middle, at the start of its fade
  EXPECT_EQ(At(64, 64), black);
  EXPECT_EQ(At(64, 10), black);
}

}  // namespace
}  // namespace VUZ::Impex
