// The leaderboard page. See leaderboardMenu.h.
#include "overlay/pages/leaderboardMenu.h"

#include "net/service/PraxaClient.h"
#include "overlay/ZUZButton.h"
#include "overlay/ZUZViewController.h"
#include "overlay/pages/achievementMenu.h"
#include "overlay/pages/loginMenu.h"
#include "overlay/pages/mainMenu.h"

using host::ui::Point;
using host::ui::Rect;

// Shows the online board in a table whose rows are built on demand from the service client's
// cache. initMenu requests the board and builds the tabs and table; the table then calls
// numberOfRows and cellForRow on the controller held in tableWindow. Rows not yet cached show "?"
// until activeMenu sees the client's data flag and reloads the table. cleanupMenu takes the views
// down and clears tableWindow, which activeMenu tests before use.
leaderboardViewController* tableWindow = nullptr;

namespace {
constexpr unsigned kPageRows = 50;

LabelPtr CellLabel(int alignment) {
  auto label = std::make_shared<OverlayLabel>();
  label->setFontSize(12);
  label->setTextColor(host::ui::Color::White());
  label->setAlignment(alignment);
  label->setOpaque(false);
  return label;
}
}  // namespace

CustomCell::CustomCell(const std::string& identifier) : TableViewCell(identifier) {
  rankLabel = CellLabel(kAlignLeft);
  nameLabel = CellLabel(kAlignLeft);
  valueLabel = CellLabel(kAlignRight);
  myImageView = std::make_shared<host::ui::ImageView>();
  for (ViewPtr v : {ViewPtr(rankLabel), ViewPtr(nameLabel), ViewPtr(valueLabel), ViewPtr(myImageView)})
    contentView().addSubview(v);
}

// Rank and score share one 276-wide frame and stay apart through their left and right alignment.
// The name starts 50 further in and ends at the same right edge (50 + 226 = 276), so the labels
// overlap and rely on being non-opaque.
void CustomCell::layoutSubviews() {
  const double x = bounds().minX() + 9;
  myImageView->setFrame(Rect(x, 30, 276, 3));
  rankLabel->setFrame(Rect(x, 5, 276, 25));
  nameLabel->setFrame(Rect(x + 50, 5, 226, 25));
  valueLabel->setFrame(Rect(x, 5, 276, 25));
}

leaderboardViewController::leaderboardViewController()
    : table_(std::make_shared<host::ui::TableView>(Rect(0, 0, 300, 258))) {
  // The table is given a raw pointer to this controller, while the page's window can also hold the
  // table. The table must therefore leave the window before the controller is deleted, as
  // cleanupMenu does.
  table_->setDataSource(this);
}

// The count is the length the client reports, not the number of cached rows, so the table can ask
// for rows that are not loaded.
int leaderboardViewController::numberOfRows(host::ui::TableView&) {
  return static_cast<int>(Praxa_GetLeadderboardLength());
}

void leaderboardViewController::RowTexts(int row, std::string* rank, std::string* name, std::string* score) {
  // The placeholders go in first so that each early return below leaves "?" in all three texts.
  rank->assign(1, '?');
  name->assign(1, '?');
  score->assign(1, '?');
  if (row < 0) return;
  const unsigned r = static_cast<unsigned>(row);
  // The three cache pages are used in rotation. Row 173 gives 173 / 50 = 3, page 0, position 23,
  // and needs LB_Start[0] to be 150; row 23 has the same page and position but needs a start of 0.
  const unsigned s = (r / kPageRows) % 3;
  const auto& page = LB_parsed_response[s].rows;
  const size_t position = r % kPageRows;
  // The cache page must be loaded and hold the fifty records the row belongs to, not those of
  // another stretch of the board that shares the page.
  if (LB_Loaded[s] != 2 || LB_Start[s] != static_cast<int>(r - r % kPageRows) || position >= page.size())
    return;
  // The stored rank counts from zero, so one is added for display.
  const auto& entry = page[position];
  *rank = std::to_string(entry.rank + 1);
  *name = entry.userName;
  *score = entry.score;
}

