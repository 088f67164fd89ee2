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

namespace {

// The entities that removals under way still have to delete. While one RemoveChildren deletes, a
// group it deletes hands its own children over here instead of deleting them inside its destructor,
// so deleting a tree takes the same stack for a chain of a hundred thousand groups as for one.
thread_local VUZ::Types::Array<Entity*>* t_pDoomed = nullptr;

}  // namespace

void Group::RemoveChildren(int first) {
  if (first < 0) first = 0;
  const int count = m_aChildren.Length();
  if (count <= first) return;
  // Taken out all at once: removing them one at a time from the front would move the rest each time.
  VUZ::Types::Array<Entity*> removed;
  removed.reserve(count - first);
  for (int i = first; i < count; ++i) removed.Add(m_aChildren[i]);
  m_aChildren.SetLength(first);
  for (int i = 0; i < removed.Length(); ++i) removed[i]->ForgetParent();
  if (t_pDoomed != nullptr) {
    // Stacked last child first, so the first is deleted next; the stack grows once for them all.
    const int at = t_pDoomed->Length();
    t_pDoomed->SetLengthAndKeepData(at + removed.Length());
    for (int i = 0; i < removed.Length(); ++i) (*t_pDoomed)[at + i] = removed[removed.Length() - 1 - i];
    return;
  }
  VUZ::Types::Array<Entity*> doomed;
  doomed.reserve(removed.Length());
  for (int i = removed.Length() - 1; i >= 0; --i) doomed.Add(removed[i]);
  t_pDoomed = &doomed;
  // Children before their later siblings, as a recursive deletion would; the stack holds only the
  // entities still waiting, so it stays short for a deep chain.
  while (doomed.Length() > 0) {
    Entity* next = doomed.Pop();
    delete next;
  }
  t_pDoomed = nullptr;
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
