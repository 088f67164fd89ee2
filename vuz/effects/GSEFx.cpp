// GSEFx: effect root groups and their cached content.
#include "vuz/effects/GSEFx.h"

#include "vuz/scene/ModelLoader.h"

namespace VUZ::Effects {

VUZ::Metadata::ClassDesc* GSEFx::CD =
    VUZ::Metadata::ClassLib::CreateClassDesc("GSEFx", "Group", "GSEFx", &GSEFx::InstantiateClass, false);

void* GSEFx::InstantiateClass() {
  return static_cast<VUZ::Metadata::Marshal*>(new GSEFx());
}

GSEFx::~GSEFx() {
  if (m_bCached && m_aChildren.Length() > 0) {
    auto* first = dynamic_cast<VUZ::Scene::Group*>(m_aChildren[0]);
    VUZ::Scene::ModelLoader* loader = VUZ::Scene::ModelLoader::GetCurrent();
    if (first != nullptr && loader != nullptr) loader->ReleaseToCache(first);
    // Without a loader to take it back the child is deleted with the others.
  }
  Group::OnDestroy();
}

VUZ::Scene::Entity* GSEFx::Clone() {
  auto* copy = new GSEFx();
  Clonify(copy);
  for (int i = 0; i < m_aChildren.Length(); ++i) {
    if (Entity* child = m_aChildren[i]->Clone()) child->SetParent(copy);
  }
  return copy;
}

}  // namespace VUZ::Effects