std::shared_ptr<host::ui::TableViewCell> leaderboardViewController::cellForRow(host::ui::TableView& table,
                                                                               int row) {
  // The client is told of the wanted row before its texts are read.
  Praxa_LB_SetLoading(static_cast<unsigned>(row));
  auto cell = std::dynamic_pointer_cast<CustomCell>(table.dequeueReusableCell("Cell"));
  // A reused cell still carries another row's texts, so all three labels are set again below.
  if (!cell) cell = std::make_shared<CustomCell>("Cell");
  std::string rank, name, score;
  RowTexts(row, &rank, &name, &score);
  cell->rankLabel->setText(rank);
  cell->nameLabel->setText(name);
  cell->valueLabel->setText(score);
  cell->myImageView->setImage(LoadBundleImage("ZUZ_DIVIDER.png"));
  cell->myImageView->setAccessibilityLabel("ZUZ_DIVIDER.png");
  return cell;
}

bool leaderboardMenu::initMenu() {
  const bool japanese = GetLanguage() == "ja";
  PraxaGetLeaderboard(0);
  BuildFrame("");
  zuz_ui.SetHeaderHidden(slot, true);
  ViewPtr window = scrollWindow[slot];
  ZUZViewController* c = parent;
  achievementsTab = MakeTab(window, "ZUZ_Tab2_button.png", {86, 18}, [c] {
    if (c) c->pressACHIEV();
  });
  leaderboardTab = MakeTab(window, "ZUZ_Tab2_button_dwn.png", {233, 18}, [c] {
    if (c) c->pressNULL();
  });
  leaderboardCaption = MakeCaption(window, Localized("IDS_LEADERBOARD"), {233, 16});
  achievementsCaption =
      MakeCaption(window, Localized(japanese ? "IDS_ACHIEVEMENTS_JA" : "IDS_ACHIEVEMENTS"), {87, 16});
  addDivider(&divider, {160, 32}, window);
  delete tableWindow;
  tableWindow = new leaderboardViewController();
  auto table = tableWindow->tableView();
  Point p{160, 142};
  double angle = 0;
  // Position and angle go in by pointer so the parent can adjust them; without a parent the table
  // stays at 160, 142 with no rotation.
  if (parent) parent->setOrientedPosition(&p, &angle, 20);
  table->setTransform(host::ui::Transform::Rotation(angle));
  table->setCenter(p);
  table->setSeparatorStyle(0);
  window->addSubview(table);
  table->reloadData();
  table->setIndicatorStyle(2);
  table->flashScrollIndicators();
  for (FieldPtr* fields :
       {emailTextField, passwordTextField, screenNameTextField, firstNameTextField, lastNameTextField})
    fields[slot].reset();
  activeMenuScrollState = transitionMenuScrollState;
  return true;
}

bool leaderboardMenu::activeMenu() {
  if (menuMain) menuMain->activeMenu();
  if (Praxa_IsLoggedIn()) {
    if (Praxa_isLeaderboardData()) {
      if (tableWindow) tableWindow->tableView()->reloadData();
      // Clearing the flag after the reload keeps later calls from reloading until the client
      // raises it again.
      Praxa_clearLeaderboardData();
    }
  } else {
    SendGuestToLogin();
  }
  return false;
}

void leaderboardMenu::cleanupMenu() {
  CleanupScrollWindow();
  zuz_ui.SetHeaderHidden(slot, true);
  for (ButtonPtr* b : {&achievementsTab, &leaderboardTab})
    if (*b) (*b)->removeFromSuperview(), b->reset();
  for (LabelPtr* l : {&achievementsCaption, &leaderboardCaption})
    if (*l) (*l)->removeFromSuperview(), l->reset();
  if (divider) divider->removeFromSuperview(), divider.reset();
  if (tableWindow) {
    tableWindow->tableView()->removeFromSuperview();
    delete tableWindow;
    tableWindow = nullptr;
  }
}

void leaderboardMenu::initTransitionOff(ZUZMenu* next) {
  nextMenu = next;
  if (parent) parent->endTransitionOff();
}

void leaderboardMenu::doMenu(const host::Notification& notification) {
  if (notification.name == ZUZBackButton) initTransitionOff(backMenu);
}
