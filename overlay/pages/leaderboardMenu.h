// leaderboardMenu: the leaderboard page: rank, name and score of the online board's records in
// a table of 30-point rows read from the service client's three-page row cache, under the
// achievements and leaderboard tabs. A guest is sent to the login page. Stands on the page
// base, the home page, host/ui's table view and the service client's leaderboard state.
#pragma once

#include <memory>
#include <string>

#include "host/ui/TableView.h"
#include "overlay/ZUZMenu.h"

class CustomCell : public host::ui::TableViewCell {
 public:
  explicit CustomCell(const std::string& identifier);
  void layoutSubviews() override;
  LabelPtr rankLabel, nameLabel, valueLabel;
  ImagePtr myImageView;
};

class leaderboardViewController : public host::ui::TableViewDataSource {
 public:
  leaderboardViewController();
  const std::shared_ptr<host::ui::TableView>& tableView() const { return table_; }
  int numberOfRows(host::ui::TableView& table) override;
  double heightForRow(host::ui::TableView&, int) override { return 30.0; }
  std::shared_ptr<host::ui::TableViewCell> cellForRow(host::ui::TableView& table, int row) override;

  // The rank, name and score texts of a row: "?" each unless the cache page of the row holds
  // the fifty records the row belongs to.
  static void RowTexts(int row, std::string* rank, std::string* name, std::string* score);

 private:
  std::shared_ptr<host::ui::TableView> table_;
};

class leaderboardMenu : public ZUZMenu {
 public:
  bool initMenu() override;
  bool activeMenu() override;
  bool deleteMenu() override { return true; }
  void cleanupMenu() override;
  void initTransitionOff(ZUZMenu* next) override;
  void doMenu(const host::Notification& notification) override;

  ButtonPtr achievementsTab, leaderboardTab;
  LabelPtr achievementsCaption, leaderboardCaption;
  ImagePtr divider;
};

extern leaderboardViewController* tableWindow;
