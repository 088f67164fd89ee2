// loginWaitMenu: the wait and result page shown while an account request runs: a timer bar
// with swinging spheres, the polled request status, a green success message (then back to
// the page that asked for the login two seconds later) or a white error message with an OK
// row. Stands on the page base, the home page and the service client's status globals.
#pragma once

#include <string>

#include "host/core/RunLoop.h"
#include "overlay/ZUZButton.h"
#include "overlay/ZUZMenu.h"

class loginWaitMenu : public ZUZMenu {
 public:
  bool initMenu() override;
  bool transitionOff() override { return true; }
  bool activeMenu() override;
  bool deleteMenu() override { return true; }
  void cleanupMenu() override;
  void initTransitionOff(ZUZMenu* next) override;
  void doMenu(const host::Notification& notification) override;
  void doLogin() override;

  // The message key of a status and error code; "" for a status that is not an outcome.
  static std::string MessageKey(int status, int errorCode);
  static bool IsSuccess(int status);
  static bool IsFailure(int status);

  host::RunLoop::TimerId successTimer = 0;
  ImagePtr timerBar, centreSphere, rightSphere, leftSphere;
  bool resultShown = false;
  LabelPtr resultLabel;
  ButtonPtr okButton, cancelButton;
  ImagePtr okIcon, cancelIcon;
  LabelPtr okCaption, cancelCaption;
  float sphereOffset = 0;
  float sphereSpeed = 3;
  float centreAlpha = 0;
  bool successHandled = false;
};
