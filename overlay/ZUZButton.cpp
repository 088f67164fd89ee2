// Overlay image button, tab bar carousel and its touch panel. See ZUZButton.h.
#include "overlay/ZUZButton.h"

#include <cmath>

#include "host/core/Log.h"
#include "overlay/ZUZViewController.h"
#include "overlay/pages/WebPages.h"
#include "overlay/pages/achievementMenu.h"
#include "overlay/pages/chatMenu.h"
#include "overlay/pages/editMenu.h"
#include "overlay/pages/friendMenu.h"
#include "overlay/pages/mainMenu.h"

using host::ui::Point;
using host::ui::Rect;

// Runs the overlay's image buttons and a wrap-around strip of six tabs. ButtonPanel passes touch
// points to tabBar, whose touch methods only change pressed images and the signed scrollCount.
// HandleScrolling, called again and again, turns that count into one-tab slides and, when it
// reaches zero, starts the change to the page of the new current tab. firstButton indexes the
// slots in buttons while currentButton indexes the rows of mainButtons, and both move by one per
// slide.
TabBar tabBar;
int NUM_ACTIVE_BUTTONS = TabBar::kButtons;
ImagePtr scrollArrow[2];
const char* const ZUZChatButton = "ZUZChatButton";
const char* const ZUZBackButton = "ZUZBackButton";
const char* const ZUZAcceptButton = "ZUZAcceptButton";

// Row order must match the pages array in HandleScrolling, since currentButton indexes both. The
// header's extern declaration gives this const table external linkage, so that include has to
// stay.
const ButtonRecord mainButtons[6] = {
    {1, "ZUZ_CHAT_button.png", "ZUZ_CHAT_button_dwn.png", ZUZChatButton, "IDS_CHAT"},
    {1, "ZUZ_RECORD_button.png", "ZUZ_RECORD_button_dwn.png", "ZUZRecordButton", "IDS_RECORDS"},
    {1, "ZUZ_FRIENDS_button.png", "ZUZ_FRIENDS_button_dwn.png", "ZUZFriendButton", "IDS_FRIEND"},
    {1, "ZUZ_HELP_button.png", "ZUZ_HELP_button_dwn.png", "ZUZEditButton", "IDS_EDIT"},
    {1, "ZUZ_GAMES_button.png", "ZUZ_GAMES_button_dwn.png", "ZUZGamesButton", "IDS_GAME"},
    {1, "ZUZ_PROFILE_button.png", "ZUZ_PROFILE_button_dwn.png", "ZUZProfileButton", "IDS_PROFILE"},
};

// ---- button ----

ZUZButton::ZUZButton(const std::string& image) : ImageView(LoadBundleImage(image)), image_(image) {
  setAccessibilityLabel(image);
  setFrame(Rect(0, 0, 48, 48));
}

// Changes the names only; the picture on screen stays until the next showImage. Null entries
// become empty strings because a std::string cannot be built from a null pointer.
void ZUZButton::setButton(const ButtonRecord& row) {
  image_ = row.image ? row.image : "";
  imageDown_ = row.imageDown ? row.imageDown : "";
  function_ = row.function ? row.function : "";
}

// With an empty name both the picture and pressed_ keep their former state.
void ZUZButton::showImage(bool pressed) {
  const std::string& name = pressed ? imageDown_ : image_;
  if (name.empty()) return;
  pressed_ = pressed;
  setImage(LoadBundleImage(name));
  setAccessibilityLabel(name);
}

// The cast drops fractions before the test, so on a 48 by 48 button x runs from 1 up to just under
// 48: 0.9 becomes 0 and is outside, 47.9 becomes 47 and is inside.
bool ZUZButton::inside(Point p) const {
  const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
  return x > 0 && y > 0 && x < frame().width() && y < frame().height();
}

void ZUZButton::touchesBegan(Point p) {
  if (inside(p) && !imageDown_.empty()) showImage(true);
}

void ZUZButton::touchesMoved(Point p) {
  showImage(inside(p));
}

// Only the lifting point counts, so sliding off the button before lifting posts nothing. showImage
// still uses this object after Post, so the button must outlive whatever the notification sets
// off.
void ZUZButton::touchesEnded(Point p) {
  if (inside(p)) host::NotificationCenter::Default().Post(function_, nullptr);
  showImage(false);
}

void ZUZButton::touchesCancelled() {
  showImage(false);
}

// ---- tab bar ----

void TabBar::Reset() {
  // Drops the references without detaching the views; a parent that holds them goes on showing
  // them. Use removeButton to take one off the screen.
  for (auto& b : buttons) b.reset();
  currentButton = firstButton = scrollState = scrollCount = 0;
}

