// The overlay controller and its page machine. See ZUZViewController.h.
#include "overlay/ZUZViewController.h"

#include <chrono>
#include <cmath>

#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/RunLoop.h"
#include "host/core/Threads.h"
#include "net/ChatPayloads.h"
#include "net/service/PraxaClient.h"
#include "overlay/pages/WebPages.h"
#include "overlay/pages/achievementMenu.h"
#include "overlay/pages/chatMenu.h"
#include "overlay/pages/createMenu.h"
#include "overlay/pages/editMenu.h"
#include "overlay/pages/friendMenu.h"
#include "overlay/pages/leaderboardMenu.h"
#include "overlay/pages/loginMenu.h"
#include "overlay/pages/loginWaitMenu.h"
#include "overlay/pages/mainMenu.h"
#include "overlay/pages/retrieveMenu.h"

using host::ui::Point;
using host::ui::Rect;
using host::ui::Transform;

// Runs the overlay as a page machine: a ticker thread posts menuUpdater to the main loop, and that
// walks the current page through building, sliding on, being active, sliding off and deletion. A
// page moves on by returning true, or when a named animation ends and animationDidStop sets the
// next step. menuState tells whether the overlay is closed (0), open (1) or closing (2), and
// menuSubState holds the page's step. Button presses go through SwitchTo, which only names the
// next page; the machine changes over later. viewDidLoad must run first, since it creates the
// pages, button and observers that the rest relies on.
mainMenu* menuMain = nullptr;
loginMenu* menuLogin = nullptr;
createMenu* menuCreate = nullptr;
loginWaitMenu* menuLoginWait = nullptr;
retrieveMenu* menuRetrieve = nullptr;
editMenu* menuEdit = nullptr;
achievementMenu* menuAchievement = nullptr;
leaderboardMenu* menuLeaderboard = nullptr;
chatMenu* menuChat = nullptr;
friendMenu* menuFriend = nullptr;
gameMenu* menuGame = nullptr;
helpMenu* menuHelp = nullptr;
ZUZMenu* lastMenu = nullptr;
ZUZMenu* loggedMenu = nullptr;
// Index into the four-entry orientation tables below, so it must stay within 0 to 3. doZUZ sets it
// to 0 on each opening and uses it again when closing.
int ZUZAngleIndex = 1;
// Atomic because the main thread clears it while the ticker thread reads it.
std::atomic<bool> continuePlaying{false};
SoundEffect* swishEffect = nullptr;
SoundEffect* selectEffect = nullptr;
SoundEffect* recievedEffect = nullptr;
bool keyboardVisible = false;
ButtonPanel* ButtonWindow = nullptr;
ZUZViewController* zuzViewController = nullptr;
int currentImagePic = 0;

const Point ZUZButton_closed[4] = {{296, 456}, {296, 456}, {296, 456}, {296, 456}};
const Point ZUZButton_closed_ads[4] = {{296, 406}, {296, 406}, {296, 406}, {296, 406}};
const Point ZUZButton_open[4] = {{296, 24}, {296, 24}, {296, 24}, {296, 24}};
// Indexed by orientation index, not by the device's orientation code: 0 is upright, 1 a quarter
// turn, 2 a half turn and 3 the quarter turn the other way. GetZUZOrientationIndex converts a code
// to this order.
const Transform ZUZOrientationTransforms[4] = {
    {1, 0, 0, 1, 0, 0}, {0, 1, -1, 0, 0, 0}, {-1, 0, 0, -1, 0, 0}, {0, -1, 1, 0, 0, 0}};
const int OrientationScreenHeights[4] = {480, 480, 480, 480};

namespace {
struct ButtonStateTables {
  const Point* closed;
  const Point* open;
};
const ButtonStateTables ButtonState0 = {ZUZButton_closed, ZUZButton_open};
// Points at a single table pair, so 0 is the only valid index into ButtonStates.
const ButtonStateTables* const ButtonStates = &ButtonState0;
constexpr double kPi = 3.14159265358979323846;
}  // namespace

const Point* GetZUZButtonClosed() {
  return ButtonStates[0].closed;
}
const Point* GetZUZButtonOpen() {
  return ButtonStates[0].open;
}

