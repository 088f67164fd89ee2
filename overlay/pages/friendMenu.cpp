// The friends page and its list. See friendMenu.h.
#include "overlay/pages/friendMenu.h"

#include <cstdio>

#include "net/service/PraxaClient.h"
#include "overlay/ZUZViewController.h"
#include "overlay/pages/achievementMenu.h"
#include "overlay/pages/loginMenu.h"
#include "overlay/pages/mainMenu.h"

using host::ui::Point;
using host::ui::Rect;

// Shows the friend list with its tabs, request popup and name entry bar. Row buttons carry their
// row number to friendViewController, which calls the service and raises newData; activeMenu picks
// that flag up on its next tick, reloads the table and brings the next friend request forward. It
// also watches the view mode, the error mode and four counts, and opens the popup when needed.
// popupState decides how doMenu reads an answer, and findMode whether a typed name is added or
// blocked. cleanupMenu takes down the views, the list controller and the notification observers.
friendViewController* friendWindow = nullptr;
const char* const ZUZAddButton = "ZUZAddButton";
const char* const ZUZBlockButton = "ZUZBlockButton";
const char* const ZUZAdd2Button = "ZUZAdd2Button";
const char* const ZUZBlock2Button = "ZUZBlock2Button";
const char* const ZUZReject2Button = "ZUZReject2Button";

// The popup takes its answers from rows 5 to 7 by position, in the order accept, block, decline,
// so rows must not be moved or inserted before them. Rows 5 and 6 share their pictures with rows 2
// and 3 but send different notices, which lets doMenu tell a popup answer from the other buttons.
const ButtonRecord friendButtons[8] = {
    {1, "ZUZ_BACK_button.png", "ZUZ_BACK_button_dwn.png", ZUZBackButton, "IDS_EXIT"},
    {1, "ZUZ_CHAT_button.png", "ZUZ_CHAT_button_dwn.png", ZUZChatButton, "IDS_CHANGE_MODE"},
    {1, "ZUZ_square_add.png", "ZUZ_square_add_dwn.png", ZUZAddButton, "IDS_ADD"},
    {1, "ZUZ_square_block.png", "ZUZ_square_block_dwn.png", ZUZBlockButton, "IDS_BLOCK"},
    {1, "ZUZ_ACCEPT_button.png", "ZUZ_ACCEPT_button_dwn.png", ZUZAcceptButton, "IDS_ACCEPT"},
    {1, "ZUZ_square_add.png", "ZUZ_square_add_dwn.png", ZUZAdd2Button, "IDS_ACCEPT"},
    {1, "ZUZ_square_block.png", "ZUZ_square_block_dwn.png", ZUZBlock2Button, "IDS_BLOCK"},
    {1, "ZUZ_square_reject.png", "ZUZ_square_reject_dwn.png", ZUZReject2Button, "IDS_DECLINE"},
};

namespace {
LabelPtr CellLabel(int alignment) {
  auto label = std::make_shared<OverlayLabel>();
  label->setFontSize(12);
  label->setTextColor(host::ui::Color::White());
  label->setAlignment(alignment);
  label->setNumberOfLines(2);
  label->setOpaque(false);
  // Touches are meant to go past the label, which matters for the delete caption lying on top of
  // its button.
  label->setUserInteractionEnabled(false);
  return label;
}

LabelPtr PopupLabel(const std::string& text, double size, int alignment, int lines, Point centre,
                    const ViewPtr& in) {
  auto label = std::make_shared<OverlayLabel>(Rect(0, 0, 240, 100));
  label->setText(text);
  label->setTextColor(host::ui::Color::White());
  label->setFontSize(size);
  label->setBold(true);
  label->setAlignment(alignment);
  label->setNumberOfLines(lines);
  label->setOpaque(false);
  label->setUserInteractionEnabled(false);
  label->setCenter(centre);
  in->addSubview(label);
  return label;
}

ImagePtr Icon(const char* name, Point centre, const ViewPtr& in) {
  auto icon = MakeImageView(name);
  icon->setCenter(centre);
  in->addSubview(icon);
  return icon;
}

// Takes a view off the screen and lets go of it. An empty pointer is skipped, so cleanup also
// works on a page that was only partly built.
template <typename T>
void Drop(std::shared_ptr<T>& view) {
  if (!view) return;
  view->removeFromSuperview();
  view.reset();
}
}  // namespace

