// The run of the scene importer fuzz targets: the import goes into a group that already holds one
// child. A refused file must leave the group as it was (that one child and nothing else); an
// imported scene is updated over a few frames. The input's memory is metered throughout.
#pragma once

#include "fuzz/ImportMemoryLimit.h"
#include "vuz/scene/Group.h"
#include "vuz/scene/UpdateInfo.h"

namespace importfuzz {

// `import(target)` returns whether the importer took the file.
template <class Import>
void ImportIntoGroup(Import&& import) {
  InputMeter meter;
  VUZ::Scene::Group target;
  auto* kept = new VUZ::Scene::Group();
  kept->SetParent(&target);
  if (!import(&target)) {
    if (target.GetChildCount() != 1 || target.GetChild(0) != kept) __builtin_trap();
    return;
  }
  for (int frame = 0; frame < 3; ++frame) {
    VUZ::Scene::UpdateInfo info(16, frame, nullptr);
    target.Update(info);
  }
}

}  // namespace importfuzz
