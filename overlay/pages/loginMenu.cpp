// The login page. See loginMenu.h.
#include "overlay/pages/loginMenu.h"

#include <cstring>

#include "net/service/PraxaClient.h"
#include "overlay/ZUZViewController.h"
#include "overlay/pages/loginWaitMenu.h"
#include "overlay/pages/mainMenu.h"

using host::ui::Rect;

// Builds the login page and starts the login. The shared m_LoginEmail and m_LoginPassword carry
// the data: initMenu fills the two fields from them, and Return in the password field writes the
// typed text back before the wait page is requested and PraxaLogin, which takes no arguments, is
// called. The rows do no work themselves but call the controller. Fields are kept per slot and
// rows once, so cleanupMenu has to run while slot still names this page's views.
void MakeRow(const ViewPtr& parentView, double y, const char* icon, const std::string& captionKey,
             std::function<void()> action, ButtonPtr* button, ImagePtr* iconView, LabelPtr* caption) {
  auto b = std::make_shared<host::ui::Button>(Rect(0, 0, 280, 44));
  b->setImage(LoadBundleImage("ZUZ_GEN_button.png"), host::ui::kControlStateNormal);
  b->setImage(LoadBundleImage("ZUZ_GEN_button_dwn.png"), host::ui::kControlStateHighlighted);
  b->setAccessibilityLabel(captionKey);
  b->setCenter({160, y});
  if (action) b->addTouchUpInsideAction(std::move(action));
  auto i = MakeImageView(icon);
  i->setFrame(Rect(0, 0, 32, 32));
  i->setCenter({60, y});
  // Icon and caption lie over the button as its siblings, not its children. With interaction off
  // they take no touches, so a tap on them is left to the button.
  i->setUserInteractionEnabled(false);
  auto c = std::make_shared<OverlayLabel>(Rect(0, 0, 320, 40));
  c->setTextColor(host::ui::Color::White());
  c->setFontSize(14);
  c->setBold(true);
  c->setAlignment(kAlignCenter);
  c->setOpaque(false);
  c->setText(Localized(captionKey));
  // The icon covers x 44 to 76, so centring the caption at 190 instead of 160 moves the text to
  // its right.
  c->setCenter({190, y});
  c->setUserInteractionEnabled(false);
  // Without a parent the row is still built and handed back through the three out pointers; it is
  // just not on screen.
  if (parentView) {
    parentView->addSubview(b);
    parentView->addSubview(i);
    parentView->addSubview(c);
  }
  *button = b;
  *iconView = i;
  *caption = c;
}

namespace {
FieldPtr MakeField(const std::string& placeholderKey, int keyboard, bool secure, double y,
                   const std::string& text, host::ui::TextFieldDelegate* delegate) {
  auto f = std::make_shared<host::ui::TextField>(Rect(0, 0, 290, 23));
  f->setPlaceholder(Localized(placeholderKey));
  f->setKeyboardType(keyboard);
  f->setSecure(secure);
  f->setReturnKeyType(host::ui::TextField::kReturnDone);
  f->setFontSize(16);
  f->setBackgroundColor(host::ui::Color::White());
  f->setText(text);
  f->setDelegate(delegate);
  f->setCenter({160, y});
  return f;
}

void Drop(ViewPtr view) {
  if (view) view->removeFromSuperview();
}
}  // namespace

bool loginMenu::initMenu() {
  BuildFrame("IDS_LOGIN");
  ViewPtr window = scrollWindow[slot];
  emailTextField[slot] =
      MakeField("IDS_ENTER_EMAIL", host::ui::TextField::kKeyboardEmail, false, 68, m_LoginEmail, parent);
  // Both fields start with the stored login, so a user sent back here from the wait page finds the
  // last entries again.
  passwordTextField[slot] = MakeField("IDS_ENTER_PASSWORD", host::ui::TextField::kKeyboardAscii, true, 104,
                                      m_LoginPassword, parent);
  window->addSubview(emailTextField[slot]);
  window->addSubview(passwordTextField[slot]);
  // The actions capture a copy of the controller pointer instead of this, so a tap needs nothing
  // from the page object.
  ZUZViewController* c = parent;
  MakeRow(
      window, 158, "ZUZ_LOGIN_button.png", "IDS_LOGIN",
      [c] {
        if (c) c->pressLogin();
      },
      &loginButton, &loginIcon, &loginCaption);
  MakeRow(
      window, 207, "ZUZ_CREATE_button.png", "IDS_CREATE_NEW_ACCOUNT",
      [c] {
        if (c) c->pressCreate();
      },
      &createButton, &createIcon, &createCaption);
  MakeRow(
      window, 266, "ZUZ_FORGOT_button.png", "IDS_FORGOT_PASSWORD",
      [c] {
        if (c) c->pressForgot();
      },
      &forgotButton, &forgotIcon, &forgotCaption);
  // Hands the requested slide to the frame: the next menuMain->activeMenu() starts it when the
  // state is 1 or 2.
  activeMenuScrollState = transitionMenuScrollState;
  return true;
}

bool loginMenu::activeMenu() {
  if (menuMain) menuMain->activeMenu();
  return false;
}

void loginMenu::screenRotated() {
  rotateKeyboard(emailTextField[slot].get());
  rotateKeyboard(passwordTextField[slot].get());
}

void loginMenu::removeKeyboard() {
  if (emailTextField[slot]) emailTextField[slot]->resignFirstResponder();
  if (passwordTextField[slot]) passwordTextField[slot]->resignFirstResponder();
}

void loginMenu::cleanupMenu() {
  TearDownFrame();
  for (FieldPtr* f : {&emailTextField[slot], &passwordTextField[slot]}) {
    Drop(*f);
    // Views are detached before the pointer is dropped. The null left behind is what
    // removeKeyboard and textFieldReturn test for.
    f->reset();
  }
  for (ButtonPtr* b : {&loginButton, &createButton, &forgotButton}) {
    Drop(*b);
    b->reset();
  }
  for (ImagePtr* i : {&loginIcon, &createIcon, &forgotIcon}) {
    Drop(*i);
    i->reset();
  }
  for (LabelPtr* l : {&loginCaption, &createCaption, &forgotCaption}) {
    Drop(*l);
    l->reset();
  }
}

void loginMenu::initTransitionOff(ZUZMenu* next) {
  nextMenu = next;
  if (parent) parent->endTransitionOff();
}

// Return in the e-mail field only moves the focus on; Return in the password field submits. A
// field that belongs to neither is ignored.
void loginMenu::textFieldReturn(host::ui::TextField* field) {
  if (!field) return;
  if (field == emailTextField[slot].get()) {
    if (passwordTextField[slot]) passwordTextField[slot]->becomeFirstResponder();
    return;
  }
  if (field != passwordTextField[slot].get()) return;
  field->resignFirstResponder();
  // Copied before the transition starts, because cleanupMenu releases the fields that hold the
  // text.
  m_LoginEmail = emailTextField[slot] ? emailTextField[slot]->text() : std::string();
  m_LoginPassword = field->text();
  transitionMenuScrollState = 1;
  // Style 2 makes the slide last 0.00001 s instead of a third of a second, so the wait page
  // appears practically at once.
  transitionStyle = 2;
  if (parent && parent->getCurrent()) parent->getCurrent()->initTransitionOff(menuLoginWait);
  // One size is passed for both buffers, so the two arrays must stay equally long.
  char email[64] = {}, password[64] = {};
  if (Praxa_LoginSave(email, password, sizeof email)) vadivOVO.SetConvyrLogin(email, password);
  std::memset(password, 0, sizeof password);
  PraxaLogin();
}
