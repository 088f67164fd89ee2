// The overlay's pages: the page base's slots and header, the home page's ticker, name fit,
// avatars and bubble, the login page's return key, the wait page's messages and timer bar, and
// the string formatter.
#include <gtest/gtest.h>

#include "host/core/AtomicFile.h"
#include "host/core/UserDefaults.h"
#include "host/services/UrlOpener.h"
#include "host/ui/HeadlessAlertPresenter.h"
#include "host/ui/HtmlText.h"
#include "host/ui/ScrollView.h"
#include "host/ui/TextMetrics.h"
#include "tests/overlay/OverlayFixture.h"

namespace overlaytest {
namespace {

TEST(OverlayStrings, FormatterFillsExactlyOnePlaceholder) {
  host::ValueDictionary table;
  table.set("IDS_ONE_S", host::Value("Latest: %s!"));
  table.set("IDS_ONE_D", host::Value("%d points (100%%)"));
  table.set("IDS_TWO", host::Value("%s and %s"));
  table.set("IDS_WIDE", host::Value("%n%s"));
  table.set("IDS_PLAIN", host::Value("Plain"));
  SetLocalizedTable(table);
  EXPECT_EQ(LocalizedFormat("IDS_ONE_S", "Top Pilot"), "Latest: Top Pilot!");
  EXPECT_EQ(LocalizedFormat("IDS_ONE_S", "%s%n"), "Latest: %s%n!");  // arguments are not formats
  EXPECT_EQ(LocalizedFormat("IDS_ONE_D", 12), "12 points (100%)");
  EXPECT_EQ(LocalizedFormat("IDS_ONE_D", "x"), "IDS_ONE_D");  // wrong kind shows the key
  EXPECT_EQ(LocalizedFormat("IDS_TWO", "a"), "IDS_TWO");
  EXPECT_EQ(LocalizedFormat("IDS_WIDE", "a"), "IDS_WIDE");
  EXPECT_EQ(LocalizedFormat("IDS_PLAIN", "a"), "IDS_PLAIN");
  EXPECT_EQ(LocalizedFormat("IDS_MISSING", "a"), "IDS_MISSING");
  EXPECT_EQ(Localized("IDS_PLAIN"), "Plain");
  EXPECT_EQ(Localized("IDS_MISSING"), "IDS_MISSING");
  SetLocalizedTable({});
}

TEST(OverlayPages, AvatarNames) {
  EXPECT_EQ(mainMenu::AvatarImageName(0), "ZUZ_Avatar_Female.png");
  EXPECT_EQ(mainMenu::AvatarImageName(1), "ZUZ_Avatar_Male.png");
  EXPECT_EQ(mainMenu::AvatarImageName(2), "ZUZ_Avatar_A.png");
  EXPECT_EQ(mainMenu::AvatarImageName(27), "ZUZ_Avatar_Z.png");
  EXPECT_EQ(mainMenu::AvatarImageName(28), "ZUZ_Avatar_Female.png");
  EXPECT_EQ(mainMenu::AvatarImageName(-1), "ZUZ_Avatar_Female.png");
}

TEST(OverlayPages, NameFit) {
  // A short name grows until it is wider than 235 points (or reaches 33).
  const std::string shortName = "Ann";
  const float size = mainMenu::FitNameSize(shortName);
  EXPECT_EQ(size, 33);
  const std::string mid = "Commander Skyrunner";
  const float midSize = mainMenu::FitNameSize(mid);
  ASSERT_GT(midSize, 16);
  ASSERT_LT(midSize, 33);
  EXPECT_GT(host::ui::TextMetrics::Measure(mid, {midSize, false})->width, 235);
  EXPECT_LE(host::ui::TextMetrics::Measure(mid, {midSize - 1, false})->width, 235);
  // Too wide already at 16: stays 16.
  EXPECT_EQ(mainMenu::FitNameSize(std::string(60, 'W')), 16);
}

TEST(OverlayPages, WaitPageMessages) {
  struct Case {
    int status, error;
    const char* key;
  } cases[] = {
      {4, 0, "IDS_LOGIN_SUCCESSFUL"},
      {12, 0, "IDS_CREATE_SUCCESSFUL"},
      {14, 0, "IDS_PASSWORD_SUCCESSFUL"},
      {16, 0, "IDS_MODIFY_SUCCESSFUL"},
      {5, 0, "IDS_ERROR_CONNECTING"},
      {6, 3, "IDS_ERROR_AUTHENTICATION"},
      {13, 1, "IDS_ERR_PASSWORD_INVALID"},
      {13, 2, "IDS_ERR_EMAIL_INVALID"},
      {13, 3, "IDS_ERR_SCREENNAME_INVALID"},
      {13, 4, "IDS_ERR_SCREENNAME_IN_USE"},
      {13, 5, "IDS_ERR_EMAIL_IN_USE"},
      {13, 0, "IDS_ERROR_CREATE"},
      {13, 7, "IDS_ERROR_CREATE"},
      {17, 2, "IDS_ERR_EMAIL_INVALID"},
      {17, 0, "IDS_ERROR_MODIFY"},
      {17, 6, "IDS_ERROR_MODIFY"},
      {15, 0, "IDS_ERROR_RECOVER"},
      {3, 0, ""},
      {8, 0, ""},
      {19, 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(loginWaitMenu::MessageKey(c.status, c.error), c.key) << c.status;
}

TEST_F(OverlayTest, PageSlotsAndHeaders) {
  Open();
  ASSERT_TRUE(TickUntilShown(menuFriend));
  EXPECT_TRUE(zuz_ui.GetHeader(menuFriend->slot)->hidden());  // the friends page shows tabs instead
  controller_->SwitchTo(menuGame);
  ASSERT_TRUE(TickUntilShown(menuGame));
  const int friendSlot = menuGame->slot;
  EXPECT_EQ(friendSlot, GetActiveMenuView());
  // The header lives in the page's scroll window and moves with it.
  auto header = zuz_ui.GetHeader(friendSlot);
  EXPECT_EQ(header->superview(), scrollWindow[friendSlot].get());
  EXPECT_EQ(header->text(), "IDS_GAME");
  controller_->SwitchTo(menuLogin);
  ASSERT_TRUE(TickUntilShown(menuLogin));
  EXPECT_NE(menuLogin->slot, friendSlot);
  // The more-games page has been cleaned up: its scroll window is gone and its header hidden.
  EXPECT_FALSE(scrollWindow[friendSlot]);
  EXPECT_TRUE(zuz_ui.GetHeader(friendSlot)->hidden());
  EXPECT_FALSE(zuz_ui.GetHeader(menuLogin->slot)->hidden());
  // Two builds without a slide use the same slot.
  const int next = GetNextActiveMenuView();
  menuLogin->cleanupMenu();
  menuGame->setParent(controller_);
  menuGame->initMenu();
  EXPECT_EQ(menuGame->slot, next);
  menuGame->cleanupMenu();
  menuGame->initMenu();
  EXPECT_EQ(menuGame->slot, next);
  // Cleaning up a slot whose window is gone still removes a remaining frame image.
  scrollWindow[next]->removeFromSuperview();
  scrollWindow[next].reset();
  ASSERT_TRUE(scrollimage[next]);
  menuGame->CleanupScrollWindow();
  EXPECT_FALSE(scrollimage[next]);
}

TEST_F(OverlayTest, HomeTickerBubbleAndGuestName) {
  m_Praxa_state = 0;
  Open();
  Tick();  // build
  ASSERT_TRUE(menuMain->tickerLabel);
  EXPECT_EQ(menuMain->nameLabel->text(), "");
  menuMain->tickerWidth = 500;
  menuMain->tickerX = 320;
  for (int i = 0; i < 819; ++i) menuMain->scrollText();
  EXPECT_EQ(menuMain->tickerX, -499);
  menuMain->scrollText();
  EXPECT_EQ(menuMain->tickerX, 320);
  EXPECT_EQ(menuMain->tickerLabel->frame().minX(), 320);
  // A bubble narrower than 182 points stands still.
  EXPECT_EQ(menuMain->bubbleLabel->text(), "IDS_NO_ACHIEVEMENT");
  ASSERT_LT(menuMain->bubbleWidth, 182);
  menuMain->scrollText();
  EXPECT_EQ(menuMain->bubbleLabel->frame().minX(), 0);
  Tick();  // the first active tick fits the name
  EXPECT_EQ(menuMain->nameLabel->text(), "IDS_GUEST");
  EXPECT_EQ(menuMain->nameShadowLabel->text(), "IDS_GUEST");
  EXPECT_EQ(menuMain->GetFontSize(), mainMenu::FitNameSize("IDS_GUEST"));
  EXPECT_TRUE(host::ui::UiDriver::FindByAccessibilityLabel("ZUZ_Avatar_Female.png"));
  // A recent achievement shows in the bubble through the formatter.
  host::ValueDictionary table;
  table.set("IDS_RECENT_ACHIEVEMENT", host::Value("Latest: %s"));
  table.set("IDS_ACHIEV_4_NAME", host::Value("Loop the Loop"));
  SetLocalizedTable(table);
  int pairs[50] = {3, 1};
  Praxa_SetAchievementList(pairs);
  controller_->doZUZ();
  Settle();
  Open();
  Tick();
  EXPECT_EQ(menuMain->bubbleLabel->text(), "Latest: Loop the Loop");
  // Logout clears it.
  controller_->pressLOGOUT();
  EXPECT_EQ(menuMain->bubbleLabel->text(), "IDS_NO_ACHIEVEMENT");
  SetLocalizedTable({});
}

TEST_F(OverlayTest, LoginReturnSendsAndSavesOnlyFittingTexts) {
  Open();
  ASSERT_TRUE(TickUntilShown(menuFriend));
  controller_->SwitchTo(menuLogin);
  ASSERT_TRUE(TickUntilShown(menuLogin));
  const int s = menuLogin->slot;
  EXPECT_TRUE(passwordTextField[s]->secure());
  EXPECT_EQ(emailTextField[s]->keyboardType(), host::ui::TextField::kKeyboardEmail);
  // Both empty: still stored, switched and sent.
  passwordTextField[s]->pressReturn();
  EXPECT_EQ(controller_->menuSubState, 5);
  EXPECT_TRUE(vadivOVO.record().loggedIn);
  EXPECT_EQ(Praxa_GetStatus(), 3);  // the login request is in flight
  ASSERT_TRUE(TickUntilShown(menuLoginWait));
  // A 64-byte e-mail goes to the client whole, but the profile keeps its previous name.
  controller_->SwitchTo(menuLogin);
  ASSERT_TRUE(TickUntilShown(menuLogin));
  vadivOVO.SetConvyrLogin("old@example.invalid", "pw");
  const int s2 = menuLogin->slot;
  const std::string longMail(64, 'm');
  emailTextField[s2]->setText(longMail);
  passwordTextField[s2]->setText("pw");
  controller_->pressLogin();
  EXPECT_EQ(m_LoginEmail, longMail);
  EXPECT_EQ(std::string(vadivOVO.record().GetLoginName()), "old@example.invalid");
  ASSERT_TRUE(TickUntilShown(menuLoginWait));
}

TEST_F(OverlayTest, WaitPageOutcomes) {
  Open();
  ASSERT_TRUE(TickUntilShown(menuFriend));
  controller_->SwitchTo(menuLoginWait);
  ASSERT_TRUE(TickUntilShown(menuLoginWait));
  // From a fresh start the spheres reach 102 on the 34th tick and turn there.
  menuLoginWait->sphereOffset = 0;
  menuLoginWait->sphereSpeed = 3;
  for (int i = 1; i < 34; ++i) menuLoginWait->activeMenu();
  EXPECT_FLOAT_EQ(menuLoginWait->sphereOffset, 99);
  EXPECT_FLOAT_EQ(menuLoginWait->sphereSpeed, 3);
  menuLoginWait->activeMenu();
  EXPECT_FLOAT_EQ(menuLoginWait->sphereOffset, 102);
  EXPECT_FLOAT_EQ(menuLoginWait->sphereSpeed, -3);
  EXPECT_EQ(menuLoginWait->timerBar->center(), (host::ui::Point{160, 150}));

  // A failure keeps its first message and shows the OK row.
  m_Praxa_status = 13;
  m_Praxa_errorCode = 7;
  menuLoginWait->activeMenu();
  ASSERT_TRUE(menuLoginWait->resultLabel);
  EXPECT_EQ(menuLoginWait->resultLabel->text(), "IDS_ERROR_CREATE");
  EXPECT_FALSE(menuLoginWait->okButton->hidden());
  EXPECT_TRUE(menuLoginWait->cancelButton->hidden());
  m_Praxa_status = 5;
  menuLoginWait->activeMenu();
  EXPECT_EQ(menuLoginWait->resultLabel->text(), "IDS_ERROR_CREATE");
  // The back notice clears the message and goes to the login page with the status reset.
  host::NotificationCenter::Default().Post(ZUZBackButton);
  EXPECT_FALSE(menuLoginWait->resultLabel);
  EXPECT_EQ(Praxa_GetStatus(), 0);
  ASSERT_TRUE(TickUntilShown(menuLogin));

  // A failed modification from the edit page puts the form strings back.
  controller_->SwitchTo(menuEdit);
  ASSERT_TRUE(TickUntilShown(menuEdit));
  m_pLoginEmail = "kept@example.invalid";
  m_pLoginFirstName = "Kept";
  m_LoginEmail = "typed@example.invalid";
  m_LoginFirstName = "Typed";
  controller_->SwitchTo(menuLoginWait);
  ASSERT_TRUE(TickUntilShown(menuLoginWait));
  m_Praxa_status = 17;
  m_Praxa_errorCode = 2;
  Tick();
  EXPECT_EQ(m_LoginEmail, "kept@example.invalid");
  EXPECT_EQ(m_LoginFirstName, "Kept");
  EXPECT_EQ(menuLoginWait->resultLabel->text(), "IDS_ERR_EMAIL_INVALID");

  // A success is acted on once and returns to the page that asked for the login 2 s later.
  Praxa_ClearStatus();
  controller_->SwitchTo(menuLoginWait);
  ASSERT_TRUE(TickUntilShown(menuLoginWait));
  loggedMenu = menuAchievement;
  m_Praxa_status = 4;
  Tick();
  ASSERT_TRUE(menuLoginWait->resultLabel);
  auto first = menuLoginWait->resultLabel;
  EXPECT_EQ(first->text(), "IDS_LOGIN_SUCCESSFUL");
  EXPECT_TRUE(menuLoginWait->cancelButton->hidden());
  EXPECT_TRUE(menuLoginWait->okButton->hidden());
  Tick(30);
  EXPECT_EQ(menuLoginWait->resultLabel, first);
  EXPECT_EQ(controller_->getCurrent(), static_cast<ZUZMenu*>(menuLoginWait));
  ASSERT_TRUE(TickUntilShown(menuAchievement, 60));
  EXPECT_EQ(Praxa_GetStatus(), 0);
}

}  // namespace
}  // namespace overlaytest

namespace overlaytest {
namespace {

TEST_F(OverlayTest, AchievementsFollowTheClientTable) {
  int pairs[50] = {};
  // The table after a merge: 7 and 3 unlocked (latest first), then the locked ones.
  const int order[25] = {7,  3,  0,  1,  2,  4,  5,  6,  8,  9,  10, 11, 12,
                         13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24};
  for (int i = 0; i < 25; ++i) {
    pairs[2 * i] = order[i];
    pairs[2 * i + 1] = i < 2 ? 1 : 0;
  }
  Praxa_SetAchievementList(pairs);
  Open();
  ASSERT_TRUE(TickUntilShown(menuFriend));
  controller_->pressACHIEV();
  ASSERT_TRUE(TickUntilShown(menuAchievement));
  EXPECT_TRUE(zuz_ui.GetHeader(menuAchievement->slot)->hidden());
  ASSERT_TRUE(menuAchievement->leaderboardTab);
  EXPECT_EQ(menuAchievement->listView->contentSize().height, 2000);
  EXPECT_EQ(menuAchievement->listView->flashCount(), 1);
  const AchievUI& first = menuAchievement->cells[0];
  EXPECT_EQ(first.icon->accessibilityLabel(), "achv_08.png");
  EXPECT_EQ(first.nameLabel->text(), "IDS_ACHIEV_8_NAME");
  EXPECT_EQ(first.textLabel->text(), "IDS_ACHIEVTEXT_08");
  EXPECT_EQ(first.background->accessibilityLabel(), "achv_cell_light.png");
  EXPECT_EQ(first.icon->alpha(), 1.0);
  const AchievUI& locked = menuAchievement->cells[24];
  EXPECT_EQ(locked.nameLabel->text(), "IDS_ACHIEV_25_NAME");
  EXPECT_EQ(locked.background->accessibilityLabel(), "achv_cell_dark.png");
  EXPECT_DOUBLE_EQ(locked.diamond->alpha(), 0.33);
  EXPECT_DOUBLE_EQ(locked.background->alpha(), 1.0);
  EXPECT_EQ(locked.nameLabel->center().y, 80 * 24 + 19);
  // Scrolling the list moves the cells under its clip.
  menuAchievement->listView->setContentOffset({0, 5000});
  EXPECT_EQ(menuAchievement->listView->contentOffset().y, 2000 - 258);
  // The leaderboard tab goes to the leaderboard page.
  ASSERT_TRUE(host::ui::UiDriver::Tap(menuAchievement->leaderboardTab.get()));
  ASSERT_TRUE(TickUntilShown(menuLeaderboard));
  EXPECT_FALSE(menuAchievement->listView);

  // Logged out: one tab and one caption, and the cleanup leaves the absent ones alone.
  m_Praxa_state = 0;
  ASSERT_TRUE(TickUntilShown(menuLogin));
  host::UserDefaults::Standard().setObject(host::Value(host::ValueArray{host::Value("ja")}),
                                           "AppleLanguages");
  controller_->pressACHIEV();
  ASSERT_TRUE(TickUntilShown(menuAchievement));
  EXPECT_FALSE(menuAchievement->leaderboardTab);
  EXPECT_FALSE(menuAchievement->leaderboardLabel);
  EXPECT_EQ(menuAchievement->achievementsLabel->text(), "IDS_ACHIEVEMENTS_JA");
  host::UserDefaults::Standard().setObject(host::Value(host::ValueArray{host::Value("ja-JP")}),
                                           "AppleLanguages");
  EXPECT_EQ(ZUZMenu::GetLocalizedHtmlName("help_"), "help_ja-JP");
  controller_->SwitchTo(menuHelp);
  ASSERT_TRUE(TickUntilShown(menuHelp));
  EXPECT_FALSE(menuAchievement->achievementsTab);
}

}  // namespace
}  // namespace overlaytest

namespace overlaytest {
namespace {

void FillPage(int page, int firstRank, int count) {
  LB_Start[page] = firstRank;
  LB_Loaded[page] = 2;
  LB_parsed_response[page].rows.clear();
  for (int i = 0; i < count; ++i) {
    TovanNet::Praxa::cdn_leaderboard_entry e;
    e.rank = firstRank + i;
    e.userName = "pilot" + std::to_string(firstRank + i);
    e.score = std::to_string(9000 - firstRank - i);
    LB_parsed_response[page].rows.push_back(e);
  }
}

TEST(LeaderboardRows, CachePagesAndTheirStretchOfTheBoard) {
  Praxa_ResetForTests();
  FillPage(0, 0, 50);
  FillPage(1, 50, 50);
  FillPage(2, 100, 50);
  struct Case {
    int row;
    const char* rank;
    const char* name;
  } cases[] = {
      {0, "1", "pilot0"}, {49, "50", "pilot49"}, {149, "150", "pilot149"}, {150, "?", "?"}, {-1, "?", "?"}};
  for (const Case& c : cases) {
    std::string rank, name, score;
    leaderboardViewController::RowTexts(c.row, &rank, &name, &score);
    EXPECT_EQ(rank, c.rank) << c.row;
    EXPECT_EQ(name, c.name) << c.row;
  }
  // Row 150 reads position 0 of cache page 0 once that page holds records 150 to 199.
  FillPage(0, 150, 50);
  std::string rank, name, score;
  leaderboardViewController::RowTexts(150, &rank, &name, &score);
  EXPECT_EQ(rank, "151");
  EXPECT_EQ(score, "8850");
  leaderboardViewController::RowTexts(0, &rank, &name, &score);
  EXPECT_EQ(rank, "?");
  // A page still loading shows "?".
  LB_Loaded[0] = 1;
  leaderboardViewController::RowTexts(150, &rank, &name, &score);
  EXPECT_EQ(rank, "?");
  // A short last page: rows past its end show "?".
  FillPage(2, 100, 20);
  leaderboardViewController::RowTexts(119, &rank, &name, &score);
  EXPECT_EQ(rank, "120");
  leaderboardViewController::RowTexts(120, &rank, &name, &score);
  EXPECT_EQ(rank, "?");
  Praxa_ResetForTests();
}

TEST_F(OverlayTest, LeaderboardTableReusesCellsAndSendsAGuestToLogIn) {
  Open();
  ASSERT_TRUE(TickUntilShown(menuFriend));
  controller_->pressLEADER();
  ASSERT_TRUE(TickUntilShown(menuLeaderboard));
  ASSERT_TRUE(tableWindow);
  auto table = tableWindow->tableView();
  EXPECT_EQ(table->visibleRows().size(), 0u);  // no records yet: an empty table
  EXPECT_EQ(table->center(), (host::ui::Point{160, 162}));
  // Records arrive: the next tick reloads the table.
  FillPage(0, 0, 50);
  FillPage(1, 50, 50);
  leaderboard_total = 120;
  leaderboardData = 1;
  Tick();
  EXPECT_FALSE(Praxa_isLeaderboardData());
  EXPECT_EQ(table->contentSize().height, 120 * 30);
  auto rows = table->visibleRows();
  ASSERT_EQ(rows.size(), 9u);  // 258 points of 30-point rows
  auto first = std::dynamic_pointer_cast<CustomCell>(table->cellForRow(0));
  EXPECT_EQ(first->rankLabel->text(), "1");
  EXPECT_EQ(first->nameLabel->text(), "pilot0");
  EXPECT_EQ(first->valueLabel->alignment(), kAlignRight);
  EXPECT_EQ(first->nameLabel->frame(), host::ui::Rect(59, 5, 226, 25));
  // Scrolling to the end reuses the cells; rows of an unloaded page show "?".
  CustomCell* firstRaw = first.get();
  first.reset();
  table->setContentOffset({0, 120 * 30});
  auto last = std::dynamic_pointer_cast<CustomCell>(table->cellForRow(119));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->rankLabel->text(), "?");
  bool reused = false;
  for (int r : table->visibleRows()) reused |= table->cellForRow(r).get() == firstRaw;
  EXPECT_TRUE(reused);
  // Logged out: the next tick once no slide runs goes to the login page.
  m_Praxa_state = 0;
  ASSERT_TRUE(TickUntilShown(menuLogin));
  EXPECT_EQ(loggedMenu, static_cast<ZUZMenu*>(menuLeaderboard));
  EXPECT_EQ(tableWindow, nullptr);
}

}  // namespace
}  // namespace overlaytest

namespace overlaytest {
namespace {

// The chat lines keep the most recent ones up to the list's capacity, and a reload of the line
// table reaches each row in one step: its work grows with the rows, not with their square.
TEST_F(OverlayTest, ChatLinesKeepTheMostRecentAndAReloadReachesEachRowOnce) {
  chatDisclaimerPending = false;
  ASSERT_TRUE(OpenChatPage());
  const size_t cap = ChatLineList::kCapacity, total = cap + 100000;
  for (size_t i = 0; i < total; ++i) {
    TovanNet::ChatMessage line;
    line.senderName = "bob";
    line.text = "line " + std::to_string(i);
    line.height = 15;
    m_MessageList.push_back(std::move(line));
  }
  ASSERT_EQ(GetNumMessages(), static_cast<int>(cap));
  EXPECT_EQ(GetMessage(0).text, "line " + std::to_string(total - cap));
  EXPECT_EQ(GetMessage(static_cast<unsigned long>(cap - 1)).text, "line " + std::to_string(total - 1));
  EXPECT_EQ(GetMessage(static_cast<unsigned long>(cap)).text, "");  // past the end: an empty line

  // One reload as the page does it after a new line: every row's height, the cells of the top,
  // then the scroll to the last line and its cells.
  m_MessageList.resetSteps();
  setnewMessage();
  Tick();
  auto table = chatWindow->tableView();
  ASSERT_EQ(table->reloadCount(), 2);
  const std::vector<int> shown = table->visibleRows();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), static_cast<int>(cap - 1));
  EXPECT_LE(m_MessageList.steps(), cap + 2 * (shown.size() + 1))
      << "rows reached in " << m_MessageList.steps();
  auto last = std::dynamic_pointer_cast<ChatCell>(table->cellForRow(static_cast<int>(cap - 1)));
  ASSERT_TRUE(last);
  EXPECT_EQ(last->stringLabel->text(), "bob: line " + std::to_string(total - 1));

