// The account edit page. See editMenu.h.
#include "overlay/pages/editMenu.h"

#include "net/service/PraxaClient.h"
#include "overlay/ZUZButton.h"
#include "overlay/ZUZViewController.h"
#include "overlay/pages/loginMenu.h"
#include "overlay/pages/loginWaitMenu.h"
#include "overlay/pages/mainMenu.h"

using host::ui::Point;
using host::ui::Rect;

namespace {
// Edits the account and picks an avatar. The avatar buttons are made once in the constructor and
// outlive a page build; initMenu hangs them, with freshly made fields, in an inner scroll view.
// The return key on the last field and the accept notice both go through SendChange, which copies
// the fields to the shared login variables and sends them, and then on to the wait page. Avatars
// take a separate path: doPick stores the choice and sends it at once. kFields gives the order in
// which the return key moves.
FieldPtr* const kFields[4] = {emailTextField, passwordTextField, firstNameTextField, lastNameTextField};
}

editMenu::editMenu() {
  initAvatarImages();
}

// Four to a row at a spacing of 70: number 5 is column 1, row 1, at (118, 278), and the last, 27,
// is at (258, 628), just above the bottom divider at 668.
Point editMenu::AvatarCentre(int number) {
  return {(number % 4) * 70.0 + 48, (number / 4) * 70.0 + 208};
}

void editMenu::initAvatarImages() {
  for (int n = 0; n < kAvatars; ++n) {
    auto b = std::make_shared<faceButton>(Rect(0, 0, 70, 70));
    const std::string image = mainMenu::AvatarImageName(n);
    b->setImage(LoadBundleImage(image), host::ui::kControlStateNormal);
    b->setImage(LoadBundleImage(image), host::ui::kControlStateHighlighted);
    b->setAccessibilityLabel(image);
    avatars[n] = b;
  }
}

std::shared_ptr<faceButton> editMenu::getAvatarImage(int number) const {
  return number >= 0 && number < kAvatars ? avatars[number] : nullptr;
}

// Runs on every page build for buttons that already exist, so the old parent and press action are
// taken off first; otherwise a press would fire once per build. The action holds the button
// weakly, as the button itself owns the action. Expects a number from 0 to 27.
void editMenu::initAvatar(int number) {
  auto b = avatars[number];
  b->removeFromSuperview();
  b->removeAllActions();
  ZUZViewController* c = parent;
  std::weak_ptr<faceButton> weak = b;
  b->addTouchUpInsideAction([c, weak] {
    if (auto button = weak.lock(); button && c) c->pressPIC(button->getNumber());
  });
  innerScroll->content()->addSubview(b);
  b->setCenter(AvatarCentre(number));
  b->setNumber(number);
  b->setTransform(host::ui::Transform::Scale(0.75, 0.75));
}

bool editMenu::initMenu() {
  BuildFrame("IDS_EDIT_ACCOUNT");
  ViewPtr window = scrollWindow[slot];
  addDivider(&topDivider, {160, 36}, window);
  innerScroll = std::make_shared<host::ui::ScrollView>(Rect(0, 0, 320, 197));
  innerScroll->setCenter({160, 136});
  window->addSubview(innerScroll);
  innerScroll->setContentSize({0, 700});
  // The texts are pointers to shared variables, read while the fields are built. The two names
  // come from m_FirstName and m_LastName, which SendChange sets to what it sends.
  struct Spec {
    const char* placeholder;
    int keyboard;
    bool secure;
    double y;
    const std::string* text;
  } specs[4] = {{"IDS_ENTER_EMAIL", host::ui::TextField::kKeyboardEmail, false, 20, &m_LoginEmail},
                {"IDS_ENTER_PASSWORD", host::ui::TextField::kKeyboardAscii, true, 56, &m_LoginPassword},
                {"IDS_ENTER_FIRST_NAME", host::ui::TextField::kKeyboardAscii, false, 92, &m_FirstName},
                {"IDS_ENTER_LAST_NAME", host::ui::TextField::kKeyboardAscii, false, 128, &m_LastName}};
  for (int i = 0; i < 4; ++i) {
    auto field = std::make_shared<host::ui::TextField>(Rect(0, 0, 290, 23));
    field->setFontSize(16);
    field->setPlaceholder(Localized(specs[i].placeholder));
    field->setKeyboardType(specs[i].keyboard);
    field->setSecure(specs[i].secure);
    field->setReturnKeyType(host::ui::TextField::kReturnDone);
    field->setBackgroundColor(host::ui::Color::White());
    field->setDelegate(parent);
    field->setCenter({160, specs[i].y});
    field->setText(*specs[i].text);
    innerScroll->content()->addSubview(field);
    kFields[i][slot] = field;
  }
  ZUZViewController* c = parent;
  MakeRow(
      window, 266, "ZUZ_BACK_button.png", "IDS_LOGOUT",
      [c] {
        if (c) c->pressLOGOUT();
      },
      &logoutButton, &logoutIcon, &logoutCaption);
  addDivider(&fieldsDivider, {160, 164}, innerScroll->content());
  for (int n = 0; n < kAvatars; ++n) initAvatar(n);
  addDivider(&bottomDivider, {160, 668}, innerScroll->content());
  // Needs the avatars placed and scaled down by the loop above, then brings the stored pick to
  // full size. For a valid number this also sends the preferences, as with a press.
  doPick(currentImagePic);
  innerScroll->setIndicatorStyle(2);
  innerScroll->flashScrollIndicators();
  activeMenuScrollState = transitionMenuScrollState;
  return true;
}