// Maps orientation codes 1, 2, 3, 4 to table indexes 0, 2, 1, 3. Any other code gives the
// fallback, so a caller can pass -1 to detect it, but must then not index with the result.
int GetZUZOrientationIndex(int type, int fallback) {
  switch (type) {
    case 1:
      return 0;
    case 2:
      return 2;
    case 3:
      return 1;
    case 4:
      return 3;
    default:
      return fallback;
  }
}

// Takes the pointer by reference so that the caller's copy is nulled too. terminateApp comes
// before the delete because it may still have to leave a chat room through the chat page, which
// the destructor deletes.
void ReleaseZUZViewController(ZUZViewController*& controller) {
  if (!controller) return;
  controller->terminateApp();
  delete controller;
  controller = nullptr;
}

ZUZViewController::ZUZViewController()
    : view_(std::make_shared<host::ui::View>(Rect(0, 0, 320, 480))),
      alive_(std::make_shared<std::atomic<bool>>(true)) {}

ZUZViewController::~ZUZViewController() {
  delete gameWebView;
  gameWebView = nullptr;
  SetLocalizedTable({});
  TovanNet::ChatMessage::SetTextMeasure(nullptr);
  // The ticker is joined before the members it uses go away. Ticks it has already posted may still
  // be waiting in the main loop; the alive flag deals with those.
  stopTimer();
  // From here on, queued ticks, notices and animation endings that check the flag do nothing. Once
  // the object is gone their weak pointer no longer locks, which has the same effect.
  alive_->store(false);
  for (auto token : observers_) host::NotificationCenter::Default().RemoveObserver(token);
  // Also true in state 2, when doZUZ has already cleaned this page once, so a page's cleanupMenu
  // has to bear a second call.
  if (currentMenu && menuState != 0) currentMenu->cleanupMenu();
  if (menuMain) menuMain->releaseViews();
  if (ButtonWindow) {
    ButtonWindow->view()->removeFromSuperview();
    delete ButtonWindow;
    ButtonWindow = nullptr;
  }
  // Walks the addresses of the globals, so that each pointer is nulled along with its object.
  for (SoundEffect** s : {&swishEffect, &selectEffect, &recievedEffect}) {
    delete *s;
    *s = nullptr;
  }
  // The comma makes this two steps, delete and then null. The pages go only after the current
  // page's cleanup and releaseViews above, both of which still call into them.
  delete menuMain, menuMain = nullptr;
  delete menuLogin, menuLogin = nullptr;
  delete menuCreate, menuCreate = nullptr;
  delete menuLoginWait, menuLoginWait = nullptr;
  delete menuRetrieve, menuRetrieve = nullptr;
  delete menuEdit, menuEdit = nullptr;
  delete menuAchievement, menuAchievement = nullptr;
  delete menuLeaderboard, menuLeaderboard = nullptr;
  delete menuChat, menuChat = nullptr;
  delete menuFriend, menuFriend = nullptr;
  delete menuGame, menuGame = nullptr;
  delete menuHelp, menuHelp = nullptr;
  // These two only point at pages deleted above and own nothing, so they are cleared, not deleted.
  lastMenu = loggedMenu = nullptr;
  for (int s = 0; s < 2; ++s) {
    for (FieldPtr* f :
         {emailTextField, passwordTextField, screenNameTextField, firstNameTextField, lastNameTextField})
      f[s].reset();
    scrollWindow[s].reset();
    scrollimage[s].reset();
  }
  zuz_ui.NullHeader();
  tabBar.Reset();
  // Cleared only when it names this controller, so that destroying one controller does not
  // unregister another.
  if (zuzViewController == this) zuzViewController = nullptr;
  view_->removeFromSuperview();
}