void addTabButton(ButtonPtr* out, Point centre, bool selected, const ViewPtr& parentView,
                  std::function<void()> action) {
  *out = MakeTab(parentView, selected ? "ZUZ_Tab2_button_dwn.png" : "ZUZ_Tab2_button.png", centre,
                 std::move(action));
}

void addTabLabel(LabelPtr* out, const std::string& key, Point centre, const ViewPtr& parentView) {
  *out = MakeCaption(parentView, Localized(key), centre);
}

// ---- buttons and cells ----

FriendButton::FriendButton(const std::string& normal, const std::string& highlighted, Point origin,
                           host::ui::Size fallbackSize) {
  auto image = LoadBundleImage(normal);
  const host::ui::Size size = image ? image->size() : fallbackSize;
  setFrame(Rect(origin.x, origin.y, size.width, size.height));
  setImage(image, host::ui::kControlStateNormal);
  setImage(LoadBundleImage(highlighted), host::ui::kControlStateHighlighted);
  setAccessibilityLabel(normal);
}

// Turns the button over a quarter of a second. The block holds it weakly, so if the button is gone
// by the time the block runs, nothing happens.
void FriendButton::setAnim(double radians) {
  std::weak_ptr<host::ui::View> weak = weak_from_this();
  host::ui::View::Animate("", 0.25, host::ui::AnimationCurve::EaseInOut, [weak, radians] {
    if (auto v = weak.lock()) v->setTransform(host::ui::Transform::Rotation(radians));
  });
}

// Puts the turn and the flag back together, without animation. doRemoveButton goes by the flag, so
// a button turned back with the flag still set would need an extra press to open.
void FriendButton::clearAnim() {
  setTransform(host::ui::Transform::Rotation(0));
  removeState_ = false;
}

friendCell::friendCell(const std::string& identifier) : TableViewCell(identifier) {
  stringLabel = CellLabel(kAlignLeft);
  myImageView = std::make_shared<host::ui::ImageView>();
  statsLabel = CellLabel(kAlignRight);
  circleView = MakeImageView("ZUZ_DELETE_button.png");
  removeButton = std::make_shared<FriendButton>("ZUZ_RED_button.png", "ZUZ_RED_button.png", Point{0, 0},
                                                host::ui::Size{73, 32});
  removeText = CellLabel(kAlignCenter);
  removeText->setText(Localized("IDS_DELETE"));
  removeText->setHidden(true);
  remove_btn = std::make_shared<FriendButton>("ZUZ_DELETE_button_hor.png", "ZUZ_DELETE_button_hor.png",
                                              Point{0, 0}, host::ui::Size{20, 20});
  remove_btn->clearAnim();
  add_btn = std::make_shared<FriendButton>("ZUZ_square_add.png", "ZUZ_square_add_dwn.png", Point{0, 0},
                                           host::ui::Size{30, 29});
  block_btn = std::make_shared<FriendButton>("ZUZ_square_block.png", "ZUZ_square_block_dwn.png", Point{0, 0},
                                             host::ui::Size{30, 29});
  decline_btn = std::make_shared<FriendButton>("ZUZ_square_reject.png", "ZUZ_square_reject_dwn.png",
                                               Point{0, 0}, host::ui::Size{30, 29});
  // The row buttons reach the list the cell is shown by (set for every use of the cell).
  using Handler = void (*)(friendViewController&, FriendButton&);
  // Wraps a list method as a press action. The button is captured weakly because it owns the
  // action, and the list is looked up at press time, so a recycled cell talks to the list set
  // last; with no list set the press is ignored.
  auto act = [this](Handler handler, const FriendButtonPtr& button) {
    std::weak_ptr<FriendButton> weak = button;
    button->addTouchUpInsideAction([this, handler, weak] {
      auto b = weak.lock();
      if (b && parent) handler(*parent, *b);
    });
  };
  act([](friendViewController& p, FriendButton& b) { p.declineCellInvite(b); }, removeButton);
  act([](friendViewController& p, FriendButton& b) { p.doRemoveButton(b); }, remove_btn);
  act([](friendViewController& p, FriendButton& b) { p.addFriend(b); }, add_btn);
  act([](friendViewController& p, FriendButton& b) { p.blockUser(b); }, block_btn);
  act([](friendViewController& p, FriendButton& b) { p.declineInvite(b); }, decline_btn);
  for (ViewPtr v : {ViewPtr(stringLabel), ViewPtr(myImageView), ViewPtr(statsLabel), ViewPtr(circleView),
                    ViewPtr(removeButton), ViewPtr(removeText), ViewPtr(remove_btn), ViewPtr(add_btn),
                    ViewPtr(block_btn), ViewPtr(decline_btn)})
    contentView().addSubview(v);
}

