// ActionSheet: a sheet shown as an alert, answers renumbered.
#include "host/ui/ActionSheet.h"

namespace host::ui {

std::vector<std::string> ActionSheet::buttonTitles() const {
  std::vector<std::string> out;
  if (!destructiveButton.empty()) out.push_back(destructiveButton);
  out.insert(out.end(), otherButtons.begin(), otherButtons.end());
  if (!cancelButton.empty()) out.push_back(cancelButton);
  return out;
}

int ActionSheet::cancelButtonIndex() const {
  return cancelButton.empty() ? -1 : static_cast<int>(buttonTitles().size()) - 1;
}

void ShowActionSheet(const ActionSheet& sheet, View* view, std::function<void(int)> dismissed) {
  (void)view;  // the alert stands over the whole screen
  Alert alert;
  alert.title = sheet.title;
  alert.cancelButton = sheet.cancelButton;
  if (!sheet.destructiveButton.empty()) alert.otherButtons.push_back(sheet.destructiveButton);
  alert.otherButtons.insert(alert.otherButtons.end(), sheet.otherButtons.begin(), sheet.otherButtons.end());
  const bool hasCancel = !sheet.cancelButton.empty();
  const int cancelIndex = sheet.cancelButtonIndex();
  ShowAlert(alert, [hasCancel, cancelIndex, dismissed = std::move(dismissed)](int index) {
    if (!dismissed) return;
    if (index < 0) return dismissed(cancelIndex);
    // The alert numbers its cancel button 0 and the others after it.
    if (hasCancel) return dismissed(index == 0 ? cancelIndex : index - 1);
    dismissed(index);
  });
}

}  // namespace host::ui
