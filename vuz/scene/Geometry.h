// Geometry: the mesh node of the scene. It owns one VertexData and, when it renders, bakes CPU
// lighting and software fog into the vertex colours where asked (once for static subtrees) and
// pushes the mesh with the combined render state to the mesh renderer. It bounds itself from its
// vertices and picks down to the triangle. Ribbons and procedural meshes derive from it. Stands on
// Entity, VertexData, Lighting, Fog and ManagerRender3d.
#pragma once

#include "vuz/scene/Entity.h"

namespace VUZ::Render {
class VertexData;
}

namespace VUZ::Scene {

class Geometry : public Entity {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "Geometry"
  static void* InstantiateClass();

  // Keeps the name "Entity"; no vertex data.
  Geometry();
  // Deletes the vertex data.
  ~Geometry() override;

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  void OnUpdate(UpdateInfo&) override {}
  // Lighting (render flag 4), software fog (when the renderer has it on), then the push: in eye
  // space when the state is depth-sorted, else with the world transform.
  void OnRender(VUZ::Render::RenderInfo& info) override;
  void OnDestroy() override;
  // Bounds from the vertices, computed once (ForceUpdateBoundingVolume recomputes).
  void UpdateBoundingVolume() override;
  // Bounding volume first; in mode 1 that is the hit, otherwise the first triangle the ray crosses.
  bool Intersect(VUZ::Math::Ray& ray, VUZ::Math::Matrix& parentMatrix, VUZ::Render::PickInfo& pick) override;
  // A copy with a deep copy of the vertex data.
  Entity* Clone() override;

  // Recomputes the bounds from the vertices; mesh builders call it after changing them.
  void ForceUpdateBoundingVolume();

  VUZ::Render::VertexData* GetVertexData() const { return m_pVertexData; }
  // Takes ownership of `data` (the previous data is deleted); the bounds are recomputed on next use.
  void SetVertexData(VUZ::Render::VertexData* data);

  bool m_bBoundsComputed = false;
  bool m_bLitOnce = false;
  bool m_bFoggedOnce = false;
  VUZ::Render::VertexData* m_pVertexData = nullptr;
};

}  // namespace VUZ::Scene
