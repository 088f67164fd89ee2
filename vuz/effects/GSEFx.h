// GSEFx: the root group of an effect read from an effect file (the effect importer and the levels
// fill it). When its first child was lent by an object cache of the model loader (the cached flag,
// set by whoever took it from the cache), the child goes back to that cache when the effect dies
// instead of being deleted. Stands on Group and ModelLoader.
#pragma once

#include "vuz/scene/Group.h"

namespace VUZ::Effects {

class GSEFx : public VUZ::Scene::Group {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "GSEFx", parent "Group"
  static void* InstantiateClass();

  GSEFx() = default;
  // A cached first child goes back to its cache; the other children are deleted.
  ~GSEFx() override;

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  // A deep copy that is again an effect root (not cached: its content is its own).
  Entity* Clone() override;

  bool m_bCached = false;
};

}  // namespace VUZ::Effects
