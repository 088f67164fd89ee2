// Fog: a software fog. Rendering it adds it to the render walk's fog list; each mesh rendered after
// it in its group, when the renderer has software fog on, gets a fog colour per vertex computed from
// the vertex's depth in the fog's frame: the fog's colour, fading from opaque at the fog plane to
// clear at the range, and white clear beyond. Stands on Entity, Geometry and VertexData.
#pragma once

#include "vuz/scene/Entity.h"
#include "vuz/types/Array.h"
#include "vuz/types/Color.h"

namespace VUZ::Scene {

class Geometry;

class Fog : public Entity {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "Fog"
  static void* InstantiateClass();

  // Name "Classic Fog", colour white, range 1.
  Fog();

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  void OnUpdate(UpdateInfo&) override {}
  // Appends itself to the walk's fog list.
  void OnRender(VUZ::Render::RenderInfo& info) override;
  Entity* Clone() override;

  // The range must be positive: other values are refused (the range stays).
  void SetRange(float range);
  float GetRange() const { return m_fRange; }
  void SetColor(const VUZ::Types::Color& color) { m_Color = color; }
  VUZ::Types::Color GetColor() const { return m_Color; }

  // Writes the fog colours of the geometry's vertices from the fogs of the list (each rewrites
  // every vertex, so the last decides) and switches the vertex data to drawing them; an empty list
  // switches fog colours off. A fog whose range is not positive is skipped.
  static void ComputeFogOnObject(Geometry* geometry, VUZ::Types::Array<void*>& fogs);

  VUZ::Types::Color m_Color = VUZ::Types::Color::WHITE;
  float m_fRange = 1.0f;
};

}  // namespace VUZ::Scene