void friendCell::layoutSubviews() {
  const double x0 = bounds().minX(), h = bounds().height();
  add_btn->setFrame(Rect(x0 + 163, 5, 30, 29));
  block_btn->setFrame(Rect(x0 + 211, 5, 30, 29));
  decline_btn->setFrame(Rect(x0 + 260, 5, 30, 29));
  // The remove control turns about its centre: its size and centre are set, its transform kept.
  remove_btn->setBoundsSize({20, 20});
  // The centre (17, 19) is also that of the 30 by 30 circle placed at (2, 4), so the turning
  // control stays in the middle of it.
  remove_btn->setCenter({x0 + 17, 19});
  removeButton->setFrame(Rect(x0 + 220, 1, 73, 32));
  removeText->setFrame(Rect(x0 + 220, 2, 73, 32));
  circleView->setFrame(Rect(x0 + 2, 4, 30, 30));
  myImageView->setFrame(Rect(x0 + 9, h, 265, 3));
  stringLabel->setFrame(Rect(x0 + 39, 2, 245, h));
  statsLabel->setFrame(Rect(x0 + 39, 2, 245, h));
}

void friendCell::setFriendButtons(bool hide) {
  for (auto& b : {add_btn, block_btn, decline_btn}) b->setHidden(hide);
}

// The delete button covers 220 to 293 and the right-aligned status ends at 284, so one is hidden
// whenever the other is shown.
void friendCell::setHide(bool hide) {
  removeButton->setHidden(hide);
  removeText->setHidden(hide);
  statsLabel->setHidden(!hide);
}

void friendCell::setParent(friendViewController* list) {
  parent = list;
}

// The buttons carry the row number into the list's handlers, so it has to be set again whenever a
// cell is reused, or a press would act on the row the cell showed before.
void friendCell::setID(int row) {
  for (auto& b : {removeButton, remove_btn, add_btn, block_btn, decline_btn}) b->setID(row);
  cellID = row;
}

friendViewController::friendViewController()
    : m_Remove(LoadBundleImage("ZUZ_DELETE_button_hor.png")),
      table_(std::make_shared<host::ui::TableView>(Rect(0, 0, 300, 198))) {
  table_->setDataSource(this);
}

int friendViewController::numberOfRows(host::ui::TableView&) {
  return Praxa_GetNumTotalFriends();
}

bool friendViewController::canEditRow(int row) const {
  std::printf("CAN:%d - %d\n", row, removeState ? 1 : 0);
  // removeCell goes back to 0 when the delete button is closed, so removeState has to be checked
  // too, or row 0 would then count as editable.
  return removeState && row == removeCell;
}

