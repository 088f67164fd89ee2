// Alert: a modal question or notice with a title, a message and buttons, answered with the
// index of the chosen button. Engine, game and clients show alerts through ShowAlert; the
// process-wide AlertPresenter decides how: MessageBoxAlertPresenter in the windowed program,
// HeadlessAlertPresenter (the default) in headless runs and tests. Stands on RunLoop and Log.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace host::ui {

struct Alert {
  std::string title;
  std::string message;
  // The button that dismisses without acting; empty for none. When present it has index 0.
  std::string cancelButton;
  // The other buttons, numbered after the cancel button in this order.
  std::vector<std::string> otherButtons;

  // All button titles by index: the cancel button first, then the others.
  std::vector<std::string> buttonTitles() const;
  int buttonCount() const;
  int cancelButtonIndex() const { return cancelButton.empty() ? -1 : 0; }
  // The index of the first button with this title, or -1.
  int IndexOf(std::string_view buttonTitle) const;
  // The answer when nobody chooses (closed, no display, unanswerable script): the cancel
  // button, else the first button, else -1 for an alert without buttons.
  int defaultIndex() const;
  // `"title" / "message" [Cancel | Yes, No]` for logs.
  std::string Describe() const;
};

// Receives the chosen button's index (-1 only for an alert without buttons).
using AlertCompletion = std::function<void(int buttonIndex)>;

class AlertPresenter {
 public:
  virtual ~AlertPresenter() = default;
  // Shows the alert and later calls `completion` exactly once, on the main run loop, never
  // from inside Present itself, so a caller may finish its own work first.
  virtual void Present(const Alert& alert, AlertCompletion completion) = 0;

  // The presenter of the process; a HeadlessAlertPresenter until the program picks another.
  static std::shared_ptr<AlertPresenter> Current();
  // Installs a presenter; null puts a fresh headless one back (tests reset with it).
  static void SetCurrent(std::shared_ptr<AlertPresenter> presenter);
};

// Shows the alert with the current presenter. A null completion is allowed.
void ShowAlert(const Alert& alert, AlertCompletion completion);

}  // namespace host::ui
