// Bilboard: a group that turns its subtree to face the camera. While it renders, its world matrix
// takes the orientation of the current camera (the Desktop's 3D renderer's), keeping its own
// position and scaling, so its children are drawn facing the viewer. Stands on Group and Renderer.
#pragma once

#include "vuz/scene/Group.h"

namespace VUZ::Scene {

class Bilboard : public Group {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "Bilboard", parent "Group"
  static void* InstantiateClass();

  // Name "Bilboard group"; render flags 0x39 (alpha blend, no culling, no depth write or test).
  Bilboard();

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  void OnRender(VUZ::Render::RenderInfo& info) override;
};

}  // namespace VUZ::Scene