  // The page's own line joins at the end of a full list, the oldest goes.
  menuChat->StartMessage();
  emailTextField[menuChat->slot]->insertText("mine");
  emailTextField[menuChat->slot]->pressReturn();
  ASSERT_EQ(GetNumMessages(), static_cast<int>(cap));
  EXPECT_EQ(GetMessage(static_cast<unsigned long>(cap - 1)).text, "mine");
  EXPECT_EQ(GetMessage(0).text, "line " + std::to_string(total - cap + 1));
}

TEST_F(OverlayTest, ChatPageTitleDisclaimerLinesAndEntryBar) {
  auto alerts = std::make_shared<host::ui::HeadlessAlertPresenter>();
  host::ui::AlertPresenter::SetCurrent(alerts);
  chatDisclaimerPending = true;
  ASSERT_TRUE(OpenChatPage());
  const int s = menuChat->slot;
  // The title is the chat word until a room other than 0 is known.
  EXPECT_EQ(zuz_ui.GetHeader(s)->text(), "IDS_CHAT");
  ASSERT_EQ(alerts->shown().size(), 1u);
  EXPECT_EQ(alerts->shown()[0].message, "IDS_CHAT_DISCLAIMER");
  EXPECT_EQ(alerts->shown()[0].cancelButton, "IDS_OK_DISCLAIMER");
  room_group_id = 7;
  room_server_address = "127.0.0.1";
  roomReady = true;
  const int timer = menuChat->requestTimer;
  EXPECT_LE(timer, 150);
  Tick();
  EXPECT_EQ(zuz_ui.GetHeader(GetActiveMenuView())->text(), "IDS_CHAT #7");
  EXPECT_EQ(menuChat->requestTimer, timer - 1);
  // At 0 the relations are refreshed and the next refresh is a minute away.
  menuChat->requestTimer = 0;
  Tick();
  EXPECT_EQ(menuChat->requestTimer, 1800);

  // The send row opens the entry bar with an empty field holding the keyboard; again closes it.
  ASSERT_TRUE(menuChat->entryBar->hidden());
  ASSERT_TRUE(host::ui::UiDriver::Tap(menuChat->sendButton.get()));
  EXPECT_FALSE(menuChat->entryBar->hidden());
  FieldPtr field = emailTextField[s];
  EXPECT_TRUE(field->isFirstResponder());
  // An empty line is not sent: the bar just closes.
  field->pressReturn();
  EXPECT_TRUE(menuChat->entryBar->hidden());
  EXPECT_EQ(GetNumMessages(), 0);
  // A line is kept locally and shown white; another member's line is blue; rows are height + 8.
  menuChat->StartMessage();
  field->insertText("hello hangar");
  field->pressReturn();
  ASSERT_EQ(GetNumMessages(), 1);
  EXPECT_EQ(GetMessage(0).senderName, "SkyAce");
  EXPECT_EQ(m_chatText, "hello hangar");
  TovanNet::ChatMessage other;
  other.senderName = "bob";
  other.text = std::string(30, 'w') + " a long line that wraps over more than one row of the table";
  other.measure();
  m_MessageList.push_back(other);
  setnewMessage();
  Tick();
  auto table = chatWindow->tableView();
  auto own = std::dynamic_pointer_cast<ChatCell>(table->cellForRow(0));
  auto theirs = std::dynamic_pointer_cast<ChatCell>(table->cellForRow(1));
  ASSERT_TRUE(own && theirs);
  EXPECT_EQ(own->stringLabel->text(), "SkyAce: hello hangar");
  EXPECT_EQ(own->stringLabel->textColor(), host::ui::Color::White());
  EXPECT_EQ(theirs->stringLabel->textColor(), (host::ui::Color{0.09, 0.51, 0.9, 1}));
  EXPECT_EQ(own->frame().height(), GetMessage(0).height + 8.0);
  EXPECT_GT(GetMessage(1).height, GetMessage(0).height);  // measured with the drawing metrics
  EXPECT_EQ(table->contentOffset().y, 0);                 // everything fits: no scroll
  for (int i = 0; i < 12; ++i) {
    TovanNet::ChatMessage line = other;
    m_MessageList.push_back(line);
  }
  setnewMessage();
  Tick();
  EXPECT_DOUBLE_EQ(table->contentOffset().y, table->contentSize().height - table->frame().height());
  // A touch closes the bar and the keyboard.
  menuChat->StartMessage();
  controller_->touchesBegan();
  EXPECT_TRUE(menuChat->entryBar->hidden());
  EXPECT_FALSE(field->isFirstResponder());

  // The disclaimer shows once per run.
  controller_->SwitchTo(menuHelp);
  ASSERT_TRUE(TickUntilShown(menuHelp));
  EXPECT_FALSE(chatWindow);
  controller_->SwitchTo(menuChat);
  ASSERT_TRUE(TickUntilShown(menuChat));
  EXPECT_EQ(alerts->shown().size(), 1u);
  host::ui::AlertPresenter::SetCurrent(nullptr);
}

}  // namespace
}  // namespace overlaytest

