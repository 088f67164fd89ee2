// loginMenu: the login page: e-mail and password fields and the login, create-account and
// forgot-password rows. Return in the password field (or the login row) saves the login name
// in the profile store, sends the login and moves to the wait page.
#pragma once

#include "overlay/ZUZMenu.h"

class loginMenu : public ZUZMenu {
 public:
  bool initMenu() override;
  bool activeMenu() override;
  bool deleteMenu() override { return true; }
  void screenTouched() override { removeKeyboard(); }
  void screenRotated() override;
  void cleanupMenu() override;
  void initTransitionOff(ZUZMenu* next) override;
  void textFieldReturn(host::ui::TextField* field) override;
  void removeKeyboard();

  ButtonPtr loginButton, createButton, forgotButton;
  ImagePtr loginIcon, createIcon, forgotIcon;
  LabelPtr loginCaption, createCaption, forgotCaption;
};

// A row of the account pages: a 280 x 44 button with the general images, its icon at x = 60
// and its caption at x = 190, all on row y, added to parent; the action runs on a tap.
void MakeRow(const ViewPtr& parent, double y, const char* icon, const std::string& captionKey,
             std::function<void()> action, ButtonPtr* button, ImagePtr* iconView, LabelPtr* caption);