std::shared_ptr<host::ui::TableViewCell> friendViewController::cellForRow(host::ui::TableView& table,
                                                                          int row) {
  auto cell = std::dynamic_pointer_cast<friendCell>(table.dequeueReusableCell("Cell"));
  if (!cell) cell = std::make_shared<friendCell>("Cell");
  cell->stringLabel->setText(Praxa_GetFriend(row));
  cell->clearAnim();
  struct Kind {
    host::ui::Color colour;
    const char* status;
    bool buttons;
  };
  // Indexed by the friend status. Status 4 is the one with answer buttons, and it has no status
  // text because the buttons lie where the text would be. Status 3, for example, gives a light
  // blue name and status and no buttons.
  static const Kind kinds[6] = {
      {{1, 0, 0, 1}, "IDS_ERROR", false},
      {{1, 1, 1, 1}, "IDS_ONLINE", false},
      {{1, 1, 1, 1}, "IDS_OFFLINE", false},
      {{0.5, 0.7, 1, 1}, "IDS_REQUEST_PENDING", false},
      {{0, 1, 0, 1}, "", true},
      {{0.7, 0.1, 0.1, 1}, "IDS_BLOCKED", false},
  };
  const int kind = Praxa_GetFriendStatus(row);
  if (kind >= 0 && kind < 6) {
    cell->stringLabel->setTextColor(kinds[kind].colour);
    cell->statsLabel->setTextColor(kinds[kind].colour);
    cell->statsLabel->setText(*kinds[kind].status ? Localized(kinds[kind].status) : std::string());
    // The table says whether to show the buttons while setFriendButtons takes whether to hide
    // them, hence the negation.
    cell->setFriendButtons(!kinds[kind].buttons);
  }
  cell->setHide(true);
  cell->setParent(this);
  cell->setID(row);
  cell->myImageView->setImage(LoadBundleImage("ZUZ_DIVIDER.png"));
  return cell;
}

// As in the three handlers below, the list is not reloaded here: newData is left for activeMenu,
// so the cell whose button is being pressed is not refilled in the middle of its own action.
void friendViewController::addFriend(FriendButton& sender) {
  Praxa_AddPendingFriend(sender.cellID());
  newData = true;
}

void friendViewController::blockUser(FriendButton& sender) {
  Praxa_BlockPendingFriend(sender.cellID());
  newData = true;
}

void friendViewController::declineInvite(FriendButton& sender) {
  Praxa_IgnorPendingFriend(sender.cellID());
  newData = true;
}

void friendViewController::declineCellInvite(FriendButton& sender) {
  Praxa_IgnorFriend(sender.cellID());
  newData = true;
}

void friendViewController::doRemoveButton(FriendButton& sender) {
  auto cell = std::dynamic_pointer_cast<friendCell>(table_->cellForRow(sender.cellID()));
  if (sender.getState()) {
    sender.setState(false);
    sender.setAnim(0);
    removeState = false;
    removeCell = 0;
    if (cell) cell->setHide(true);
  } else {
    sender.setState(true);
    sender.setAnim(1.5707964);
    removeState = true;
    removeCell = sender.cellID();
    if (cell) cell->setHide(false);
  }
}

// Reading clears the flag, so a press leads to one reload and a second reader would miss it.
bool friendViewController::getNewData() {
  const bool data = newData;
  newData = false;
  return data;
}

// ---- page ----