void ZUZViewController::viewDidLoad() {
  view_->setUserInteractionEnabled(true);
  music_player = &host::services::MediaPlayer::System();
  for (int s = 0; s < 2; ++s) {
    for (FieldPtr* f :
         {emailTextField, passwordTextField, screenNameTextField, firstNameTextField, lastNameTextField})
      f[s].reset();
    scrollWindow[s].reset();
  }
  zuz_ui.NullHeader();
  OGCbackdrop.reset();
  menuMain = new mainMenu();
  menuLogin = new loginMenu();
  menuCreate = new createMenu();
  menuLoginWait = new loginWaitMenu();
  menuRetrieve = new retrieveMenu();
  menuEdit = new editMenu();
  menuAchievement = new achievementMenu();
  menuLeaderboard = new leaderboardMenu();
  menuChat = new chatMenu();
  menuFriend = new friendMenu();
  menuGame = new gameMenu();
  menuHelp = new helpMenu();
  interface_ = std::make_unique<ZUZInterface>();
  // Chat lines are measured with the same text metrics the overlay draws with.
  TovanNet::ChatMessage::SetTextMeasure(OverlayTextMeasure);
  // The button must exist before the observers are added, because its function name is the
  // notification name one of them listens for.
  setupZUZButton_main();

  auto& center = host::NotificationCenter::Default();
  std::weak_ptr<std::atomic<bool>> alive = alive_;
  // Wraps a handler so that it runs only while the controller is alive. The handlers capture a
  // bare this, and the weak pointer keeps a late notice from reaching a destroyed controller.
  auto guard = [alive](auto fn) {
    return [alive, fn](const host::Notification& n) {
      auto a = alive.lock();
      if (a && a->load()) fn(n);
    };
  };
  // Rotation is passed on only in state 1; in the other states the page's views may already be
  // cleaned up.
  observers_.push_back(center.AddObserver("UIDeviceOrientationDidChangeNotification", nullptr,
                                          guard([this](const host::Notification&) {
                                            if (currentMenu && menuState == 1) currentMenu->screenRotated();
                                          })));
  observers_.push_back(center.AddObserver(ZUZButton_Main->getFunction(), nullptr,
                                          guard([this](const host::Notification&) { doZUZ(); })));
  // Keeps the height for textFieldDidBeginEditing, which hands it to the page so that it can
  // scroll the field.
  observers_.push_back(center.AddObserver(
      host::ui::TextField::kKeyboardWillShow, nullptr, guard([this](const host::Notification& n) {
        keyboardSize =
            static_cast<int>(n.userInfo.get(host::ui::TextField::kKeyboardHeightKey).doubleValue());
        keyboardVisible = true;
      })));
  observers_.push_back(center.AddObserver(host::ui::TextField::kKeyboardWillHide, nullptr,
                                          guard([](const host::Notification&) { keyboardVisible = false; })));
  // The back and accept notices go to the page shown (the pages' doMenu).
  for (const char* name : {ZUZBackButton, ZUZAcceptButton})
    observers_.push_back(center.AddObserver(name, nullptr, guard([this](const host::Notification& n) {
                                              if (currentMenu && menuState == 1) currentMenu->doMenu(n);
                                            })));

  // The closed state: with no current page menuUpdater returns at once, and the next doZUZ opens
  // the overlay.
  menuOrientation = menuSubState = menuState = 0;
  currentMenu = nullptr;
  const std::string bundle = host::Paths::Current().bundle();
  host::Value strings;
  if (!host::PropertyList::ReadFromFile(bundle + "/Localizable.strings", strings) && strings.isDictionary())
    SetLocalizedTable(strings.asDictionary());
  swishEffect = new SoundEffect(bundle + "/menu_scroll-swipe.wav");
  selectEffect = new SoundEffect(bundle + "/menu_select.wav");
  recievedEffect = new SoundEffect(bundle + "/inc_message.wav");
  // Without the ticker no thread runs, and the page machine advances only when something else
  // calls menuUpdater.
  if (startsTicker) startTimer();
}

void ZUZViewController::setupZUZButton_main() {
  ZUZButton_Main = std::make_shared<ZUZButton>("ZUZ_button.png");
  ZUZButton_Main->setImageDown("ZUZ_button_dwn.png");
  ZUZButton_Main->setFunction("ZUZButtonFunction");
  ZUZButton_Main->setCenter(ZUZButtonPos);
  ZUZButton_Main->setUserInteractionEnabled(true);
  view_->addSubview(ZUZButton_Main);
}

// ---- ticker ----

