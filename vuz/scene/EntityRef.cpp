// EntityRef: drawing, bounding and picking another entity at this node's place.
#include "vuz/scene/EntityRef.h"

#include "vuz/render/BoundingVolume.h"

namespace VUZ::Scene {

using VUZ::Math::Matrix;

// Forwards updating, drawing, bounding and picking to one shared entity, so several nodes can show
// the same object in different places; with no entity set, nothing is drawn and no pick succeeds.
VUZ::Metadata::ClassDesc* EntityRef::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "EntityRef", "Entity", "EntityRef", &EntityRef::InstantiateClass, false);

void* EntityRef::InstantiateClass() {
  return static_cast<VUZ::Metadata::Marshal*>(new EntityRef());
}

EntityRef::EntityRef() {
  m_sName = "EntityRef";
}

void EntityRef::OnUpdate(UpdateInfo& info) {
  if (m_pReference != nullptr) m_pReference->Update(info);
}

void EntityRef::OnRender(VUZ::Render::RenderInfo& info) {
  if (m_pReference == nullptr) return;
  // The shared entity's local transform is overwritten for the draw and not put back, so it holds
  // the place of whichever reference rendered last.
  m_pReference->m_tLocal = m_tWorld.GetMatrix();
  m_pReference->Render(info);
  m_pReference->m_tLocal.SetChangeStamp(m_tWorld.GetChangeStamp());
}

void EntityRef::UpdateBoundingVolume() {
  // The base call must come first: it makes sure m_pBoundingVolume exists before the copy below
  // writes to it.
  Entity::UpdateBoundingVolume();
  if (m_pReference == nullptr) return;
  m_pReference->UpdateBoundingVolume();
  m_pBoundingVolume->Copy(m_pReference->GetBoundingVolume());
}

bool EntityRef::Intersect(VUZ::Math::Ray& ray, Matrix& parentMatrix, VUZ::Render::PickInfo& pick) {
  if (m_pReference == nullptr) return false;
  Matrix m;
  Matrix::Multiply1(m, m_tLocal.GetMatrix(), parentMatrix);
  // A referenced Geometry adds itself to the pick record, not this node.
  return m_pReference->Intersect(ray, m, pick);
}

Entity* EntityRef::Clone() {
  auto* copy = new EntityRef();
  Clonify(copy);
  copy->m_pReference = m_pReference;
  return copy;
}

}  // namespace VUZ::Scene