bool friendMenu::initMenu() {
  extraView.reset();
  setRequestTimer(0.25f);
  BuildFrame("");
  zuz_ui.SetHeaderHidden(slot, true);
  ViewPtr window = scrollWindow[slot];
  delete friendWindow;
  friendWindow = new friendViewController();
  auto table = friendWindow->tableView();
  table->setCenter({160, 134});
  table->setSeparatorStyle(0);
  window->addSubview(table);
  table->setIndicatorStyle(2);
  table->flashScrollIndicators();
  friendWindow->setState(false);

  ZUZViewController* c = parent;
  addTabButton(&friendTabButton, {86, 18}, true, window, [c] {
    if (c) c->pressFRIEND();
  });
  addTabLabel(&friendTabLabel, "IDS_FRIENDS", {87, 16}, window);
  addTabButton(&blockedTabButton, {233, 18}, false, window, [c] {
    if (c) c->pressBLOCK();
  });
  addTabLabel(&blockedTabLabel, "IDS_BLOCKED", {233, 16}, window);
  addDivider(&divider, {160, 32}, window);
  MakeRow(
      window, 266, "ZUZ_FINDFRIEND_button.png", "IDS_FIND_A_FRIEND",
      [c] {
        if (c) c->pressFIND();
      },
      &findButton, &findIcon, &findLabel);

  // The popup and the entry bar go on the controller's view rather than in the scroll window, so
  // cleanupMenu has to drop them separately. Without a controller view they are built but not
  // attached.
  ViewPtr host = parent ? parent->getView() : nullptr;
  popupView = std::make_shared<host::ui::View>(Rect(0, 0, 300, 256));
  popupView->setCenter({160, 285});
  if (host) host->addSubview(popupView);
  popupImage = MakeImageView("ZUZ_POPUP.png");
  popupView->addSubview(popupImage);
  okButton = std::make_shared<host::ui::Button>(Rect(0, 0, 145, 28));
  okButton->setImage(LoadBundleImage("ZUZ_GEN_button.png"), host::ui::kControlStateNormal);
  okButton->setImage(LoadBundleImage("ZUZ_GEN_button_dwn.png"), host::ui::kControlStateHighlighted);
  okButton->setAccessibilityLabel("IDS_OK");
  okButton->setCenter({150, 220});
  okButton->addTouchUpInsideAction([c] {
    if (c) c->pressFOK();
  });
  popupView->addSubview(okButton);
  okLabel = MakeCaption(popupView, Localized("IDS_OK"), {150, 220});
  popupMessageLabel = PopupLabel("", 16, kAlignCenter, 4, {150, 50}, popupView);
  popupRequestLabel = PopupLabel("", 14, kAlignCenter, 4, {150, 90}, popupView);
  // The popup holds two sets of parts: three answer buttons for a single request, and these three
  // hints for several. activeMenu shows one set and HidePopupParts hides both.
  acceptHintLabel =
      PopupLabel(Localized("IDS_ACCEPT_FRIEND_REQUEST"), 14, kAlignLeft, 4, {195, 100}, popupView);
  blockHintLabel = PopupLabel(Localized("IDS_BLOCK_FRIEND"), 14, kAlignLeft, 4, {195, 130}, popupView);
  declineHintLabel = PopupLabel(Localized("IDS_DECLINE_FRIEND"), 14, kAlignLeft, 4, {195, 160}, popupView);
  acceptHintIcon = Icon("ZUZ_square_add.png", {50, 100}, popupView);
  blockHintIcon = Icon("ZUZ_square_block.png", {50, 130}, popupView);
  declineHintIcon = Icon("ZUZ_square_reject.png", {50, 160}, popupView);
  ZUZButtonPtr* answers[3] = {&popupAcceptButton, &popupBlockButton, &popupDeclineButton};
  LabelPtr* answerLabels[3] = {&popupAcceptLabel, &popupBlockLabel, &popupDeclineLabel};
  // The centres fall at 80, 150 and 220 across, with friendButtons rows 5, 6 and 7 in step with
  // the two pointer arrays.
  for (int i = 0; i < 3; ++i) {
    const ButtonRecord& row = friendButtons[5 + i];
    auto b = std::make_shared<ZUZButton>(row.image);
    b->setFrame(Rect(0, 0, 30, 29));
    if (auto image = LoadBundleImage(row.image))
      b->setFrame(Rect(0, 0, image->size().width, image->size().height));
    b->setTransform(host::ui::Transform::Rotation(0));
    b->setUserInteractionEnabled(true);
    b->setButton(row);
    b->setCenter({80.0 + 70 * i, 125});
    popupView->addSubview(b);
    *answers[i] = b;
    *answerLabels[i] = PopupLabel(Localized(row.title), 16, kAlignCenter, 1, {80.0 + 70 * i, 160}, popupView);
    // The controller hands the answer's notice to the page shown.
    observers_.push_back(host::NotificationCenter::Default().AddObserver(
        row.function, nullptr, [](const host::Notification& n) {
          if (zuzViewController && zuzViewController->getCurrent() == static_cast<ZUZMenu*>(menuFriend))
            menuFriend->doMenu(n);
        }));
  }

  entryBar = std::make_shared<host::ui::View>(Rect(0, 200, 320, 60));
  entryBar->setCenter({160, 172});
  entryBar->setClipsToBounds(true);
  if (host) host->addSubview(entryBar);
  entryBarImage = MakeImageView("ZUZ_window.png");
  entryBarImage->setCenter({162, -84});
  entryBar->addSubview(entryBarImage);
  if (!emailTextField[slot])
    emailTextField[slot] = std::make_shared<host::ui::TextField>(Rect(0, 0, 290, 23));
  FieldPtr field = emailTextField[slot];
  field->setFontSize(16);
  field->setPlaceholder(Localized("IDS_ENTER_NAME"));
  field->setKeyboardType(host::ui::TextField::kKeyboardAscii);
  field->setReturnKeyType(host::ui::TextField::kReturnDone);
  field->setBackgroundColor(host::ui::Color::White());
  field->setDelegate(parent);
  field->setCenter({160, 30});
  entryBar->addSubview(field);
  entryBar->setHidden(true);
  for (FieldPtr* fields : {passwordTextField, screenNameTextField, firstNameTextField, lastNameTextField})
    fields[slot].reset();

  // The OK button and its caption are not among the parts HidePopupParts covers, so they are
  // hidden separately below.
  HidePopupParts();
  okButton->setHidden(true);
  okLabel->setHidden(true);
  shownViewMode = 0;
  // 0 means no popup, 1 the failed search, 2 the request prompt and 3 an answer that was sent and
  // is not yet finished.
  popupState = 0;
  requestPromptArmed = true;
  Praxa_setFriendViewMode(0);
  // -1 differs from a count of zero or more, so the first logged-in tick that gets to the
  // comparison loads the table, which initMenu has not done.
  lastTotalCount = lastFriendCount = lastPendingCount = lastRequestCount = -1;
  findMode = 0;
  activeMenuScrollState = transitionMenuScrollState;
  return true;
}

