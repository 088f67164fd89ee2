#include "vuz/platform/FPSControl.h"

#include "vuz/common/FramesPerSecond.h"
#include "vuz/gui/Desktop.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/render/Control3D.h"
#include "vuz/render/Renderer.h"

namespace VUZ::Common {

namespace {

// Translucent white: the read-out must not hide the game under it.
constexpr int kTextAlpha = 120;

}  // namespace

FPSControl::FPSControl(VUZ::GUI::Control* parent, FramesPerSecond* meter) : VUZ::GUI::Control(parent) {
  m_pMeter = meter;
  SetSize(80, 80);
  SetPosition(430, 2);
}

FPSControl::~FPSControl() = default;

VUZ::Types::String FPSControl::GetText() const {
  const double fps = m_pMeter != nullptr ? m_pMeter->GetValue() : 0.0;
  VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
  Control3D* component = desktop != nullptr ? desktop->GetComponent(0) : nullptr;
  VUZ::Types::String text;
  if (component != nullptr && component->GetRenderer() != nullptr) {
    text.Printf("FPS:%.0f TRIS:%d", fps, static_cast<int>(component->GetRenderer()->GetStats().m_nTriangles));
  } else {
    text.Printf("FPS:%.0f", fps);
  }
  return text;
}

void FPSControl::OnPaint(VUZ::GUI::Types::GraphicsInfo& info) {
  VUZ::Legacy::Font* font = GetFont();
  VUZ::Legacy::Graphics* g = info.graphics;
  if (font == nullptr || g == nullptr) return;
  const VUZ::Types::String text = GetText();
  // The context's colour outlives the frame: the read-out, painted last, hands it back as it
  // found it, or the next frame's untinted pictures would be drawn at the read-out's alpha.
  const VUZ::Types::Color colour = g->GetColor();
  const VUZ::Types::Color* regions = g->GetRegionColors();
  const VUZ::Types::Color corners[4] = {regions[0], regions[1], regions[2], regions[3]};
  // The font stamps the colour it is given on every glyph (-1 would be opaque white, whatever the
  // context's colour), so the text gets the read-out's translucent white itself.
  const VUZ::Types::Color readOut(255, 255, 255, kTextAlpha);
  g->BeginBatch(false);
  g->SetColor(readOut);
  font->DrawString(g, text, 0, 0, VUZ::GUI::Types::kAnchorLeftTop, readOut.GetARGB());
  g->EndBatch();
  g->SetColor(colour);
  g->SetRegionColors(corners[0], corners[1], corners[2], corners[3]);
}

}  // namespace VUZ::Common
