// EditBox: a widget that shows a text (its caption) and edits it with the Desktop's on-screen
// keyboard: a press opens the keyboard with the box's tip and text, and when the keyboard reports
// Enter the typed text becomes the box's caption. A reflected class ("EditBox"). Stands on
// Control, VirtualKeyboard, Font and the Desktop.
#pragma once

#include "vuz/gui/Control.h"

namespace VUZ::GUI {

class EditBox : public Control {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "EditBox", parent "Control"
  static void* InstantiateClass();

  // 10 by 10, no tip.
  EditBox();

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  void OnInput(Types::InputInfo& info) override;
  void OnUpdate(int32_t ms) override;
  void OnPaint(Types::GraphicsInfo& info) override;

  VUZ::Types::String m_TipText;

 private:
  // This box opened the keyboard and waits for its Enter.
  bool m_bEditing = false;
};

}  // namespace VUZ::GUI
