// Scripted and default answers of HeadlessAlertPresenter.h.
#include "host/ui/HeadlessAlertPresenter.h"

#include "host/core/Log.h"
#include "host/core/RunLoop.h"

namespace host::ui {

namespace {

// Settles each alert from one of three sources, tried in order: a queued scripted answer, a later
// call to Answer while alerts are held open, or the alert's default. All three end in Complete,
// which logs the outcome and posts the completion. The queue and the open alerts are both consumed
// from the front, so answers pair with alerts in the order they were presented.
constexpr const char* kTag = "alert";

}  // namespace

// A non-negative index is used to subscript the titles unchecked, so callers must have tested it
// against this alert; -1 stands for no button.
void HeadlessAlertPresenter::Complete(const Alert& alert, int index, AlertCompletion completion,
                                      const char* how) {
  const std::vector<std::string> titles = alert.buttonTitles();
  const std::string button = index >= 0 ? "\"" + titles[index] + "\"" : "no button";
  Log::Infof(kTag, "%s answered %s (index %d, %s)", alert.Describe().c_str(), button.c_str(), index, how);
  if (!completion) return;
  // Posted rather than called, so the completion does not run inside Present or Answer and may
  // itself present another alert.
  RunLoop::Main().Post([completion = std::move(completion), index] { completion(index); });
}

void HeadlessAlertPresenter::Present(const Alert& alert, AlertCompletion completion) {
  shown_.push_back(alert);
  if (!queued_.empty()) {
    ScriptedAnswer answer = std::move(queued_.front());
    // The answer is used up even when it turns out not to fit, so a wrong one does not shift onto
    // the next alert.
    queued_.pop_front();
    int index = -1;
    std::string wanted;
    if (const int* byIndex = std::get_if<int>(&answer)) {
      wanted = "index " + std::to_string(*byIndex);
      if (*byIndex >= 0 && *byIndex < alert.buttonCount()) index = *byIndex;
      // -1 is accepted just for an alert without buttons; with two buttons, -1 or 2 leaves index
      // at -1 and falls through to the error below.
      if (*byIndex == -1 && alert.buttonCount() == 0) {
        Complete(alert, -1, std::move(completion), "scripted");
        return;
      }
    } else {
      const std::string& title = std::get<std::string>(answer);
      wanted = "\"" + title + "\"";
      index = alert.IndexOf(title);
    }
    if (index >= 0) {
      Complete(alert, index, std::move(completion), "scripted");
      return;
    }
    Log::Errorf(kTag, "%s has no button %s for the scripted answer", alert.Describe().c_str(),
                wanted.c_str());
    Complete(alert, alert.defaultIndex(), std::move(completion), "default");
    return;
  }
  // Reached with an empty queue only: scripted answers win over holding open.
  if (holdOpen_) {
    Log::Infof(kTag, "%s is open", alert.Describe().c_str());
    open_.push_back(Open{alert, std::move(completion)});
    return;
  }
  Complete(alert, alert.defaultIndex(), std::move(completion), "default");
}

void HeadlessAlertPresenter::QueueAnswer(int buttonIndex) {
  queued_.emplace_back(buttonIndex);
}

void HeadlessAlertPresenter::QueueAnswer(std::string buttonTitle) {
  queued_.emplace_back(std::move(buttonTitle));
}

bool HeadlessAlertPresenter::Answer(int buttonIndex) {
  if (open_.empty()) return false;
  const int count = open_.front().alert.buttonCount();
  const bool valid = count == 0 ? buttonIndex == -1 : buttonIndex >= 0 && buttonIndex < count;
  if (!valid) return false;
  // Moved out before the pop because Complete takes the alert by reference, and popping destroys
  // the deque's entry.
  Open answered = std::move(open_.front());
  open_.pop_front();
  Complete(answered.alert, buttonIndex, std::move(answered.completion), "answered");
  return true;
}

bool HeadlessAlertPresenter::Answer(std::string_view buttonTitle) {
  if (open_.empty()) return false;
  const int index = open_.front().alert.IndexOf(buttonTitle);
  return index >= 0 && Answer(index);
}

std::vector<Alert> HeadlessAlertPresenter::open() const {
  std::vector<Alert> alerts;
  for (const Open& entry : open_) alerts.push_back(entry.alert);
  return alerts;
}

}  // namespace host::ui
