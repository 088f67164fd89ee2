// mainMenu: the home page. Its build makes the frame every page lives in (the two slide
// containers, the tab bar panel, the header labels) and the profile header (ticker line,
// avatar, fitted player name, word bubble); its per-tick update, which every page runs, fits
// the name, scrolls the tab bar and plays page slides. Stands on the page base, the tab bar,
// the profile store and the service client.
#pragma once

#include <string>

#include "overlay/ZUZMenu.h"

class mainMenu : public ZUZMenu {
 public:
  static constexpr int kAvatars = 28;
  bool initMenu() override;
  bool transitionOn() override { return true; }
  bool activeMenu() override;
  bool deleteMenu() override { return true; }
  void initTransitionOff(ZUZMenu* next) override;

  void scrollText();
  void maximizePlayerNameFontSize();
  void clearBubbleText();
  // Releases every view of the frame and the header (the controller calls it at teardown).
  void releaseViews();

  // "ZUZ_Avatar_Female.png", "ZUZ_Avatar_Male.png", "ZUZ_Avatar_<c>.png" (c = number + 63);
  // numbers outside the 28 avatars give the first.
  static std::string AvatarImageName(int number);
  // The fitted name size: the first size from 16 at which the text is wider than 235 points,
  // or 33.
  static float FitNameSize(const std::string& text);

  int goToFriends = 0;
};

extern ViewPtr ButtonView;
extern ImagePtr faceImage;
