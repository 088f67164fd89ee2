// TextField: see TextField.h.
#include "host/ui/TextField.h"

#include "host/core/NotificationCenter.h"
#include "host/ui/TextMetrics.h"

namespace host::ui {
namespace {
// Runs focus and editing for text fields around one process-wide, non-owning pointer to the
// focused field. Focus changes update that pointer before they post the keyboard notices, so an
// observer that asks for the first responder sees the new state. Edits work on UTF-8 bytes at the
// end of the text and change it only after the delegate, if set, agrees.
TextField* gFirstResponder = nullptr;
}

TextField::~TextField() {
  if (gFirstResponder == this) gFirstResponder = nullptr;
}

TextField* TextField::FirstResponder() {
  return gFirstResponder;
}

bool TextField::becomeFirstResponder() {
  if (gFirstResponder == this) return true;
  // The old field resigns first, so observers get its will-hide notice before the will-show notice
  // of this one.
  if (gFirstResponder) gFirstResponder->resignFirstResponder();
  gFirstResponder = this;
  ValueDictionary info;
  info.set(kKeyboardHeightKey, Value(kKeyboardHeight));
  NotificationCenter::Default().Post(kKeyboardWillShow, nullptr, info);
  if (delegate_) delegate_->textFieldDidBeginEditing(*this);
  return true;
}

bool TextField::resignFirstResponder() {
  if (gFirstResponder != this) return false;
  gFirstResponder = nullptr;
  NotificationCenter::Default().Post(kKeyboardWillHide);
  return true;
}

bool TextField::insertText(const std::string& text) {
  if (delegate_ && !delegate_->textFieldShouldChange(*this, text_.size(), 0, text)) return false;
  text_ += text;
  return true;
}

bool TextField::deleteBackward() {
  if (text_.empty()) return false;
  // Steps back over continuation bytes to the lead byte. For "a" followed by the bytes C3 A9,
  // start goes from 2 to 1 and the delegate is asked about location 1, length 2.
  size_t start = text_.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text_[start]) & 0xC0) == 0x80) --start;
  if (delegate_ && !delegate_->textFieldShouldChange(*this, start, text_.size() - start, std::string()))
    return false;
  text_.erase(start);
  return true;
}

void TextField::pressReturn() {
  if (delegate_) delegate_->textFieldShouldReturn(*this);
}

void TextField::drawContent(Painter& canvas, const Transform& toCanvas, double alpha) const {
  View::drawContent(canvas, toCanvas, alpha);
  const bool showPlaceholder = text_.empty();
  std::string shown = showPlaceholder ? placeholder_ : (secure_ ? std::string(text_.size(), '*') : text_);
  if (shown.empty()) return;
  Font font{fontSize_, false};
  canvas.drawText(shown, Point{4, 2}, font, showPlaceholder ? Color::Gray() : textColor_, toCanvas,
                    alpha);
}

}  // namespace host::ui
