// VirtualKeyboard: the engine's own on-screen keyboard: a text line with a clear square on top and
// four rows of keys below (letters, or digits and symbols), sliding up from the bottom of the
// screen. It collects typed text in its caption and reports Enter. The Desktop owns one and treats
// it as a root of its own once it is created (Create makes its text line and keys): while shown it
// takes all input, and it is ticked and painted after the pages. While it shows, text typed on the
// host's keyboard (the host's text input) is typed into it too. Stands on Control, Button, Font,
// the Desktop's theme hook and host::ui::TextInput.
#pragma once

#include <cstdint>
#include <memory>

#include "vuz/gui/Control.h"
#include "vuz/gui/HeldKey.h"

namespace host::ui {
class TextInput;
}

namespace VUZ::GUI {

class Button;

class VirtualKeyboard : public Control {
 public:
  static constexpr int kRows = 4;
  // Keys made by Create: the longest layout has 31.
  static constexpr int kKeyCount = 31;
  static constexpr int kSlideTime = 250;
  static constexpr int kSlideStep = 33;

  // Not created; not visible until shown (a keyboard that starts visible would withhold every
  // event from the components and could never be opened by an edit box).
  explicit VirtualKeyboard(Control* parent);
  ~VirtualKeyboard() override;

  // Makes the text line, the key container and its keys with the font, gaps and colours given,
  // arranges them and marks the keyboard created. Once only.
  void Create(VUZ::Legacy::Font* font, int keyGap = 2, int rowGap = 4);
  bool IsCreated() const { return m_bCreated; }
  bool EnterPressed() const { return m_bEnterPressed; }

  void Show(bool show);
  void SetTipText(const VUZ::Types::String& tip);
  void UpdateCaption();
  void Refresh() override;
  void ArrangeButtons();
  void ProcessButton(const VUZ::Types::String& name);
  VUZ::Types::String GetButtonName(int i) const;
  VUZ::Types::String GetButtonText(const VUZ::Types::String& name) const;
  int GetButtonWidth(const VUZ::Types::String& name) const;
  int GetButtonHeight() const;
  int GetKeyboardHeight() const;
  // The four rows of the active layout.
  void GetLayout(VUZ::Types::String rows[kRows]) const;

  // A key is the finger's that pressed it: while one finger holds a key, another finger's press,
  // move or release leaves the key as it is, and only the holder's release types it.
  void OnInput(Types::InputInfo& info) override;
  void OnUpdate(int32_t ms) override;
  void OnPaint(Types::GraphicsInfo& info) override;

  Control* GetTextLine() const { return m_pTextLine; }
  Control* GetKeys() const { return m_pKeys; }
  Button* GetKey(int i) const;
  host::ui::TextInput* GetTextInput() const { return m_pTextInput.get(); }

  bool m_bShift = false;
  bool m_bNumbers = false;
  bool m_bEnterPressed = false;
  int32_t m_nClearImageId = -1;
  int32_t m_nArrangedW = 0;
  int32_t m_nArrangedH = 0;
  Control* m_pTextLine = nullptr;  // a child of the keyboard
  Control* m_pKeys = nullptr;      // owned; not a child: the keyboard paints and hit-tests its keys
  VUZ::Types::Color m_KeyBkgColor;
  VUZ::Types::Color m_KeyTxtColor;
  VUZ::Types::String m_TipText;
  bool m_bShowing = false;
  bool m_bHiding = false;
  int32_t m_nSlideTime = 0;
  int32_t m_nKeyGap = 0;
  int32_t m_nRowGap = 0;

 private:
  int DesktopWidth() const;
  int ScreenHeight() const;
  int FontHeight() const;
  // The clear square in screen coordinates.
  VUZ::Types::DRect ClearSquare() const;
  // A key whose finger was retired (a change of screen, a cancelled touch) is no longer pressed;
  // it is not typed either.
  void LetGoOfRetiredKeys();

  bool m_bCreated = false;
  HeldKey m_KeyHolders[kKeyCount];  // the finger that pressed each key
  std::unique_ptr<host::ui::TextInput> m_pTextInput;
};

}  // namespace VUZ::GUI
