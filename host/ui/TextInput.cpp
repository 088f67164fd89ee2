// TextInput: filtering, focus and the window's text entry.
#include "host/ui/TextInput.h"

#include <cstring>

#include "host/gl/SdlApi.h"

namespace host::ui {

namespace {
// How often typed text is moved from the window into the focused field.
constexpr double kPumpIntervalMs = 15.0;

using host::gl::Sdl;

// A window's keyboard exists once SDL's video is up (the windowed program); headless it is not,
// and SDL is not even loaded.
bool WindowHasKeyboard() {
  const host::gl::SdlApi* sdl = host::gl::SdlIfLoaded();
  return sdl != nullptr && sdl->WasInit(SDL_INIT_VIDEO) != 0;
}
}  // namespace

const char* const TextInput::kAlphanumeric = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
TextInput* TextInput::focused_ = nullptr;

TextInput::TextInput(Frame frame, int maxLength, int fontSize)
    : frame_(frame), maxLength_(maxLength > 0 ? maxLength : 0), fontSize_(fontSize) {}

TextInput::~TextInput() {
  ResignFirstResponder();
  onScreen_ = false;
}

bool TextInput::ShouldChange(const std::string& replacement) const {
  if (replacement.empty()) return true;
  const char c = replacement[0];
  if (allowed_.empty()) {
    if (c < 0x20 || c > 0x7E) return false;
  } else if (std::strchr(allowed_.c_str(), c) == nullptr || c == '\0') {
    return false;
  }
  return maxLength_ == 0 || static_cast<int>(text_.size()) < maxLength_;
}

int TextInput::Type(const std::string& text) {
  int taken = 0;
  for (char c : text) {
    const std::string one(1, c);
    if (!ShouldChange(one)) continue;
    text_ += one;
    ++taken;
    if (onChange) onChange();
  }
  return taken;
}

bool TextInput::DeleteBackward() {
  if (text_.empty()) return false;
  text_.pop_back();
  if (onChange) onChange();
  return true;
}

bool TextInput::PressReturn() {
  if (maxLength_ != 0 && static_cast<int>(text_.size()) > maxLength_) return false;
  ResignFirstResponder();
  if (onReturn) onReturn();
  return true;
}

void TextInput::SetText(const std::string& text) {
  text_ = text;
}

void TextInput::BecomeFirstResponder() {
  if (focused_ == this) return;
  if (focused_ != nullptr) focused_->ResignFirstResponder();
  focused_ = this;
  StartWindowEntry();
}

void TextInput::ResignFirstResponder() {
  if (focused_ != this) return;
  StopWindowEntry();
  focused_ = nullptr;
}

void TextInput::StartWindowEntry() {
  if (!WindowHasKeyboard()) return;
  SDL_Rect rect{frame_.x, frame_.y, frame_.w, frame_.h};
  Sdl().SetTextInputRect(&rect);
  Sdl().StartTextInput();
  windowEntry_ = true;
  pump_ = host::RunLoop::Main().AddRepeatingTimer(kPumpIntervalMs, [] { PumpWindowText(); });
}

void TextInput::StopWindowEntry() {
  if (pump_ != 0) {
    host::RunLoop::Main().CancelTimer(pump_);
    pump_ = 0;
  }
  if (windowEntry_) {
    Sdl().StopTextInput();
    windowEntry_ = false;
  }
}

void TextInput::PumpWindowText() {
  if (focused_ == nullptr || !WindowHasKeyboard()) return;
  SDL_Event events[16];
  for (;;) {
    // Only text events are taken: keys, touches and window events stay for the host's own pump.
    const int n = Sdl().PeepEvents(events, 16, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT);
    if (n <= 0) break;
    for (int i = 0; i < n; ++i) TakeWindowEvent(events[i]);
  }
}

bool TextInput::TakeWindowEvent(const SDL_Event& event) {
  if (focused_ == nullptr) return false;
  switch (event.type) {
    case SDL_TEXTINPUT: {
      // The text is NUL-terminated within its fixed buffer; never read past it.
      const size_t length = strnlen(event.text.text, sizeof(event.text.text));
      focused_->Type(std::string(event.text.text, length));
      return true;
    }
    case SDL_KEYDOWN:
      switch (event.key.keysym.sym) {
        case SDLK_BACKSPACE:
          focused_->DeleteBackward();
          return true;
        case SDLK_RETURN:
        case SDLK_RETURN2:
        case SDLK_KP_ENTER:
          if (event.key.repeat == 0) focused_->PressReturn();
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

}  // namespace host::ui
