// SceneIterator: queries over a scene subtree. Process collects, depth first in child order, every
// entity of a class (or a subclass), skipping hidden subtrees unless asked not to. Used by the
// vertex colouring tools, levels and effects. Stands on Entity and Group.
#pragma once

#include "vuz/metadata/ClassDesc.h"
#include "vuz/types/Array.h"

namespace VUZ::Scene {

class Entity;

class SceneIterator {
 public:
  // Appends (without clearing `result`) every entity of the subtree of `root` that IsKindOf `cls`;
  // a node is tested before its children, and only groups are descended into. A hidden node is
  // skipped with its subtree unless includeHidden. A null root or class finds nothing.
  static void Process(Entity* root, VUZ::Metadata::ClassDesc* cls, VUZ::Types::Array<Entity*>& result,
                      bool includeHidden);
};

}  // namespace VUZ::Scene
