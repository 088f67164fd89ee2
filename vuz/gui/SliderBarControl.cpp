// SliderBarControl: value from touches, track and thumb.
#include "vuz/gui/SliderBarControl.h"

#include <algorithm>

#include "vuz/gui/Desktop.h"

namespace VUZ::GUI {

using Types::GraphicsInfo;
using Types::InputInfo;
using VUZ::Types::Color;

// The descriptor is made when this static member is initialised; its factory lets a slider be
// built without naming its type.
VUZ::Metadata::ClassDesc* SliderBarControl::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "SliderBarControl", "Control", "SliderBarControl", &SliderBarControl::InstantiateClass, false);

void* SliderBarControl::InstantiateClass() {
  // The pointer becomes a Marshal* before it turns into void*, which forgets its type: a caller
  // must cast it back to that same base.
  return static_cast<VUZ::Metadata::Marshal*>(new SliderBarControl());
}

SliderBarControl::SliderBarControl() {
  if (Desktop* desktop = Desktop::Instance()) m_pFont = desktop->m_pFonts[1];
  SetSize(100, 40);
}

void SliderBarControl::OnInput(InputInfo& info) {
  // Both edges count as inside. The x is not tested, so a finger that runs past an end still sets
  // the value, held at 0 or 1 by the clamp below.
  if (info.y < m_Rect.top || info.y > m_Rect.bottom) return;
  const int w = GetWidth();
  if (w <= 0) return;
  // With the left edge at 20 and a width of 100, a touch at x 70 gives 0.5.
  const float v = static_cast<float>(info.x - m_Rect.left) / static_cast<float>(w);
  m_fValue = std::clamp(v, 0.0f, 1.0f);
}

int SliderBarControl::ThumbX() const {
  const int w = GetWidth();
  const int h = GetHeight();
  const int x = static_cast<int>(static_cast<float>(w) * 0.9f * m_fValue);
  // The thumb is as wide as the slider is high, so it must start by w - h to stay inside. At 100
  // by 40, value 0.5 gives 45, while value 1 gives 90 and is cut to 60.
  return std::min(x, w - h);
}

void SliderBarControl::OnPaint(GraphicsInfo& info) {
  Desktop* desktop = Desktop::Instance();
  if (desktop == nullptr) return;
  const int w = GetWidth();
  const int h = GetHeight();
  const int th = static_cast<int>(static_cast<float>(h) * m_fTrackHeight);
  const int thumbX = ThumbX();
  const Color shadow(0, 0, 0, 220);
  VUZ::Legacy::Graphics* g = info.graphics;
  // The shadow goes first and shows around the track: one pixel at the left, right and top, two at
  // the bottom.
  desktop->Theme_DrawControlBackground(g, 0, (h - th) / 2 - 1, w, th + 3, shadow, shadow, false, false, false,
                                       false);
  desktop->Theme_DrawControlBackground(g, 1, (h - th) / 2, w - 2, th, m_BkgColor, m_BkgColor, false, false,
                                       false, false);
  desktop->Theme_DrawControlBackground(g, thumbX, 0, h, h, shadow, shadow, false, false, false, false);
  desktop->Theme_DrawControlBackground(g, thumbX + 1, 1, h - 2, h - 3, m_TxtColor, m_TxtColor, false, false,
                                       false, false);
}

}  // namespace VUZ::GUI
