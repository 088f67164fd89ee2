// TextInput: the host's one-line text field. It holds the text, a frame over the game's view, a
// maximum length and the characters it accepts, takes edits one character at a time through its
// filter, and closes (resigns first responder) on Return while the text is within the maximum. The
// focused field receives typed text: in a window from the keyboard through SDL text input (drained
// on the main run loop while the field has focus, or handed over by the window's event pump with
// Backspace and Return), headless from the test driver or the program (Type, DeleteBackward,
// PressReturn, SetText). The engine's system text box and on-screen
// keyboard stand on it. Stands on host::RunLoop and SDL (windowed only).
#pragma once

#include <functional>
#include <string>

#include "host/core/RunLoop.h"

union SDL_Event;

namespace host::ui {

class TextInput {
 public:
  struct Frame {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
  };

  // Letters and digits only: the accepted characters of the game's name fields.
  static const char* const kAlphanumeric;

  // A field on screen with the frame, the maximum number of characters (0: no maximum) and the
  // font size; it accepts any printable ASCII character until SetAllowedCharacters.
  TextInput(Frame frame, int maxLength, int fontSize);
  // Resigns and leaves the screen.
  ~TextInput();
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;

  void SetAllowedCharacters(const std::string& characters) { allowed_ = characters; }
  // The filter every edit passes: a deletion (empty replacement) always; otherwise the first
  // character must be accepted and the current text shorter than the maximum.
  bool ShouldChange(const std::string& replacement) const;

  // One typed character (or several, one at a time); returns how many were taken.
  int Type(const std::string& text);
  // Deletes the last character; false on an empty text.
  bool DeleteBackward();
  // Return: within the maximum the field resigns first responder and true is returned.
  bool PressReturn();
  // Replaces the text without the filter (the program's own value).
  void SetText(const std::string& text);
  const std::string& Text() const { return text_; }
  int Length() const { return static_cast<int>(text_.size()); }

  // Focus: the focused field receives typed text; a window turns SDL text input on for it.
  void BecomeFirstResponder();
  void ResignFirstResponder();
  bool IsFirstResponder() const { return focused_ == this; }
  static TextInput* Focused() { return focused_; }

  // Re-attaches the field over the view (after the view turned); counts the attachments.
  void Reattach() { ++attachments_; }
  int Attachments() const { return attachments_; }
  bool IsOnScreen() const { return onScreen_; }
  const Frame& GetFrame() const { return frame_; }
  int MaxLength() const { return maxLength_; }
  int FontSize() const { return fontSize_; }

  // Called after each accepted change and after Return closed the field.
  std::function<void()> onChange;
  std::function<void()> onReturn;

  // Moves the text typed in the window into the focused field. Runs on the main run loop while a
  // field has focus in a window; does nothing headless.
  static void PumpWindowText();
  // Gives the focused field an event the window's event pump drained: typed text, Backspace
  // (deletes the last character) and Return or keypad Enter (PressReturn); key repeats of
  // Backspace delete again. True when the event was the field's; false without a focused field
  // and for every other event.
  static bool TakeWindowEvent(const SDL_Event& event);

 private:
  void StartWindowEntry();
  void StopWindowEntry();

  static TextInput* focused_;
  Frame frame_;
  int maxLength_;
  int fontSize_;
  std::string allowed_;
  std::string text_;
  int attachments_ = 1;
  bool onScreen_ = true;
  host::RunLoop::TimerId pump_ = 0;
  bool windowEntry_ = false;
};

}  // namespace host::ui
