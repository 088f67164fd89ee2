// The home page and the overlay frame. See mainMenu.h.
#include "overlay/pages/mainMenu.h"

#include "host/ui/TextMetrics.h"
#include "net/service/PraxaClient.h"
#include "overlay/ZUZButton.h"
#include "overlay/ZUZViewController.h"
#include "overlay/pages/friendMenu.h"

using host::ui::Point;
using host::ui::Rect;

// Builds the frame and profile header, then drives page slides from a tick that the other pages
// call from their own activeMenu. A slide is a small state machine in activeMenuScrollState: 1 or
// 2 asks for a move left or right, 3 means the animation runs, 4 that it has ended, 0 that nothing
// moves. Two containers take turns, one showing the current page while the other waits beside it.
// The two running texts are moved separately, by one point for each scrollText call.
ViewPtr ButtonView;
ImagePtr faceImage;

namespace {
// Cut to whole points, and 0 when the text cannot be measured. FitNameSize then never sees a text
// too wide and returns 33.
int TextWidth(const std::string& text, double size) {
  auto measured = host::ui::TextMetrics::Measure(text, host::ui::Font{size, false});
  return measured ? static_cast<int>(measured->width) : 0;
}

LabelPtr MakeLabel(Rect frame, host::ui::Color color, double size) {
  auto label = std::make_shared<OverlayLabel>(frame);
  label->setTextColor(color);
  label->setFontSize(size);
  label->setOpaque(false);
  return label;
}
}  // namespace

std::string mainMenu::AvatarImageName(int number) {
  // The range check keeps the letter below within A to Z: number 2 gives 'A' (65) and 27, the
  // last, gives 'Z' (90).
  if (number < 0 || number >= kAvatars) number = 0;
  if (number == 0) return "ZUZ_Avatar_Female.png";
  if (number == 1) return "ZUZ_Avatar_Male.png";
  return std::string("ZUZ_Avatar_") + static_cast<char>(number + 63) + ".png";
}

float mainMenu::FitNameSize(const std::string& text) {
  float size = 16;
  for (;;) {
    // Tested before growing, so a name already wider than 235 at 16 keeps 16, and the size
    // returned for a wide name is the first that exceeds the limit.
    if (TextWidth(text, size) > 235) break;
    size += 1;
    // Short names end here: 32 is the last size measured, then 33 is returned unmeasured. An empty
    // name also gets 33.
    if (size > 32) break;
  }
  return size;
}