namespace overlaytest {
namespace {

// Fills the client's relation lists: friends (name, online), outgoing and incoming requests.
void SetRelations(const std::vector<std::pair<std::string, bool>>& friends,
                  const std::vector<std::string>& pending, const std::vector<std::string>& requests) {
  auto& r = m_GetRelationsResponse;
  r.all.clear();
  r.friends.clear();
  r.pending.clear();
  r.requests.clear();
  r.blocked.clear();
  r.all.reserve(friends.size() + pending.size() + requests.size());
  for (const auto& [name, online] : friends) {
    TovanNet::Praxa::RelationEntry e;
    e.targetUserName = name;
    e.targetOnlineStatus = online ? 1 : 0;
    r.all.push_back(e);
    r.friends.push_back(&r.all.back());
  }
  for (const auto& name : pending) {
    TovanNet::Praxa::RelationEntry e;
    e.targetUserName = name;
    r.all.push_back(e);
    r.pending.push_back(&r.all.back());
  }
  for (const auto& name : requests) {
    TovanNet::Praxa::RelationEntry e;
    e.targetUserName = name;
    r.all.push_back(e);
    r.requests.push_back(&r.all.back());
  }
}

TEST_F(OverlayTest, FriendsRowsPopupsAndNameEntry) {
  Open();
  ASSERT_TRUE(TickUntilShown(menuFriend));
  EXPECT_EQ(menuFriend->lastTotalCount, 0);     // the first logged-in tick stored the counts
  EXPECT_TRUE(menuFriend->requestPromptArmed);  // no request yet: the prompt stays armed
  SetRelations({{"ann", true}, {"cara", false}}, {"dan"}, {"eve"});
  Tick();
  // One incoming request: the line naming the player and the three answer buttons.
  EXPECT_EQ(menuFriend->popupState, 2);
  EXPECT_FALSE(menuFriend->popupView->hidden());
  EXPECT_EQ(menuFriend->popupMessageLabel->text(), "IDS_HAVE_REQUEST");
  EXPECT_EQ(menuFriend->popupRequestLabel->text(), "eve IDS_ADD_YOU");
  EXPECT_FALSE(menuFriend->popupAcceptButton->hidden());
  EXPECT_TRUE(menuFriend->acceptHintLabel->hidden());
  // The rows and their kinds.
  auto table = friendWindow->tableView();
  struct Row {
    const char* name;
    const char* status;
    host::ui::Color colour;
    bool buttons;
  } rows[] = {{"ann", "IDS_ONLINE", {1, 1, 1, 1}, false},
              {"cara", "IDS_OFFLINE", {1, 1, 1, 1}, false},
              {"dan", "IDS_REQUEST_PENDING", {0.5, 0.7, 1, 1}, false},
              {"eve", "", {0, 1, 0, 1}, true}};
  for (int i = 0; i < 4; ++i) {
    auto cell = std::dynamic_pointer_cast<friendCell>(table->cellForRow(i));
    ASSERT_TRUE(cell) << i;
    EXPECT_EQ(cell->stringLabel->text(), rows[i].name);
    EXPECT_EQ(cell->statsLabel->text(), rows[i].status);
    EXPECT_EQ(cell->stringLabel->textColor(), rows[i].colour);
    EXPECT_EQ(!cell->add_btn->hidden(), rows[i].buttons) << i;
    EXPECT_EQ(cell->frame().height(), 32);
    EXPECT_EQ(cell->myImageView->frame().minY(), 32);
  }
  // While the pop-up is open the tabs and the find button do nothing.
  EXPECT_FALSE(menuFriend->checkPopup());
  controller_->pressFIND();
  controller_->pressBLOCK();
  EXPECT_TRUE(menuFriend->entryBar->hidden());
  EXPECT_EQ(Praxa_getFriendViewMode(), 0);
  // Accepting: the request goes out, the pop-up waits for the answer, then closes.
  host::NotificationCenter::Default().Post(ZUZAdd2Button);
  EXPECT_EQ(menuFriend->popupState, 3);
  EXPECT_EQ(menuFriend->requestTimer, 30);
  m_curr_mode2 = 0;
  Tick();
  EXPECT_EQ(menuFriend->popupState, 0);
  EXPECT_TRUE(menuFriend->popupView->hidden());
  // The prompt is offered once per build.
  SetRelations({{"ann", true}}, {}, {"eve", "fay"});
  Tick();
  EXPECT_EQ(menuFriend->popupState, 0);

  // Remove mode on a row: the red delete button replaces the status; tapping it drops the relation.
  auto ann = std::dynamic_pointer_cast<friendCell>(table->cellForRow(0));
  ASSERT_TRUE(ann);
  ASSERT_TRUE(host::ui::UiDriver::Tap(ann->remove_btn.get()));
  EXPECT_TRUE(friendWindow->canEditRow(0));
  EXPECT_FALSE(friendWindow->canEditRow(1));
  EXPECT_FALSE(ann->removeButton->hidden());
  EXPECT_TRUE(ann->statsLabel->hidden());
  ASSERT_TRUE(host::ui::UiDriver::Tap(ann->remove_btn.get()));
  EXPECT_FALSE(friendWindow->removeState);
  EXPECT_TRUE(ann->removeButton->hidden());

  // The blocked view: tabs swap and the find row blocks by name.
  controller_->pressBLOCK();
  Tick();
  EXPECT_EQ(menuFriend->shownViewMode, 1);
  EXPECT_EQ(menuFriend->findLabel->text(), "IDS_BLOCK_FRIEND");
  controller_->pressFIND();
  EXPECT_EQ(menuFriend->findMode, 2);
  EXPECT_TRUE(table->hidden());
  FieldPtr field = emailTextField[menuFriend->slot];
  EXPECT_EQ(field->placeholder(), "IDS_BLOCK_FRIEND_NAME");
  // An empty name is not sent.
  field->pressReturn();
  EXPECT_EQ(menuFriend->findMode, 0);
  EXPECT_FALSE(table->hidden());

  // A failed change opens the error pop-up; OK closes it.
  addFriendError = true;
  Tick();
  EXPECT_EQ(menuFriend->popupState, 1);
  EXPECT_EQ(menuFriend->popupMessageLabel->text(), "IDS_PROBLEM_FIND_FRIEND");
  ASSERT_TRUE(host::ui::UiDriver::Tap(menuFriend->okButton.get()));
  EXPECT_EQ(menuFriend->popupState, 0);
  EXPECT_TRUE(menuFriend->popupView->hidden());
}

TEST_F(OverlayTest, FriendsPromptForSeveralRequestsAndTheRefreshTimer) {
  Open();
  ASSERT_TRUE(TickUntilShown(menuFriend));
  // setRequestTimer(0.25) is 7 ticks; refreshes then come every 1801 ticks.
  menuFriend->setRequestTimer(0.25f);
  EXPECT_EQ(menuFriend->requestTimer, 7);
  SetRelations({}, {}, {"eve", "fay"});
  Tick();
  EXPECT_EQ(menuFriend->popupState, 2);
  EXPECT_EQ(menuFriend->popupMessageLabel->text(), "IDS_HAVE_NUM_REQUEST");  // no %d text: the key
  EXPECT_FALSE(menuFriend->acceptHintIcon->hidden());
  EXPECT_TRUE(menuFriend->popupAcceptButton->hidden());
  // The OK button closes it and the counts are kept, so nothing reopens.
  controller_->pressFOK();
  Tick();
  EXPECT_EQ(menuFriend->popupState, 0);
}

}  // namespace
}  // namespace overlaytest

