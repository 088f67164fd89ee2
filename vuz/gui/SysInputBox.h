// SysInputBox: a thin handle on the host's native one-line text field over the game's view, for
// the few places where the game needs typed text (the multiplayer lobby's game name). The field
// accepts letters and digits up to a maximum length, opens the keyboard at once and closes it on
// Return; deleting the box takes the field off the screen. The screen that draws the field's text
// draws its caret while CaretLit (blinking on the run loop's clock). Independent of the widget
// tree and of the engine's own keyboard. Stands on host::ui::TextInput and host::RunLoop.
#pragma once

#include <cstdint>

#include "vuz/types/Rect.h"
#include "vuz/types/String.h"

namespace host::ui {
class TextInput;
}

namespace VUZ::GUI {

// The host side of the box: the text field with the restrictions of the game's name fields.
class InputView {
 public:
  // Posted on the default notification center when the device turns; every field on screen is
  // attached to the view again.
  static constexpr const char* kOrientationDidChange = "DeviceOrientationDidChange";

  InputView(int x, int y, int w, int h, int length, int fontSize);
  ~InputView();
  InputView(const InputView&) = delete;
  InputView& operator=(const InputView&) = delete;

  // The field's delegate question: may `replacement` be typed? Deletions always; otherwise one of
  // the accepted characters while the text is shorter than the maximum.
  bool ShouldChangeCharacters(const char* replacement) const;
  // Return: within the maximum the keyboard closes and the answer is true.
  bool ShouldReturn();
  // The device turned: the field is attached to the view again.
  void Update();
  int GetTextLength() const;
  // Copies the text (and its terminator) into buffer, which holds GetTextLength() + 1 bytes.
  void GetText(char* buffer) const;
  host::ui::TextInput* tField() const { return m_pField; }
  // The field takes focus; its caret's blink starts lit.
  void Focus();
  // The run loop's clock when the caret's blink last started lit (focus taken, text changed).
  double CaretSinceMs() const { return m_dCaretSinceMs; }

  int tFieldLength;

 private:
  host::ui::TextInput* m_pField;  // owned
  uint64_t m_nObserver = 0;
  double m_dCaretSinceMs = 0.0;
};

class SysInputBox {
 public:
  SysInputBox() = default;
  // Release.
  ~SysInputBox();
  SysInputBox(const SysInputBox&) = delete;
  SysInputBox& operator=(const SysInputBox&) = delete;

  // Puts the field on screen at the rectangle; once (a second call replaces the field).
  void Init(VUZ::Types::DRect rect, int maxLength, int fontSize);
  // The field's text; "" without a field or when it is empty.
  VUZ::Types::String GetText() const;
  // Takes the field off the screen.
  void Release();
  InputView* GetView() const { return m_pView; }

  // The caret blinks on the run loop's clock: lit this long, then dark as long, in turn.
  static constexpr double kCaretBlinkMs = 530.0;
  // The field has focus: what is typed goes to it.
  bool HasFocus() const;
  // Gives the field focus (a tap on it), also after Return took it away.
  void Focus();
  // The caret shows now: the field has focus, and its blink is in a lit half. It is lit for the
  // first kCaretBlinkMs after the field took focus and after each change of its text.
  bool CaretLit() const;

  VUZ::Types::String m_Text;
  InputView* m_pView = nullptr;
};

}  // namespace VUZ::GUI