bool mainMenu::initMenu() {
  SetFontSize(16);
  ViewPtr root = parent ? parent->getView() : nullptr;
  Point p{160, 278.5};
  double angle = 0;
  if (parent) parent->setOrientedPosition(&p, &angle);
  for (int s = 0; s < 2; ++s) {
    // The old container is detached first, so a second initMenu does not stack frames in the root
    // view.
    if (displayMenuView[s]) displayMenuView[s]->removeFromSuperview();
    displayMenuView[s] = std::make_shared<host::ui::View>(Rect(0, 0, 320, 307));
    // Container 0 is on screen and container 1 waits one screen width, 320 points, to the right.
    displayMenuView[s]->setCenter(s == 0 ? p : Point{480, 278.5});
    displayMenuView[s]->setTransform(host::ui::Transform::Rotation(angle));
    if (root) root->addSubview(displayMenuView[s]);
  }
  InitActiveMenuView();

  if (ButtonWindow) {
    // The panel is held by a raw pointer and replaced here, so its view has to leave the root
    // before the delete.
    ButtonWindow->view()->removeFromSuperview();
    delete ButtonWindow;
  }
  ButtonWindow = new ButtonPanel();
  if (root) root->addSubview(ButtonWindow->view());
  ButtonWindow->view()->addSubview(MakeImageView("ZUZ_SLIDER_Background.png"));
  ButtonView = std::make_shared<host::ui::View>(Rect(10, 0, 300, 65));
  ButtonView->setClipsToBounds(true);
  ButtonWindow->view()->addSubview(ButtonView);
  scrollArrow[0] = MakeImageView("ZUZ_ARROW_WHITE_L.png");
  scrollArrow[0]->setFrame(Rect(0, 0, 12, 24));
  scrollArrow[0]->setCenter({6, 34});
  scrollArrow[1] = MakeImageView("ZUZ_ARROW_WHITE_R.png");
  scrollArrow[1]->setFrame(Rect(0, 0, 12, 24));
  scrollArrow[1]->setCenter({314, 34});
  for (auto& a : scrollArrow) {
    ButtonWindow->view()->addSubview(a);
    a->setHidden(true);
  }
  // Needs the ButtonView made above, which becomes the parent of the tab buttons.
  tabBar.createButtons(ButtonView, parent);
  zuz_ui.CreateHeaders(parent);
  activeMenuScrollState = 0;
  transitionStyle = 0;

  if (homePanel) homePanel->removeFromSuperview();
  homePanel = std::make_shared<host::ui::View>(Rect(0, 0, 360, 125));
  if (root) root->addSubview(homePanel);
  ImagePtr ticker = MakeImageView("ZUZ_TICKER.png");
  ticker->setFrame(Rect(0, 0, 320, 30));
  homePanel->addSubview(ticker);
  ticker->setCenter({160, 17});
  extraView = std::make_shared<host::ui::View>(Rect(0, 5, 300, 24));
  extraView->setClipsToBounds(true);
  homePanel->addSubview(extraView);

  currentImagePic = vadivOVO.getFace();
  faceImage = MakeImageView(AvatarImageName(currentImagePic));
  faceImage->setFrame(Rect(0, 0, 56, 56));
  homePanel->addSubview(faceImage);
  faceImage->setCenter({35, 78});
  avatarFrame = MakeImageView("ZUZ_frame.png");
  avatarFrame->setFrame(Rect(0, 0, 64, 64));
  homePanel->addSubview(avatarFrame);
  avatarFrame->setCenter({38, 81});

  ImagePtr bubble = MakeImageView("ZUZ_WordBubble.png");  // as large as its image
  homePanel->addSubview(bubble);
  bubble->setCenter({168, 54});
  bubbleClipView = std::make_shared<host::ui::View>(Rect(78, 35, 182, 20));
  bubbleClipView->setClipsToBounds(true);
  homePanel->addSubview(bubbleClipView);

  // The shadow is added before the name, so it lies behind it; the centres below set it 2 points
  // right and down.
  nameShadowLabel = MakeLabel(Rect(2, 32, 290, 40), {0, 0, 0, 0.4}, fontSize);
  nameLabel = MakeLabel(Rect(0, 30, 290, 40), host::ui::Color::White(), fontSize);
  homePanel->addSubview(nameShadowLabel);
  homePanel->addSubview(nameLabel);
  nameLabel->setCenter({220, 85});
  nameShadowLabel->setCenter({222, 87});

  // Starts at 320, beyond the 300 point wide clip view, so the text enters from the right. The
  // bubble text does the same at 182.
  tickerLabel = MakeLabel(Rect(320, -1, 2000, 20), host::ui::Color::White(), 12);
  tickerLabel->setText(Localized("IDS_SCROLLING_TEXT"));
  extraView->addSubview(tickerLabel);
  tickerWidth = TextWidth(tickerLabel->text(), 12);
  tickerX = 320;

  bubbleLabel = MakeLabel(Rect(182, 0, 2000, 20), {0.3, 0.75, 0.1, 1}, 12);
  if (Praxa_getAchievOwn(0)) {
    const int number = Praxa_getAchievNum(0);
    // Achievement numbers count from 0 and the text keys from 1: 0 gives IDS_ACHIEV_1_NAME and 24
    // gives IDS_ACHIEV_25_NAME.
    const std::string name =
        number >= 0 && number < 25 ? "IDS_ACHIEV_" + std::to_string(number + 1) + "_NAME" : "";
    bubbleLabel->setText(LocalizedFormat("IDS_RECENT_ACHIEVEMENT", Localized(name)));
  } else {
    bubbleLabel->setText(Localized("IDS_NO_ACHIEVEMENT"));
  }
  bubbleClipView->addSubview(bubbleLabel);
  bubbleWidth = TextWidth(bubbleLabel->text(), 12);
  bubbleX = 182;

  // A request for the next activeMenu tick, which opens the friends page once the frame is
  // complete.
  goToFriends = 1;
  tabBar.highlightCurrentButton();
  return true;
}

