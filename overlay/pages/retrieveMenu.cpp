// The password recovery page. See retrieveMenu.h.
#include "overlay/pages/retrieveMenu.h"

#include "net/service/PraxaClient.h"
#include "overlay/ZUZButton.h"
#include "overlay/ZUZViewController.h"
#include "overlay/pages/loginMenu.h"
#include "overlay/pages/loginWaitMenu.h"
#include "overlay/pages/mainMenu.h"

// Takes an e-mail address and asks the service to recover the password. The address travels
// through the shared m_LoginEmail: initMenu shows it, and both ways of sending store the field's
// text there before PraxaRecoverPassword, which takes no argument. They then move to
// menuLoginWait, which polls for the outcome. The back notice leads to backMenu without a request.
bool retrieveMenu::initMenu() {
  BuildFrame("IDS_RETRIEVE_PASSWORD");
  ViewPtr window = scrollWindow[slot];
  auto field = std::make_shared<host::ui::TextField>(host::ui::Rect(0, 0, 290, 23));
  field->setFontSize(16);
  field->setPlaceholder(Localized("IDS_ENTER_EMAIL"));
  field->setBackgroundColor(host::ui::Color::White());
  field->setKeyboardType(host::ui::TextField::kKeyboardEmail);
  field->setReturnKeyType(host::ui::TextField::kReturnDone);
  field->setDelegate(parent);
  field->setCenter({160, 68});
  // An address already stored by the login page is offered again, so it need not be retyped.
  field->setText(m_LoginEmail);
  window->addSubview(field);
  emailTextField[slot] = field;
  ZUZViewController* c = parent;
  MakeRow(
      window, 207, "ZUZ_ACCEPT_button.png", "IDS_RETRIEVE_PASSWORD",
      [c] {
        if (c) c->pressRECOVER();
      },
      &recoverButton, &recoverIcon, &recoverLabel);
  MakeRow(
      window, 266, "ZUZ_BACK_button.png", "IDS_CANCEL",
      [c] {
        if (c) c->pressCANCEL();
      },
      &cancelButton, &cancelIcon, &cancelLabel);
  // Passes the slide requested by the page being left to the frame, whose next tick starts it.
  activeMenuScrollState = transitionMenuScrollState;
  return true;
}

bool retrieveMenu::activeMenu() {
  if (menuMain) menuMain->activeMenu();
  return false;
}

void retrieveMenu::textFieldReturn(host::ui::TextField* field) {
  // Pointer identity decides; null or a field of another page or slot sends nothing.
  if (!field || field != emailTextField[slot].get()) return;
  m_LoginEmail = field->text();
  PraxaRecoverPassword();
  transitionMenuScrollState = 1;
  transitionStyle = 2;
  initTransitionOff(menuLoginWait);
}

void retrieveMenu::doMenu(const host::Notification& notification) {
  if (notification.name == ZUZBackButton) {
    initTransitionOff(backMenu);
  } else if (notification.name == ZUZAcceptButton) {
    // If the field is gone, the request goes out with the address stored before.
    if (emailTextField[slot]) m_LoginEmail = emailTextField[slot]->text();
    PraxaRecoverPassword();
    initTransitionOff(menuLoginWait);
  }
}

void retrieveMenu::cleanupMenu() {
  TearDownFrame();
  // The comma keeps removal and reset under the one null test.
  if (emailTextField[slot]) emailTextField[slot]->removeFromSuperview(), emailTextField[slot].reset();
  for (ButtonPtr* b : {&cancelButton, &recoverButton})
    if (*b) (*b)->removeFromSuperview(), b->reset();
  for (ImagePtr* i : {&cancelIcon, &recoverIcon})
    if (*i) (*i)->removeFromSuperview(), i->reset();
  for (LabelPtr* l : {&cancelLabel, &recoverLabel})
    if (*l) (*l)->removeFromSuperview(), l->reset();
}

void retrieveMenu::initTransitionOff(ZUZMenu* next) {
  nextMenu = next;
  if (parent) parent->endTransitionOff();
}
