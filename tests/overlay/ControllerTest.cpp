// The overlay controller and its page machine: opening and closing, the switch step, page
// changes through actions and the tab bar, the chat length limit, the music queue, positions,
// the keyboard notices and the ticker thread.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "host/ui/TextField.h"
#include "tests/overlay/OverlayFixture.h"

namespace overlaytest {
namespace {

using host::ui::Point;

TEST_F(OverlayTest, OpenCloseMachine) {
  EXPECT_FALSE(controller_->checkZUZActive());
  controller_->doZUZ();
  EXPECT_EQ(controller_->menuState, 1);
  EXPECT_EQ(controller_->menuSubState, 1);
  EXPECT_EQ(controller_->getCurrent(), menuMain);
  EXPECT_EQ(tabBar.currentButton, 2);
  EXPECT_TRUE(vadivOVO.inZUZ());
  ASSERT_TRUE(controller_->getView());
  EXPECT_TRUE(controller_->checkZUZOverDraw());
  Settle();
  EXPECT_EQ(controller_->ZUZButton_Main->center(), (Point{296, 24}));
  // Home builds, then moves on to the friends page on its first tick.
  ASSERT_TRUE(TickUntilShown(menuFriend));
  EXPECT_EQ(menuFriend->previousMenu, menuMain);
  EXPECT_EQ(menuFriend->backMenu, menuMain);
  EXPECT_EQ(lastMenu, menuMain);

  // Closing; a second toggle while closing changes nothing.
  controller_->doZUZ();
  EXPECT_EQ(controller_->menuState, 2);
  EXPECT_TRUE(controller_->checkZUZExiting());
  EXPECT_FALSE(vadivOVO.inZUZ());
  controller_->doZUZ();
  EXPECT_EQ(controller_->menuState, 2);
  Tick(3);  // the machine stands still while closing
  EXPECT_EQ(controller_->getCurrent(), static_cast<ZUZMenu*>(menuFriend));
  Settle();
  EXPECT_EQ(controller_->menuState, 0);
  EXPECT_FALSE(controller_->getView());
  EXPECT_EQ(controller_->ZUZButton_Main->center(), (Point{296, 456}));

  // Reopening starts at home with tab 2, whatever was shown.
  tabBar.SetCurrentButton(5);
  host::NotificationCenter::Default().Post("ZUZButtonFunction");
  EXPECT_EQ(controller_->menuState, 1);
  EXPECT_EQ(controller_->getCurrent(), menuMain);
  EXPECT_EQ(tabBar.currentButton, 2);
  Settle();
  ASSERT_TRUE(TickUntilShown(menuFriend));
}

TEST_F(OverlayTest, SwitchStepRules) {
  Open();
  ASSERT_TRUE(TickUntilShown(menuFriend));
  // An action to the page already shown rebuilds it and keeps its previous and back pages.
  controller_->SwitchTo(menuFriend);
  EXPECT_EQ(controller_->menuSubState, 5);
  Tick();
  EXPECT_EQ(controller_->menuSubState, 1);
  EXPECT_EQ(menuFriend->previousMenu, menuMain);
  EXPECT_EQ(menuFriend->backMenu, menuMain);
  ASSERT_TRUE(TickUntilShown(menuFriend));
  // The first build is gone: one friends tab in the tree.
  EXPECT_EQ(host::ui::UiDriver::FindAll([](const host::ui::View& v) {
              return v.accessibilityLabel() == "IDS_FIND_A_FRIEND" && v.isVisible();
            }).size(),
            1u);

  // A page whose own next page is the old one does not take it as its back page.
  menuAchievement->backMenu = nullptr;
  menuAchievement->nextMenu = menuFriend;
  controller_->SwitchTo(menuAchievement);
  Tick();
  EXPECT_EQ(controller_->getCurrent(), static_cast<ZUZMenu*>(menuAchievement));
  EXPECT_EQ(menuAchievement->previousMenu, static_cast<ZUZMenu*>(menuFriend));
  EXPECT_EQ(menuAchievement->backMenu, nullptr);
  ASSERT_TRUE(TickUntilShown(menuAchievement));

  // Closing from code: no next page, both states 0, the updater then does nothing.
  controller_->doZUZOff();
  EXPECT_TRUE(controller_->ZUZButton_Main->hidden());
  Tick();
  EXPECT_EQ(controller_->getCurrent(), nullptr);
  EXPECT_EQ(controller_->menuState, 0);
  EXPECT_EQ(controller_->menuSubState, 0);
  Tick(2);
  EXPECT_EQ(controller_->getCurrent(), nullptr);
}

TEST_F(OverlayTest, ActionsSwitchPages) {
  Open();
  ASSERT_TRUE(TickUntilShown(menuFriend));
  ZUZViewController* c = controller_;
  const std::vector<std::pair<std::function<void()>, ZUZMenu*>> cases = {
      {[c] { c->pressCANCEL(); }, menuLogin},       {[c] { c->pressCreate(); }, menuCreate},
      {[c] { c->pressForgot(); }, menuRetrieve},    {[c] { c->pressOK(); }, menuEdit},
      {[c] { c->pressACHIEV(); }, menuAchievement}, {[c] { c->pressLEADER(); }, menuLeaderboard},
      {[c] { c->pressLOGIN_CANCEL(); }, menuLogin},
  };
  for (const auto& [action, page] : cases) {
    action();
    EXPECT_EQ(transitionStyle, 2);
    ASSERT_TRUE(TickUntilShown(page));
    // The header of the page's slot is shown (the records pages show their tabs instead).
    EXPECT_EQ(zuz_ui.GetHeader(page->slot)->hidden(), page == static_cast<ZUZMenu*>(menuAchievement) ||
                                                          page == static_cast<ZUZMenu*>(menuLeaderboard));
  }
}

TEST_F(OverlayTest, PagesThatNeedAnAccountSendAGuestToLogIn) {
  m_Praxa_state = 0;
  Open();
  ASSERT_TRUE(TickUntilShown(menuLogin));
  EXPECT_EQ(loggedMenu, static_cast<ZUZMenu*>(menuFriend));
  EXPECT_EQ(menuLogin->previousMenu, static_cast<ZUZMenu*>(menuFriend));
  controller_->pressOK();  // a guest's OK goes to the login page
  ASSERT_TRUE(TickUntilShown(menuLogin));
  controller_->SwitchTo(menuHelp);  // needs no account
  ASSERT_TRUE(TickUntilShown(menuHelp));
  Tick(5);
  EXPECT_EQ(controller_->getCurrent(), static_cast<ZUZMenu*>(menuHelp));
}

TEST_F(OverlayTest, TabBarGestures) {
  struct Move {
    int startX, x, expected;
  };
  // Drags: 100 points left counts 2, a second such event brings it to 3 (the limit).
  tabBar.Reset();
  tabBar.TouchesMoved(200, 100, 0);
  EXPECT_EQ(tabBar.scrollCount, 2);
  tabBar.TouchesMoved(200, 100, 0);
  EXPECT_EQ(tabBar.scrollCount, 3);
  tabBar.Reset();
  tabBar.TouchesMoved(100, 260, 0);
  EXPECT_EQ(tabBar.scrollCount, -3);
  // Taps (no drag steps): x = 50 counts -2, 150 nothing, 200 one, 260 two.
  for (auto [x, expected] : {std::pair{50, -2}, {150, 0}, {200, 1}, {260, 2}, {100, -1}}) {
    tabBar.Reset();
    tabBar.TouchesEnded(x, 0);
    EXPECT_EQ(tabBar.scrollCount, expected) << x;
  }
  // A tap after a drag counts nothing more.
  tabBar.Reset();
  tabBar.TouchesEnded(300, 1);
  EXPECT_EQ(tabBar.scrollCount, 0);
}

TEST_F(OverlayTest, TabBarScrollsToThePageOfTheCentredTab) {
  Open();
  ASSERT_TRUE(TickUntilShown(menuFriend));
  // A tap right of the centre on the panel: one step left, the help tab comes to the centre.
  ButtonWindow->touchesBegan({200, 30});
  ButtonWindow->touchesEnded({200, 30});
  EXPECT_EQ(tabBar.scrollCount, 1);
  ASSERT_TRUE(TickUntilShown(menuHelp));
  EXPECT_EQ(tabBar.currentButton, 3);
  EXPECT_EQ(tabBar.firstButton, 1);
  EXPECT_EQ(transitionMenuScrollState, 1);
  EXPECT_TRUE(tabBar.buttons[3]->showingPressed());
  EXPECT_TRUE(scrollArrow[0]->hidden());
  EXPECT_GE(swishEffect ? 1 : 0, 0);
  // Two steps right from help: achievements.
  ButtonWindow->touchesBegan({50, 30});
  ButtonWindow->touchesEnded({50, 30});
  EXPECT_EQ(tabBar.scrollCount, -2);
  ASSERT_TRUE(TickUntilShown(menuAchievement));
  EXPECT_EQ(tabBar.currentButton, 1);
  EXPECT_EQ(transitionMenuScrollState, 2);
  // The centred slot always shows the current tab.
  EXPECT_EQ((tabBar.firstButton + 2) % 6, tabBar.currentButton);
  // Wrapping round: four steps left from achievements end on the chat tab (row 5 + 1 mod 6 = 0 after 5).
  for (int i = 0; i < 5; ++i) {
    ButtonWindow->touchesBegan({200, 30});
    ButtonWindow->touchesEnded({200, 30});
    for (int t = 0; t < 40 && (tabBar.scrollCount != 0 || tabBar.scrollState != 0); ++t) Tick();
  }
  EXPECT_EQ(tabBar.currentButton, 0);
  ASSERT_TRUE(TickUntilShown(menuChat));
}

TEST_F(OverlayTest, ChatLimitsMessagesTo120Characters) {
  Open();
  ASSERT_TRUE(TickUntilShown(menuFriend));
  host::ui::TextField field;
  field.setDelegate(controller_);
  field.setText(std::string(119, 'a'));
  // Other pages have no limit.
  EXPECT_TRUE(field.insertText("b"));
  EXPECT_TRUE(field.insertText("c"));
  EXPECT_EQ(field.text().size(), 121u);
  controller_->SwitchTo(menuChat);
  ASSERT_TRUE(TickUntilShown(menuChat));
  field.setText(std::string(119, 'a'));
  EXPECT_TRUE(field.insertText("b"));
  EXPECT_FALSE(field.insertText("c"));
  EXPECT_EQ(field.text().size(), 120u);
  EXPECT_TRUE(field.deleteBackward());
  EXPECT_EQ(field.text().size(), 119u);
}

TEST_F(OverlayTest, MusicQueue) {
  using host::services::PlaybackState;
  host::services::MediaPlayer* player = controller_->musicPlayer();
  ASSERT_EQ(player, &host::services::MediaPlayer::System());
  controller_->updatePlayerQueueWithMediaCollection(nullptr);
  EXPECT_TRUE(player->queue().empty());
  MediaItemCollection first{{"one", ""}, {"two", ""}};
  controller_->doMediaPicker();
  EXPECT_TRUE(controller_->getMediaPickerRunning());
  EXPECT_TRUE(host::ui::UiDriver::FindByText("IDS_ADD_SONG"));
  controller_->mediaPickerDidPick(first);
  EXPECT_FALSE(controller_->getMediaPickerRunning());
  EXPECT_EQ(player->queue().size(), 2u);
  EXPECT_EQ(player->playbackState(), PlaybackState::kPlaying);
  // A later pick appends and keeps the song and position; it resumes only when playing.
  player->setNowPlayingIndex(1);
  player->setCurrentPlaybackTime(42);
  player->pause();
  MediaItemCollection second{{"three", ""}};
  controller_->updatePlayerQueueWithMediaCollection(&second);
  ASSERT_EQ(player->queue().size(), 3u);
  EXPECT_EQ(player->queue()[2].title, "three");
  EXPECT_EQ(player->nowPlayingIndex(), 1);
  EXPECT_EQ(player->currentPlaybackTime(), 42);
  EXPECT_EQ(player->playbackState(), PlaybackState::kPaused);
  player->play();
  controller_->updatePlayerQueueWithMediaCollection(&second);
  EXPECT_EQ(player->queue().size(), 4u);
  EXPECT_EQ(player->playbackState(), PlaybackState::kPlaying);
  EXPECT_EQ(player->log(), (std::vector<std::string>{"queue 2", "play", "item 1", "time 42", "pause", "queue 3",
                                                     "item 1", "time 42", "play", "queue 4", "item 1", "time 42",
                                                     "play"}));
}

TEST_F(OverlayTest, OrientedPositionsAndTables) {
  struct Case {
    int orientation;
    Point in;
    int offset, attach;
    Point out;
    double angle;
  } cases[] = {
      {0, {10, 20}, 5, 0, {10, 25}, 0},           {0, {10, 20}, 0, 1, {310, 20}, 0},
      {0, {999, 20}, 0, 1, {160, 20}, 0},         {1, {10, 20}, 0, 0, {300, 10}, M_PI / 2},
      {1, {999, 20}, 0, 0, {300, 240}, M_PI / 2}, {1, {10, 20}, 0, 1, {300, 470}, M_PI / 2},
      {2, {10, 20}, 5, 0, {310, 455}, M_PI},      {2, {10, 20}, 0, 1, {10, 460}, M_PI},
      {3, {10, 20}, 0, 0, {20, 470}, -M_PI / 2},  {3, {10, 20}, 0, 1, {20, 10}, -M_PI / 2},
  };
  for (const Case& c : cases) {
    controller_->menuOrientation = c.orientation;
    Point p = c.in;
    double angle = 7;
    controller_->setOrientedPosition(&p, &angle, c.offset, c.attach);
    EXPECT_EQ(p, c.out) << c.orientation << " " << c.in.x;
    EXPECT_DOUBLE_EQ(angle, c.angle);
  }
  controller_->menuOrientation = 0;
  for (auto [type, index] : {std::pair{1, 0}, {2, 2}, {3, 1}, {4, 3}, {0, -1}, {5, -1}})
    EXPECT_EQ(GetZUZOrientationIndex(type, -1), index);
  EXPECT_EQ(GetZUZButtonClosed()[1], (Point{296, 456}));
  EXPECT_EQ(GetZUZButtonOpen()[3], (Point{296, 24}));
  EXPECT_EQ(OrientationScreenHeights[2], 480);
}

TEST_F(OverlayTest, KeyboardNoticesAndReturnKey) {
  Open();
  ASSERT_TRUE(TickUntilShown(menuFriend));
  controller_->SwitchTo(menuLogin);
  ASSERT_TRUE(TickUntilShown(menuLogin));
  const int s = menuLogin->slot;
  ASSERT_TRUE(emailTextField[s]);
  EXPECT_FALSE(keyboardVisible);
  emailTextField[s]->becomeFirstResponder();
  EXPECT_TRUE(keyboardVisible);
  EXPECT_EQ(controller_->keyboardSize, 216);
  // Return on the e-mail field only moves the focus.
  emailTextField[s]->pressReturn();
  EXPECT_TRUE(passwordTextField[s]->isFirstResponder());
  EXPECT_EQ(controller_->getCurrent(), static_cast<ZUZMenu*>(menuLogin));
  EXPECT_EQ(controller_->menuSubState, 3);
  // A touch on the screen takes the keyboard away.
  controller_->touchesBegan();
  EXPECT_FALSE(keyboardVisible);
  // Rotating keeps a field without the keyboard as it is.
  host::NotificationCenter::Default().Post("UIDeviceOrientationDidChangeNotification");
  EXPECT_FALSE(passwordTextField[s]->isFirstResponder());
}

TEST_F(OverlayTest, TickerThreadPostsTheUpdaterAndStopsWithTheController) {
  host::RunLoop::SetMain(std::make_shared<host::RunLoop>());  // real clock
  controller_->startTimer();
  EXPECT_TRUE(controller_->timerRunning());
  controller_->doZUZ();
  EXPECT_TRUE(host::RunLoop::Main().RunUntil([] { return menuMain->homePanel != nullptr; }, 5000));
  controller_->stopTimer();
  EXPECT_FALSE(controller_->timerRunning());
  EXPECT_FALSE(continuePlaying.load());
  // Releasing a null controller pointer does nothing; releasing the controller clears it.
  ZUZViewController* none = nullptr;
  ReleaseZUZViewController(none);
  controller_->startTimer();
  ReleaseZUZViewController(zuzViewController);
  EXPECT_EQ(zuzViewController, nullptr);
  EXPECT_FALSE(continuePlaying.load());
  host::RunLoop::Main().RunUntilIdle();  // posted ticks after the release do nothing
}

}  // namespace
}  // namespace overlaytest