// Covers the container and the parts that differ between the popups. The message and the OK button
// go out of sight with the container they sit in.
void friendMenu::HidePopupParts() {
  for (ViewPtr v :
       {ViewPtr(popupView), ViewPtr(popupRequestLabel), ViewPtr(popupAcceptButton), ViewPtr(popupBlockButton),
        ViewPtr(popupDeclineButton), ViewPtr(popupAcceptLabel), ViewPtr(popupBlockLabel),
        ViewPtr(popupDeclineLabel), ViewPtr(acceptHintLabel), ViewPtr(blockHintLabel),
        ViewPtr(declineHintLabel), ViewPtr(acceptHintIcon), ViewPtr(blockHintIcon), ViewPtr(declineHintIcon)})
    if (v) v->setHidden(true);
}

void friendMenu::StoreCounts() {
  lastTotalCount = Praxa_GetNumTotalFriends();
  lastFriendCount = Praxa_GetNumF();
  lastPendingCount = Praxa_GetNumP();
  lastRequestCount = Praxa_GetNumR();
}

void friendMenu::ReloadList() {
  if (friendWindow) friendWindow->tableView()->reloadData();
}

// Counts calls down to zero, then rearms with 60 and asks for friends. Other methods set a small
// value to bring the request forward after a change.
void friendMenu::updateRequestTimer() {
  if (requestTimer == 0) {
    setRequestTimer(60.0f);
    PraxaFriendUpdate();
    return;
  }
  --requestTimer;
}

