// Alert data, the process-wide presenter and ShowAlert of Alert.h.
#include "host/ui/Alert.h"

#include <mutex>

#include "host/ui/HeadlessAlertPresenter.h"

namespace host::ui {

// Describes an alert's buttons and passes alerts to one process-wide presenter. Button indices
// follow the order built here: the cancel button, when its title is not empty, comes first and
// pushes the others up by one. ShowAlert fetches the presenter under the lock but calls Present
// after it is released, so a presenter may itself use Current or SetCurrent.
std::vector<std::string> Alert::buttonTitles() const {
  std::vector<std::string> titles;
  if (!cancelButton.empty()) titles.push_back(cancelButton);
  titles.insert(titles.end(), otherButtons.begin(), otherButtons.end());
  return titles;
}

int Alert::buttonCount() const {
  return static_cast<int>(otherButtons.size()) + (cancelButton.empty() ? 0 : 1);
}

int Alert::IndexOf(std::string_view buttonTitle) const {
  const std::vector<std::string> titles = buttonTitles();
  for (size_t i = 0; i < titles.size(); ++i) {
    if (titles[i] == buttonTitle) return static_cast<int>(i);
  }
  return -1;
}

int Alert::defaultIndex() const {
  return buttonCount() > 0 ? 0 : -1;  // the cancel button is index 0 when there is one
}

// With cancel "No" and others "Yes" and "Later" the list reads [No | Yes, Later]; without a cancel
// button the bar is left out.
std::string Alert::Describe() const {
  std::string buttons;
  for (const std::string& other : otherButtons) buttons += (buttons.empty() ? "" : ", ") + other;
  if (!cancelButton.empty()) buttons = cancelButton + (buttons.empty() ? "" : " | " + buttons);
  return "\"" + title + "\" / \"" + message + "\" [" + buttons + "]";
}

namespace {

std::mutex& PresenterMutex() {
  static std::mutex mu;
  return mu;
}

std::shared_ptr<AlertPresenter>& PresenterSlot() {
  static std::shared_ptr<AlertPresenter> presenter;
  return presenter;
}

}  // namespace

std::shared_ptr<AlertPresenter> AlertPresenter::Current() {
  std::lock_guard<std::mutex> lock(PresenterMutex());
  auto& slot = PresenterSlot();
  // Also reached after SetCurrent(nullptr), which thus brings back a headless presenter.
  if (!slot) slot = std::make_shared<HeadlessAlertPresenter>();
  return slot;
}

void AlertPresenter::SetCurrent(std::shared_ptr<AlertPresenter> presenter) {
  std::lock_guard<std::mutex> lock(PresenterMutex());
  PresenterSlot() = std::move(presenter);
}

void ShowAlert(const Alert& alert, AlertCompletion completion) {
  AlertPresenter::Current()->Present(alert, std::move(completion));
}

}  // namespace host::ui