void ZUZViewController::startTimer() {
  // A timer that is already running is left alone. After stopTimer has joined the thread it is no
  // longer joinable, so the timer can be started again.
  if (timer_.joinable()) return;
  continuePlaying = true;
  host::RunLoop* loop = &host::RunLoop::Main();
  std::weak_ptr<std::atomic<bool>> alive = alive_;
  // The thread never touches a page itself; it only posts work, so that pages and views are
  // handled on the main loop. The alive check sits inside the posted task because the controller
  // may go away between posting and running.
  timer_ = host::StartThread([this, loop, alive] {
    while (continuePlaying.load()) {
      loop->Post([this, alive] {
        auto a = alive.lock();
        if (a && a->load()) menuUpdater();
      });
      // 1000000 / 30 is 33333 microseconds, so just under thirty ticks a second. stopTimer may
      // have to wait out one such sleep.
      std::this_thread::sleep_for(std::chrono::microseconds(1000000 / 30));
    }
  });
}

void ZUZViewController::stopTimer() {
  // The flag must fall before the join, or the loop would never end and the join would wait
  // forever. A second call finds nothing to join and returns, which the destructor relies on after
  // terminateApp.
  continuePlaying = false;
  if (timer_.joinable()) timer_.join();
}

// ---- page machine ----

void ZUZViewController::menuUpdater() {
  if (!currentMenu) return;
  if (menuState != 1) return;  // closing or closed: the page's views may be gone
  // Runs on every tick in the open state, whichever page is shown, because the main page owns the
  // moving text.
  if (menuMain) menuMain->scrollText();
  switch (menuSubState) {
    case 1:
      // A page that finishes building here goes straight to the active step and skips case 2.
      // Until it returns true, initMenu is called again on each tick.
      if (currentMenu->initMenu()) menuSubState = 3;
      break;
    case 2:
      if (currentMenu->transitionOn()) menuSubState = 3;
      break;
    case 3:
      // The ad check comes first: while it returns true, activeMenu is not called at all on that
      // tick.
      if (!hideButtonIfAd() && currentMenu->activeMenu()) menuSubState = 4;
      break;
    case 4:
      if (currentMenu->transitionOff()) menuSubState = 5;
      break;
    case 5:
      // The page is changed only once the old one reports itself deleted. The next page is read
      // from the old page, where SwitchTo left it through initTransitionOff.
      if (currentMenu->deleteMenu()) {
        ZUZMenu* old = currentMenu;
        currentMenu = old->getNextMenu();
        // No next page means the overlay ends here, and state 0 lets the button open it again.
        if (!currentMenu) {
          menuSubState = 0;
          menuState = 0;
          break;
        }
        menuSubState = 1;
        menuState = 1;
        // A page switched to itself is built again: its first build goes first, so that no
        // view of it is left behind on screen.
        if (currentMenu == old) old->cleanupMenu();
        currentMenu->setParent(this);
        if (currentMenu != old) {
          currentMenu->previousMenu = old;
          lastMenu = old;
          // The back link is not set when returning to a page. Going from A to B sets B's back
          // page to A; going back from B, A's next page is still B, so A keeps its earlier back
          // page. Otherwise A and B would point back at each other and the user could not get past
          // them.
          if (!(currentMenu->getNextMenu() && currentMenu->getNextMenu() == old)) currentMenu->backMenu = old;
        }
      }
      break;
    default:
      break;
  }
}

// Does not change the page at once: it sets the slide globals and tells the current page where to
// go. menuUpdater makes the change after transitionOff and deleteMenu have both returned true.
// With no current page the target is dropped.
void ZUZViewController::SwitchTo(ZUZMenu* p) {
  transitionMenuScrollState = 1;
  transitionStyle = 2;
  if (currentMenu) currentMenu->initTransitionOff(p);
}

// Cleans up the page before the current one, found through the link that menuUpdater sets at each
// change.
void ZUZViewController::clearOldMenu() {
  if (currentMenu && currentMenu->previousMenu) currentMenu->previousMenu->cleanupMenu();
}

void ZUZViewController::completeLogin() {
  if (currentMenu) currentMenu->doLogin();
}

void ZUZViewController::terminateApp() {
  // The room is left only if the chat page is the one showing in an active overlay. The ticker
  // stops in either case.
  if (checkZUZActive() && currentMenu && currentMenu == static_cast<ZUZMenu*>(menuChat))
    menuChat->leaveRoom();
  stopTimer();
}

