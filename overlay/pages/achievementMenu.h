// achievementMenu: the achievements page: a scrolling column of 80-point cells for the 25
// achievements in the order of the service client's table (icon, name, description and a
// diamond, faded when locked) under two tabs, achievements and, for a logged-in player, the
// leaderboard. Stands on the page base, the home page and the service client's table.
#pragma once

#include <memory>

#include "host/ui/ScrollView.h"
#include "overlay/ZUZMenu.h"

struct AchievUI {
  ImagePtr icon, background, diamond;
  LabelPtr nameLabel, textLabel;
};

class achievementMenu : public ZUZMenu {
 public:
  static constexpr int kCells = 25;
  bool initMenu() override;
  bool activeMenu() override;
  bool deleteMenu() override { return true; }
  void cleanupMenu() override;
  void initTransitionOff(ZUZMenu* next) override;
  void doMenu(const host::Notification& notification) override;
  void setAchievUI(AchievUI& cell, int number, bool owned, int position,
                   const std::shared_ptr<host::ui::ScrollView>& list);

  // The name and description keys of an achievement number ("" outside 0..24).
  static std::string NameKey(int number);
  static std::string TextKey(int number);

  AchievUI cells[kCells];
  ButtonPtr achievementsTab, leaderboardTab;
  LabelPtr achievementsLabel, leaderboardLabel;
  ImagePtr divider;
  std::shared_ptr<host::ui::ScrollView> listView;
};

// A tab-like button with one image for both states, centred on a point, added to parent.
ButtonPtr MakeTab(const ViewPtr& parent, const char* image, host::ui::Point centre,
                  std::function<void()> action);
// A white 14-point bold centred caption of 320 x 40 centred on a point.
LabelPtr MakeCaption(const ViewPtr& parent, const std::string& text, host::ui::Point centre);