void editMenu::doPick(int number) {
  if (number < 0 || number >= kAvatars) return;
  // The old pick is shrunk before the new one is enlarged, so picking the same avatar again ends
  // at full size.
  if (auto old = getAvatarImage(currentImagePic)) old->setTransform(host::ui::Transform::Scale(0.75, 0.75));
  currentImagePic = number;
  avatars[number]->setTransform(host::ui::Transform::Identity());
  if (faceImage) {
    faceImage->setImage(LoadBundleImage(mainMenu::AvatarImageName(number)));
    faceImage->setAccessibilityLabel(mainMenu::AvatarImageName(number));
  }
  vadivOVO.setFace(number);
  Praxa_AttemptUpdatePreferences();
}

bool editMenu::activeMenu() {
  if (menuMain) menuMain->activeMenu();
  if (!Praxa_IsLoggedIn()) SendGuestToLogin();
  return false;
}

void editMenu::screenRotated() {
  for (FieldPtr* fields : kFields) rotateKeyboard(fields[slot].get());
}

void editMenu::RestoreInner() {
  if (!innerScroll) return;
  innerScroll->setFrame(Rect(0, 0, 320, 197));
  innerScroll->setCenter({160, 136});
}

void editMenu::removeKeyboard() {
  for (FieldPtr* fields : kFields)
    if (fields[slot]) fields[slot]->resignFirstResponder();
  RestoreInner();
}

// The inner view sits inside the window, so the tops of both count here. With a screen height of
// 480, a keyboard of 216, the container at 100 and the window at 0, the inner top of 37.5 leaves
// 126.5. The last-name field ends at 139.5 and scrolls by 13.
void editMenu::adjustScrollView(host::ui::TextField* field, int keyboardHeight) {
  if (!innerScroll || !field || !scrollWindow[slot]) return;
  const double containerY = displayMenuView[slot] ? displayMenuView[slot]->frame().minY() : 0;
  const Rect frame = innerScroll->frame();
  const double visible = OrientationScreenHeights[ZUZAngleIndex & 3] - keyboardHeight -
                         (containerY + scrollWindow[slot]->frame().minY() + frame.minY());
  innerScroll->setFrame(Rect(frame.minX(), frame.minY(), frame.width(), visible));
  const Rect f = field->frame();
  if (visible < f.maxY()) {
    // A shared copy keeps the scroll view alive for the animation block even if the page drops its
    // own.
    auto scroll = innerScroll;
    const double y = f.maxY() - visible;
    host::ui::View::Animate("", 0.3, host::ui::AnimationCurve::EaseInOut, [scroll, y] {
      scroll->setContentOffset({0, y});
    });
  }
}

// The former values are saved in the m_pLogin variables before they are overwritten, so the order
// of the two groups matters. A missing field counts as empty text.
void editMenu::SendChange() {
  m_pLoginEmail = m_LoginEmail;
  m_pLoginPassword = m_LoginPassword;
  m_pLoginFirstName = m_LoginFirstName;
  m_pLoginLastName = m_LoginLastName;
  m_LoginEmail = emailTextField[slot] ? emailTextField[slot]->text() : std::string();
  m_LoginPassword = passwordTextField[slot] ? passwordTextField[slot]->text() : std::string();
  m_LoginFirstName = firstNameTextField[slot] ? firstNameTextField[slot]->text() : std::string();
  m_LoginLastName = lastNameTextField[slot] ? lastNameTextField[slot]->text() : std::string();
  m_FirstName = m_LoginFirstName;
  m_LastName = m_LoginLastName;
  PraxaModifyAccount();
}

void editMenu::textFieldReturn(host::ui::TextField* field) {
  if (!field) return;
  for (int i = 0; i < 3; ++i) {
    if (field == kFields[i][slot].get()) {
      if (kFields[i + 1][slot]) kFields[i + 1][slot]->becomeFirstResponder();
      return;
    }
  }
  if (field != lastNameTextField[slot].get()) return;
  field->resignFirstResponder();
  SendChange();
  RestoreInner();
  if (parent) loggedMenu = parent->getCurrent();
  transitionStyle = 2;
  if (parent && parent->getCurrent()) parent->getCurrent()->initTransitionOff(menuLoginWait);
}

// Back leaves without SendChange, so typed edits are not sent.
void editMenu::doMenu(const host::Notification& notification) {
  if (notification.name == ZUZBackButton) {
    initTransitionOff(backMenu);
  } else if (notification.name == ZUZAcceptButton) {
    SendChange();
    initTransitionOff(menuLoginWait);
  }
}

void editMenu::cleanupMenu() {
  if (topDivider) topDivider->removeFromSuperview(), topDivider.reset();
  TearDownFrame();
  for (FieldPtr* fields :
       {emailTextField, passwordTextField, screenNameTextField, firstNameTextField, lastNameTextField})
    if (fields[slot]) fields[slot]->removeFromSuperview(), fields[slot].reset();
  if (logoutButton) logoutButton->removeFromSuperview(), logoutButton.reset();
  if (logoutIcon) logoutIcon->removeFromSuperview(), logoutIcon.reset();
  if (logoutCaption) logoutCaption->removeFromSuperview(), logoutCaption.reset();
  // These dividers sit in the inner scroll view's content and go with it, so letting go of the
  // pointers is enough. The avatars stay owned by the page for the next build.
  fieldsDivider.reset();
  bottomDivider.reset();
  innerScroll.reset();
}

void editMenu::initTransitionOff(ZUZMenu* next) {
  nextMenu = next;
  if (parent) parent->endTransitionOff();
}
