// Cameras: defaults, the projection and view matrices, aiming at a look-at object, the frustum
// handed to the renderer and cloning.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "host/gl/GlRecorder.h"
#include "tests/vuz/scene/SceneTestSupport.h"
#include "vuz/render/Renderer.h"
#include "vuz/scene/Camera.h"
#include "vuz/scene/Group.h"

namespace VUZ::Scene {
namespace {

using scenetest::Probe;
using VUZ::Math::Matrix;
using VUZ::Math::Vector3;

TEST(CameraTest, Defaults) {
  Camera c;
  EXPECT_STREQ(c.GetName().toCharArray(), "Camera");
  EXPECT_FLOAT_EQ(c.GetFov(), 0.9896017f);
  EXPECT_FLOAT_EQ(c.GetNearPlane(), 5.5f);
  EXPECT_FLOAT_EQ(c.GetFarPlane(), 3000.0f);
  EXPECT_TRUE(c.IsPerspective());
  EXPECT_EQ(c.GetLookAtObject(), nullptr);
}

TEST(CameraTest, PerspectiveMapsNearAndFarToTheClipRange) {
  Camera c;
  c.SetFov(1.2f);
  c.SetNearPlane(2.0f);
  c.SetFarPlane(100.0f);
  const Matrix p = c.GetProjectionMatrix(2.0f);
  EXPECT_NEAR(p.TransformPoint(Vector3(0, 0, -2)).z, -1.0f, 1e-4f);
  EXPECT_NEAR(p.TransformPoint(Vector3(0, 0, -100)).z, 1.0f, 1e-4f);
  // A point on the upper edge of the field of view lands on the top of the clip volume; the same
  // offset sideways reaches half as far across on a viewport twice as wide as high.
  const float edge = 10.0f * std::tan(0.6f);
  EXPECT_NEAR(p.TransformPoint(Vector3(0, edge, -10)).y, 1.0f, 1e-4f);
  EXPECT_NEAR(p.TransformPoint(Vector3(edge, 0, -10)).x, 0.5f, 1e-4f);
}

TEST(CameraTest, OrthographicKeepsSizesWithDistance) {
  Camera c;
  c.CameraIsPerspective(false);
  c.SetOrthoHeight(4.0f);
  const Matrix p = c.GetProjectionMatrix(1.0f);
  EXPECT_NEAR(p.TransformPoint(Vector3(0, 2, -10)).y, 1.0f, 1e-4f);
  EXPECT_NEAR(p.TransformPoint(Vector3(0, 2, -1000)).y, 1.0f, 1e-4f);
}

TEST(CameraTest, DegenerateParametersGiveTheIdentity) {
  Camera c;
  EXPECT_TRUE(c.GetProjectionMatrix(0.0f).IsIdentity());
  c.SetNearPlane(0.0f);
  EXPECT_TRUE(c.GetProjectionMatrix(1.0f).IsIdentity());
}

TEST(CameraTest, ViewLooksAlongTheDirectionWithYUp) {
  Camera c;
  c.GetLocalTransform().SetPosition(0, 0, -10);
  c.UpdateWorldTransform();
  const Matrix view = c.GetViewMatrix();
  const Vector3 ahead = view.TransformPoint(Vector3(0, 0, 0));
  EXPECT_NEAR(ahead.x, 0, 1e-4f);
  EXPECT_NEAR(ahead.z, -10, 1e-4f);
  EXPECT_NEAR(view.TransformPoint(Vector3(0, 1, 0)).y, 1, 1e-4f);
  // Looking along +z with y up, the viewer's right is world -x.
  EXPECT_NEAR(view.TransformPoint(Vector3(-1, 0, 0)).x, 1, 1e-4f);
}

TEST(CameraTest, TurnsTowardsTheLookAtObjectOnEveryUpdate) {
  Group root;
  auto* camera = new Camera();
  camera->SetParent(&root);
  auto* target = new Probe();
  target->SetParent(&root);
  target->GetLocalTransform().SetPosition(10, 0, 0);
  UpdateInfo info(16, 0, nullptr);

  root.Update(info);  // no look-at object: the transform stays
  EXPECT_TRUE(camera->GetLocalTransform().GetMatrix().IsIdentity());

  camera->SetLookAtObject(target);
  root.Update(info);
  Vector3 dir = camera->GetLocalTransform().GetDirection();
  EXPECT_NEAR(dir.x, 1, 1e-4f);
  EXPECT_NEAR(dir.z, 0, 1e-4f);

  target->GetLocalTransform().SetPosition(0, 0, -5);
  root.Update(info);
  dir = camera->GetLocalTransform().GetDirection();
  EXPECT_NEAR(dir.z, -1, 1e-4f);

  // Straight above, and on the camera's own spot: still a usable basis.
  target->GetLocalTransform().SetPosition(0, 8, 0);
  root.Update(info);
  EXPECT_NEAR(camera->GetLocalTransform().GetDirection().y, 1, 1e-4f);
  EXPECT_FALSE(std::isnan(camera->GetLocalTransform().GetMatrix().GetValues()[0]));
  target->GetLocalTransform().SetPosition(0, 0, 0);
  root.Update(info);
  EXPECT_NEAR(camera->GetLocalTransform().GetDirection().y, 1, 1e-4f);
}

TEST(CameraTest, ApplyGivesTheRendererViewFrustumAndGlMatrices) {
  host::gl::GlRecorder recorder;
  VUZ::Render::Renderer renderer;
  Camera c;
  c.GetLocalTransform().SetPosition(0, 0, -20);
  c.Apply(&renderer, 1.5f);
  EXPECT_EQ(renderer.GetCurrentCamera(), &c);
  EXPECT_NEAR(renderer.GetViewMatrix().TransformPoint(Vector3(0, 0, 0)).z, -20, 1e-4f);
  const VUZ::Render::Frustum& f = renderer.GetFrustum();
  EXPECT_TRUE(f.TestSphere(Vector3(0, 0, 0), 1.0f));
  EXPECT_FALSE(f.TestSphere(Vector3(0, 0, -40), 1.0f));   // behind
  EXPECT_FALSE(f.TestSphere(Vector3(0, 0, 4000), 1.0f));  // past the far plane
  EXPECT_FALSE(f.TestSphere(Vector3(0, 500, 0), 1.0f));   // above the field of view
  ASSERT_EQ(recorder.Count("glLoadMatrixf"), 2u);
  const host::gl::GlCall* modes = recorder.Find("glMatrixMode")[0];
  EXPECT_EQ(modes->Int(0), GL_PROJECTION);
  EXPECT_EQ(recorder.Last("glMatrixMode")->Int(0), GL_MODELVIEW);
}

TEST(CameraTest, CloneCopiesTheParameters) {
  Probe target;
  Camera c;
  c.SetFov(0.3f);
  c.SetNearPlane(1.0f);
  c.SetFarPlane(50.0f);
  c.CameraIsPerspective(false);
  c.SetTarget(&target);
  c.SetLookAtObject(&target);
  std::unique_ptr<Entity> copy(c.Clone());
  auto* cam = dynamic_cast<Camera*>(copy.get());
  ASSERT_NE(cam, nullptr);
  EXPECT_FLOAT_EQ(cam->GetFov(), 0.3f);
  EXPECT_FLOAT_EQ(cam->GetNearPlane(), 1.0f);
  EXPECT_FLOAT_EQ(cam->GetFarPlane(), 50.0f);
  EXPECT_FALSE(cam->IsPerspective());
  EXPECT_EQ(cam->GetTarget(), &target);
  EXPECT_EQ(cam->GetLookAtObject(), &target);
}

}  // namespace
}  // namespace VUZ::Scene