void TabBar::createButtons(const ViewPtr& view, ZUZViewController* controller) {
  scrollCount = scrollState = firstButton = 0;
  // The row two before the current one goes in slot 0, which puts the current tab third, at x =
  // 150. With currentButton 1, row is -1 and wraps to 5, so the slots hold rows 5, 0, 1, 2, 3, 4.
  int row = currentButton - 2;
  if (row < 0) row += kButtons;
  for (int i = 0; i < kButtons; ++i) {
    const ButtonRecord& r = mainButtons[(row + i) % kButtons];
    removeButton(i);
    auto b = std::make_shared<ZUZButton>(r.image);
    // Centres run 30, 90, 150, 210, 270 and 330. The sixth lies past the 320 wide strip and is the
    // spare that a slide reuses.
    Point p{60.0 * i + 30, 32.5};
    double angle = 0;
    if (controller) controller->setOrientedPosition(&p, &angle);
    b->setCenter(p);
    b->setTransform(host::ui::Transform::Rotation(angle));
    // Tab buttons take no touches themselves; the panel works out the tab from x.
    b->setUserInteractionEnabled(false);
    b->setButton(r);
    if (view) view->addSubview(b);
    buttons[i] = b;
  }
}

// Overwrites the slot without detaching its old view, so removeButton has to come first. The
// caller also sets centre and rotation.
void TabBar::addButton(int s, int row, const ViewPtr& view) {
  auto b = std::make_shared<ZUZButton>(mainButtons[row].image);
  b->setButton(mainButtons[row]);
  b->setUserInteractionEnabled(false);
  buttons[s] = b;
  if (view) view->addSubview(b);
}

void TabBar::removeButton(int s) {
  if (!buttons[s]) return;
  buttons[s]->removeFromSuperview();
  buttons[s].reset();
}

void TabBar::highlightCurrentButton() {
  if (buttons[currentButton]) buttons[currentButton]->showImage(true);
}

void TabBar::AllNormal() {
  for (auto& b : buttons)
    if (b) b->showImage(false);
}

// Three steps are half of the six-tab ring, so a longer scroll would reach a tab that is nearer
// the other way.
void TabBar::Clamp() {
  if (scrollCount > 3) scrollCount = 3;
  if (scrollCount < -3) scrollCount = -3;
}

void TabBar::TouchesBegan(int x) {
  AllNormal();
  const int i = (x - 10) / 60;
  // Integer division rounds toward zero, so x = 5 would give slot 0 without the x - 10 test. For x
  // = 170, 160 / 60 is 2, the third visible tab; adding firstButton turns that place into a slot.
  if (x - 10 >= 0 && i >= 0 && i <= 4) {
    if (auto& b = buttons[(i + firstButton) % kButtons]) b->showImage(true);
  }
}

void TabBar::TouchesMoved(int startX, int x, float steps) {
  AllNormal();
  const int d = startX - x;
  // The sign tests stop a drag from reversing a scroll already pending the other way. One call can
  // pass several thresholds: from steps 0, a leftward drag of 100 adds 2 and one of 150 adds 3.
  if (scrollCount >= 0) {
    if (d > 20 && steps == 0) ++scrollCount, steps = 1;
    if (d > 80 && steps == 1) ++scrollCount, steps = 2;
    if (d > 140 && steps == 2) ++scrollCount, steps = 3;
  }
  if (scrollCount <= 0) {
    if (d < -20 && steps == 0) --scrollCount, steps = 1;
    if (d < -80 && steps == 1) --scrollCount, steps = 2;
    if (d < -140 && steps == 2) --scrollCount, steps = 3;
  }
  Clamp();
}

void TabBar::TouchesEnded(int x, float steps) {
  AllNormal();
  if (steps == 0) {
    // Measures the tap from the middle of the strip, two tests per side. At x = 40, c is -120 and
    // passes both, giving -2; at x = 220, c is 60 and gives +1; from 130 to 190 nothing is added.
    const int c = x - 160;
    if (scrollCount <= 0) {
      if (c < -90) --scrollCount;
      if (c < -30) --scrollCount;
    }
    if (scrollCount >= 0) {
      if (c > 90) ++scrollCount;
      if (c > 30) ++scrollCount;
    }
  }
  Clamp();
}

void TabBar::TouchesCancelled() {
  AllNormal();
  // During a scroll the highlight is left to state 3, which sets it once the last slide is over.
  if (scrollState == 0 && scrollCount == 0) highlightCurrentButton();
}

