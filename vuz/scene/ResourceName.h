// ResourceName: the check every file name taken from a level or a model passes before it is
// opened: a relative name inside the bundle or data folder (not empty, not absolute, no ".."
// component, no backslash). The level reader, the model importers and the level-of-detail group
// use it. Stands on nothing.
#pragma once

namespace VUZ::Scene {

bool IsSafeResourceName(const char* name);

}  // namespace VUZ::Scene
