// ActionSheet: a choice of actions shown over a view: a title, a destructive button (index 0
// when present), other buttons, and a cancel button (last). Headless runs and the windowed
// program show it through the current AlertPresenter (as an alert whose cancel button is the
// sheet's), and the answer comes back numbered as the sheet numbers its buttons. Used by the
// social-network client's login view. Stands on Alert.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/ui/Alert.h"

namespace host::ui {

class View;

struct ActionSheet {
  std::string title;
  std::string cancelButton;       // empty for none
  std::string destructiveButton;  // empty for none
  std::vector<std::string> otherButtons;

  // Buttons by index: destructive, others, cancel.
  std::vector<std::string> buttonTitles() const;
  int destructiveButtonIndex() const { return destructiveButton.empty() ? -1 : 0; }
  int cancelButtonIndex() const;
};

// Shows the sheet over `view` and calls `dismissed` once with the chosen button's index.
void ShowActionSheet(const ActionSheet& sheet, View* view, std::function<void(int buttonIndex)> dismissed);

}  // namespace host::ui
