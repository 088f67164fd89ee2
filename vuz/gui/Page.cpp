// Page: container layout, slides, the back button, titles, fade strips and the scroll bar.
#include "vuz/gui/Page.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "vuz/common/HardwareDevice.h"
#include "vuz/gui/Desktop.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Image.h"
#include "vuz/legacy/TextureManager.h"

namespace VUZ::GUI {

using Types::GraphicsInfo;
using Types::InputInfo;
using VUZ::Legacy::Graphics;
using VUZ::Legacy::Image;
using VUZ::Types::Color;
using VUZ::Types::DRect;

VUZ::Metadata::ClassDesc* Page::CD =
    VUZ::Metadata::ClassLib::CreateClassDesc("Page", "Control", "Page", &Page::InstantiateClass, false);
int32_t Page::s_idTextureScrollIphone = -1;

namespace {

// Multiplies red, green and blue by f and caps each at 255: with f 1.2, 200 becomes 240 and 230
// becomes 255. A negative alpha keeps the alpha of c.
Color Scaled(const Color& c, float f, int alpha = -1) {
  auto s = [f](uint8_t v) {
    const float x = static_cast<float>(v) * f;
    return static_cast<uint8_t>(x > 255.0f ? 255.0f : x);
  };
  return Color(s(c.r), s(c.g), s(c.b), alpha >= 0 ? static_cast<uint8_t>(alpha) : c.a);
}

int ScreenHeight() {
  Desktop* d = Desktop::Instance();
  return d != nullptr ? d->GetHeight() : 320;
}

// Returns null while the texture id is still -1 or there is no texture manager, so callers must
// check the result.
Image* ScrollImage(bool load) {
  VUZ::Legacy::TextureManager* pack = Graphics::GetTextureManager();
  if (pack == nullptr || Page::s_idTextureScrollIphone < 0) return nullptr;
  if (load) pack->LoadTextureIfNotAlready(Page::s_idTextureScrollIphone);
  return pack->GetImage(Page::s_idTextureScrollIphone);
}

}  // namespace

void* Page::InstantiateClass() {
  return static_cast<VUZ::Metadata::Marshal*>(new Page());
}

Page::Page() : m_BackCaption("Back") {
  Desktop* d = Desktop::Instance();
  SetSize(d != nullptr ? d->GetWidth() : 480, 30);
  Center();
}

Page::~Page() {
  DeleteFadeBars();
}

// One row, used for the title and for the back button, is 1.3 font heights rounded down: a font
// height of 16 gives 20. Without a font it is 0 and both rows collapse.
int Page::GenericItemHeight() const {
  const int fh = m_pFont != nullptr ? m_pFont->GetFontHeight() : 0;
  return static_cast<int>(static_cast<float>(fh) * 1.3f);
}

void Page::SetPreviousButton(bool show, int textId) {
  m_bHasBack = show;
  m_nBackCaptionId = textId;
  UpdateClientContainer();
}

// Only the width is taken from the caller; the height follows the screen, 312 on a screen of 320.
// The size must be set first, because both the container layout and the centring depend on it.
void Page::SetClientSize(int w, int) {
  SetSize(w, ScreenHeight() - 8);
  UpdateClientContainer();
  Center();
}

void Page::SetClientSize() {
  if (m_pClient != nullptr) SetClientSize(m_pClient->GetWidth(), m_pClient->GetHeight());
}

// Places the container that holds the client. With a page height of 312, rows of 20, a back button
// and a screen of 320, the free space is 272: a client 100 high gets a container of its own height
// at top 110, while one 400 high gets top 20 and height 272 and has to scroll. Call it again
// whenever the size, the font or the back button changes.
void Page::UpdateClientContainer() {
  if (m_pContainer == nullptr) {
    m_pContainer = new Control(this);
    m_pContainer->EnableScrolling(true, true);
  }
  const int h = GetHeight();
  const int i = GenericItemHeight();
  const int b = m_bHasBack ? i : 0;
  const int sh = ScreenHeight();
  if (m_pClient != nullptr && m_pClient->GetHeight() < h - i - b) {
    const int ch = m_pClient->GetHeight();
    m_pContainer->m_Rect = DRect(0, (sh - ch) / 2, GetWidth(), ch);
  } else {
    m_pContainer->m_Rect = DRect(0, i, GetWidth(), std::max(0, h - b - i));
  }
  // Without a back button the container moves down by a quarter row, 5 pixels for a row of 20.
  if (!m_bHasBack) m_pContainer->SetPosition(m_pContainer->m_Rect.left, m_pContainer->m_Rect.top + i / 4);
}

// The page must stand at its resting place when this is called, because its current top becomes
// the target of the slide. It then jumps to just above the top edge, and OnUpdate brings it down.
void Page::StartShow() {
  m_nSlideLeft = m_nSlideTime;
  m_nSlideX = m_Rect.left;
  m_nSlideY = m_Rect.top;
  m_bShowing = true;
  m_bHiding = false;
  SetPosition(m_Rect.left, -GetHeight());
}

// The slide out starts from wherever the page is now, so hiding may interrupt a show that is still
// running. The page stays visible until OnUpdate finishes the slide.
void Page::StartHide() {
  m_bHiding = true;
  m_bShowing = false;
  m_nSlideX = m_Rect.left;
  m_nSlideY = m_Rect.top;
  m_nSlideLeft = m_nSlideTime;
}

void Page::OnUpdate(int32_t ms) {
  Control::OnUpdate(ms);
  if (m_bShowing) {
    m_bVisible = true;
    m_nSlideLeft -= ms;
    const float t =
        std::clamp(1.0f - static_cast<float>(m_nSlideLeft) / static_cast<float>(m_nSlideTime), 0.0f, 1.0f);
    // The top runs from minus the height to the remembered top: for a height of 312 and a target
    // of 4, the halfway point is 158 - 312 = -154.
    SetPosition(m_Rect.left, static_cast<int>(t * static_cast<float>(m_nSlideY + GetHeight())) - GetHeight());
    // The clamp on t has already put the page exactly on its target by now, even when a long frame
    // overshoots the slide time.
    if (m_nSlideLeft < 0) m_bShowing = false;
  } else if (m_bHiding) {
    m_nSlideLeft -= ms;
    const float t =
        std::clamp(1.0f - static_cast<float>(m_nSlideLeft) / static_cast<float>(m_nSlideTime), 0.0f, 1.0f);
    // Moves left until the right edge reaches 0: from left 20 with width 480, the halfway point is
    // -230 and the end is -480.
    SetPosition(m_nSlideX - static_cast<int>(static_cast<float>(m_nSlideX + GetWidth()) * t), m_Rect.top);
    if (m_nSlideLeft < 0) {
      m_bHiding = false;
      m_bVisible = false;
    }
  }
}

// Overflow in either direction counts, so content that is merely too wide also gets fade strips.
// The scroll bar checks the height separately.
bool Page::MustScroll() {
  if (m_pContainer == nullptr) return false;
  int w = 0;
  int h = 0;
  m_pContainer->ComputeScrollingArea(w, h);
  return w > m_pContainer->GetWidth() || h > m_pContainer->GetHeight();
}

// The touch area is only as wide as the caption, although OnPaint draws the button's row across
// the whole page. A caption 60 wide on a page of 480 by 312 with rows of 20 gives left 210 and top
// 292.
DRect Page::BackButtonRect() {
  int bw = 0;
  if (m_pFont != nullptr) {
    bw = m_nBackCaptionId >= 1 ? m_pFont->GetStringWidth(m_nBackCaptionId)
                               : m_pFont->GetStringWidth(m_BackCaption.toCharArray());
  }
  const int i = GenericItemHeight();
  return DRect((GetWidth() - bw) / 2, GetHeight() - i, bw, i);
}

void Page::OnInput(InputInfo& info) {
  if (m_bHasBack) {
    const DRect button = BackButtonRect();
    // The event is in the parent's coordinates and the button rectangle in the page's own, so the
    // page's corner is subtracted first.
    const int px = info.x - m_Rect.left;
    const int py = info.y - m_Rect.top;
    if (button.Contains(px, py)) {
      if (info.action == InputInfo::InputAction::IA_PRESSED) {
        m_bBackPressed = true;
      } else if (info.action == InputInfo::InputAction::IA_RELEASED && m_bBackPressed) {
        info.handled = true;
        info.index = m_nBackIndex;
        Desktop* d = Desktop::Instance();
        // A negative index makes the button plain navigation to m_pBackPage, and the release ends
        // here as handled. With an index of 0 or more the page just closes, and the release is
        // left unhandled so that it travels on carrying that index.
        if (m_nBackIndex < 0) {
          if (d != nullptr) d->SetCurrentPage(m_pBackPage);
        } else {
          if (d != nullptr) d->SetCurrentPage(nullptr);
          info.handled = false;
        }
        // The content goes back to its start, so the page does not reopen at the old scroll
        // position.
        if (m_pContainer != nullptr) m_pContainer->ResetScroll();
        m_bBackPressed = false;
      }
    }
  }
  if (m_pContainer == nullptr) return;
  int sw = 0;
  int sh = 0;
  m_pContainer->ComputeScrollingArea(sw, sh);
  if (sh <= m_pContainer->GetHeight()) return;
  Image* bar = ScrollImage(true);
  const int iw = bar != nullptr ? bar->GetWidth() : 0;
  // The grab band reaches one bar width inside the right edge and half a width outside it: for an
  // edge at 480 and a bar of 20, x from 461 to 489. With no bar image the width is 0 and no x can
  // match.
  if (info.action == InputInfo::InputAction::IA_MOVED && info.x > m_Rect.right - iw &&
      info.x < m_Rect.right + iw / 2) {
    // Dragging along the scroll bar scrolls three times as fast the other way.
    info.dragY *= -3;
    m_pContainer->OnScroll(info);
  }
}

void Page::OnPaintBackground(GraphicsInfo& info) {
  Desktop* d = Desktop::Instance();
  if (d == nullptr) return;
  Graphics* g = info.graphics;
  const Color c = m_BkgColor;
  // A background with alpha 0 skips both layers. Otherwise a dark translucent layer one pixel
  // larger goes down first, so it shows as a rim around the body painted over it.
  if (c.a != 0) {
    d->Theme_DrawControlBackground(g, -1, 0, GetWidth() + 2, GetHeight() + 1, Scaled(c, 0.2f, 130),
                                   Scaled(c, 0.2f, 170), false, false, false, false);
    d->Theme_DrawControlBackground(g, 0, 0, GetWidth(), GetHeight(), c, Scaled(c, 0.7f), false, false, false,
                                   false);
  }
  if (m_FrameColor.a != 0 && m_pContainer != nullptr) {
    const DRect& r = m_pContainer->m_Rect;
    // The frame stands out 4 pixels on each side, hence the 8 added to width and height.
    d->Theme_DrawControlBackground(g, r.left - 4, r.top - 4, r.GetWidth() + 8, r.GetHeight() + 8,
                                   m_FrameColor, m_FrameColor, false, false, false, false);
  }
}

void Page::OnPaint(GraphicsInfo& info) {
  OnPaintBackground(info);
  const int i = GenericItemHeight();
  DRect title(0, 0, GetWidth(), i);
  if (m_nCaptionId < 0) {
    PaintTitleOrButton(info, title, m_Caption, true);
  } else {
    PaintTitleOrButton(info, title, m_nCaptionId, true);
  }
  if (m_bHasBack) {
    DRect button(0, GetHeight() - i, GetWidth(), i);
    if (m_nBackCaptionId >= 1) {
      PaintTitleOrButton(info, button, m_nBackCaptionId, false);
    } else {
      PaintTitleOrButton(info, button, m_BackCaption, false);
    }
  }
  // This must come after the background, title and button, because it copies what is on the screen
  // at this moment. OnPostPaint draws those copies back later.
  if (MustScroll()) CreateFadeBars(info.graphics);
}

void Page::OnPostPaint(GraphicsInfo& info) {
  if (!MustScroll()) return;
  PaintFadeBars(info.graphics);
  PaintScrollDots(info.graphics);
}

void Page::PaintTitleOrButton(GraphicsInfo& info, DRect& rect, int textId, bool title) {
  PaintTitleOrButton(info, rect, textId, VUZ::Types::String(""), title);
}

void Page::PaintTitleOrButton(GraphicsInfo& info, DRect& rect, const VUZ::Types::String& text, bool title) {
  // The -1 selects the string, since only ids from 1 up are treated as text ids.
  PaintTitleOrButton(info, rect, -1, text, title);
}

void Page::PaintTitleOrButton(GraphicsInfo& info, DRect& rect, int textId, const VUZ::Types::String& text,
                              bool title) {
  Graphics* g = info.graphics;
  Desktop* d = Desktop::Instance();
  const Color c = m_BkgColor;
  if (c.a != 0 && d != nullptr) {
    d->Theme_DrawControlBackground(g, rect.left, rect.top, rect.GetWidth(), rect.GetHeight(), Scaled(c, 1.2f),
                                   Scaled(c, 0.8f), false, false, false, false);
  }
  // Leaving here is fine for the drawing state, as the scissor, clip and transform have not been
  // touched yet.
  if (m_pFont == nullptr) return;
  const float s = title ? 1.1f : 1.0f;
  const int width =
      textId >= 1 ? m_pFont->GetStringWidth(textId) : m_pFont->GetStringWidth(text.toCharArray());
  const int tw = static_cast<int>(static_cast<float>(width) * s);
  const int th = static_cast<int>(static_cast<float>(m_pFont->GetFontHeight()) * s);
  // The scissor is widened to the whole screen so that the text is not cut to the current one, and
  // the saved one must be put back at the end or later drawing would lose its limits.
  DRect savedScissor;
  g->GetScissor(savedScissor);
  if (d != nullptr) g->SetScissor(0, 0, d->GetWidth(), d->GetHeight());
  g->SetClip(-100, -100, 2000, 2000);
  g->SetColor(m_TxtColor);
  const float x = static_cast<float>(rect.left + (rect.GetWidth() - tw) / 2);
  const float y = title ? 0.0f : static_cast<float>(rect.bottom - th);
  // Position and scale both sit in the transform, so the text itself is drawn at 0, 0. A title is
  // enlarged by 1.1 and kept at the top, while button text rests on the bottom of its rectangle.
  g->PushTransform(x, y, s, s, 0.0f);
  if (textId >= 1) {
    m_pFont->DrawText(g, textId, 0, 0, Types::kAnchorLeftTop);
  } else {
    m_pFont->DrawString(g, text, 0, 0, Types::kAnchorLeftTop, m_TxtColor.GetARGB());
  }
  g->PopTransform();
  g->SetDefaultClip();
  g->SetScissor(savedScissor);
}

void Page::CreateFadeBars(Graphics* g) {
  // Drawing still waiting in the batch has to reach the frame buffer first, or the copies would
  // lack it.
  g->Flush();
  VUZ::Math::Matrix m;
  g->GetCurrentTransform(m);
  // Elements 12 and 13 hold the translation, which turns the page's own coordinates into the
  // screen positions the copy needs.
  const int tx = static_cast<int>(m.GetValues()[12]);
  const int ty = static_cast<int>(m.GetValues()[13]);
  // Rounded up, so a leftover narrower than one strip still gets a strip of its own.
  const int n = (GetWidth() + kStripWidth - 1) / kStripWidth;
  const int i = GenericItemHeight();
  const int h16 = FadeStripHeight();
  // The images are reused from frame to frame and rebuilt only when the page width calls for
  // another number of strips.
  if (m_TopBars.Length() != n || m_BottomBars.Length() != n) {
    DeleteFadeBars();
    for (int j = 0; j < n; ++j) {
      m_TopBars.Add(new Image(0));
      m_BottomBars.Add(new Image(0));
    }
  }
  if (h16 <= 0) return;
  for (int j = 0; j < n; ++j) {
    m_TopBars[j]->CopyFrameBuffer(tx + kStripWidth * j, ty + i, kStripWidth, h16);
    const int by = m_bHasBack ? ty + GetHeight() - i - h16 : ty + GetHeight() - h16;
    m_BottomBars[j]->CopyFrameBuffer(tx + kStripWidth * j, by, kStripWidth, h16);
  }
}

void Page::PaintFadeBars(Graphics* g) {
  const int i = GenericItemHeight();
  const int h16 = FadeStripHeight();
  Color clear = Color::WHITE;
  clear.a = 0;
  g->SetDepth(1);
  g->SetDepthWrite(false);
  for (int j = 0; j < m_TopBars.Length(); ++j) {
    // Each strip fades from opaque to clear. The bottom strips use the opposite order, so the two
    // edges fade in opposite directions.
    g->SetRegionColors(Color::WHITE, clear, Color::WHITE, clear);
    g->DrawImageNoClip(m_TopBars[j], kStripWidth * j, i, kStripWidth, h16, 0);
    g->SetRegionColors(clear, Color::WHITE, clear, Color::WHITE);
    const int by = m_bHasBack ? GetHeight() - i - h16 + 1 : GetHeight() - h16;
    if (j < m_BottomBars.Length())
      g->DrawImageNoClip(m_BottomBars[j], kStripWidth * j, by, kStripWidth, h16, 0);
  }
  // The corner colours, depth writing and depth are put back, otherwise whatever is drawn next
  // would inherit the fade.
  g->SetRegionColors(Color::WHITE, Color::WHITE, Color::WHITE, Color::WHITE);
  g->SetDepthWrite(true);
  g->SetDepth(0);
}

void Page::PaintScrollDots(Graphics* g) {
  if (m_pContainer == nullptr || m_pClient == nullptr) return;
  int sw = 0;
  int sh = 0;
  m_pContainer->ComputeScrollingArea(sw, sh);
  if (sh <= m_pContainer->GetHeight()) return;
  Image* bar = ScrollImage(true);
  if (bar == nullptr) return;
  Desktop* d = Desktop::Instance();
  DRect savedScissor;
  g->GetScissor(savedScissor);
  if (d != nullptr) g->SetScissor(0, 0, d->GetWidth(), d->GetHeight());
  g->SetDefaultClip();
  g->SetColor(Color::WHITE);
  const bool high = VUZ::Common::HardwareDevice::HasHighResolution();
  // The bar image is read in pieces from the top: c rows for the thumb, s rows for the upper cap,
  // then a 4-row slice that is repeated, with the lower cap in the last s rows.
  const int c = high ? 100 : 50;
  const int s = high ? 200 : 100;
  const int i = GenericItemHeight();
  const int x = GetWidth() - bar->GetWidth();
  const int top = i + 15;
  // With height 312 and rows of 20, the track is 246 long with a back button and 288 without one.
  const int length = m_bHasBack ? GetHeight() - 2 * i - 26 : GetHeight() - i - 4;
  const int iw = bar->GetWidth();
  const int ih = bar->GetHeight();
  g->DrawRegion(bar, 0, c, iw, s, x, top, 0);
  g->DrawRegion(bar, 0, ih - s, iw, s, x, top + length - s, 0);
  // Rounded up so no gap remains: a track of 246 with caps of 100 leaves 46, filled by 12 slices.
  // Caps that already cover the track give 0.
  const int strips = std::max(0, (length - 2 * s + 3) / 4);
  for (int k = 0; k < strips; ++k) g->DrawRegion(bar, 0, c + s, iw, 4, x, top + s + 4 * k, 0);
  const int range = m_pClient->GetHeight() - m_pContainer->GetHeight();
  // The thumb's travel follows the scrolled share: a client of 400 in a container of 272 scrolled
  // by 64 is halfway, so a track of 246 with c 50 gives 73. A range of 0 or less keeps the thumb
  // at the start.
  const float p = range > 0 ? static_cast<float>(std::abs(m_pContainer->m_nScrollY)) /
                                  static_cast<float>(range) * static_cast<float>(length - 2 * c)
                            : 0.0f;
  g->DrawRegion(bar, 0, 0, iw, c, x, top + static_cast<int>(p) + c / 2, 0);
  g->SetScissor(savedScissor);
  g->SetDepth(0);
}

// The page owns the strip images through plain pointers, so they are deleted before the arrays are
// emptied. Emptying them lets CreateFadeBars fill them again and makes a repeated call harmless.
void Page::DeleteFadeBars() {
  for (int j = 0; j < m_TopBars.Length(); ++j) delete m_TopBars[j];
  for (int j = 0; j < m_BottomBars.Length(); ++j) delete m_BottomBars[j];
  m_TopBars.clear();
  m_BottomBars.clear();
}

}  // namespace VUZ::GUI