namespace overlaytest {
namespace {

TEST(CreateAccount, ScreenNameCharacters) {
  struct Case {
    const char* name;
    bool accepted;
  } cases[] = {{"Sky_Ace.99", true},  {"", true},     {"sky ace", false}, {"sky-ace", false},
               {"sk\xc3\xbd", false}, {"ACE_", true}, {"a/b", false}};
  for (const Case& c : cases) EXPECT_EQ(createMenu::ScreenNameAccepted(c.name), c.accepted) << c.name;
}

TEST_F(OverlayTest, CreateAccountFieldsKeyboardAndRequest) {
  m_Praxa_state = 0;
  Open();
  ASSERT_TRUE(TickUntilShown(menuLogin));
  controller_->pressCreate();
  ASSERT_TRUE(TickUntilShown(menuCreate));
  const int s = menuCreate->slot;
  FieldPtr fields[5] = {emailTextField[s], passwordTextField[s], screenNameTextField[s],
                        firstNameTextField[s], lastNameTextField[s]};
  for (auto& f : fields) ASSERT_TRUE(f);
  EXPECT_TRUE(fields[1]->secure());
  // The keyboard covers the last-name field: the window shrinks and scrolls it into view.
  fields[4]->becomeFirstResponder();
  auto window = std::dynamic_pointer_cast<host::ui::ScrollView>(scrollWindow[s]);
  const double visible = 480 - 216 - (displayMenuView[s]->frame().minY() + 0);
  EXPECT_DOUBLE_EQ(window->frame().height(), visible);
  EXPECT_DOUBLE_EQ(window->contentOffset().y, fields[4]->frame().maxY() - visible);
  controller_->touchesBegan();
  EXPECT_EQ(window->frame(), host::ui::Rect(0, 0, 320, 300));
  EXPECT_FALSE(fields[4]->isFirstResponder());
  // Return moves along the fields; only the last one sends.
  const char* texts[5] = {"new@example.invalid", "pw1234", "bad name", "New", "Pilot"};
  for (int i = 0; i < 5; ++i) fields[i]->setText(texts[i]);
  for (int i = 0; i < 4; ++i) {
    fields[i]->pressReturn();
    EXPECT_TRUE(fields[i + 1]->isFirstResponder()) << i;
    EXPECT_EQ(controller_->menuSubState, 3);
  }
  fields[4]->pressReturn();
  EXPECT_EQ(m_LoginEmail, "new@example.invalid");
  EXPECT_EQ(m_LoginScreenName, "");  // a space is not allowed: the request goes out without a name
  EXPECT_EQ(fields[2]->text(), "bad name");
  EXPECT_EQ(m_LoginLastName, "Pilot");
  EXPECT_EQ(controller_->menuSubState, 5);
  ASSERT_TRUE(TickUntilShown(menuLoginWait));
}

TEST_F(OverlayTest, RecoveryByReturnOrButton) {
  m_Praxa_state = 0;
  m_LoginEmail = "typed@example.invalid";
  Open();
  ASSERT_TRUE(TickUntilShown(menuLogin));
  controller_->pressForgot();
  ASSERT_TRUE(TickUntilShown(menuRetrieve));
  FieldPtr field = emailTextField[menuRetrieve->slot];
  EXPECT_EQ(field->text(), "typed@example.invalid");
  field->setText("other@example.invalid");
  field->pressReturn();
  EXPECT_EQ(m_LoginEmail, "other@example.invalid");
  EXPECT_EQ(Praxa_GetStatus(), 3);  // the request is in flight
  ASSERT_TRUE(TickUntilShown(menuLoginWait));
  // The recover row does the same with an empty address.
  Praxa_ClearStatus();
  controller_->SwitchTo(menuRetrieve);
  ASSERT_TRUE(TickUntilShown(menuRetrieve));
  emailTextField[menuRetrieve->slot]->setText("");
  ASSERT_TRUE(host::ui::UiDriver::Tap(menuRetrieve->recoverButton.get()));
  EXPECT_EQ(m_LoginEmail, "");
  ASSERT_TRUE(TickUntilShown(menuLoginWait));
}

}  // namespace
}  // namespace overlaytest

