// The wait and result page. See loginWaitMenu.h.
#include "overlay/pages/loginWaitMenu.h"

#include <cmath>

#include "net/service/PraxaClient.h"
#include "overlay/ZUZViewController.h"
#include "overlay/pages/editMenu.h"
#include "overlay/pages/loginMenu.h"
#include "overlay/pages/mainMenu.h"

using host::ui::Point;
using host::ui::Rect;

namespace {
// Follows a running account request by polling and shows how it ended. Each tick of activeMenu
// runs the home page's tick, moves the spheres, then reads Praxa_GetStatus and sorts it with
// IsSuccess and IsFailure. An outcome status can stay set over many ticks, so successHandled and
// resultShown make the message and the timer appear once. Success leaves by a timer that calls the
// controller, failure waits for the OK row. Leaving through doMenu or doLogin also clears the
// status.
void Drop(ViewPtr view) {
  if (view) view->removeFromSuperview();
}

// Codes 1 to 5 tell which entry was refused; other codes give the caller's general message. Status
// 13 with code 5 gives IDS_ERR_EMAIL_IN_USE, with code 9 IDS_ERROR_CREATE.
std::string FormErrorKey(int code, const char* fallback) {
  switch (code) {
    case 1:
      return "IDS_ERR_PASSWORD_INVALID";
    case 2:
      return "IDS_ERR_EMAIL_INVALID";
    case 3:
      return "IDS_ERR_SCREENNAME_INVALID";
    case 4:
      return "IDS_ERR_SCREENNAME_IN_USE";
    case 5:
      return "IDS_ERR_EMAIL_IN_USE";
    default:
      return fallback;
  }
}
}  // namespace

// The success and failure sets do not overlap, and together they are exactly the statuses
// MessageKey has a text for. A new outcome must be added there and in one of the two sets.
bool loginWaitMenu::IsSuccess(int status) {
  return status == 4 || status == 12 || status == 14 || status == 16;
}

// A status in neither set counts as still running, and activeMenu then only animates.
bool loginWaitMenu::IsFailure(int status) {
  return status == 5 || status == 6 || status == 13 || status == 15 || status == 17;
}

// The error code matters for statuses 13 and 17 alone, the two form submissions.
std::string loginWaitMenu::MessageKey(int status, int errorCode) {
  switch (status) {
    case 4:
      return "IDS_LOGIN_SUCCESSFUL";
    case 12:
      return "IDS_CREATE_SUCCESSFUL";
    case 14:
      return "IDS_PASSWORD_SUCCESSFUL";
    case 16:
      return "IDS_MODIFY_SUCCESSFUL";
    case 5:
      return "IDS_ERROR_CONNECTING";
    case 6:
      return "IDS_ERROR_AUTHENTICATION";
    case 13:
      return FormErrorKey(errorCode, "IDS_ERROR_CREATE");
    case 17:
      return FormErrorKey(errorCode, "IDS_ERROR_MODIFY");
    case 15:
      return "IDS_ERROR_RECOVER";
    default:
      return "";
  }
}

bool loginWaitMenu::initMenu() {
  BuildFrame("IDS_ACCESSING");
  // A null timerBar tells activeMenu to build the bar and spheres on its first tick.
  timerBar.reset();
  centreSphere.reset();
  rightSphere.reset();
  leftSphere.reset();
  sphereOffset = 0;
  sphereSpeed = 3;
  centreAlpha = 0;
  successHandled = false;
  resultShown = false;
  // This page has no input fields, so the slot's pointers are cleared and cannot stand for fields
  // of an earlier page.
  for (FieldPtr* fields :
       {emailTextField, passwordTextField, screenNameTextField, firstNameTextField, lastNameTextField})
    fields[slot].reset();
  ZUZViewController* c = parent;
  ViewPtr window = scrollWindow[slot];
  MakeRow(
      window, 266, "ZUZ_ACCEPT_button.png", "IDS_OK",
      [c] {
        if (c) c->pressOK();
      },
      &okButton, &okIcon, &okCaption);
  // Both rows share y 266, so at most one may be visible: Cancel while the request runs, OK after
  // a failure, neither after a success.
  MakeRow(
      window, 266, "ZUZ_BACK_button.png", "IDS_CANCEL",
      [c] {
        if (c) c->pressLOGIN_CANCEL();
      },
      &cancelButton, &cancelIcon, &cancelCaption);
  okButton->setHidden(true);
  okIcon->setHidden(true);
  okCaption->setHidden(true);
  activeMenuScrollState = transitionMenuScrollState;
  return true;
}

