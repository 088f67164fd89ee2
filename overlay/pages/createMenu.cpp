// The create-account page. See createMenu.h.
#include "overlay/pages/createMenu.h"

#include <cstring>

#include "host/ui/ScrollView.h"
#include "net/service/PraxaClient.h"
#include "overlay/ZUZViewController.h"
#include "overlay/pages/loginMenu.h"
#include "overlay/pages/loginWaitMenu.h"
#include "overlay/pages/mainMenu.h"

using host::ui::Rect;

namespace {
// Collects the data for a new account and sends it off. initMenu creates five fields and stores
// them in the shared per-slot field arrays, which kFields lists in the order of the return key.
// Building, focus changes, rotation and cleanup all walk that table, so its order must match the
// placeholders in initMenu. On the last field the texts are copied to the shared login variables,
// PraxaCreate is called and the page gives way to menuLoginWait.
FieldPtr* const kFields[5] = {emailTextField, passwordTextField, screenNameTextField, firstNameTextField,
                              lastNameTextField};
}

// An empty name passes, since it holds no character to object to. "Ann_1" passes too, while "Ann
// 1" fails on the space.
bool createMenu::ScreenNameAccepted(const std::string& name) {
  return name.find_first_not_of(kScreenNameCharacters) == std::string::npos;
}

bool createMenu::initMenu() {
  BuildFrame("IDS_CREATE_NEW_ACCOUNT");
  // BuildFrame must have put a scroll view in this slot, as the fields go into its content.
  auto window = std::dynamic_pointer_cast<host::ui::ScrollView>(scrollWindow[slot]);
  window->setContentSize({320, 300});
  // The fields scroll (to stay above the keyboard), so they live in the window's content; the
  // window frame and the header go there first, under them, and scroll along with them. Left
  // on the window itself the translucent frame would lie over the fields.
  const ViewPtr& content = window->content();
  content->addSubview(scrollimage[slot]);
  if (LabelPtr header = zuz_ui.GetHeader(slot)) content->addSubview(header);
  struct Spec {
    const char* placeholder;
    int keyboard;
    bool secure;
    double y;
  } specs[5] = {{"IDS_ENTER_EMAIL", host::ui::TextField::kKeyboardEmail, false, 68},
                {"IDS_ENTER_PASSWORD", host::ui::TextField::kKeyboardAscii, true, 104},
                {"IDS_ENTER_SCREEN_NAME", host::ui::TextField::kKeyboardAscii, false, 140},
                {"IDS_ENTER_FIRST_NAME", host::ui::TextField::kKeyboardAscii, false, 176},
                {"IDS_ENTER_LAST_NAME", host::ui::TextField::kKeyboardAscii, false, 212}};
  for (int i = 0; i < 5; ++i) {
    auto field = std::make_shared<host::ui::TextField>(Rect(0, 0, 290, 23));
    field->setFontSize(16);
    field->setPlaceholder(Localized(specs[i].placeholder));
    field->setKeyboardType(specs[i].keyboard);
    field->setSecure(specs[i].secure);
    field->setReturnKeyType(host::ui::TextField::kReturnDone);
    field->setBackgroundColor(host::ui::Color::White());
    field->setDelegate(parent);
    field->setCenter({160, specs[i].y});
    field->setText("");
    content->addSubview(field);
    kFields[i][slot] = field;
  }
  ZUZViewController* c = parent;
  MakeRow(
      window, 266, "ZUZ_BACK_button.png", "IDS_CANCEL",
      [c] {
        if (c) c->pressCANCEL();
      },
      &cancelButton, &cancelIcon, &cancelCaption);
  activeMenuScrollState = transitionMenuScrollState;
  return true;
}

bool createMenu::activeMenu() {
  if (menuMain) menuMain->activeMenu();
  return false;
}

// Undoes adjustScrollView: the window gets its full height of 300 back and scrolls to the top.
void createMenu::RestoreWindow() {
  if (!scrollWindow[slot]) return;
  scrollWindow[slot]->setFrame(Rect(0, 0, 320, 300));
  scrollWindow[slot]->setCenter({160, 150});
  if (auto window = std::dynamic_pointer_cast<host::ui::ScrollView>(scrollWindow[slot]))
    window->setContentOffset({0, 0});
}

void createMenu::screenTouched() {
  for (FieldPtr* fields : kFields)
    if (fields[slot]) fields[slot]->resignFirstResponder();
  RestoreWindow();
}

void createMenu::screenRotated() {
  for (FieldPtr* fields : kFields) rotateKeyboard(fields[slot].get());
}

// Shrinks the window to the part above the keyboard and scrolls just far enough to show the
// field's lower edge. With a screen height of 480, a keyboard of 216 and the container at 100, 164
// remain. The last-name field ends at 212 + 11.5 = 223.5, so the offset becomes 59.5; the e-mail
// field ends at 79.5 and needs no scrolling.
void createMenu::adjustScrollView(host::ui::TextField* field, int keyboardHeight) {
  auto window = std::dynamic_pointer_cast<host::ui::ScrollView>(scrollWindow[slot]);
  if (!window || !field) return;
  const double containerY = displayMenuView[slot] ? displayMenuView[slot]->frame().minY() : 0;
  const Rect frame = window->frame();
  const double visible =
      OrientationScreenHeights[ZUZAngleIndex & 3] - keyboardHeight - (containerY + frame.minY());
  window->setFrame(Rect(frame.minX(), frame.minY(), frame.width(), visible));
  const Rect f = field->frame();
  if (visible < f.maxY()) window->setContentOffset({0, f.maxY() - visible});
}

void createMenu::textFieldReturn(host::ui::TextField* field) {
  if (!field) return;
  // Stops at index 3 because a match passes the focus to index i + 1; the fifth field falls
  // through to the sending part.
  for (int i = 0; i < 4; ++i) {
    if (field == kFields[i][slot].get()) {
      if (kFields[i + 1][slot]) kFields[i + 1][slot]->becomeFirstResponder();
      return;
    }
  }
  if (field != lastNameTextField[slot].get()) return;
  field->resignFirstResponder();
  m_LoginEmail = emailTextField[slot]->text();
  m_LoginPassword = passwordTextField[slot]->text();
  m_LoginScreenName = screenNameTextField[slot]->text();
  m_LoginFirstName = firstNameTextField[slot]->text();
  m_LoginLastName = lastNameTextField[slot]->text();
  RestoreWindow();
  // Has to come after the copies above and before PraxaCreate, which gets no arguments and relies
  // on the shared variables.
  if (!ScreenNameAccepted(screenNameTextField[slot]->text())) m_LoginScreenName.clear();
  PraxaCreate();
  transitionMenuScrollState = 1;
  transitionStyle = 2;
  if (parent && parent->getCurrent()) parent->getCurrent()->initTransitionOff(menuLoginWait);
}

// The slot's fields are released as well as removed, because the chat and friends pages reuse an
// e-mail field they find in the shared array.
void createMenu::cleanupMenu() {
  TearDownFrame();
  for (FieldPtr* fields : kFields)
    if (fields[slot]) fields[slot]->removeFromSuperview(), fields[slot].reset();
  if (cancelButton) cancelButton->removeFromSuperview(), cancelButton.reset();
  if (cancelIcon) cancelIcon->removeFromSuperview(), cancelIcon.reset();
  if (cancelCaption) cancelCaption->removeFromSuperview(), cancelCaption.reset();
}

void createMenu::initTransitionOff(ZUZMenu* next) {
  nextMenu = next;
  if (parent) parent->endTransitionOff();
}
