// Control3DLookup: how layers below the widget toolkit reach the Desktop: its first 3D component
// (a level hands it its camera) and its background colour (the procedural grid reads and sets
// it). The Desktop installs the look-ups when it is created; without them the component is null,
// the colour reads as opaque black and setting it does nothing. Stands on Control3D and Color.
#pragma once

#include "vuz/render/Control3D.h"
#include "vuz/types/Color.h"

namespace VUZ::Common {

using DesktopComponentLookup = Control3D* (*)();
void SetDesktopComponentLookup(DesktopComponentLookup lookup);
// The Desktop's first 3D component, or null.
Control3D* GetDesktopComponent();

struct DesktopBackgroundAccess {
  VUZ::Types::Color (*get)() = nullptr;
  void (*set)(const VUZ::Types::Color& color) = nullptr;
};
void SetDesktopBackgroundAccess(DesktopBackgroundAccess access);
VUZ::Types::Color GetDesktopBackground();
void SetDesktopBackground(const VUZ::Types::Color& color);

}  // namespace VUZ::Common