bool loginWaitMenu::activeMenu() {
  if (menuMain) menuMain->activeMenu();
  const int orientation = parent ? parent->getOrientation() : 0;
  Point centre = orientation == 1 || orientation == 3 ? Point{250, 90} : Point{160, 150};
  ViewPtr window = scrollWindow[slot];
  // The bar and the three spheres are created together, so testing the bar covers them all.
  if (!timerBar) {
    timerBar = MakeImageView("ZUZ_Timer_bar.png");
    timerBar->setFrame(Rect(0, 0, 240, 12));
    centreSphere = MakeImageView("ZUZ_Timer_sphere.png");
    rightSphere = MakeImageView("ZUZ_Timer_sphere.png");
    leftSphere = MakeImageView("ZUZ_Timer_sphere.png");
    for (ImagePtr v : {timerBar, centreSphere, rightSphere, leftSphere}) {
      if (v != timerBar) v->setFrame(Rect(0, 0, 16, 16));
      if (window) window->addSubview(v);
      v->setHidden(false);
    }
  }
  double angle = 0;
  // Position and angle go in by address, and the values left there place the bar and the spheres
  // below.
  if (parent) parent->setOrientedPosition(&centre, &angle, 0);
  timerBar->setTransform(host::ui::Transform::Rotation(angle));
  timerBar->setCenter(centre);
  centreSphere->setCenter({centre.x, centre.y - 2});
  rightSphere->setCenter({centre.x + sphereOffset, centre.y - 2});
  leftSphere->setCenter({centre.x - sphereOffset, centre.y - 2});
  centreSphere->setAlpha(centreAlpha);
  // The outer spheres fade with distance: offset 0 gives alpha 1, 64 gives 0.5 and 102 about 0.2.
  const double outer = (256.0 - std::fabs(static_cast<double>(sphereOffset) * 2)) / 256.0;
  rightSphere->setAlpha(outer);
  leftSphere->setAlpha(outer);
  // The offset moves in steps of 3 and turns at 102 and -102, the first multiples of 3 beyond 100.
  // The outer spheres therefore swap sides in each half swing.
  sphereOffset += sphereSpeed;
  if (sphereOffset > 100) sphereSpeed = -3;
  if (sphereOffset < -100) sphereSpeed = 3;
  // Multiples of 3 hit 0 exactly, so the centre sphere lights up once per crossing. It fades by
  // 0.02 a tick, about 50 ticks, and is dark before the next crossing 68 ticks later.
  if (std::fabs(sphereOffset) < 1) centreAlpha = 1;
  if (centreAlpha != 0) centreAlpha -= 0.02f;
  // Float steps need not land on 0 exactly; the clamp keeps the alpha from going negative.
  if (centreAlpha < 0) centreAlpha = 0;

  const int status = Praxa_GetStatus();
  auto makeResult = [&](host::ui::Color color, double size) {
    resultShown = true;
    resultLabel = std::make_shared<OverlayLabel>(Rect(0, 0, 240, 100));
    resultLabel->setTextColor(color);
    resultLabel->setFontSize(size);
    resultLabel->setBold(true);
    resultLabel->setAlignment(kAlignCenter);
    resultLabel->setNumberOfLines(4);
    resultLabel->setOpaque(false);
    // Uses the status read once above, so colour, rows and text belong to the same outcome even if
    // the service moves on.
    resultLabel->setText(Localized(MessageKey(status, Praxa_getError())));
    resultLabel->setCenter({160, 160});
    if (window) window->addSubview(resultLabel);
  };
  if (IsSuccess(status)) {
    // Without this return each further tick would add another timer.
    if (successHandled) return false;
    successHandled = true;
    if (!resultShown) makeResult({0, 1, 0, 1}, 16);
    cancelButton->setHidden(true);
    cancelIcon->setHidden(true);
    cancelCaption->setHidden(true);
    ZUZViewController* c = parent;
    // The id is kept so that cleanupMenu can cancel the call; 0 means no timer is pending.
    successTimer = host::RunLoop::Main().AddTimer(2000.0, [c] {
      if (c) c->completeLogin();
    });
    currentImagePic = vadivOVO.getFace();
    if (menuEdit) menuEdit->doPick(currentImagePic);
  } else if (IsFailure(status)) {
    // When the edit page sent the request, the refused changes are undone from the m_p copies.
    // This stands before the resultShown test, so it repeats on later ticks with the same values.
    if (previousMenu && previousMenu == static_cast<ZUZMenu*>(menuEdit)) {
      m_LoginEmail = m_pLoginEmail;
      m_LoginPassword = m_pLoginPassword;
      m_LoginFirstName = m_pLoginFirstName;
      m_LoginLastName = m_pLoginLastName;
    }
    if (resultShown) return false;
    makeResult(host::ui::Color::White(), 14);
    okButton->setHidden(false);
    okIcon->setHidden(false);
    okCaption->setHidden(false);
    cancelButton->setHidden(true);
    cancelIcon->setHidden(true);
    cancelCaption->setHidden(true);
  }
  return false;
}

void loginWaitMenu::cleanupMenu() {
  // Cancelled first, so completeLogin is not called for a page that has already been taken down.
  if (successTimer) host::RunLoop::Main().CancelTimer(successTimer);
  successTimer = 0;
  TearDownFrame();
  for (ImagePtr* v : {&timerBar, &centreSphere, &rightSphere, &leftSphere, &okIcon, &cancelIcon}) {
    Drop(*v);
    v->reset();
  }
  for (ButtonPtr* b : {&okButton, &cancelButton}) {
    Drop(*b);
    b->reset();
  }
  for (LabelPtr* l : {&okCaption, &cancelCaption}) {
    Drop(*l);
    l->reset();
  }
  resultLabel.reset();
}

void loginWaitMenu::initTransitionOff(ZUZMenu* next) {
  for (ImagePtr v : {timerBar, centreSphere, rightSphere, leftSphere})
    if (v) v->setHidden(true);
  nextMenu = next;
  if (parent) parent->endTransitionOff();
}

void loginWaitMenu::doMenu(const host::Notification& notification) {
  // Any notice takes the message down, and clearing resultShown lets a later outcome be shown.
  if (resultShown && resultLabel) {
    resultLabel->removeFromSuperview();
    resultLabel.reset();
    resultShown = false;
  }
  if (notification.name == ZUZBackButton) {
    initTransitionOff(menuLogin);
    // An outcome left in place would be read by the first tick of the next visit and shown as that
    // request's result.
    Praxa_ClearStatus();
  }
}

void loginWaitMenu::doLogin() {
  successTimer = 0;
  resultShown = false;
  transitionMenuScrollState = 1;
  transitionStyle = 2;
  initTransitionOff(loggedMenu);
  Praxa_ClearStatus();
}
