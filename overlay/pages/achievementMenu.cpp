// The achievements page. See achievementMenu.h.
#include "overlay/pages/achievementMenu.h"

#include <cstdio>

#include "host/core/Log.h"
#include "net/service/PraxaClient.h"
#include "overlay/ZUZButton.h"
#include "overlay/ZUZViewController.h"
#include "overlay/pages/mainMenu.h"

using host::ui::Point;
using host::ui::Rect;

ButtonPtr MakeTab(const ViewPtr& parentView, const char* image, Point centre, std::function<void()> action) {
  auto tab = std::make_shared<host::ui::Button>(Rect(0, 0, 145, 28));
  tab->setImage(LoadBundleImage(image), host::ui::kControlStateNormal);
  tab->setImage(LoadBundleImage(image), host::ui::kControlStateHighlighted);
  tab->setAccessibilityLabel(image);
  tab->setCenter(centre);
  if (action) tab->addTouchUpInsideAction(std::move(action));
  if (parentView) parentView->addSubview(tab);
  return tab;
}

LabelPtr MakeCaption(const ViewPtr& parentView, const std::string& text, Point centre) {
  auto label = std::make_shared<OverlayLabel>(Rect(0, 0, 320, 40));
  label->setTextColor(host::ui::Color::White());
  label->setFontSize(14);
  label->setBold(true);
  label->setAlignment(kAlignCenter);
  label->setOpaque(false);
  label->setUserInteractionEnabled(false);
  label->setText(text);
  label->setCenter(centre);
  if (parentView) parentView->addSubview(label);
  return label;
}

std::string achievementMenu::NameKey(int number) {
  // The 25th achievement takes the next name key in the same series.
  return number >= 0 && number < kCells ? "IDS_ACHIEV_" + std::to_string(number + 1) + "_NAME" : "";
}

std::string achievementMenu::TextKey(int number) {
  char key[32];
  std::snprintf(key, sizeof key, "IDS_ACHIEVTEXT_%02d", number + 1);
  return number >= 0 && number < kCells ? key : "";
}

bool achievementMenu::initMenu() {
  const bool japanese = GetLanguage() == "ja";
  BuildFrame("");
  zuz_ui.SetHeaderHidden(slot, true);
  ViewPtr window = scrollWindow[slot];
  ZUZViewController* c = parent;
  achievementsTab = MakeTab(window, "ZUZ_Tab2_button_dwn.png", {86, 18}, [c] {
    if (c) c->pressNULL();
  });
  if (Praxa_IsLoggedIn()) {
    leaderboardTab = MakeTab(window, "ZUZ_Tab2_button.png", {233, 18}, [c] {
      if (c) c->pressLEADER();
    });
    leaderboardLabel = MakeCaption(window, Localized("IDS_LEADERBOARD"), {233, 16});
  }
  achievementsLabel =
      MakeCaption(window, Localized(japanese ? "IDS_ACHIEVEMENTS_JA" : "IDS_ACHIEVEMENTS"), {87, 16});
  host::Log::Debugf("overlay", "label text:%s", achievementsLabel->text().c_str());
  addDivider(&divider, {160, 32}, window);
  listView = std::make_shared<host::ui::ScrollView>(Rect(0, 0, 300, 258));
  listView->setCenter({160, 162});
  window->addSubview(listView);
  int position = 0;
  double height = 0;
  for (int i = 0; i < kCells; ++i) {
    const int number = Praxa_getAchievNum(i);
    if (!vadivOVO.checkDisplayAchievement(number)) continue;
    setAchievUI(cells[i], number, Praxa_getAchievOwn(i) != 0, position++, listView);
    height += 80;
  }
  listView->setContentSize({0, height});
  listView->setIndicatorStyle(2);
  listView->flashScrollIndicators();
  activeMenuScrollState = transitionMenuScrollState;
  return true;
}

void achievementMenu::setAchievUI(AchievUI& cell, int number, bool owned, int position,
                                  const std::shared_ptr<host::ui::ScrollView>& list) {
  const double y0 = 80.0 * position;
  const ViewPtr& content = list->content();
  cell.background = MakeImageView(owned ? "achv_cell_light.png" : "achv_cell_dark.png");
  cell.background->setCenter({cell.background->bounds().width() / 2 + 1, y0 + 40});
  content->addSubview(cell.background);
  cell.diamond = MakeImageView("achv_cell_diamond.png");
  cell.diamond->setCenter({112, y0 + 52});
  content->addSubview(cell.diamond);
  char icon[32];
  // Numbers outside the 25 achievements show the first icon.
  std::snprintf(icon, sizeof icon, "achv_%02d.png", (number >= 0 && number < kCells ? number : 0) + 1);
  cell.icon = MakeImageView(icon);
  cell.icon->setCenter({cell.icon->bounds().width() / 2 + 1, y0 + 40});
  content->addSubview(cell.icon);
  cell.nameLabel = std::make_shared<OverlayLabel>(Rect(0, 0, 186, 23));
  setlable(cell.nameLabel, Localized(NameKey(number)), kAlignCenter, 195, y0 + 19, 14);
  cell.nameLabel->setBold(true);
  cell.nameLabel->setNumberOfLines(1);
  content->addSubview(cell.nameLabel);
  cell.textLabel = std::make_shared<OverlayLabel>(Rect(0, 0, 160, 46));
  setlable(cell.textLabel, Localized(TextKey(number)), kAlignLeft, 210, y0 + 51, 12);
  content->addSubview(cell.textLabel);
  const double alpha = owned ? 1.0 : 0.33;
  for (ViewPtr v :
       {ViewPtr(cell.icon), ViewPtr(cell.nameLabel), ViewPtr(cell.textLabel), ViewPtr(cell.diamond)})
    v->setAlpha(alpha);
}

bool achievementMenu::activeMenu() {
  if (menuMain) menuMain->activeMenu();
  return false;
}

void achievementMenu::cleanupMenu() {
  CleanupScrollWindow();
  zuz_ui.SetHeaderHidden(slot, true);
  for (ButtonPtr* b : {&achievementsTab, &leaderboardTab})
    if (*b) (*b)->removeFromSuperview(), b->reset();
  for (LabelPtr* l : {&achievementsLabel, &leaderboardLabel})
    if (*l) (*l)->removeFromSuperview(), l->reset();
  if (divider) divider->removeFromSuperview(), divider.reset();
  listView.reset();
  for (AchievUI& cell : cells) cell = AchievUI();
}

void achievementMenu::initTransitionOff(ZUZMenu* next) {
  nextMenu = next;
  if (parent) parent->endTransitionOff();
}

void achievementMenu::doMenu(const host::Notification& notification) {
  if (notification.name == ZUZBackButton) initTransitionOff(backMenu);
}
