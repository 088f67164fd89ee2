// HeadlessAlertPresenter: answers alerts without a screen. Tests queue answers (by button
// index or title) or hold alerts open and answer them later; unscripted alerts get the
// alert's default answer (its cancel button). Every alert and its answer is logged under the
// tag "alert". The default presenter of AlertPresenter::Current(); stands on RunLoop and Log.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/ui/Alert.h"

namespace host::ui {

class HeadlessAlertPresenter : public AlertPresenter {
 public:
  // Completions are posted to the main run loop.
  void Present(const Alert& alert, AlertCompletion completion) override;

  // Answers for the next alerts, one each, in order. An answer that names no button of its
  // alert is logged as an error and the alert gets its default answer instead.
  void QueueAnswer(int buttonIndex);
  void QueueAnswer(std::string buttonTitle);
  // While set, an alert with no queued answer stays open until Answer() is called;
  // otherwise it gets its default answer at once.
  void SetHoldOpen(bool hold) { holdOpen_ = hold; }

  // Answers the oldest open alert; false (and nothing answered) when none is open or the
  // button does not exist. An alert without buttons is answered with -1.
  bool Answer(int buttonIndex);
  bool Answer(std::string_view buttonTitle);

  // Every alert presented so far, in order, and the ones still open.
  const std::vector<Alert>& shown() const { return shown_; }
  std::vector<Alert> open() const;

 private:
  using ScriptedAnswer = std::variant<int, std::string>;  // a button index or title
  struct Open {
    Alert alert;
    AlertCompletion completion;
  };

  static void Complete(const Alert& alert, int index, AlertCompletion completion, const char* how);

  std::deque<ScriptedAnswer> queued_;
  std::deque<Open> open_;
  std::vector<Alert> shown_;
  bool holdOpen_ = false;
};

}  // namespace host::ui
