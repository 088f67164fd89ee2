/*
 * Turns finger input into press, release and move callbacks and paints the button in layers.
 * OnInput records the pressing finger in m_Holder and sets m_bPressed, which GetThemeColors reads
 * at the next paint, while UpdateAnims switches sprite 0 at once. OnUpdate ends a press that no
 * finger holds any longer. OnPaint depends on its order: the background goes underneath, and the
 * picture step returns the top edge from which the caption may be placed. Drawing is relative to
 * the client origin, because Control::DoPaint sets the transform before it calls OnPaint.
 */
#include "vuz/gui/Button.h"

#include "vuz/common/HardwareDevice.h"
#include "vuz/gui/Desktop.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Image.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/managers/RarazuvManager.h"

namespace VUZ::GUI {

using Types::GraphicsInfo;
using Types::InputInfo;
using VUZ::Legacy::Graphics;
using VUZ::Legacy::Image;
using VUZ::Legacy::Object2D;
using VUZ::Legacy::Rarazuv;
using VUZ::Types::Color;
using VUZ::Types::DRect;
using VUZ::Types::String;

namespace {

Color WithAlpha(Color c, uint8_t alpha) {
  c.a = alpha;
  return c;
}

// The widgets' background hook of the Desktop; nothing is drawn without a Desktop.
void DrawBackground(Graphics* g, int x, int y, int w, int h, Color first, Color second) {
  Desktop* desktop = Desktop::Instance();
  if (desktop == nullptr) return;
  desktop->Theme_DrawControlBackground(g, x, y, w, h, first, second, false, false, false, false);
}

// Size of the frame the sprite shows and where its anchor lies inside that frame (mirrored with
// the sprite's horizontal flip); all 0 when the sprite shows no valid step.
void SpriteFrameBounds(Object2D* sprite, float& width, float& height, float& anchorX, float& anchorY) {
  width = height = anchorX = anchorY = 0.0f;
  Rarazuv* bank = sprite->m_pBank;
  if (bank == nullptr || !bank->IsValidStep(sprite->m_nAnim, sprite->m_nStep)) return;
  const int frame = bank->GetAnimStepFrame(sprite->m_nAnim, sprite->m_nStep);
  // Bit 0 is the horizontal flip. The sprite's flag and the step's flag are combined by exclusive
  // or, so two flips cancel out.
  const bool flipped =
      ((sprite->m_nFlags ^ static_cast<uint32_t>(bank->GetAnimStepFlags(sprite->m_nAnim, sprite->m_nStep))) &
       1) != 0;
  width = static_cast<float>(bank->GetFrameWidth(frame));
  height = static_cast<float>(bank->GetFrameHeight(frame));
  anchorX = static_cast<float>(bank->GetFramePosX(frame));
  // Mirroring moves the anchor to the other side: in a frame 40 wide, an anchor at 10 becomes 30.
  if (flipped) anchorX = width - anchorX;
  anchorY = static_cast<float>(bank->GetFramePosY(frame));
}

}  // namespace

Button::Button(Control* parent, int x, int y, int w, int h, String caption, VUZ::Legacy::Font* font,
               Color bkgColor)
    : Control(parent) {
  SetCaption(caption);
  // Replaces the font that SetParent copied from the parent. With a null font neither label nor
  // caption is painted.
  m_pFont = font;
  SetPosition(x, y);
  SetSize(w, h);
  m_BkgColor = bkgColor;
  m_TxtColor = Color::WHITE;
}

Button::~Button() = default;

void Button::OnUpdate(int32_t) {
  // m_bPressed outlives the hold only when no release reached OnInput. m_bReleased is left alone,
  // since no release was reported.
  if (!m_bPressed || m_Holder.IsHeld()) return;
  m_Holder.Reset();
  m_bPressed = false;
  UpdateAnims(false);
}

void Button::UpdateAnims(bool pressed) {
  if (m_Sprites.Length() == 0 || m_Sprites[0] == nullptr) return;
  int anim = m_nAnimReleased;
  // A toggle button shows the pressed animation only for a press that switches it on; a press that
  // switches it off keeps the released one.
  if (pressed) anim = (!m_bToggle || m_bToggled) ? m_nAnimPressed : m_nAnimReleased;
  m_Sprites[0]->SetAnim(anim);
}

void Button::OnInput(InputInfo& info) {
  switch (info.action) {
    case InputInfo::InputAction::IA_PRESSED:
    case InputInfo::InputAction::IA_DOUBLE_TAP:
      if (m_bEnabled && m_Holder.IsHeldByAnother(info.touch)) {
        // The button is another finger's: this press lands on it and does nothing.
        info.handled = m_bConsumePress;
      } else if (m_bEnabled) {
        m_Holder.Take(info.touch);
        // The toggle flips before UpdateAnims, which reads m_bToggled, and before the callback,
        // which therefore sees the new state.
        if (m_bToggle) m_bToggled = !m_bToggled;
        UpdateAnims(true);
        m_bReleased = false;
        m_bPressed = true;
        if (m_pfnOnPress != nullptr) m_pfnOnPress(this, info, m_pUserData);
        info.handled = m_bConsumePress;
      }
      // A double tap is consumed even when the button is disabled or m_bConsumePress is false.
      if (info.action == InputInfo::InputAction::IA_DOUBLE_TAP) info.handled = true;
      break;
    case InputInfo::InputAction::IA_RELEASED:
      // Control::DoInput passes a release to children wherever it lands, so a finger that slid off
      // the button still ends its press here.
      if (m_bEnabled && m_Holder.IsHeldBy(info.touch)) {
        m_Holder.Reset();
        UpdateAnims(false);
        m_bReleased = true;
        m_bPressed = false;
        if (m_pfnOnRelease != nullptr) m_pfnOnRelease(this, info, m_pUserData);
      }
      break;
    case InputInfo::InputAction::IA_MOVED:
      if (m_bEnabled && m_pfnOnMove != nullptr && !m_Holder.IsHeldByAnother(info.touch))
        m_pfnOnMove(this, info, m_pUserData);
      // Moves are consumed even without a callback or while the button is disabled.
      info.handled = true;
      break;
    default:
      break;
  }
}

void Button::GetThemeColors(Color& light, Color& dark) const {
  light = m_BkgColor * 1.25f;
  dark = m_BkgColor * 0.75f;
  if (m_bPressed) {
    // Dark backgrounds brighten and light ones darken, so a press shows on either. The factor is
    // chosen from the light colour and used for both, which keeps the gradient's direction.
    const float f = light.Intensity() < 129 ? 1.8f : 0.1f;
    light = light * f;
    dark = dark * f;
  }
}

void Button::OnPaint(GraphicsInfo& info) {
  paintBackground(info);
  const int pictureTop = paintPicture(info);
  paintLabel(info);
  paintCaption(info, pictureTop);
}

void Button::paintBackground(GraphicsInfo& info) {
  Graphics* g = info.graphics;
  const int w = GetWidth();
  const int h = GetHeight();
  // The themed background needs both ids at -1. If just one of them is set, neither kind of
  // background is drawn.
  if (m_nBankId == -1 && m_nModule == -1) {
    if (m_BkgColor == Color::TRANSPARENCY) return;
    if (m_bShadow) {
      // The shadow starts 2 pixels down and the face is inset by 1 and 3 pixels shorter, so the
      // shadow shows for two rows below the face and one column at each side.
      const Color shade = m_BkgColor * 0.25f;
      DrawBackground(g, 0, 2, w, h - 2, WithAlpha(shade, 110), WithAlpha(shade, 190));
    }
    Color light, dark;
    GetThemeColors(light, dark);
    if (m_bShadow) {
      DrawBackground(g, 1, 1, w - 2, h - 3, light, dark);
    } else {
      DrawBackground(g, 0, 0, w, h, light, dark);
    }
    return;
  }
  if (m_nBankId < 0 || m_nModule < 0) return;
  Desktop* desktop = Desktop::Instance();
  VUZ::Managers::RarazuvManager* banks = desktop != nullptr ? desktop->GetMMgManager() : nullptr;
  Rarazuv* bank = banks != nullptr ? banks->GetRarazuv(static_cast<int>(m_nBankId)) : nullptr;
  if (bank == nullptr) return;
  const int mw = bank->GetModuleWidth(m_nModule);
  const int mh = bank->GetModuleHeight(m_nModule);
  // A module the bank does not have (or an empty one) cannot be stretched over the button.
  if (mw <= 0 || mh <= 0) return;
  const int clipX = g->GetClipX();
  const int clipY = g->GetClipY();
  const int clipW = g->GetClipWidth();
  const int clipH = g->GetClipHeight();
  DRect scissor;
  g->GetScissor(scissor);
  // The clip is widened for the stretched module, so the old clip and scissor are saved above and
  // both put back afterwards, the scissor last as in Control::DoPaint.
  g->SetClip(-100, -100, 1500, 1500);
  // The sizes are divided as floats, so shrinking works too: a 30-pixel button over a 40-pixel
  // module scales by 0.75, where integers would give 0.
  g->PushScale(static_cast<float>(w) / static_cast<float>(mw),
               static_cast<float>(h) / static_cast<float>(mh));
  bank->PaintModulef(g, m_nModule, 0.0f, 0.0f, 0, Rarazuv::kWhite);
  g->PopTransform();
  g->SetClip(clipX, clipY, clipW, clipH);
  g->SetScissor(scissor);
}

int Button::paintPicture(GraphicsInfo& info) {
  Graphics* g = info.graphics;
  g->SetColor(Color::WHITE);
  // Sprite 0 takes precedence; the image is tried only when there is none.
  if (m_Sprites.Length() > 0 && m_Sprites[0] != nullptr) {
    Object2D* sprite = m_Sprites[0];
    const float scale = m_bScaleSprite ? VUZ::Common::HardwareDevice::GetContentScaleFactor() : 1.0f;
    float width = 0.0f, height = 0.0f, anchorX = 0.0f, anchorY = 0.0f;
    SpriteFrameBounds(sprite, width, height, anchorX, anchorY);
    // Centres the scaled frame, not the anchor. For a button 100 wide, a frame 40 wide and scale
    // 2, left is 10; an anchor at 10 then puts the sprite's position at 30.
    const float left =
        (static_cast<float>(GetWidth()) - width * scale) / 2.0f + static_cast<float>(m_nSpriteOffsetX);
    const float top =
        (static_cast<float>(GetHeight()) - height * scale) / 2.0f + static_cast<float>(m_nSpriteOffsetY);
    sprite->SetScaling(scale, scale);
    // The sprite is drawn with its frame's anchor at its position, scaled about it.
    sprite->Paint(g, left + anchorX * scale, top + anchorY * scale, -1);
    // paintCaption places a caption without vertical centring from this value.
    return static_cast<int>(top);
  }
  if (m_nImageId != 0) {
    VUZ::Legacy::TextureManager* textures = Graphics::GetTextureManager();
    Image* image = textures != nullptr ? textures->GetImage(m_nImageId) : nullptr;
    if (image != nullptr) {
      // An enabled image is drawn in the text colour, a disabled one in faint white.
      g->SetColor(m_bEnabled ? m_TxtColor : WithAlpha(Color::WHITE, 40));
      g->DrawImage(image, GetWidth() / 2, GetHeight() / 2, Graphics::HCENTER | Graphics::VCENTER);
    }
  }
  return 0;
}

void Button::paintLabel(GraphicsInfo& info) {
  if (m_pFont == nullptr || m_Label.Length() == 0) return;
  // The width is measured unscaled and then multiplied, so a 50-pixel label at scale 2 starts at x
  // 20 on a button 140 wide.
  const float labelWidth = static_cast<float>(m_pFont->GetStringWidth(m_Label.toCharArray())) * m_fLabelScale;
  const int x = static_cast<int>((static_cast<float>(GetWidth()) - labelWidth) / 2.0f);
  m_pFont->DrawStringS(info.graphics, m_Label, x, 3, Types::kAnchorLeftTop, m_fLabelScale,
                       Color::WHITE.GetARGB());
}

void Button::paintCaption(GraphicsInfo& info, int pictureTop) {
  if (m_pFont == nullptr || m_Caption.Length() == 0) return;
  Graphics* g = info.graphics;
  const int w = GetWidth();
  const int margin = m_pFont->GetSpaceWidth();
  const int captionWidth = GetCaptionWidth();
  const int fontHeight = m_pFont->GetFontHeight();
  int x = (m_nAlign & ALIGN_HCENTER) ? (w - captionWidth) / 2 : margin;
  // Without vertical centring the caption sits near the picture's top: with top 30 and font height
  // 12, y is 22.
  const int y = (m_nAlign & ALIGN_VCENTER) ? (GetHeight() - fontHeight) / 2 : pictureTop - fontHeight / 2 - 2;

  // A caption too wide for an opaque button is clipped inside the margins; without horizontal
  // centring it is right-aligned, so its end stays readable.
  const bool narrowed = captionWidth > w - 2 * margin && m_BkgColor != Color::TRANSPARENCY;
  DRect savedScissor;
  if (narrowed) {
    g->GetScissor(savedScissor);
    // info.clip is in absolute coordinates, unlike x and y, so the margins are taken from it and
    // not from the button's width.
    DRect inside = info.clip;
    inside.left += margin;
    inside.right -= margin;
    // Margins wider than the clip give an empty rectangle instead of an inverted one.
    if (inside.right < inside.left) inside.right = inside.left;
    g->SetScissor(inside);
    // With width 100, margin 5 and a caption of 120, x is -25 and the text ends at 95.
    if (!(m_nAlign & ALIGN_HCENTER)) x = w - margin - captionWidth;
  }
  Color colour = m_bEnabled ? m_TxtColor : m_TxtColor * 0.6f;
  // PaintCaptionString takes its colour from the graphics context, so it must be set first.
  g->SetColor(colour);
  PaintCaptionString(g, x, y, Types::kAnchorLeftTop);
  if (m_bToggle && m_bToggled)
    m_pFont->DrawString(g, "x", x, y + 10, Types::kAnchorLeftTop, colour.GetARGB());
  if (narrowed) g->SetScissor(savedScissor);
}

}  // namespace VUZ::GUI
