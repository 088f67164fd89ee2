// Light: a scene entity that draws nothing but, when it renders, joins the render walk's list of
// active lights, so the meshes rendered after it in its group (and their subtrees) are lit on the
// CPU (vuz/render/Lighting). It shines along the direction of its transform; entity flag 0x01 marks
// it unchanging. Stands on Entity and Color.
#pragma once

#include "vuz/scene/Entity.h"
#include "vuz/types/Color.h"

namespace VUZ::Scene {

class Light : public Entity {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "Light"
  static void* InstantiateClass();

  // Name "Light", diffuse white, ambient grey 50, direction (0.25, -1, 0.25).
  Light();

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  void OnUpdate(UpdateInfo&) override {}
  // Appends itself to the walk's light list.
  void OnRender(VUZ::Render::RenderInfo& info) override;
  void OnParentChanged(Group*, Group*) override {}
  // A copy with the same colours (so a cloned group keeps its lights).
  Entity* Clone() override;

  VUZ::Types::Color GetDiffuseColor() const { return m_DiffuseColor; }
  VUZ::Types::Color GetAmbientColor() const { return m_AmbientColor; }
  void SetDiffuseColor(const VUZ::Types::Color& color) { m_DiffuseColor = color; }
  void SetAmbientColor(const VUZ::Types::Color& color) { m_AmbientColor = color; }

  VUZ::Types::Color m_DiffuseColor = VUZ::Types::Color::WHITE;
  VUZ::Types::Color m_AmbientColor = VUZ::Types::Color(50, 50, 50, 255);
};

}  // namespace VUZ::Scene
