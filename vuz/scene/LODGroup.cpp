// LODGroup: level selection by depth, level loading from attributes, cloning.
#include "vuz/scene/LODGroup.h"

#include "vuz/render/BoundingVolume.h"
#include "vuz/scene/AnimController.h"
#include "vuz/scene/ModelLoader.h"

namespace VUZ::Scene {

using VUZ::Math::Vector3;
using VUZ::Render::BoundingVolume;

// Keeps the detail levels as ordinary children whose position is the level number, with the switch
// distances in a parallel array. A changed file attribute loads a model through LoadLevel, GetLOD
// and AddLevel; rendering then makes the chosen level visible before the base group walks the
// children. Gaps in front of a level are filled by hidden placeholder groups, which GetLevel
// reports as null, so code that needs a real level must ask GetLevel rather than read the child
// list.
VUZ::Metadata::ClassDesc* LODGroup::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "LODGroup", "Group", "LODGroup", &LODGroup::InstantiateClass, false);

void* LODGroup::InstantiateClass() {
  return static_cast<VUZ::Metadata::Marshal*>(new LODGroup());
}

LODGroup::LODGroup() {
  m_sName = "LOD Group";
  m_attLOD1Distance.m_fValue = 40.0f;
  m_attLOD2Distance.m_fValue = 80.0f;
  DoAddAttributes();
}

LODGroup::~LODGroup() {
  // The base's clean-up deletes the children, placeholders included.
  Group::OnDestroy();
  // These pointers died with the children above, so the list is only emptied and nothing is
  // deleted twice.
  m_aPlaceholders.clear();
}

void LODGroup::DoAddAttributes() {
  // Starting from an empty list keeps a repeated call from registering the same attributes twice.
  RemoveAllAttributes();
  Entity::DoAddAttributes();
  AddCategory("LODs");
  AddAttribute("LOD1 file", "m_sLOD1File", &m_attLOD1File);
  AddAttribute("LOD1 distance", "m_fLOD1Distance", &m_attLOD1Distance);
  AddAttribute("LOD2 file", "m_sLOD2File", &m_attLOD2File);
  AddAttribute("LOD2 distance", "m_fLOD2Distance", &m_attLOD2Distance);
}

Entity* LODGroup::GetLevel(int index) const {
  Entity* e = GetChild(index);
  return IsPlaceholder(e) ? nullptr : e;
}

void LODGroup::TakeController(Entity* level) {
  // A clone is needed because the callers clear the level's own controller right afterwards.
  if (level != nullptr && level->GetController() != nullptr) SetController(level->GetController()->Clone());
}

void LODGroup::AddLevel(int index, float distance, Entity* level) {
  if (level == nullptr || index < 0 || index >= kMaxLevels || level == this) return;
  // Positions before the index that hold nothing get placeholders, so the child list has no hole.
  while (m_aChildren.Length() < index) {
    auto* placeholder = new Group();
    placeholder->SetName("LOD placeholder");
    placeholder->Hide();
    placeholder->SetParent(this);
    m_aPlaceholders.Add(placeholder);
  }
  level->SetParent(nullptr);
  if (index < m_aChildren.Length()) {
    Entity* old = m_aChildren[index];
    // Forgotten before the delete, or a later entity allocated at the same address would pass for
    // a placeholder.
    m_aPlaceholders.Remove(old);
    old->SetParent(nullptr);
    delete old;
    // Joins at the end, then moves into the freed position.
    level->SetParent(this);
    // Replacing B in [A, B, C] with L: the list is [A, C] after the delete and [A, C, L] after the
    // join; the shift gives [A, C, C] and the store below [A, L, C].
    for (int i = m_aChildren.Length() - 1; i > index; --i) m_aChildren[i] = m_aChildren[i - 1];
    m_aChildren[index] = level;
  } else {
    level->SetParent(this);
  }
  while (m_aSwitchDistances.Length() <= index) m_aSwitchDistances.Add(0.0f);
  // Level 0 is pinned to distance 0 so that it qualifies at every depth and serves as the
  // fallback.
  m_aSwitchDistances[index] = index == 0 ? 0.0f : distance;
  if (index == 0) TakeController(level);
  level->SetController(nullptr);
}

Group* LODGroup::GetLOD(int index) {
  if (index < 0 || index >= kMaxLevels) return nullptr;
  Entity* level = GetLevel(index);
  if (level == nullptr) {
    auto* group = new Group();
    // Also replaces a placeholder. The distance 0 is provisional: for levels 1 and 2
    // OnAttributeChanged copies the attribute's value over it.
    AddLevel(index, 0.0f, group);
    return group;
  }
  return dynamic_cast<Group*>(level);
}