void ZUZViewController::touchesBegan() {
  if (currentMenu) currentMenu->screenTouched();
}

// ---- opening and closing ----

void ZUZViewController::loadBackdrop() {
  if (OGCbackdrop) return;
  OGCbackdrop = MakeImageView("ZUZ_BAckground.png");
  OGCbackdrop->setFrame(Rect(0, 0, 320, 480));
}

void ZUZViewController::unloadBackdrop() {
  if (!OGCbackdrop) return;
  OGCbackdrop->removeFromSuperview();
  OGCbackdrop.reset();
}

// One button press both opens and closes. State 0 builds the panel and starts the main page, state
// 1 starts the closing animations, and state 2 ignores the press until they have ended.
void ZUZViewController::doZUZ() {
  if (menuState == 0) {
    ZUZAngleIndex = 0;
    vadivOVO.setPause();
    vadivOVO.setInZUZ(true);
    const Point buttonCentre = ZUZButton_Main ? ZUZButton_Main->center() : Point{0, 0};
    if (ZUZView) ZUZView->removeFromSuperview();
    ZUZView = std::make_shared<host::ui::View>(Rect(0, 0, 320, 480));
    // The panel starts at the button's centre, so that it seems to grow out of the button.
    ZUZView->setCenter(buttonCentre);
    loadBackdrop();
    ZUZView->addSubview(OGCbackdrop);
    view_->addSubview(ZUZView);
    if (ZUZButton_Main) {
      // Removing the button and adding it again puts it above the panel just added, where it can
      // still be pressed.
      ZUZButton_Main->removeFromSuperview();
      view_->addSubview(ZUZButton_Main);
    }
    // The starting pose for the opening: with index 0, (0 + 2) % 4 picks the half turn, shrunk to
    // a hundredth. The animation then turns and grows the panel to the identity transform at (160,
    // 240).
    ZUZView->setTransform(
        ZUZOrientationTransforms[(ZUZAngleIndex + 2) % 4].concat(Transform::Scale(0.01, 0.01)));
    ViewPtr panel = ZUZView;
    host::ui::View::Animate("", 0.35, host::ui::AnimationCurve::EaseInOut, [panel] {
      panel->setTransform(Transform::Identity());
      panel->setCenter({160, 240});
    });
    ZUZButtonPtr button = ZUZButton_Main;
    host::ui::View::Animate("", 0.35, host::ui::AnimationCurve::EaseInOut, [this, button] {
      if (button) button->setCenter(GetZUZButtonOpen()[ZUZAngleIndex]);
      setZUZButtonPosition(true);
    });
    tabBar.SetCurrentButton(2);
    currentMenu = menuMain;
    currentMenu->setParent(this);
    // Steps 1 and 1 make the next tick call initMenu on the main page.
    menuState = 1;
    menuSubState = 1;
    return;
  }
  if (menuState != 1) return;  // closing: ignored
  ZUZButtonPos = GetZUZButtonClosed()[ZUZAngleIndex];
  std::weak_ptr<std::atomic<bool>> alive = alive_;
  ViewPtr panel = ZUZView;
  const Point target = ZUZButtonPos;
  // Builds the ending callback for a named animation, so both closing animations report through
  // animationDidStop and neither reaches a destroyed controller.
  auto ended = [this, alive](const char* name) {
    return [this, alive, name](bool) {
      auto a = alive.lock();
      if (a && a->load()) animationDidStop(name);
    };
  };
  // Two animations close the overlay side by side and each ending has its own job: MOVEVIEW
  // returns menuState to 0, while DONE removes the panel and backdrop. The block holds its own
  // reference to the panel, so the view lasts as long as the animation does.
  host::ui::View::Animate(
      "MOVEVIEW", 0.35, host::ui::AnimationCurve::EaseInOut,
      [panel, target] {
        if (!panel) return;
        panel->setTransform(
            ZUZOrientationTransforms[(ZUZAngleIndex + 2) % 4].concat(Transform::Scale(0.01, 0.01)));
        panel->setCenter(target);
      },
      ended("MOVEVIEW"));
  ZUZButtonPtr button = ZUZButton_Main;
  host::ui::View::Animate(
      "DONE", 0.35, host::ui::AnimationCurve::EaseInOut,
      [this, button, target] {
        if (button) button->setCenter(target);
        setZUZButtonPosition(false);
      },
      ended("DONE"));
  // Set before the cleanup so that ticks and notices leave the page alone once its views are gone.
  menuState = 2;
  if (currentMenu) currentMenu->cleanupMenu();
  if (ButtonWindow) {
    ButtonWindow->view()->removeFromSuperview();
    delete ButtonWindow;
    ButtonWindow = nullptr;
  }
  if (menuMain) menuMain->releaseViews();
  vadivOVO.setInZUZ(false);
}

