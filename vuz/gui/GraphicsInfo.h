// GraphicsInfo: the paint context that Control::DoPaint carries down the widget tree: the 2D
// context, the absolute screen position of the client origin of the control being painted, and
// the absolute rectangle painting is confined to. Also names the anchor combinations widgets hand
// to the image and font calls. Stands on Graphics and DRect.
#pragma once

#include <cstdint>

#include "vuz/legacy/Graphics.h"
#include "vuz/types/Rect.h"

namespace VUZ::GUI::Types {

// Anchor combinations of the widgets (one horizontal and one vertical Graphics::TAnchor flag).
inline constexpr int kAnchorLeftTop = VUZ::Legacy::Graphics::LEFT | VUZ::Legacy::Graphics::TOP;          // 20
inline constexpr int kAnchorLeftVCenter = VUZ::Legacy::Graphics::LEFT | VUZ::Legacy::Graphics::VCENTER;  // 6

class GraphicsInfo {
 public:
  GraphicsInfo(VUZ::Legacy::Graphics* g, int originX, int originY, VUZ::Types::DRect& clipRect)
      : graphics(g), x(originX), y(originY), clip(clipRect) {}

  VUZ::Legacy::Graphics* graphics;
  int32_t x;  // absolute client origin of the control being painted
  int32_t y;
  VUZ::Types::DRect clip;  // absolute rectangle painting is confined to
};

}  // namespace VUZ::GUI::Types
