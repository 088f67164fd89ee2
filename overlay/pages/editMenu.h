// editMenu: the account edit page: e-mail, password, first and last name (the change goes out
// as a modify-account request and continues on the wait page), 28 avatars (a pick is stored in
// the profile at once and sent as a preference) and the logout row. A guest is sent to the
// login page. Stands on the page base, the home page, the profile store and the service client.
#pragma once

#include <memory>

#include "host/ui/Button.h"
#include "host/ui/ScrollView.h"
#include "overlay/ZUZMenu.h"

class faceButton : public host::ui::Button {
 public:
  using Button::Button;
  int getNumber() const { return number_; }
  void setNumber(int number) { number_ = number; }

 private:
  int number_ = 0;
};

class editMenu : public ZUZMenu {
 public:
  static constexpr int kAvatars = 28;
  editMenu();

  bool initMenu() override;
  bool activeMenu() override;
  bool deleteMenu() override { return true; }
  void screenTouched() override { removeKeyboard(); }
  void screenRotated() override;
  void cleanupMenu() override;
  void initTransitionOff(ZUZMenu* next) override;
  void doMenu(const host::Notification& notification) override;
  void adjustScrollView(host::ui::TextField* field, int keyboardHeight) override;
  void textFieldReturn(host::ui::TextField* field) override;

  void initAvatarImages();
  void initAvatar(int number);
  // Picks an avatar; numbers outside the 28 are ignored.
  void doPick(int number);
  std::shared_ptr<faceButton> getAvatarImage(int number) const;
  void removeKeyboard();
  // The centre of an avatar in the inner scroll view's content.
  static host::ui::Point AvatarCentre(int number);

  ButtonPtr logoutButton;
  ImagePtr logoutIcon;
  LabelPtr logoutCaption;
  ImagePtr topDivider, fieldsDivider, bottomDivider;
  std::shared_ptr<faceButton> avatars[kAvatars];
  std::shared_ptr<host::ui::ScrollView> innerScroll;

 private:
  void SendChange();
  void RestoreInner();
};