// Closes through the page's own slide instead of shrinking the panel. A page that keeps the null
// as its next page makes case 5 of menuUpdater set the overlay to closed.
void ZUZViewController::doZUZOff() {
  menuSubState = 4;
  if (currentMenu) currentMenu->initTransitionOff(nullptr);
  if (ZUZButton_Main) ZUZButton_Main->hide();
}

void ZUZViewController::panelTeardown() {
  unloadBackdrop();
  if (ZUZView) {
    ZUZView->removeFromSuperview();
    ZUZView.reset();
  }
}

// Turns the end of a named animation into a state change. IN and OFF move the page machine on, as
// a true return from a page would. Names not listed, such as the empty one used while opening,
// change nothing.
void ZUZViewController::animationDidStop(const std::string& name) {
  if (name == "SCROLL") {
    tabBar.SetScrollState(3);
  } else if (name == "SCROLL2") {
    activeMenuScrollState = 4;
  } else if (name == "MOVEVIEW") {
    menuState = 0;
  } else if (name == "MOVEVIEW2") {
    menuState = 0;
    panelTeardown();
  } else if (name == "IN") {
    menuSubState = 3;
  } else if (name == "OFF") {
    host::Log::Debugf("overlay", "ANIM OFF");
    menuSubState = 5;
  } else if (name == "DONE") {
    panelTeardown();
  } else if (name == "ENTER") {
    if (ZUZButton_Main) ZUZButton_Main->hide();
  }
}

void ZUZViewController::hideZUZButton() {
  if (ZUZButton_Main) ZUZButton_Main->hide();
  view_->setHidden(true);
}

void ZUZViewController::showZUZButton(Point point) {
  ZUZButtonPos = point;
  if (ZUZButton_Main) {
    ZUZButton_Main->unhide();
    ZUZButton_Main->setCenter(ZUZButtonPos);
  }
  unloadBackdrop();
  view_->setHidden(false);
  setZUZButtonPosition(false);
}

// Code 3 always maps to index 1, so the button gets the quarter turn and sits at (296, 24) when
// open or (296, 456) when closed. Called inside an animation block, this animates the turn
// together with the move.
void ZUZViewController::setZUZButtonPosition(bool open) {
  const int index = GetZUZOrientationIndex(3, -1);
  if (!ZUZButton_Main || index < 0) return;
  ZUZButton_Main->setTransform(ZUZOrientationTransforms[index]);
  ZUZButton_Main->setCenter(open ? GetZUZButtonOpen()[index] : GetZUZButtonClosed()[index]);
}

// ---- positions and animations ----

void ZUZViewController::setOrientedPosition(Point* point, double* angle) {
  setOrientedPosition(point, angle, portraitOffset, 0);
}

void ZUZViewController::setOrientedPosition(Point* point, double* angle, int offset) {
  setOrientedPosition(point, angle, offset, 0);
}

// Converts an upright position on the 320 by 480 screen to the current orientation, in place. For
// (100, 50) with offset 20 and attach 0, orientation 0 gives (100, 70), 1 gives (270, 100), 2
// gives (220, 410) and 3 gives (50, 380). The offset counts only in the two upright cases, and
// attach 1 measures x from the opposite edge.
void ZUZViewController::setOrientedPosition(Point* point, double* angle, int offset, int attach) {
  const double x = point->x, y = point->y;
  // An x of exactly 999 is a marker, not a position: it asks for the middle of the axis, 160
  // upright or 240 sideways.
  const bool centre = x == 999;
  switch (menuOrientation) {
    case 1:
      *point = {320 - y, centre ? 240 : (attach == 1 ? 480 - x : x)};
      *angle = kPi / 2;
      break;
    case 2:
      *point = {centre ? 160 : (attach == 1 ? x : 320 - x), 480 - y - offset};
      *angle = kPi;
      break;
    case 3:
      *point = {y, centre ? 240 : (attach == 1 ? x : 480 - x)};
      *angle = -kPi / 2;
      break;
    default:
      *point = {centre ? 160 : (attach == 1 ? 320 - x : x), y + offset};
      *angle = 0;
      break;
  }
}

