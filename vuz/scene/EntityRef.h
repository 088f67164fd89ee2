// EntityRef: a node that draws another entity (not owned, shared between references) at its own
// place: the referenced entity is updated, rendered with this node's world transform as its local
// transform, bounded and picked through the reference. Stands on Entity.
#pragma once

#include "vuz/scene/Entity.h"

namespace VUZ::Scene {

class EntityRef : public Entity {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "EntityRef", parent "Entity"
  static void* InstantiateClass();

  EntityRef();

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  void OnUpdate(UpdateInfo& info) override;
  void OnRender(VUZ::Render::RenderInfo& info) override;
  void UpdateBoundingVolume() override;
  bool Intersect(VUZ::Math::Ray& ray, VUZ::Math::Matrix& parentMatrix, VUZ::Render::PickInfo& pick) override;
  // Same referenced entity (shared, not cloned).
  Entity* Clone() override;

  // The entity drawn here (not owned; the caller keeps it alive while the reference exists).
  void SetReference(Entity* entity) { m_pReference = entity == this ? nullptr : entity; }
  Entity* GetReference() const { return m_pReference; }

  Entity* m_pReference = nullptr;
};

}  // namespace VUZ::Scene
