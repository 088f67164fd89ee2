// SceneIterator: depth-first class queries over a subtree.
#include "vuz/scene/SceneIterator.h"

#include "vuz/scene/Group.h"

namespace VUZ::Scene {

// Walks a subtree by recursion, appending to one shared result, so matches from several roots can
// be gathered in one array.
void SceneIterator::Process(Entity* root, VUZ::Metadata::ClassDesc* cls, VUZ::Types::Array<Entity*>& result,
                            bool includeHidden) {
  // The null test also covers empty child slots, since the recursion passes children on unchecked.
  if (root == nullptr || cls == nullptr) return;
  if (!root->IsVisible() && !includeHidden) return;
  if (root->IsKindOf(cls)) result.Add(root);
  if (!root->IsKindOf(Group::CD)) return;
  Group* group = dynamic_cast<Group*>(root);
  if (group == nullptr) return;
  for (int i = 0; i < group->m_aChildren.Length(); ++i)
    Process(group->m_aChildren[i], cls, result, includeHidden);
}

}  // namespace VUZ::Scene
