// Group: children, traversals, light and fog scoping, merged bounds, picking and model loading.
#include "vuz/scene/Group.h"

#include "vuz/render/BoundingVolume.h"
#include "vuz/scene/Camera.h"
#include "vuz/scene/ModelLoader.h"

namespace VUZ::Scene {

using VUZ::Math::Matrix;
using VUZ::Render::BoundingVolume;

VUZ::Metadata::ClassDesc* Group::CD =
    VUZ::Metadata::ClassLib::CreateClassDesc("Group", "Entity", "Group", &Group::InstantiateClass, false);

void* Group::InstantiateClass() {
  return static_cast<VUZ::Metadata::Marshal*>(new Group());
}

Group::Group() {
  m_aChildren.reserve(32);
  m_sName = "Group";
  OnSyncAttributes();
}

Group::~Group() {
  Group::OnDestroy();
}

void Group::OnDestroy() {
  RemoveChildren(0);
  Entity::OnDestroy();
}

void Group::RemoveChildren(int first) {
  if (first < 0) first = 0;
  while (m_aChildren.Length() > first) {
    Entity* child = m_aChildren[first];
    child->SetParent(nullptr);
    delete child;
  }
}

void Group::OnAttributeChanged(VUZ::Metadata::Attribute* attribute) {
  if (attribute == &m_attFilename && m_attFilename.m_sValue.Length() > 0) {
    ModelLoader* loader = ModelLoader::GetCurrent();
    // Copied: loading may rewrite the attribute.
    const VUZ::Types::String file = m_attFilename.m_sValue;
    if (loader != nullptr && loader->LoadObject(file.toCharArray(), this)) m_attName = m_sName;
  }
  Entity::OnAttributeChanged(attribute);
}

void Group::OnUpdate(UpdateInfo& info) {
  const bool visible = info.m_bVisible;
  if (!m_bVisible) info.m_bVisible = false;
  // By index, re-reading the length: a child's update may add or remove children.
  for (int i = 0; i < m_aChildren.Length(); ++i) m_aChildren[i]->Update(info);
  info.m_bVisible = visible;
}

void Group::OnRender(VUZ::Render::RenderInfo& info) {
  const int lights = info.m_aLights.Length();
  const int fogs = info.m_aFogs.Length();
  for (int i = 0; i < m_aChildren.Length(); ++i) m_aChildren[i]->Render(info);
  if (info.m_aLights.Length() > lights) info.m_aLights.SetLength(lights);
  if (info.m_aFogs.Length() > fogs) info.m_aFogs.SetLength(fogs);
}

void Group::UpdateBoundingVolume() {
  Entity::UpdateBoundingVolume();
  bool first = true;
  for (int i = 0; i < m_aChildren.Length(); ++i) {
    Entity* child = m_aChildren[i];
    if (child->IsKindOf(Camera::CD)) continue;
    child->UpdateBoundingVolume();
    BoundingVolume placed(child->GetBoundingVolume());
    placed.Transform(child->m_tLocal.GetMatrix());
    if (first) {
      m_pBoundingVolume->Copy(&placed);
      first = false;
    } else {
      m_pBoundingVolume->Compose(&placed);
    }
  }
  if (first) m_pBoundingVolume->Reset();
}

bool Group::Intersect(VUZ::Math::Ray& ray, Matrix& parentMatrix, VUZ::Render::PickInfo& pick) {
  if (!Entity::Intersect(ray, parentMatrix, pick)) return false;
  Matrix m;
  Matrix::Multiply1(m, m_tLocal.GetMatrix(), parentMatrix);
  bool hit = false;
  for (int i = 0; i < m_aChildren.Length(); ++i) {
    Entity* child = m_aChildren[i];
    if (child->IsVisible() && child->Intersect(ray, m, pick)) hit = true;
  }
  return hit;
}

Entity* Group::Clone() {
  Group* copy = new Group();
  Clonify(copy);
  for (int i = 0; i < m_aChildren.Length(); ++i) {
    if (Entity* child = m_aChildren[i]->Clone()) child->SetParent(copy);
  }
  return copy;
}

}  // namespace VUZ::Scene
