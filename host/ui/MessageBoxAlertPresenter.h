// MessageBoxAlertPresenter: the windowed program's alerts, shown as the window system's modal
// message boxes (SDL2). The box appears on the main run loop's next turn, so Present returns
// at once like the device's alerts; the completion follows when the person chooses. The
// program installs it with AlertPresenter::SetCurrent. SDL stays inside the source file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/ui/Alert.h"

struct SDL_Window;

namespace host::ui {

// What is shown: buttons left to right in index order. Escape picks the cancel button (or the
// only button); Return picks the last button.
struct MessageBox {
  struct Button {
    int id = 0;  // the alert's button index (-1 for the "OK" of an alert without buttons)
    std::string title;
    bool escapeKey = false;
    bool returnKey = false;
  };
  std::string title;
  std::string message;
  std::vector<Button> buttons;
};

// Shows a box modally and returns the chosen button's id, or -1 when the box was closed
// without a choice; nothing (with `error` set) when no box can be shown.
using MessageBoxFunction =
    std::function<std::optional<int>(const MessageBox& box, SDL_Window* parent, std::string* error)>;

class MessageBoxAlertPresenter : public AlertPresenter {
 public:
  // `parent` (may be null) is the window the boxes belong to. `show` replaces the window
  // system's box (tests); empty means SDL_ShowMessageBox.
  explicit MessageBoxAlertPresenter(SDL_Window* parent = nullptr, MessageBoxFunction show = {});

  // Closing the box without a choice gives the alert's default answer; a box that cannot be
  // shown is logged and also gets the default answer.
  void Present(const Alert& alert, AlertCompletion completion) override;

  static MessageBox BoxFor(const Alert& alert);
  // The window system's message box through SDL.
  static std::optional<int> ShowWithSdl(const MessageBox& box, SDL_Window* parent, std::string* error);

 private:
  SDL_Window* parent_;
  MessageBoxFunction show_;
};

}  // namespace host::ui
