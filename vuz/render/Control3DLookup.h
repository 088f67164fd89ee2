// Control3DLookup: how layers below the widget toolkit reach the Desktop's first 3D component (a
// level hands it its camera). The Desktop installs the look-up when it is created; without one the
// answer is null. Stands on Control3D.
#pragma once

#include "vuz/render/Control3D.h"

namespace VUZ::Common {

using DesktopComponentLookup = Control3D* (*)();
void SetDesktopComponentLookup(DesktopComponentLookup lookup);
// The Desktop's first 3D component, or null.
Control3D* GetDesktopComponent();

}  // namespace VUZ::Common