bool friendMenu::activeMenu() {
  if (popupState == 0 && menuMain) menuMain->activeMenu();
  // After an answer the popup stays up until the service's add mode is back at 0; then it closes
  // and the list is reloaded.
  if (popupState == 3 && Praxa_getAddMode() == 0) {
    popupState = 0;
    HidePopupParts();
    ReloadList();
  }
  if (Praxa_IsLoggedIn()) {
    if (friendWindow && friendWindow->getNewData()) {
      ReloadList();
      setRequestTimer(1.0f);
    }
    const int mode = Praxa_getFriendViewMode();
    // Runs on a change of view mode, not on each tick. Both button states get the same picture, so
    // a tab looks the same while it is pressed.
    if (mode != shownViewMode) {
      const bool blocked = mode == 1;
      for (int state : {host::ui::kControlStateNormal, host::ui::kControlStateHighlighted}) {
        friendTabButton->setImage(
            LoadBundleImage(blocked ? "ZUZ_Tab2_button.png" : "ZUZ_Tab2_button_dwn.png"), state);
        blockedTabButton->setImage(
            LoadBundleImage(blocked ? "ZUZ_Tab2_button_dwn.png" : "ZUZ_Tab2_button.png"), state);
      }
      findLabel->setText(Localized(blocked ? "IDS_BLOCK_FRIEND" : "IDS_FIND_A_FRIEND"));
      shownViewMode = mode;
      setRequestTimer(0.5f);
    }
    // While the error mode holds, the tick ends inside this block, so neither the request timer
    // nor the counts are looked at, and the popup is set up again each time.
    if (Praxa_getFriendErrorMode()) {
      popupState = 1;
      popupView->setHidden(false);
      popupMessageLabel->setText(Localized("IDS_PROBLEM_FIND_FRIEND"));
      okButton->setHidden(false);
      okLabel->setHidden(false);
      return false;
    }
    updateRequestTimer();
    // A change in one of the four counts reloads the list. StoreCounts at the end makes the new
    // values the next basis; without it each later tick would reload again.
    if (Praxa_GetNumTotalFriends() != lastTotalCount || Praxa_GetNumF() != lastFriendCount ||
        Praxa_GetNumP() != lastPendingCount || Praxa_GetNumR() != lastRequestCount) {
      const int requests = Praxa_GetNumR();
      // The prompt opens at most once per page build, as the flag is cleared here and set again in
      // initMenu. One request shows the sender with the answer buttons; three, say, show the
      // number 3 and the hints for the row buttons.
      if (requestPromptArmed && requests >= 1) {
        popupState = 2;
        popupView->setHidden(false);
        okButton->setHidden(false);
        okLabel->setHidden(false);
        requestPromptArmed = false;
        if (requests == 1) {
          popupMessageLabel->setText(Localized("IDS_HAVE_REQUEST"));
          popupRequestLabel->setHidden(false);
          popupRequestLabel->setText(Praxa_GetRequest() + " " + Localized("IDS_ADD_YOU"));
          for (ViewPtr v :
               {ViewPtr(popupAcceptButton), ViewPtr(popupBlockButton), ViewPtr(popupDeclineButton),
                ViewPtr(popupAcceptLabel), ViewPtr(popupBlockLabel), ViewPtr(popupDeclineLabel)})
            v->setHidden(false);
        } else {
          popupMessageLabel->setText(LocalizedFormat("IDS_HAVE_NUM_REQUEST", requests));
          for (ViewPtr v : {ViewPtr(acceptHintLabel), ViewPtr(blockHintLabel), ViewPtr(declineHintLabel),
                            ViewPtr(acceptHintIcon), ViewPtr(blockHintIcon), ViewPtr(declineHintIcon)})
            v->setHidden(false);
        }
      }
      ReloadList();
      StoreCounts();
    }
  } else {
    SendGuestToLogin();
    if (friendWindow && friendWindow->getNewData()) {
      ReloadList();
      setRequestTimer(1.0f);
    }
  }
  return false;
}

// Works as a toggle: the list makes room for the open bar and comes back when it closes. findMode
// is fixed on opening by the tab shown then: 2 blocks the typed name, 1 adds it.
void friendMenu::pressAdd() {
  if (!entryBar || !friendWindow) return;
  auto list = friendWindow->tableView();
  if (!entryBar->hidden()) {
    entryBar->setHidden(true);
    list->setHidden(false);
    return;
  }
  entryBar->setHidden(false);
  list->setHidden(true);
  const bool blocked = Praxa_getFriendViewMode() == 1;
  if (FieldPtr field = emailTextField[slot]) {
    field->setText("");
    field->becomeFirstResponder();
    field->setPlaceholder(Localized(blocked ? "IDS_BLOCK_FRIEND_NAME" : "IDS_ADD_FRIEND_NAME"));
  }
  findMode = blocked ? 2 : 1;
}

