#include "vuz/gui/Control.h"

#include <algorithm>
#include <cstdlib>

#include "vuz/gui/Desktop.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/legacy/TextManager.h"

namespace VUZ::GUI {

using Types::GraphicsInfo;
using Types::InputInfo;
using VUZ::Legacy::Font;
using VUZ::Legacy::Graphics;
using VUZ::Legacy::Object2D;
using VUZ::Legacy::TextManager;
using VUZ::Legacy::TFormatFont;
using VUZ::Metadata::ClassDesc;
using VUZ::Metadata::ClassLib;
using VUZ::Types::DRect;
using VUZ::Types::String;

ClassDesc* Control::CD =
    ClassLib::CreateClassDesc("Control", "Marshal", "Control", &Control::InstantiateClass, false);

void* Control::InstantiateClass() {
  return new Control();
}

namespace {

// The context's current colour as 0xAARRGGBB, for the font calls that take a colour.
int CurrentColor(const Graphics* g) {
  return VUZ::Types::Color(g->m_nColorR, g->m_nColorG, g->m_nColorB, g->m_nColorA).GetARGB();
}

bool IsEmpty(const String& s) {
  return s.Length() == 0;
}

}  // namespace

Control::Control() = default;

Control::Control(Control* parent) {
  SetParent(parent);
}

Control::~Control() {
  OnDestroy();
}

bool Control::IsKindOf(const char* name) {
  return IsKindOf(ClassLib::GetClassDesc(name));
}

bool Control::IsKindOf(ClassDesc* kind) {
  return ClassLib::IsKindOf(GetCD(), kind);
}

String Control::GetDescription() {
  return String("Control");
}

void Control::OnInput(InputInfo&) {}

void Control::OnPaint(GraphicsInfo& info) {
  Graphics* g = info.graphics;
  if (m_Sprites.Length() > 0 && m_Sprites[0] != nullptr) m_Sprites[0]->Paint(g, -1, 0.0f);
  if (m_pFont != nullptr && !IsEmpty(m_Caption)) {
    g->SetColor(m_TxtColor);
    int x = (GetWidth() - GetCaptionWidth()) / 2;
    int y = (GetHeight() - m_pFont->GetFontHeight()) / 2;
    PaintCaptionString(g, x, y, Types::kAnchorLeftVCenter);
  }
}

void Control::OnPostPaint(GraphicsInfo&) {}

void Control::OnUpdate(int32_t ms) {
  // Sprite timers run in seconds; the widget ticks count milliseconds.
  const float seconds = static_cast<float>(ms) / 1000.0f;
  for (Object2D* sprite : m_Sprites) {
    if (sprite != nullptr) sprite->Update(seconds);
  }
  if (!m_bScrolling) return;
  if (m_nScrollAreaW == 0 || m_nScrollAreaH == 0) ComputeScrollingArea(m_nScrollAreaW, m_nScrollAreaH);
  m_nScrollX = m_nScrollTargetX;
  m_nScrollY = m_nScrollTargetY;
  // The content's far edge never comes inside the control; an axis that fits stays at 0.
  m_nScrollX = std::clamp(m_nScrollX, std::min(0, GetWidth() - m_nScrollAreaW), 0);
  m_nScrollY = std::clamp(m_nScrollY, std::min(0, GetHeight() - m_nScrollAreaH), 0);
}

void Control::Refresh() {}

void Control::OnResize(int, int) {}

// --- Tree ----------------------------------------------------------------------------------------

void Control::SetParent(Control* parent) {
  if (m_pParent != nullptr) m_pParent->m_Children.Remove(this);
  m_pParent = parent;
  if (parent != nullptr) {
    parent->m_Children.Push(this);
    m_pFont = parent->m_pFont;
  }
}

void Control::BringToFront() {
  if (m_pParent == nullptr) return;
  VUZ::Types::Array<Control*>& siblings = m_pParent->m_Children;
  if (siblings.Length() > 0 && siblings.Last() == this) return;
  siblings.Remove(this);
  siblings.Push(this);
}

void Control::OnDestroy() {
  // Each child leaves the list before it is deleted, so its own destructor finds no parent to
  // unlink from and the loop always ends.
  while (m_Children.Length() > 0) {
    Control* child = m_Children[0];
    m_Children.RemoveNo(0);
    if (child == nullptr) continue;
    child->m_pParent = nullptr;
    delete child;
  }
  for (Object2D*& sprite : m_Sprites) SAFE_DEL(sprite);
  m_Sprites.clear();
  SetParent(nullptr);
}

// --- Geometry and look -----------------------------------------------------------------------------

void Control::SetPosition(int x, int y) {
  m_Rect.SetPosition(x, y);
}

void Control::SetSize(int w, int h) {
  m_Rect.right = m_Rect.left + w;
  m_Rect.bottom = m_Rect.top + h;
  OnResize(w, h);
}

void Control::Center() {
  Control* frame = m_pParent != nullptr ? m_pParent : Desktop::Instance();
  if (frame == nullptr) return;
  SetPosition((frame->GetWidth() - GetWidth()) / 2, (frame->GetHeight() - GetHeight()) / 2);
}

void Control::SetCaption(const String& caption) {
  m_Caption = caption;
  m_nCaptionId = -1;
}

int Control::GetCaptionWidth() {
  if (m_pFont == nullptr) return 0;
  if (m_nCaptionId > 0) return m_pFont->GetStringWidth(static_cast<int>(m_nCaptionId));
  if (IsEmpty(m_Caption)) return 0;
  return m_pFont->GetStringWidth(m_Caption.toCharArray());
}

void Control::PaintCaptionString(Graphics* g, int x, int y, int anchor) {
  if (m_pFont == nullptr || g == nullptr) return;
  const int colour = CurrentColor(g);
  if (m_nCaptionId > 0) {
    TextManager* texts = TextManager::getInstance();
    const TFormatFont* text = texts != nullptr ? texts->GetText(m_nCaptionId) : nullptr;
    if (text != nullptr && text->Length() > 0) {
      m_pFont->DrawSubString(g, text, x, y, 0, text->Length() - 1, anchor, colour);
    }
    return;
  }
  if (!IsEmpty(m_Caption)) m_pFont->DrawString(g, m_Caption, x, y, anchor, colour);
}

// --- Scrolling -------------------------------------------------------------------------------------

void Control::EnableScrolling(bool horizontal, bool vertical) {
  m_bScrollH = horizontal;
  m_bScrollV = vertical;
}

void Control::ResetScroll() {
  m_nScrollX = 0;
  m_nScrollY = 0;
  m_nScrollTargetX = 0;
  m_nScrollTargetY = 0;
}

void Control::GetScrollPosition(int& x, int& y) const {
  x = m_nScrollX;
  y = m_nScrollY;
}

void Control::ComputeScrollingArea(int& w, int& h) {
  w = 0;
  h = 0;
  if (!m_bScrollH && !m_bScrollV) return;
  // The box starts as the client origin, so it always contains it.
  int left = 0, top = 0, right = 0, bottom = 0;
  for (Control* child : m_Children) {
    if (child == nullptr || !child->m_bVisible) continue;
    left = std::min(left, child->m_Rect.left);
    top = std::min(top, child->m_Rect.top);
    right = std::max(right, child->m_Rect.right);
    bottom = std::max(bottom, child->m_Rect.bottom);
  }
  w = right - left;
  h = bottom - top;
  if (w < GetWidth()) w = 0;
  if (h < GetHeight()) h = 0;
}

void Control::OnScroll(InputInfo& info) {
  if (!m_bEnabled) return;
  if (m_bScrolling) {
    ComputeScrollingArea(m_nScrollAreaW, m_nScrollAreaH);
    if (m_nScrollAreaW == 0 && m_nScrollAreaH == 0) return;
  }
  switch (info.action) {
    case InputInfo::InputAction::IA_PRESSED:
    case InputInfo::InputAction::IA_DOUBLE_TAP:
      // A touch that begins as a double tap is tracked like any other touch.
      m_nScrollStartX = m_nScrollX;
      m_nScrollStartY = m_nScrollY;
      m_bScrolling = false;
      break;
    case InputInfo::InputAction::IA_MOVED:
      m_bScrolling = false;
      if (m_bScrollH && std::abs(info.dragX) > kScrollThreshold) {
        m_nScrollTargetX = m_nScrollStartX + info.dragX;
        m_bScrolling = true;
      }
      if (m_bScrollV && std::abs(info.dragY) > kScrollThreshold) {
        m_nScrollTargetY = m_nScrollStartY + info.dragY;
        m_bScrolling = true;
      }
      break;
    case InputInfo::InputAction::IA_RELEASED:
      // A drag does not also count as a tap.
      if (m_bScrolling) info.handled = true;
      m_bScrolling = false;
      break;
    default:
      break;
  }
}

// --- Passes ----------------------------------------------------------------------------------------

void Control::DoInput(InputInfo& info) {
  if (!m_bVisible) return;
  if ((m_bScrollH || m_bScrollV) && m_Rect.Contains(info.x, info.y)) {
    OnScroll(info);
    if (info.handled) return;
  }
  const bool release = info.action == InputInfo::InputAction::IA_RELEASED;
  int seen = -1;
  for (int i = 0; i < m_nTouchesSeen && seen < 0; ++i) seen = m_TouchesSeen[i] == info.touch ? i : -1;
  if (!release) {
    if (seen < 0) {
      // The oldest goes when more fingers than the memory holds touched the control.
      if (m_nTouchesSeen == kTouchMemory) {
        std::copy(m_TouchesSeen + 1, m_TouchesSeen + kTouchMemory, m_TouchesSeen);
        --m_nTouchesSeen;
      }
      m_TouchesSeen[m_nTouchesSeen++] = info.touch;
    }
    m_bTouched = true;
  } else {
    // A release reaches only controls that saw the press or a move of that touch.
    if (seen < 0) return;
    std::copy(m_TouchesSeen + seen + 1, m_TouchesSeen + m_nTouchesSeen, m_TouchesSeen + seen);
    --m_nTouchesSeen;
    m_bTouched = m_nTouchesSeen > 0;
  }
  if (m_bEnabled) {
    for (int i = 0; i < m_Children.Length(); ++i) {
      Control* child = m_Children[i];
      if (child == nullptr) continue;
      InputInfo saved(info);
      info.x -= m_Rect.left + m_nScrollX;
      info.y -= m_Rect.top + m_nScrollY;
      if (release || child->m_Rect.Contains(info.x, info.y)) child->DoInput(info);
      // What the child decided survives the restore of the record.
      const bool handled = info.handled;
      const bool handledUntilRelease = info.handledUntilRelease;
      const int32_t index = info.index;
      info.Copy(saved);
      info.handled = handled;
      info.handledUntilRelease = handledUntilRelease;
      info.index = index;
      if (info.handled) return;
    }
  }
  OnInput(info);
}

void Control::DoPaint(GraphicsInfo& info) {
  Graphics* g = info.graphics;
  if (!m_bVisible || g == nullptr) return;
  const DRect savedClip = info.clip;
  const int savedX = info.x;
  const int savedY = info.y;

  const DRect absolute(info.x + m_Rect.left, info.y + m_Rect.top, GetWidth(), GetHeight());
  DRect clip;
  clip.Intersect(absolute, info.clip);
  // A control outside its parent's clip gets an empty (not an inverted) rectangle.
  if (clip.right < clip.left) clip.right = clip.left;
  if (clip.bottom < clip.top) clip.bottom = clip.top;

  info.x = absolute.left + m_nScrollX;
  info.y = absolute.top + m_nScrollY;
  info.clip = clip;
  // The context's clip follows the scissor: text drawing restores the scissor from the clip, and
  // would otherwise let the rest of the control's painting escape its rectangle.
  DRect savedScissor;
  g->GetScissor(savedScissor);
  const DRect savedContextClip(g->GetClipX(), g->GetClipY(), g->GetClipWidth(), g->GetClipHeight());
  g->SetClip(clip.left, clip.top, clip.GetWidth(), clip.GetHeight());

  // The hooks draw relative to the client origin: the transform is reset and translated there.
  g->Reset(info.x, info.y);
  g->PushTranslate(static_cast<float>(info.x), static_cast<float>(info.y));
  OnPaint(info);
  g->Flush();
  for (int i = 0; i < m_Children.Length(); ++i) {
    if (m_Children[i] != nullptr) m_Children[i]->DoPaint(info);
  }
  g->Flush();
  g->Reset(info.x, info.y);
  g->PushTranslate(static_cast<float>(info.x), static_cast<float>(info.y));
  OnPostPaint(info);
  g->Flush();
  g->Reset(savedX, savedY);

  g->SetClip(savedContextClip.left, savedContextClip.top, savedContextClip.GetWidth(),
             savedContextClip.GetHeight());
  g->SetScissor(savedScissor);
  info.x = savedX;
  info.y = savedY;
  info.clip = savedClip;
}

void Control::DoTick(int32_t ms) {
  OnUpdate(ms);
  for (int i = 0; i < m_Children.Length(); ++i) {
    if (m_Children[i] != nullptr) m_Children[i]->DoTick(ms);
  }
}

}  // namespace VUZ::GUI
