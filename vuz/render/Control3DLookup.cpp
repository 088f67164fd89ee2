// Control3DLookup: the installed look-up of the Desktop's 3D component.
#include "vuz/render/Control3DLookup.h"

namespace VUZ::Common {

namespace {
DesktopComponentLookup s_lookup = nullptr;
}  // namespace

void SetDesktopComponentLookup(DesktopComponentLookup lookup) {
  s_lookup = lookup;
}

Control3D* GetDesktopComponent() {
  return s_lookup != nullptr ? s_lookup() : nullptr;
}

}  // namespace VUZ::Common
