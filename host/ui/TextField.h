// TextField: a one-line text entry of the headless view tree: text and placeholder, secure
// entry, keyboard and return key types, a delegate asked before every edit and told of
// editing and the return key, and one first responder across the process. Becoming first
// responder posts the keyboard-will-show notice with the keyboard's height; resigning posts
// the will-hide notice. The test driver types into it and presses return. Stands on View,
// Label drawing (TextMetrics) and NotificationCenter.
#pragma once

#include <string>

#include "host/ui/View.h"

namespace host::ui {

class TextField;

class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  // Asked before text replaces the characters [location, location + length).
  virtual bool textFieldShouldChange(TextField&, size_t /*location*/, size_t /*length*/,
                                     const std::string& /*replacement*/) {
    return true;
  }
  virtual void textFieldDidBeginEditing(TextField&) {}
  virtual bool textFieldShouldReturn(TextField&) { return true; }
};

class TextField : public View {
 public:
  // Notice names and the user-info key holding the keyboard's height in points.
  static constexpr const char* kKeyboardWillShow = "host.ui.KeyboardWillShow";
  static constexpr const char* kKeyboardWillHide = "host.ui.KeyboardWillHide";
  static constexpr const char* kKeyboardHeightKey = "height";
  static constexpr double kKeyboardHeight = 216;

  enum KeyboardType { kKeyboardDefault = 0, kKeyboardAscii = 1, kKeyboardEmail = 7 };
  enum ReturnKeyType { kReturnDefault = 0, kReturnGo = 1, kReturnSend = 7, kReturnDone = 9 };

  using View::View;
  ~TextField() override;

  std::string text() const override { return text_; }
  void setText(std::string text) { text_ = std::move(text); }
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string placeholder) { placeholder_ = std::move(placeholder); }
  bool secure() const { return secure_; }
  void setSecure(bool secure) { secure_ = secure; }
  int keyboardType() const { return keyboardType_; }
  void setKeyboardType(int type) { keyboardType_ = type; }
  int returnKeyType() const { return returnKeyType_; }
  void setReturnKeyType(int type) { returnKeyType_ = type; }
  void setFontSize(double size) { fontSize_ = size; }
  void setTextColor(Color color) { textColor_ = color; }
  TextFieldDelegate* delegate() const { return delegate_; }
  void setDelegate(TextFieldDelegate* delegate) { delegate_ = delegate; }

  bool isFirstResponder() const { return FirstResponder() == this; }
  bool becomeFirstResponder();
  bool resignFirstResponder();
  void endEditing() override { resignFirstResponder(); }
  static TextField* FirstResponder();

  // Types text at the end, through the delegate (one edit per call).
  bool insertText(const std::string& text);
  // Removes the last character (one UTF-8 sequence), through the delegate.
  bool deleteBackward();
  // The return key: asks the delegate.
  void pressReturn();

 protected:
  void drawContent(Painter& canvas, const Transform& toCanvas, double alpha) const override;

 private:
  std::string text_;
  std::string placeholder_;
  bool secure_ = false;
  int keyboardType_ = kKeyboardDefault;
  int returnKeyType_ = kReturnDefault;
  double fontSize_ = 16;
  Color textColor_ = Color::Black();
  TextFieldDelegate* delegate_ = nullptr;
};

}  // namespace host::ui
