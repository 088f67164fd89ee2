// createMenu: the create-account page: e-mail, password, screen name, first and last name; the
// return key moves along the fields and, in the last one, sends the register request (a screen
// name with characters outside letters, digits, "." and "_" goes out empty) and moves to the
// wait page. The edited field is kept above the keyboard.
#pragma once

#include <string>

#include "overlay/ZUZMenu.h"

class createMenu : public ZUZMenu {
 public:
  static constexpr const char* kScreenNameCharacters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._";

  bool initMenu() override;
  bool activeMenu() override;
  bool deleteMenu() override { return true; }
  void screenTouched() override;
  void screenRotated() override;
  void cleanupMenu() override;
  void initTransitionOff(ZUZMenu* next) override;
  void adjustScrollView(host::ui::TextField* field, int keyboardHeight) override;
  void textFieldReturn(host::ui::TextField* field) override;

  static bool ScreenNameAccepted(const std::string& name);

  ButtonPtr cancelButton;
  ImagePtr cancelIcon;
  LabelPtr cancelCaption;

 private:
  void RestoreWindow();
};
