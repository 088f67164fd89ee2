// FramePage: see FramePage.h.
#include "overlay/pages/FramePage.h"

#include "net/service/PraxaClient.h"
#include "overlay/ZUZViewController.h"
#include "overlay/pages/loginMenu.h"
#include "overlay/pages/mainMenu.h"

bool FramePage::initMenu() {
  BuildFrame(titleKey_);
  activeMenuScrollState = transitionMenuScrollState;
  return true;
}

bool FramePage::activeMenu() {
  if (menuMain) menuMain->activeMenu();
  if (needsLogin_ && !Praxa_IsLoggedIn()) SendGuestToLogin();
  return false;
}

void FramePage::initTransitionOff(ZUZMenu* next) {
  nextMenu = next;
  if (parent) parent->endTransitionOff();
}
