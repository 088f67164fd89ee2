// Control3DLookup: the installed look-up of the Desktop's 3D component.
#include "vuz/render/Control3DLookup.h"

namespace VUZ::Common {

namespace {
DesktopComponentLookup s_lookup = nullptr;
DesktopBackgroundAccess s_background;
}  // namespace

void SetDesktopComponentLookup(DesktopComponentLookup lookup) {
  s_lookup = lookup;
}

Control3D* GetDesktopComponent() {
  return s_lookup != nullptr ? s_lookup() : nullptr;
}

void SetDesktopBackgroundAccess(DesktopBackgroundAccess access) { s_background = access; }

VUZ::Types::Color GetDesktopBackground() {
  return s_background.get != nullptr ? s_background.get() : VUZ::Types::Color(0, 0, 0, 255);
}

void SetDesktopBackground(const VUZ::Types::Color& color) {
  if (s_background.set != nullptr) s_background.set(color);
}

}  // namespace VUZ::Common
