// The 3D component: the renderer it owns follows its camera switches, and the renderer of the
// Desktop's 3D component is found only through the look-up the Desktop installs.
#include <gtest/gtest.h>

#include "vuz/render/Control3D.h"

namespace VUZ::Common {
namespace {

TEST(Control3D, SetCameraKeepsThePreviousOneAndTellsTheRenderer) {
  Control3D control;
  ASSERT_NE(control.GetRenderer(), nullptr);
  int a = 0, b = 0;
  auto* first = reinterpret_cast<VUZ::Scene::Camera*>(&a);
  auto* second = reinterpret_cast<VUZ::Scene::Camera*>(&b);
  control.SetCamera(first);
  control.SetCamera(second);
  EXPECT_EQ(control.GetCamera(), second);
  EXPECT_EQ(control.GetPreviousCamera(), first);
  EXPECT_EQ(control.GetRenderer()->GetCurrentCamera(), second);
  control.SetCamera(nullptr);
  EXPECT_EQ(control.GetPreviousCamera(), second);
  EXPECT_EQ(control.GetRenderer()->GetCurrentCamera(), nullptr);
}

TEST(Control3D, DesktopRendererIsAbsentUntilALookUpIsInstalled) {
  EXPECT_EQ(VUZ::Render::Renderer::GetDesktopRenderer(), nullptr);
  static Control3D* component = nullptr;
  Control3D control;
  component = &control;
  VUZ::Render::Renderer::SetDesktopRendererLookup([] { return component->GetRenderer(); });
  EXPECT_EQ(VUZ::Render::Renderer::GetDesktopRenderer(), control.GetRenderer());
  VUZ::Render::Renderer::SetDesktopRendererLookup(nullptr);
  EXPECT_EQ(VUZ::Render::Renderer::GetDesktopRenderer(), nullptr);
}

}  // namespace
}  // namespace VUZ::Common
