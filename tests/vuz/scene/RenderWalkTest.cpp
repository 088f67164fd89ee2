// The render walk as GL sees it, through the call recorder: which meshes reach the draw calls and
// with which matrices, depth-sorted meshes pushed in eye space, frustum culling, and the flush and
// depth-clear flags of an entity.
#include <gtest/gtest.h>

#include <vector>

#include "host/gl/GlRecorder.h"
#include "tests/vuz/scene/SceneTestSupport.h"
#include "vuz/render/ManagerRender3d.h"
#include "vuz/render/RenderState.h"
#include "vuz/render/Renderer.h"
#include "vuz/scene/Camera.h"
#include "vuz/scene/Group.h"

namespace VUZ::Scene {
namespace {

using scenetest::FrameScope;
using scenetest::MakeQuad;
using VUZ::Math::Matrix;
using VUZ::Math::Vector3;
using VUZ::Render::RenderInfo;

class RenderWalkTest : public testing::Test {
 protected:
  // Renders the root and flushes the batch, as a 3D view does once per frame.
  void RenderFrame() {
    RenderInfo info(&renderer_);
    root_.Render(info);
    renderer_.GetManagerRender3d()->Flush(renderer_.GetStats(), false);
  }
  // Translation of each glMultMatrixf issued (one per drawn mesh), in call order.
  std::vector<Vector3> DrawnPositions() const {
    std::vector<Vector3> out;
    for (const host::gl::GlCall* call : recorder_.Find("glMultMatrixf")) {
      out.emplace_back(call->floats[12], call->floats[13], call->floats[14]);
    }
    return out;
  }

  host::gl::GlRecorder recorder_;
  FrameScope frame_{1};
  VUZ::Render::Renderer renderer_;
  Group root_;
};

TEST_F(RenderWalkTest, EveryVisibleMeshIsDrawnWithItsWorldMatrix) {
  root_.GetLocalTransform().SetPosition(100, 0, 0);
  Geometry* a = MakeQuad(0, 0, 1, 1, 0);
  a->SetParent(&root_);
  a->GetLocalTransform().SetPosition(1, 0, 0);
  auto* inner = new Group();
  inner->SetParent(&root_);
  inner->GetLocalTransform().SetPosition(0, 2, 0);
  Geometry* b = MakeQuad(0, 0, 1, 1, 0);
  b->SetParent(inner);
  b->GetLocalTransform().SetPosition(0, 0, 3);
  Geometry* hidden = MakeQuad(0, 0, 1, 1, 0);
  hidden->SetParent(inner);
  hidden->Hide();

  RenderFrame();
  EXPECT_EQ(recorder_.Count("glDrawArrays"), 2u);
  std::vector<Vector3> drawn = DrawnPositions();
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_FLOAT_EQ(drawn[0].x, 101);
  EXPECT_FLOAT_EQ(drawn[1].x, 100);
  EXPECT_FLOAT_EQ(drawn[1].y, 2);
  EXPECT_FLOAT_EQ(drawn[1].z, 3);
  EXPECT_EQ(renderer_.GetStats().m_nMeshes, 2);

  // A later frame that moves only the root moves every mesh.
  recorder_.ClearCalls();
  frame_.Set(2);
  root_.GetLocalTransform().SetPosition(200, 0, 0);
  RenderFrame();
  drawn = DrawnPositions();
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_FLOAT_EQ(drawn[0].x, 201);
  EXPECT_FLOAT_EQ(drawn[1].x, 200);
}

TEST_F(RenderWalkTest, BlendedMeshesArePushedInEyeSpace) {
  Matrix view;
  view.SetPosition(0, 0, -50);
  renderer_.SetViewMatrix(view);
  Geometry* glass = MakeQuad(0, 0, 1, 1, 0);
  glass->SetParent(&root_);
  glass->GetLocalTransform().SetPosition(1, 2, 3);
  glass->GetRenderState()->SetRenderFlags(VUZ::Render::RenderState::FLAG_ALPHA_BLEND);
  Geometry* solid = MakeQuad(0, 0, 1, 1, 0);
  solid->SetParent(&root_);
  solid->GetLocalTransform().SetPosition(1, 2, 3);

  RenderInfo info(&renderer_);
  root_.Render(info);
  VUZ::Render::ManagerRender3d* manager = renderer_.GetManagerRender3d();
  ASSERT_EQ(manager->GetSortedQueue().Length(), 1);
  ASSERT_EQ(manager->GetOpaqueQueue().Length(), 1);
  const Vector3 eye = manager->GetSortedQueue().m_Transforms[0].GetMatrix().GetPosition();
  EXPECT_FLOAT_EQ(eye.z, -47);
  EXPECT_FLOAT_EQ(manager->GetOpaqueQueue().m_Transforms[0].GetMatrix().GetPosition().z, 3);
  manager->Flush(renderer_.GetStats(), false);
}

TEST_F(RenderWalkTest, CulledEntitiesAreSkippedButStillFlushAndClearDepth) {
  Camera camera;
  camera.Apply(&renderer_, 1.0f);  // at the origin, looking along +z
  Geometry* front = MakeQuad(-1, -1, 1, 1, 100);
  front->SetFlags(Entity::FLAG_CULL);
  front->SetParent(&root_);
  Geometry* behind = MakeQuad(-1, -1, 1, 1, -100);
  behind->SetFlags(Entity::FLAG_CULL | Entity::FLAG_FLUSH_AFTER | Entity::FLAG_CLEAR_DEPTH_AFTER);
  behind->SetParent(&root_);

  RenderInfo info(&renderer_);
  root_.Render(info);
  // The culled mesh pushed nothing, yet its flags flushed the front mesh and cleared depth.
  EXPECT_EQ(renderer_.GetStats().m_nMeshes, 1);
  EXPECT_EQ(recorder_.Count("glDrawArrays"), 1u);
  const host::gl::GlCall* clear = recorder_.Last("glClear");
  ASSERT_NE(clear, nullptr);
  EXPECT_EQ(clear->Int(0), GL_DEPTH_BUFFER_BIT);

  // Without frustum testing the flag culls nothing.
  renderer_.SetFrustumTesting(false);
  RenderInfo again(&renderer_);
  root_.Render(again);
  EXPECT_EQ(renderer_.GetStats().m_nMeshes, 3);
}

TEST_F(RenderWalkTest, NoRendererPushesNothing) {
  MakeQuad(0, 0, 1, 1, 0)->SetParent(&root_);
  RenderInfo info;
  root_.Render(info);
  EXPECT_EQ(recorder_.Count("glDrawArrays"), 0u);
  EXPECT_EQ(renderer_.GetManagerRender3d()->GetOpaqueQueue().Length(), 0);
}

}  // namespace
}  // namespace VUZ::Scene
