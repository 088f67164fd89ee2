// Group: the scene node with children. It owns its children (deleting a group deletes them),
// drives the update and render traversals over them in order, scopes the lights and fogs that
// render among its children to the siblings after them, merges the children's bounding volumes,
// picks through its visible children and loads a model file into itself when its file name
// attribute changes (through the installed ModelLoader). Stands on Entity.
#pragma once

#include "vuz/scene/Entity.h"
#include "vuz/types/Array.h"

namespace VUZ::Scene {

class Group : public Entity {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "Group"
  static void* InstantiateClass();

  // Name "Group", room for 32 children.
  Group();
  // Deletes every child.
  ~Group() override;

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  // The file name attribute set to a non-empty name loads that model into the group.
  void OnAttributeChanged(VUZ::Metadata::Attribute* attribute) override;
  // A hidden group clears the record's visible flag for its children (restored after them); every
  // child is updated, hidden ones too.
  void OnUpdate(UpdateInfo& info) override;
  // Renders the children in order; lights and fogs they add are dropped again at the end.
  void OnRender(VUZ::Render::RenderInfo& info) override;
  void OnDestroy() override;
  // Merge of the children's volumes (cameras left out), placed by their local matrices; empty
  // when no child contributes. Recomputed on every call.
  void UpdateBoundingVolume() override;
  // Recurses into every visible child; the group itself is never appended.
  bool Intersect(VUZ::Math::Ray& ray, VUZ::Math::Matrix& parentMatrix, VUZ::Render::PickInfo& pick) override;
  // A deep copy: the children are cloned too (a child that cannot be cloned is left out).
  Entity* Clone() override;

  // Deletes every child from position `first` to the end.
  void RemoveChildren(int first);
  int GetChildCount() const { return m_aChildren.Length(); }
  Entity* GetChild(int i) const { return i >= 0 && i < m_aChildren.Length() ? m_aChildren[i] : nullptr; }

  VUZ::Types::Array<Entity*> m_aChildren;  // owned, in update and render order
};

}  // namespace VUZ::Scene
