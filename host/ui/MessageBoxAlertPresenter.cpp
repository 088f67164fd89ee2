// SDL message boxes of MessageBoxAlertPresenter.h.
#include "host/ui/MessageBoxAlertPresenter.h"

#include "host/core/Log.h"
#include "host/core/RunLoop.h"
#include "host/gl/SdlApi.h"

namespace host::ui {

namespace {

constexpr const char* kTag = "alert";

}  // namespace

// An empty `show` falls back to ShowWithSdl, so Present can call `show_` without testing it.
MessageBoxAlertPresenter::MessageBoxAlertPresenter(SDL_Window* parent, MessageBoxFunction show)
    : parent_(parent), show_(show ? std::move(show) : MessageBoxFunction(&ShowWithSdl)) {}

// Button ids are positions in buttonTitles(), which lets Present use a chosen id directly as the
// alert's answer index.
MessageBox MessageBoxAlertPresenter::BoxFor(const Alert& alert) {
  MessageBox box;
  box.title = alert.title;
  box.message = alert.message;
  const std::vector<std::string> titles = alert.buttonTitles();
  for (size_t i = 0; i < titles.size(); ++i) {
    box.buttons.push_back({static_cast<int>(i), titles[i], false, false});
  }
  // The id -1 lies outside the range Present accepts, so pressing this button gives the alert's
  // default index.
  if (box.buttons.empty()) box.buttons.push_back({-1, "OK", false, false});
  const int cancel = alert.cancelButtonIndex();
  // With a cancel index of 0, button 0 gets Escape. Without a cancel button, a lone button gets
  // it, while with two or more the assignment writes false and Escape picks none.
  box.buttons[cancel >= 0 ? cancel : 0].escapeKey = cancel >= 0 || box.buttons.size() == 1;
  box.buttons.back().returnKey = true;
  return box;
}

std::optional<int> MessageBoxAlertPresenter::ShowWithSdl(const MessageBox& box, SDL_Window* parent,
                                                         std::string* error) {
  std::vector<SDL_MessageBoxButtonData> buttons;
  for (const MessageBox::Button& button : box.buttons) {
    Uint32 flags = 0;
    if (button.escapeKey) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    if (button.returnKey) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    // SDL gets borrowed pointers to the titles in `box`, which stays alive and unchanged until the
    // modal call returns.
    buttons.push_back({flags, button.id, button.title.c_str()});
  }
  SDL_MessageBoxData data{};
  data.flags = SDL_MESSAGEBOX_INFORMATION | SDL_MESSAGEBOX_BUTTONS_LEFT_TO_RIGHT;
  data.window = parent;
  data.title = box.title.c_str();
  data.message = box.message.c_str();
  data.numbuttons = static_cast<int>(buttons.size());
  data.buttons = buttons.data();
  const host::gl::SdlApi& sdl = host::gl::Sdl();
  if (!sdl.ok()) {
    if (error) *error = sdl.error;
    return std::nullopt;
  }
  // Stays -1 when the box is closed without a button, which is a valid return here; nullopt is
  // kept for a box that could not be shown.
  int chosen = -1;
  if (sdl.ShowMessageBox(&data, &chosen) != 0) {
    if (error) *error = sdl.GetError();
    return std::nullopt;
  }
  return chosen;
}

void MessageBoxAlertPresenter::Present(const Alert& alert, AlertCompletion completion) {
  // The device shows an alert after the code that asked for it has returned; so does this.
  // Copies, not `this`: the presenter may be replaced before the box comes up.
  RunLoop::Main().Post([show = show_, parent = parent_, alert, completion = std::move(completion)] {
    std::string error;
    std::optional<int> chosen = show(BoxFor(alert), parent, &error);
    // The default stands unless the choice is in range: with three buttons, 2 replaces it, while
    // -1 or 3 does not.
    int index = alert.defaultIndex();
    if (!chosen) {
      Log::Warningf(kTag, "%s cannot be shown (%s); answered with index %d", alert.Describe().c_str(),
                    error.c_str(), index);
    } else if (*chosen >= 0 && *chosen < alert.buttonCount()) {
      index = *chosen;
    }
    Log::Infof(kTag, "%s answered index %d", alert.Describe().c_str(), index);
    if (completion) completion(index);
  });
}

}  // namespace host::ui