void ZUZViewController::SetAnimation(const ViewPtr& view, double rotation, int x, int y,
                                     const std::string& name, double speed) {
  if (!view) return;
  std::weak_ptr<host::ui::View> weak = view;
  // The turn runs under an empty name and the move under the given one, so a slide calls
  // animationDidStop with its name once, not twice. The weak pointer lets a page drop the view
  // before the block runs.
  host::ui::View::Animate("", speed, host::ui::AnimationCurve::EaseInOut, [weak, rotation] {
    if (auto v = weak.lock()) v->setTransform(Transform::Rotation(rotation));
  });
  std::weak_ptr<std::atomic<bool>> alive = alive_;
  host::ui::View::Animate(
      name, speed, host::ui::AnimationCurve::EaseInOut,
      [weak, x, y] {
        if (auto v = weak.lock()) v->setCenter({static_cast<double>(x), static_cast<double>(y)});
      },
      [this, alive, name](bool) {
        auto a = alive.lock();
        if (a && a->load()) animationDidStop(name);
      });
}

// ---- actions ----

void ZUZViewController::pressLogin() {
  // Both view slots have their own fields, so the text must come from the slot now on screen. A
  // missing field counts as empty text.
  const int s = GetActiveMenuView();
  m_LoginEmail = emailTextField[s] ? emailTextField[s]->text() : std::string();
  m_LoginPassword = passwordTextField[s] ? passwordTextField[s]->text() : std::string();
  char email[64] = {}, password[64] = {};
  // A saved login is passed on only when one was found. Both buffers share the one size given, so
  // they must stay equally long.
  if (Praxa_LoginSave(email, password, sizeof email)) vadivOVO.SetConvyrLogin(email, password);
  std::fill(std::begin(password), std::end(password), '\0');
  PraxaLogin();
  SwitchTo(menuLoginWait);
}

void ZUZViewController::pressCreate() {
  SwitchTo(menuCreate);
}
void ZUZViewController::pressForgot() {
  SwitchTo(menuRetrieve);
}
void ZUZViewController::pressOK() {
  // A signed-in user goes to the edit page and a guest to the login page.
  if (checkZUZLoggedIn())
    SwitchTo(menuEdit);
  else
    SwitchTo(menuLogin);
}
void ZUZViewController::pressCANCEL() {
  SwitchTo(menuLogin);
}

void ZUZViewController::pressLOGIN_CANCEL() {
  // The login may already have succeeded by the time cancel is pressed. Then there is no request
  // left to stop, and the user is logged out instead.
  if (Praxa_IsLoggedIn())
    PraxaLogout();
  else
    PraxaCancelCurrentRequest();
  SwitchTo(menuLogin);
}

void ZUZViewController::pressRECOVER() {
  const int s = GetActiveMenuView();
  m_LoginEmail = emailTextField[s] ? emailTextField[s]->text() : std::string();
  PraxaRecoverPassword();
  // Shares the waiting page with pressLogin.
  SwitchTo(menuLoginWait);
}

void ZUZViewController::pressLOGOUT() {
  // Leaves the current page in place; only the main page's bubble text is cleared, since it
  // belonged to the session that ended.
  PraxaLogout();
  if (menuMain) menuMain->clearBubbleText();
}