void mainMenu::releaseViews() {
  // Only the outer containers are detached; the labels and images inside them leave the screen
  // with their parents.
  for (ViewPtr v : {homePanel, displayMenuView[0], displayMenuView[1], ButtonView})
    if (v) v->removeFromSuperview();
  homePanel.reset();
  extraView.reset();
  tickerLabel.reset();
  bubbleClipView.reset();
  bubbleLabel.reset();
  avatarFrame.reset();
  nameShadowLabel.reset();
  nameLabel.reset();
  displayMenuView[0].reset();
  displayMenuView[1].reset();
  ButtonView.reset();
  faceImage.reset();
  scrollArrow[0].reset();
  scrollArrow[1].reset();
  for (int i = 0; i < TabBar::kButtons; ++i) tabBar.removeButton(i);
}

void mainMenu::maximizePlayerNameFontSize() {
  // A null label means the header is not built or already released. The shadow label is made and
  // released with it, so one test covers both.
  if (!nameLabel) return;
  const std::string text = Praxa_IsLoggedIn() ? m_ScreenName : Localized("IDS_GUEST");
  nameLabel->setText(text);
  const float size = FitNameSize(text);
  SetFontSize(size);
  nameShadowLabel->setText(text);
  nameLabel->setFontSize(size);
  nameShadowLabel->setFontSize(size);
}

void mainMenu::clearBubbleText() {
  if (bubbleLabel) bubbleLabel->setText(Localized("IDS_NO_ACHIEVEMENT"));
}

bool mainMenu::activeMenu() {
  maximizePlayerNameFontSize();
  if (goToFriends == 1) {
    // Cleared before the transition, so the friends page is opened once and not on each tick.
    goToFriends = 0;
    transitionMenuScrollState = 1;
    transitionStyle = 2;
    if (parent && parent->getCurrent()) parent->getCurrent()->initTransitionOff(menuFriend);
  }
  tabBar.HandleScrolling(ButtonView, parent);
  if (activeMenuScrollState == 1 || activeMenuScrollState == 2) {
    const bool left = activeMenuScrollState == 1;
    const double duration = transitionStyle == 2 ? 0.00001 : 1.0 / 3.0;
    // The incoming page starts one width away, at 480 for a left slide or -160 for a right one.
    // Both containers then move 320 points, so it ends at 160 while the old page goes from 160 to
    // -160 or 480.
    Point p{left ? 480.0 : -160.0, 278.5};
    double angle = 0;
    if (parent) parent->setOrientedPosition(&p, &angle);
    // Placed before the animations are set up, because their targets are computed from the present
    // centres.
    ViewPtr next = displayMenuView[GetNextActiveMenuView()];
    if (next) {
      next->setCenter(p);
      next->setTransform(host::ui::Transform::Rotation(angle));
    }
    for (int s = 0; s < 2; ++s) {
      if (!displayMenuView[s]) continue;
      const Point c = displayMenuView[s]->center();
      const int x = static_cast<int>(c.x) + (left ? -320 : 320);
      if (parent)
        parent->SetAnimation(displayMenuView[s], angle, x, static_cast<int>(c.y), "SCROLL2", duration);
    }
    // State 3 matches neither branch, so the animation is not started again on the following
    // ticks.
    activeMenuScrollState = 3;
    // Switched last: GetNextActiveMenuView above must still name the incoming container.
    IncrementActiveMenuView();
  } else if (activeMenuScrollState == 4) {
    // The old page stays until the slide has ended, since it is visible while it moves out.
    if (parent) parent->clearOldMenu();
    transitionStyle = 0;
    activeMenuScrollState = 0;
    if (parent && parent->getCurrent()) parent->getCurrent()->scrollFinish();
    if (selectEffect) selectEffect->play();
  }
  return false;
}

void mainMenu::initTransitionOff(ZUZMenu* next) {
  nextMenu = next;
  if (parent) parent->endTransitionOff();
}

void mainMenu::scrollText() {
  if (tickerLabel) {
    --tickerX;
    // Wraps when the whole text has passed the left edge. A 500 point text runs from 320 to -499,
    // then starts again at 320.
    if (tickerX <= -tickerWidth) tickerX = 320;
    tickerLabel->setFrame(Rect(tickerX, -1, 2000, 20));
  }
  if (!bubbleLabel) return;
  // A text that fits in the 182 point bubble stands still at its left edge; from 182 on it
  // scrolls.
  if (bubbleWidth < 182) {
    bubbleLabel->setFrame(Rect(0, 0, 2000, 20));
    return;
  }
  --bubbleX;
  if (bubbleX <= -bubbleWidth) bubbleX = 182;
  bubbleLabel->setFrame(Rect(bubbleX, 0, 2000, 20));
}