bool LODGroup::LoadLevel(int index, const VUZ::Types::String& file) {
  ModelLoader* loader = ModelLoader::GetCurrent();
  Group* level = GetLOD(index);
  if (loader == nullptr || level == nullptr) return false;
  return loader->LoadObject(file.toCharArray(), level);
}

void LODGroup::OnAttributeChanged(VUZ::Metadata::Attribute* attribute) {
  // Loading renames and re-syncs attributes; those changes must not start another load.
  if (!m_bLoading) {
    m_bLoading = true;
    if (attribute == &m_attFilename && m_attFilename.m_sValue.Length() > 0) {
      // Copied because loading can re-sync the attribute while the name is still in use.
      const VUZ::Types::String file = m_attFilename.m_sValue;
      if (LoadLevel(0, file)) {
        Entity* level = GetLevel(0);
        m_attName = level->GetName();
        TakeController(level);
        level->SetController(nullptr);
      }
    }
    VUZ::Metadata::AttributeFilename* files[2] = {&m_attLOD1File, &m_attLOD2File};
    for (int k = 0; k < 2; ++k) {
      if (attribute != files[k] || files[k]->m_sValue.Length() == 0) continue;
      const VUZ::Types::String file = files[k]->m_sValue;
      if (LoadLevel(k + 1, file)) {
        Entity* level = GetLevel(k + 1);
        // A coarser level supplies the controller only while there is no level 0 to do so.
        if (GetLevel(0) == nullptr) TakeController(level);
        level->SetController(nullptr);
      }
    }
    m_bLoading = false;
  }
  // Runs on every attribute change, so the attributes win over a distance that AddLevel stored
  // earlier.
  if (m_aChildren.Length() >= 2 && m_aSwitchDistances.Length() >= 2)
    m_aSwitchDistances[1] = m_attLOD1Distance;
  if (m_aChildren.Length() >= 3 && m_aSwitchDistances.Length() >= 3)
    m_aSwitchDistances[2] = m_attLOD2Distance;
  // The group's own model loading is not used: the entity's handler only.
  Entity::OnAttributeChanged(attribute);
}

void LODGroup::OnSyncAttributes() {
  Entity::OnSyncAttributes();
  if (Entity* e = GetLevel(0)) m_attFilename.m_sValue = e->GetFileName();
  if (Entity* e = GetLevel(1)) m_attLOD1File.m_sValue = e->GetFileName();
  if (Entity* e = GetLevel(2)) m_attLOD2File.m_sValue = e->GetFileName();
}

void LODGroup::OnRender(VUZ::Render::RenderInfo& info) {
  const int levels = m_aChildren.Length();
  if (levels == 1) {
    m_aChildren[0]->Show();
  } else if (levels > 1) {
    Vector3 eye;
    info.m_mView.TransformPointZ(eye, m_tWorld.GetMatrix().GetPosition());
    // Squaring makes the sign of the eye-space depth irrelevant; the comparison below squares the
    // distance to match.
    const float d2 = eye.z * eye.z;
    bool chosen = false;
    // Goes from the coarsest level down and takes the first one reached, which relies on distances
    // rising with the index. With 0, 40 and 80 at depth 50, level 2 fails (6400 > 2500), level 1
    // is shown (1600 <= 2500) and level 0 stays hidden.
    for (int i = levels - 1; i >= 0; --i) {
      Entity* level = m_aChildren[i];
      if (IsPlaceholder(level)) continue;
      level->Hide();
      const float distance = i < m_aSwitchDistances.Length() ? m_aSwitchDistances[i] : 0.0f;
      if (!chosen && distance * distance <= d2) {
        level->Show();
        chosen = true;
      }
    }
  }
  Group::OnRender(info);
}

void LODGroup::UpdateBoundingVolume() {
  Entity::UpdateBoundingVolume();
  Entity* level = GetLevel(0);
  if (level == nullptr) {
    m_pBoundingVolume->Reset();
    return;
  }
  level->UpdateBoundingVolume();
  // Works on a local volume, so the level's own stays in the level's space.
  BoundingVolume placed(level->GetBoundingVolume());
  placed.Transform(level->m_tLocal.GetMatrix());
  m_pBoundingVolume->Copy(&placed);
}

Entity* LODGroup::Clone() {
  auto* copy = new LODGroup();
  Clonify(copy);
  for (int i = 0; i < m_aChildren.Length(); ++i) {
    Entity* level = GetLevel(i);
    // Placeholders are not cloned; AddLevel creates fresh ones in the copy for the gaps.
    if (level == nullptr) continue;
    Entity* clone = level->Clone();
    if (clone != nullptr)
      copy->AddLevel(i, i < m_aSwitchDistances.Length() ? m_aSwitchDistances[i] : 0.0f, clone);
  }
  // Copied last, because AddLevel has written its own values, such as 0 for the gaps.
  copy->m_aSwitchDistances = m_aSwitchDistances;
  return copy;
}

}  // namespace VUZ::Scene
