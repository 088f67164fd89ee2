// Button: a push or toggle button widget. It reports press, release and move through plain
// function callbacks and draws a themed background or a sprite-bank module, then an animated
// sprite or a texture-manager image, a second label and its caption. The game's pause screens
// place their "Back" and "Main" buttons on the Desktop. Stands on Control, the Desktop (theme hook,
// texture and sprite-bank managers), Font, Object2D and HardwareDevice.
#pragma once

#include <cstdint>

#include "vuz/gui/Control.h"
#include "vuz/gui/HeldKey.h"

namespace VUZ::GUI {

class Button : public Control {
 public:
  // Caption alignment bits of m_nAlign.
  enum TAlign : int32_t {
    ALIGN_HCENTER = 1,
    ALIGN_VCENTER = 2,
  };

  Button(Control* parent, int x, int y, int w, int h, VUZ::Types::String caption, VUZ::Legacy::Font* font,
         VUZ::Types::Color bkgColor);
  ~Button() override;

  // A press is the finger's that made it: while one finger holds the button, another finger's
  // press, move or release neither toggles, calls nor ends anything, and the release that ends
  // the press (wherever it happens) is that finger's alone.
  void OnInput(Types::InputInfo& info) override;
  void OnPaint(Types::GraphicsInfo& info) override;
  // Ends a press whose finger was retired (a change of screen, a cancelled touch) without a
  // release: the button shows released and calls nothing. The button's sprites are not advanced
  // by the button itself.
  void OnUpdate(int32_t ms) override;

  // Shows the released or pressed animation on sprite 0.
  void UpdateAnims(bool pressed);
  // Light and dark colours of the themed background in the current state: the background times
  // 1.25 and 0.75, both brightened (x1.8) or darkened (x0.1) while pressed.
  void GetThemeColors(VUZ::Types::Color& light, VUZ::Types::Color& dark) const;

  // Fields, set directly by the application after construction.
  int32_t m_nImageId = 0;  // texture-manager image, 0 for none
  int32_t m_bShadow = 0;   // drop shadow under the themed background
  int32_t m_nAlign = ALIGN_HCENTER | ALIGN_VCENTER;
  int32_t m_nBankId = -1;       // sprite bank of the sprite-bank manager, -1 for none
  int32_t m_nModule = -1;       // module of that bank, -1 for none
  bool m_bScaleSprite = false;  // scale the sprite by the content scale factor
  float m_fLabelScale = 1.0f;
  int32_t m_nSpriteOffsetX = 0;
  int32_t m_nSpriteOffsetY = 0;
  void* m_pUserData = nullptr;  // handed to every callback
  int32_t m_nAnimReleased = 0;
  int32_t m_nAnimPressed = 0;
  bool m_bPressed = false;
  bool m_bReleased = false;
  bool m_bToggled = false;
  bool m_bToggle = false;
  EventCallback m_pfnOnPress = nullptr;
  EventCallback m_pfnOnRelease = nullptr;
  EventCallback m_pfnOnMove = nullptr;
  VUZ::Types::String m_Label;  // second label, drawn at the top
  bool m_bConsumePress = true;

 private:
  HeldKey m_Holder;  // the finger that pressed the button
  // Step 1 of painting: themed background or sprite-bank module.
  void paintBackground(Types::GraphicsInfo& info);
  // Step 2: sprite 0 or the image; returns the top of the centred sprite (0 otherwise).
  int paintPicture(Types::GraphicsInfo& info);
  void paintLabel(Types::GraphicsInfo& info);
  void paintCaption(Types::GraphicsInfo& info, int pictureTop);
};

}  // namespace VUZ::GUI