namespace overlaytest {
namespace {

TEST(HtmlText, ParagraphsTitleAndDroppedParts) {
  const auto doc = host::ui::ReadHtmlText(
      "<html><head><title>T &amp; C</title><script>x()</script></head><body><h1>Head</h1>"
      "<p>one  \n "
      "two</p><style>p{}</style><div>three<br>four</div><ul><li>a</li><li>b</li></ul></body></html>");
  EXPECT_EQ(doc.title, "T & C");
  std::vector<std::string> texts;
  for (const auto& p : doc.paragraphs) texts.push_back(p.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Head", "one two", "three", "four", "a", "b"}));
  EXPECT_TRUE(doc.paragraphs[0].heading);
  EXPECT_FALSE(doc.paragraphs[1].heading);
  EXPECT_TRUE(host::ui::ReadHtmlText("").paragraphs.empty());
  EXPECT_EQ(host::ui::ReadHtmlText("plain <b>text").paragraphs.size(), 1u);
}

TEST(HelpWebView, HeightScriptAndContent) {
  auto scroll = std::make_shared<host::ui::ScrollView>(host::ui::Rect(0, 0, 320, 300));
  auto web = std::make_shared<helpUIWebView>(host::ui::Rect(0, 0, 300, 250));
  scroll->addSubview(web);
  std::string body;
  for (int i = 0; i < 40; ++i) body += "<p>line</p>";
  web->LoadHtml("<body>" + body + "</body>", "file:///b/help_en.html");
  const double h = web->BodyHeight(300);
  EXPECT_EQ(web->EvaluateScript(helpUIWebView::kHeightScript), std::to_string(static_cast<int>(h)));
  EXPECT_EQ(web->EvaluateScript("alert(1)"), "");
  // The frame is the body's height plus 50 and the scroll content follows.
  EXPECT_DOUBLE_EQ(web->frame().height(), h + 50);
  EXPECT_DOUBLE_EQ(scroll->contentSize().height, h + 50);
  EXPECT_EQ(WebUtil::Escape("a b/é"), "a%20b%2F%C3%A9");
}

TEST_F(OverlayTest, HelpLoadsOncePerVisitAndGamesLinksAskBeforeTheStore) {
  // A help page in the bundle folder of this test.
  const std::string bundle = (dir_ / "bundle").string();
  ASSERT_FALSE(host::MakeFolders(bundle));
  std::string html = "<body><h1>Help</h1><p>Tap the button.</p></body>";
  ASSERT_FALSE(host::WriteFileAtomically(bundle + "/help_en.html", html.data(), html.size()));
  host::Paths::Folders folders;
  folders.bundle = bundle;
  host::Paths::Current().Configure(folders);
  Open();
  ASSERT_TRUE(TickUntilShown(menuFriend));
  controller_->SwitchTo(menuHelp);
  ASSERT_TRUE(TickUntilShown(menuHelp));
  auto web = menuHelp->webtest1;
  ASSERT_TRUE(web);
  EXPECT_FALSE(scrollWindow[menuFriend->slot]) << menuFriend->slot << " " << menuHelp->slot;
  EXPECT_FALSE(menuFriend->friendTabButton);
  EXPECT_EQ(web->loads(), 1);  // loaded when the slide ended
  EXPECT_NE(web->baseUrl().find("/help_en.html/?version="), std::string::npos);
  EXPECT_NE(web->baseUrl().find("?device=iphone?lite=NO"), std::string::npos);
  menuHelp->scrollFinish();
  EXPECT_EQ(web->loads(), 1);
  EXPECT_TRUE(host::ui::UiDriver::FindByText("Help\nTap the button."));

  // More games: the catalogue opens; a store link asks and is cancelled until the answer.
  auto opener = std::make_shared<host::services::RecordingUrlOpener>();
  auto previousOpener = host::services::UrlOpener::SetCurrent(opener);
  auto alerts = std::make_shared<host::ui::HeadlessAlertPresenter>();
  alerts->SetHoldOpen(true);
  host::ui::AlertPresenter::SetCurrent(alerts);
  controller_->SwitchTo(menuGame);
  ASSERT_TRUE(TickUntilShown(menuGame));
  ASSERT_TRUE(host::ui::UiDriver::Tap(menuGame->gameButton.get()));
  ASSERT_TRUE(gameWebView);
  EXPECT_EQ(gameWebView->sureAlert().title, "IDS_EXIT_GAME");
  struct Link {
    const char* url;
    bool store;
  } links[] = {{"http://store.korvane.invalid/app/1", true},
               {"HTTP://Store.Korvane.Invalid/app/1", true},
               {"http://store.korvane.invalid.evil.invalid/x", false},
               {"http://store.korvane.invalid@evil.invalid/x", false},
               {"https://store.korvane.invalid/x", false},
               {"http://st", false},
               {"not a url", false}};
  for (const Link& l : links) EXPECT_EQ(WebViewController::IsStoreLink(l.url), l.store) << l.url;
  host::net::HttpRequest store("http://store.korvane.invalid/app/1");
  EXPECT_FALSE(
      gameWebView->shouldStartLoad(*gameWebView->webView(), store, host::ui::NavigationType::LinkClicked));
  ASSERT_EQ(alerts->open().size(), 1u);
  EXPECT_TRUE(opener->opened().empty());
  ASSERT_TRUE(alerts->Answer("IDS_YES"));
  host::RunLoop::Main().RunUntilIdle();
  ASSERT_EQ(opener->opened().size(), 1u);
  EXPECT_EQ(opener->opened()[0], "http://store.korvane.invalid/app/1");
  host::net::HttpRequest other("http://games.korvane.invalid/list");
  EXPECT_TRUE(
      gameWebView->shouldStartLoad(*gameWebView->webView(), other, host::ui::NavigationType::LinkClicked));
  // In Japanese the alert takes the "IDS_ALERT_" keys.
  host::UserDefaults::Standard().setObject(host::Value(host::ValueArray{host::Value("ja")}),
                                           "AppleLanguages");
  gameWebView->viewDidLoad();
  EXPECT_EQ(gameWebView->sureAlert().title, "IDS_ALERT_EXIT_GAME");
  EXPECT_EQ(gameWebView->sureAlert().cancelButton, "IDS_ALERT_NO");
  EXPECT_EQ(gameWebView->sureAlert().otherButtons[0], "IDS_ALERT_YES");
  host::ui::AlertPresenter::SetCurrent(nullptr);
  host::services::UrlOpener::SetCurrent(previousOpener);
}

}  // namespace
}  // namespace overlaytest

namespace overlaytest {
namespace {

TEST_F(OverlayTest, AccountEditAvatarsChangeAndLogout) {
  m_LoginEmail = "ace@example.invalid";
  m_FirstName = "Sky";
  Open();
  ASSERT_TRUE(TickUntilShown(menuFriend));
  controller_->SwitchTo(menuEdit);
  ASSERT_TRUE(TickUntilShown(menuEdit));
  const int s = menuEdit->slot;
  EXPECT_EQ(emailTextField[s]->text(), "ace@example.invalid");
  EXPECT_EQ(firstNameTextField[s]->text(), "Sky");
  EXPECT_TRUE(passwordTextField[s]->secure());
  // Avatars: 7 rows of 4; number 5 at (118, 278); 2 and 27 are "A" and "Z".
  EXPECT_EQ(editMenu::AvatarCentre(5), (host::ui::Point{118, 278}));
  EXPECT_EQ(menuEdit->getAvatarImage(2)->accessibilityLabel(), "ZUZ_Avatar_A.png");
  EXPECT_EQ(menuEdit->getAvatarImage(27)->accessibilityLabel(), "ZUZ_Avatar_Z.png");
  EXPECT_EQ(menuEdit->getAvatarImage(27)->center(), (host::ui::Point{258, 628}));
  EXPECT_TRUE(menuEdit->getAvatarImage(0)->transform().isIdentity());  // the current pick is full size
  // A tap on avatar 5 picks it: profile, header image and sizes follow.
  ASSERT_TRUE(host::ui::UiDriver::Tap(menuEdit->getAvatarImage(5).get()));
  EXPECT_EQ(currentImagePic, 5);
  EXPECT_EQ(vadivOVO.getFace(), 5);
  EXPECT_EQ(faceImage->accessibilityLabel(), "ZUZ_Avatar_D.png");
  EXPECT_EQ(menuEdit->getAvatarImage(0)->transform(), host::ui::Transform::Scale(0.75, 0.75));
  EXPECT_TRUE(menuEdit->getAvatarImage(5)->transform().isIdentity());
  controller_->pressPIC(99);  // outside the 28: ignored
  EXPECT_EQ(currentImagePic, 5);
  // Return moves along the fields; the last sends the change and keeps copies for a failure.
  emailTextField[s]->setText("new@example.invalid");
  lastNameTextField[s]->setText("Ace");
  emailTextField[s]->pressReturn();
  EXPECT_TRUE(passwordTextField[s]->isFirstResponder());
  lastNameTextField[s]->pressReturn();
  EXPECT_EQ(m_pLoginEmail, "ace@example.invalid");
  EXPECT_EQ(m_LoginEmail, "new@example.invalid");
  EXPECT_EQ(m_LastName, "Ace");
  EXPECT_EQ(loggedMenu, static_cast<ZUZMenu*>(menuEdit));
  ASSERT_TRUE(TickUntilShown(menuLoginWait));
  // Logout: the next tick of the edit page sends the guest to the login page.
  controller_->SwitchTo(menuEdit);
  ASSERT_TRUE(TickUntilShown(menuEdit));
  ASSERT_TRUE(host::ui::UiDriver::Tap(menuEdit->logoutButton.get()));
  m_Praxa_state = 0;
  ASSERT_TRUE(TickUntilShown(menuLogin));
  EXPECT_EQ(loggedMenu, static_cast<ZUZMenu*>(menuEdit));
}

}  // namespace
}  // namespace overlaytest