// Whatever field returned, findMode goes back to 0 and the list is shown again. A name is passed
// on if it is not empty and a mode was set; the next friend request is then brought forward.
void friendMenu::textFieldReturn(host::ui::TextField* field) {
  if (field && field == emailTextField[slot].get()) {
    field->resignFirstResponder();
    if (entryBar) entryBar->setHidden(true);
    const std::string name = field->text();
    if (!name.empty()) {
      if (findMode == 2) {
        Praxa_AddBlockByName(name);
        setRequestTimer(1.0f);
      } else if (findMode == 1) {
        Praxa_AddFriendByName(name);
        setRequestTimer(1.0f);
      }
    }
  }
  findMode = 0;
  if (friendWindow) friendWindow->tableView()->setHidden(false);
}

// Reads a notice by popupState. In state 1 accept closes the popup. In state 2 an answer is
// applied to request 0, and state 3 then keeps the popup open until activeMenu sees the add mode
// at 0; accept closes it without answering. In states 0 and 3 notices do nothing.
void friendMenu::doMenu(const host::Notification& notification) {
  const std::string& name = notification.name;
  if (popupState == 1) {
    if (name == ZUZAcceptButton) {
      popupState = 0;
      if (popupView) popupView->setHidden(true);
    }
  } else if (popupState == 2) {
    if (name == ZUZAdd2Button || name == ZUZBlock2Button || name == ZUZReject2Button) {
      if (name == ZUZAdd2Button)
        Praxa_AddPending(0);
      else if (name == ZUZBlock2Button)
        Praxa_BlockPending(0);
      else
        Praxa_IgnorPending(0);
      popupState = 3;
      setRequestTimer(1.0f);
    } else if (name == ZUZAcceptButton) {
      popupState = 0;
      HidePopupParts();
    }
  }
}

// Closes the popup from whatever state it is in. Storing the counts after the reload keeps the
// next tick from treating them as a change.
void friendMenu::pressOK() {
  popupState = 0;
  HidePopupParts();
  ReloadList();
  StoreCounts();
}

void friendMenu::cleanupMenu() {
  CleanupScrollWindow();
  zuz_ui.SetHeaderHidden(slot, true);
  Drop(extraView);
  Drop(friendTabButton), Drop(blockedTabButton), Drop(okButton), Drop(findButton);
  Drop(friendTabLabel), Drop(blockedTabLabel), Drop(okLabel), Drop(findLabel);
  Drop(findIcon), Drop(divider), Drop(popupImage);
  Drop(popupMessageLabel), Drop(popupRequestLabel), Drop(acceptHintLabel), Drop(blockHintLabel),
      Drop(declineHintLabel);
  Drop(acceptHintIcon), Drop(blockHintIcon), Drop(declineHintIcon);
  Drop(popupAcceptButton), Drop(popupBlockButton), Drop(popupDeclineButton);
  Drop(popupAcceptLabel), Drop(popupBlockLabel), Drop(popupDeclineLabel);
  Drop(popupView), Drop(entryBarImage), Drop(entryBar);
  // The table leaves the window before the list behind it is deleted, as it was given a plain
  // pointer to that list.
  if (friendWindow) {
    friendWindow->tableView()->removeFromSuperview();
    delete friendWindow;
    friendWindow = nullptr;
  }
  Drop(emailTextField[slot]);
  // initMenu registers three observers on each build. Left in place they would add up, and one
  // answer would reach doMenu several times.
  for (auto token : observers_) host::NotificationCenter::Default().RemoveObserver(token);
  observers_.clear();
}

void friendMenu::initTransitionOff(ZUZMenu* next) {
  nextMenu = next;
  if (parent) parent->endTransitionOff();
}
