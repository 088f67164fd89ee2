// retrieveMenu: the password recovery page: an e-mail field and the recover and cancel rows;
// the service's forgot-password request goes out from the recover row, the return key or the
// accept notice, and the wait page shows the outcome.
#pragma once

#include "overlay/ZUZMenu.h"

class retrieveMenu : public ZUZMenu {
 public:
  bool initMenu() override;
  bool activeMenu() override;
  bool deleteMenu() override { return true; }
  void cleanupMenu() override;
  void initTransitionOff(ZUZMenu* next) override;
  void doMenu(const host::Notification& notification) override;
  void textFieldReturn(host::ui::TextField* field) override;

  ButtonPtr recoverButton, cancelButton;
  ImagePtr recoverIcon, cancelIcon;
  LabelPtr recoverLabel, cancelLabel;
};
