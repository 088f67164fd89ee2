// AnimatedGroup: one child per animation frame.
#include "vuz/scene/AnimatedGroup.h"

namespace VUZ::Scene {

VUZ::Metadata::ClassDesc* AnimatedGroup::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "AnimatedGroup", "Group", "AnimatedGroup", &AnimatedGroup::InstantiateClass, false);

void* AnimatedGroup::InstantiateClass() {
  return static_cast<VUZ::Metadata::Marshal*>(new AnimatedGroup());
}

AnimatedGroup::AnimatedGroup() {
  m_sName = "AnimatedGroup";
}

void AnimatedGroup::OnUpdate(UpdateInfo& info) {
  Group::OnUpdate(info);
  // Entity::Update has already put this group's own frame into the record, and each child's Update
  // puts it back after use. With three children and frame 1 only the second shows; frame -1
  // matches none.
  for (int i = 0; i < m_aChildren.Length(); ++i) {
    if (i == info.m_nFrame) {
      m_aChildren[i]->Show();
    } else {
      m_aChildren[i]->Hide();
    }
  }
}

Entity* AnimatedGroup::Clone() {
  auto* copy = new AnimatedGroup();
  Clonify(copy);
  // Index order matters here, since a child's index is the frame that shows it.
  for (int i = 0; i < m_aChildren.Length(); ++i) {
    Entity* child = m_aChildren[i]->Clone();
    if (child != nullptr) child->SetParent(copy);
  }
  return copy;
}

}  // namespace VUZ::Scene