// The tabs and the find button act only while the friends page shows no pop-up or name entry.
void ZUZViewController::pressFIND() {
  if (menuFriend && menuFriend->checkPopup()) menuFriend->pressAdd();
}
void ZUZViewController::pressFRIEND() {
  if (menuFriend && menuFriend->checkPopup()) Praxa_setFriendViewMode(0);
}
void ZUZViewController::pressBLOCK() {
  if (menuFriend && menuFriend->checkPopup()) Praxa_setFriendViewMode(1);
}
void ZUZViewController::pressCHAT() {
  if (menuChat) menuChat->StartMessage();
}
void ZUZViewController::pressACHIEV() {
  SwitchTo(menuAchievement);
}
void ZUZViewController::pressLEADER() {
  SwitchTo(menuLeaderboard);
}
void ZUZViewController::pressFOK() {
  if (menuFriend) menuFriend->pressOK();
}
void ZUZViewController::pressGAME() {
  // Only one game page exists at a time, so an earlier one is deleted first; deleting null does
  // nothing on the first press.
  delete gameWebView;
  gameWebView = new WebViewController();
  view_->addSubview(gameWebView->view());
  gameWebView->viewDidLoad();
  gameWebView->loadURL(Localized("MORE_KORVANE_GAMES_URL"));
}
void ZUZViewController::pressPIC(int number) {
  if (menuEdit) menuEdit->doPick(number);
}

bool ZUZViewController::checkZUZLoggedIn() const {
  return Praxa_IsLoggedIn();
}

// ---- text fields ----

bool ZUZViewController::textFieldShouldChange(host::ui::TextField& field, size_t, size_t length,
                                              const std::string&) {
  // Applies on the chat page only. A length of 0 means that no text is being replaced, so at 120
  // characters typing more is refused, while a deletion or an overwrite of selected text still
  // goes through.
  if (currentMenu && currentMenu == static_cast<ZUZMenu*>(menuChat) && field.text().size() >= 120 &&
      length == 0)
    return false;
  return true;
}

void ZUZViewController::textFieldDidBeginEditing(host::ui::TextField& field) {
  if (currentMenu) currentMenu->adjustScrollView(&field, keyboardSize);
}

bool ZUZViewController::textFieldShouldReturn(host::ui::TextField& field) {
  if (currentMenu) currentMenu->textFieldReturn(&field);
  return true;
}

// ---- music picker ----

void ZUZViewController::doMediaPicker() {
  mMediaPickerRunning = true;
  pickerView_ = std::make_shared<host::ui::View>(Rect(0, 0, 320, 480));
  auto prompt = std::make_shared<OverlayLabel>(Rect(0, 0, 320, 40));
  prompt->setText(Localized("IDS_ADD_SONG"));
  pickerView_->addSubview(prompt);
  view_->addSubview(pickerView_);
}

void ZUZViewController::dismissMediaPicker() {
  mMediaPickerRunning = false;
  if (pickerView_) {
    pickerView_->removeFromSuperview();
    pickerView_.reset();
  }
}

void ZUZViewController::mediaPickerDidPick(const MediaItemCollection& items) {
  // The picker is taken down before the queue changes; the items belong to the caller and are only
  // read.
  dismissMediaPicker();
  updatePlayerQueueWithMediaCollection(&items);
}

void ZUZViewController::updatePlayerQueueWithMediaCollection(const MediaItemCollection* collection) {
  if (!collection || !music_player) return;
  // The first pick becomes the whole queue and starts playing. Later picks are added to it below.
  if (!user_media_item_collection) {
    user_media_item_collection = std::make_unique<MediaItemCollection>(*collection);
    music_player->setQueue(*user_media_item_collection);
    music_player->play();
    return;
  }
  // State, song and time are read before setQueue replaces the queue, because they are needed to
  // restore playback afterwards.
  const host::services::PlaybackState state = music_player->playbackState();
  const int playing = music_player->nowPlayingIndex();
  const double time = music_player->currentPlaybackTime();
  MediaItemCollection combined = *user_media_item_collection;
  // New songs go at the end, so the index of the current song stays valid: with song 2 of a
  // five-song queue playing, three more give eight and song 2 is still the same one.
  combined.insert(combined.end(), collection->begin(), collection->end());
  *user_media_item_collection = combined;
  music_player->setQueue(combined);
  // A negative index means no song is current, so none is selected. The song is chosen before the
  // time is set, because the time applies to that song.
  if (playing >= 0) music_player->setNowPlayingIndex(playing);
  music_player->setCurrentPlaybackTime(time);
  // Playback resumes only if it was running before; a paused player is not started by adding
  // songs.
  if (state == host::services::PlaybackState::kPlaying) music_player->play();
}