// Each call handles one state: 0 waits for a count, 1 sets up a slide, 2 holds until
// SetScrollState(3) is called, and 3 books the finished slide.
void TabBar::HandleScrolling(const ViewPtr& view, ZUZViewController* controller) {
  switch (scrollState) {
    case 0:
      if (scrollCount != 0) scrollState = 1;
      break;
    case 1: {
      int s, r;
      double x;
      if (scrollCount < 1) {
        // Both directions pick the same spare slot and the same row, as -1 and +5, and -3 and +3,
        // are equal modulo 6. With firstButton 2 the slot is 1 either way; only the entry side,
        // -30 or 330, differs.
        s = firstButton - 1;
        r = currentButton - 3;
        if (s < 0) s += kButtons;
        if (r < 0) r += kButtons;
        x = -30;
      } else {
        s = (firstButton + 5) % kButtons;
        r = (currentButton + 3) % kButtons;
        x = 330;
      }
      removeButton(s);
      addButton(s, r, view);
      Point p{x, 32.5};
      double angle = 0;
      if (controller) controller->setOrientedPosition(&p, &angle);
      buttons[s]->setCenter(p);
      buttons[s]->setTransform(host::ui::Transform::Rotation(angle));
      // The new button is already in its slot, so it moves along with the others and lands at 30
      // or 270.
      const int dx = scrollCount < 1 ? 60 : -60;
      for (auto& b : buttons) {
        if (!b) continue;
        const Point c = b->center();
        if (controller)
          controller->SetAnimation(b, angle, static_cast<int>(c.x) + dx, static_cast<int>(c.y), "SCROLL",
                                   0.25);
        else
          b->setCenter({c.x + dx, c.y});
      }
      if (scrollArrow[scrollCount < 1 ? 1 : 0]) scrollArrow[scrollCount < 1 ? 1 : 0]->setHidden(false);
      scrollState = 2;
      if (swishEffect) swishEffect->play();
      std::string names;
      for (auto& b : buttons) names += " " + (b ? b->getimage() : std::string()) + " ";
      host::Log::Debugf("overlay", "BL: %s", names.c_str());
      break;
    }
    case 2:
      break;
    case 3: {
      // Holds the step while a page is still moving, so the indexes and the page change wait for
      // it.
      if (activeMenuScrollState != 0) break;
      const int n = scrollCount;
      if (n > 0) {
        --scrollCount;
        currentButton = (currentButton + 1) % kButtons;
        firstButton = (firstButton + 1) % kButtons;
      } else if (n < 0) {
        ++scrollCount;
        currentButton = (currentButton + kButtons - 1) % kButtons;
        firstButton = (firstButton + kButtons - 1) % kButtons;
      }
      // A count of 2 goes through states 1 to 3 twice, and the page changes only after the second
      // slide.
      if (scrollCount != 0) {
        scrollState = 1;
        break;
      }
      scrollState = 0;
      // n is the count before this step, so the last slide of a forward scroll has n == 1 and
      // gives 1; a backward one ends with -1 and gives 2.
      transitionMenuScrollState = n == 1 ? 1 : 2;
      ZUZMenu* const pages[kButtons] = {
          static_cast<ZUZMenu*>(menuChat),   static_cast<ZUZMenu*>(menuAchievement),
          static_cast<ZUZMenu*>(menuFriend), static_cast<ZUZMenu*>(menuHelp),
          static_cast<ZUZMenu*>(menuGame),   static_cast<ZUZMenu*>(menuEdit)};
      ZUZMenu* page = pages[currentButton];
      if (controller && controller->getCurrent() && page != controller->getCurrent())
        controller->getCurrent()->initTransitionOff(page);
      for (auto& a : scrollArrow)
        if (a) a->setHidden(true);
      AllNormal();
      highlightCurrentButton();
      break;
    }
    default:
      break;
  }
}

// ---- panel ----

ButtonPanel::ButtonPanel() : view_(std::make_shared<host::ui::View>(Rect(0, 420, 320, 65))) {}

void ButtonPanel::touchesBegan(Point p) {
  Start_x = static_cast<int>(p.x);
  ScrollAmount = 0;
  tabBar.TouchesBegan(Start_x);
}

void ButtonPanel::touchesMoved(Point p) {
  // Points above the strip's top edge are ignored, though a count from earlier moves stays
  // pending.
  if (p.y < 0) return;
  tabBar.TouchesMoved(Start_x, static_cast<int>(p.x), ScrollAmount);
}

void ButtonPanel::touchesEnded(Point p) {
  if (p.y < 0) return;
  tabBar.TouchesEnded(static_cast<int>(p.x), ScrollAmount);
}

void ButtonPanel::touchesCancelled() {
  tabBar.TouchesCancelled();
}
