// Cloning of the procedural meshes: a new object of the same class through its class description,
// the entity's clone copy, every attribute value copied, then the copy's attributes registered
// again. Used by Cube, Cone, Flag and Path. Stands on Entity and the class library.
#pragma once

#include "vuz/scene/Entity.h"

namespace VUZ::SimpleMeshes {

inline VUZ::Scene::Entity* CloneMesh(VUZ::Scene::Entity* source) {
  auto* made =
      static_cast<VUZ::Metadata::Marshal*>(VUZ::Metadata::ClassLib::InvokeConstructor(source->GetCD()));
  auto* copy = dynamic_cast<VUZ::Scene::Entity*>(made);
  if (copy == nullptr) {
    delete made;
    return nullptr;
  }
  source->Clonify(copy);
  // The source's attributes are brought up to date first, or stale values would undo the copied
  // transform.
  source->OnSyncAttributes();
  copy->CopyAttributesFrom(source);
  copy->DoAddAttributes();
  return copy;
}

}  // namespace VUZ::SimpleMeshes
