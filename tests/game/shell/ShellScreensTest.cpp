// The shell's screens: the loading steps, the intro's segments and skip rules, the menu widgets,
// the main menu's dispatch and back tables, the device's back key on the screens that have a back
// key and on one that does not, with a finger down and on the purchase overlay, the pause menu's
// match messages and the end screen's booking of a round.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/gameplay/Achievements.h"
#include "game/gameplay/Effects.h"
#include "game/gameplay/ExampleGame.h"
#include "game/multiplayer/MatchLink.h"
#include "game/multiplayer/Multiplayer.h"
#include "game/multiplayer/Network.h"
#include "game/shell/BuyState.h"
#include "game/shell/ChangeSkin.h"
#include "game/shell/EndStats.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/Intro.h"
#include "game/shell/Loading.h"
#include "game/shell/MainMenuState.h"
#include "game/shell/MenuWidgets.h"
#include "game/shell/PauseMenu.h"
#include "game/shell/ShellCommon.h"
#include "game/shell/TextControl.h"
#include "game/shell/TuningScreens.h"
#include "host/core/Log.h"
#include "host/net/Reachability.h"
#include "modules/TWTLibrary.h"
#include "modules/VelmoraManager.h"
#include "tests/support/GameFixture.h"
#include "tests/support/RoundArt.h"
#include "vuz/common/PlatformIphone.h"
#include "vuz/gui/Desktop.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/platform/PersistentStorage.h"

namespace {

// A purchase of batteries under way that the store has not answered: the waiting notice with its
// cancel key, as a tap on a pack leaves the overlay until the store's answer (which never comes
// here, as no payment reaches the store).
void WaitOnAPurchase(ExampleApp* app) {
  app->billingState = 2;
  app->billingNotice = true;
}

using KorvaneWorks::Modules::ExternalLibraries::TWTLibrary;
using VUZ::Managers::InputActions;

class ShellTest : public ::testing::Test {
 protected:
  ExampleApp* app() { return host_.app(); }
  ExampleGame* game() { return host_.game(); }
  void Touch(InputActions::InputAction action, int x, int y) {
    app()->doPerformInput(action, &finger_, x, y, 1, -1.0f, nullptr);
  }
  void Tap(int x, int y) {
    Touch(InputActions::IA_PRESSED, x, y);
    Touch(InputActions::IA_RELEASED, x, y);
  }
  // A touch of a second finger, as the host delivers it.
  void TouchBy(void* finger, InputActions::InputAction action, int x, int y) {
    app()->doPerformInput(action, finger, x, y, 1, -1.0f, nullptr);
  }
  void TapBy(void* finger, int x, int y) {
    TouchBy(finger, InputActions::IA_PRESSED, x, y);
    TouchBy(finger, InputActions::IA_RELEASED, x, y);
  }
  // The menu on `page`, its slide over.
  void MenuOn(int page) {
    MainMenuState::introPage = page;
    app()->ChangeState(MainMenuState::Instance());
    ASSERT_EQ(MainMenuState::Instance()->CurrentPage(), page);
  }
  void SettleMenu() {
    ASSERT_TRUE(frames_.RunUntil([&] { return MainMenuState::Instance()->SubState() == 0; }, 200));
  }
  // A zen round under way (the intro over).
  void ZenRound() {
    MainMenuState::StartRound(ExampleGame::MODE_ZEN, 3, 4);
    ASSERT_TRUE(frames_.RunUntil([&] { return game()->gamePhase == ExampleGame::PHASE_PLAY; }, 400));
  }
  // Start, loading to its end, and a tap: the main menu (not a first run) on page 0.
  void ToMenu() {
    host_.Start();
    ASSERT_TRUE(frames_.RunUntil([&] { return Loading::Instance()->done; }, 40));
    app()->firstRun = false;
    frames_.Frame();
    MainMenuState::introPage = 0;
    Tap(10, 10);
    ASSERT_EQ(app()->getState(), MainMenuState::Instance());
  }
  // From the home page, "Play": the players page (8) is sliding in.
  void PlayersPageSliding() {
    ToMenu();
    MenuOn(0);
    frames_.Frames(2);
    Tap(290, 127);  // "Play"
    ASSERT_EQ(MainMenuState::Instance()->GotoPage(), 8);
    frames_.Frames(3);
    ASSERT_NE(MainMenuState::Instance()->SubState(), 0) << "the page slides";
  }
  testsupport::GameHost host_;
  testsupport::FrameDriver frames_{host_};
  char finger_ = 0;
  char other_ = 0;  // a second finger
};

// --- Loading ---------------------------------------------------------------------------------------

TEST_F(ShellTest, LoadingRunsStepZeroTwiceAndIsDoneOnTheFourteenthFrame) {
  host_.Start();
  EXPECT_EQ(app()->getState(), Loading::Instance());
  EXPECT_EQ(loadStep, 0);
  EXPECT_EQ(app()->launchNumber, 1) << "counted before the first frame";
  std::vector<int> steps;
  std::vector<bool> done;
  for (int frame = 1; frame <= 15; ++frame) {
    frames_.Frame();
    steps.push_back(loadStep);
    done.push_back(Loading::Instance()->done);
  }
  EXPECT_EQ(steps, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 12, 12}));
  EXPECT_EQ(done, (std::vector<bool>{false, false, false, false, false, false, false, false, false, false,
                                     false, false, false, true, true}));
  EXPECT_NE(app()->largeFont, nullptr);
  EXPECT_NE(game()->cardBank, nullptr);
  EXPECT_NE(game()->bgBank, nullptr);
  EXPECT_NE(game()->effectsBank, nullptr);
  EXPECT_NE(ExampleGame::m_cardProp[0].sprites[0], nullptr) << "step 6 made the prototypes' sprites";
  EXPECT_TRUE(game()->soundsLoaded);
}

TEST_F(ShellTest, LoadingWaitsOnBusyStorageOnlyAfterStepTwo) {
  host_.Start();
  frames_.Frames(3);
  ASSERT_EQ(loadStep, 2);
  PersistentStorage* previous = PersistentStorage::GetGameLoopStorage();
  auto busy = std::make_unique<PersistentStorage>();
  busy->m_nState = PersistentStorage::STATE_WAITING;  // waiting for the player's cloud choice
  PersistentStorage::SetGameLoopStorage(busy.get());
  ASSERT_NE(CheckStorageState(), PersistentStorage::STATE_IDLE);
  frames_.Frame();
  EXPECT_EQ(loadStep, 3) << "step 2 never waits";
  frames_.Frames(5);
  EXPECT_EQ(loadStep, 3) << "steps from 3 on wait for the store";
  PersistentStorage::SetGameLoopStorage(previous);
  frames_.Frame();
  EXPECT_EQ(loadStep, 4);
}

TEST_F(ShellTest, TheLaunchIsCountedOnceTheStoreIsReady) {
  PersistentStorage* previous = PersistentStorage::GetGameLoopStorage();
  auto busy = std::make_unique<PersistentStorage>();
  busy->m_nState = PersistentStorage::STATE_WAITING;
  host_.Start();
  host_.Stop();
  host_.Start();
  EXPECT_EQ(app()->launchNumber, 2);
  host_.Stop();
  PersistentStorage::SetGameLoopStorage(busy.get());
  host_.Start();
  PersistentStorage::SetGameLoopStorage(busy.get());
  frames_.Frames(3);
  PersistentStorage::SetGameLoopStorage(previous);
  frames_.Frame();
  EXPECT_EQ(app()->launchNumber, 3) << "counted once, when the store became ready";
  frames_.Frames(3);
  EXPECT_EQ(app()->launchNumber, 3);
}

TEST_F(ShellTest, SkinFilesComeFromTheBundleForSkinZeroAndFromDocumentsOtherwise) {
  struct Case {
    const char* pattern;
    int skin;
    const char* name;
    Stream::FileType place;
  };
  for (const Case& c : {Case{"%s%d_slide.bin", 0, "0_slide.bin", Stream::FT_BUNDLE},
                        Case{"%s%d_bg.bin", 2, "2_bg.bin", Stream::FT_DOCUMENTS},
                        Case{"%s%d_effects.bin", 2, "2_effects.bin", Stream::FT_DOCUMENTS},
                        Case{"%s%d_iphone_textures.bin", 2, "2_iphone_textures.bin", Stream::FT_DOCUMENTS}}) {
    EXPECT_EQ(Loading::SkinFileName(c.pattern, c.skin), c.name);
    EXPECT_EQ(Loading::SkinFileLocation(c.skin), c.place) << c.name;
  }
}

TEST_F(ShellTest, ATapLeavesLoadingOnlyWhenDoneForTheIntroOnAFirstRun) {
  host_.Start();
  frames_.Frames(5);
  Tap(100, 100);
  EXPECT_EQ(app()->getState(), Loading::Instance()) << "not done yet";
  frames_.Frames(10);
  ASSERT_TRUE(Loading::Instance()->done);
  ASSERT_TRUE(app()->firstRun);
  Tap(100, 100);
  EXPECT_EQ(app()->getState(), Intro::Instance());
  Tap(100, 100);
  EXPECT_EQ(app()->getState(), Intro::Instance()) << "the intro ignores its first second";

  host_.Stop();
  host_.Start();
  frames_.Frames(15);
  app()->firstRun = false;
  Tap(100, 100);
  EXPECT_EQ(app()->getState(), MainMenuState::Instance());
}

// --- Intro ---------------------------------------------------------------------------------------------

TEST_F(ShellTest, TheIntroPlaysItsSegmentsWithTheLoopSixTimesThenOpensTheMenu) {
  host_.Start();
  app()->ChangeState(Intro::Instance());
  Intro* intro = Intro::Instance();
  std::vector<int> started{intro->playing};
  // Without the intro's sprite in the test bundle every segment ends at once: one a frame.
  for (int frame = 0; frame < 40 && app()->getState() == intro; ++frame) {
    const int before = intro->playing;
    const int loops = Intro::loopAnim_Frame8;
    frames_.Frame();
    if (app()->getState() == intro && (intro->playing != before || Intro::loopAnim_Frame8 != loops))
      started.push_back(intro->playing);
  }
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 8, 3, 4, 5, 6, 6, 6, 6, 6, 6}));
  EXPECT_EQ(app()->getState(), MainMenuState::Instance());
  EXPECT_EQ(MainMenuState::introPage, 0);
}

TEST_F(ShellTest, IntroSkipRules) {
  host_.Start();
  Intro* intro = Intro::Instance();
  enum Door { kTap, kPress, kBackKey };
  struct Case {
    int segment;
    float introTime;
    Door door;
    bool toMenu;
    int playing;  // -1: not checked
  };
  for (const Case& c :
       {Case{2, 0.5f, kTap, false, -1}, Case{2, 1.5f, kTap, true, -1}, Case{2, 1.5f, kPress, false, -1},
        Case{2, 0.5f, kBackKey, false, -1}, Case{2, 1.5f, kBackKey, true, -1}, Case{7, 1.5f, kTap, false, 7},
        Case{7, 1.5f, kBackKey, false, 7}}) {
    SCOPED_TRACE(testing::Message() << c.segment << " " << c.introTime << " door " << c.door);
    app()->ChangeState(intro);
    intro->segment = c.segment;
    intro->introTime = c.introTime;
    if (c.door == kTap) {
      Tap(50, 50);
    } else if (c.door == kPress) {
      Touch(InputActions::IA_PRESSED, 50, 50);
    } else {
      app()->doPerformBackKey();
    }
    EXPECT_EQ(app()->getState() == MainMenuState::Instance(), c.toMenu);
    if (c.playing >= 0) {
      EXPECT_EQ(intro->playing, c.playing) << "a tap or the back key in the loop plays the closing segment";
      EXPECT_EQ(intro->segment, 8);
      frames_.Frame();
      EXPECT_EQ(app()->getState(), MainMenuState::Instance()) << "which ends the intro";
    }
  }
}

TEST_F(ShellTest, TheIntroFromTheHelpPageReturnsToIt) {
  ToMenu();
  MainMenuState::menuHandler(277, false, nullptr);
  ASSERT_EQ(app()->getState(), Intro::Instance());
  Intro::Instance()->introTime = 2.0f;
  Intro::Instance()->segment = 1;
  Tap(50, 50);
  EXPECT_EQ(app()->getState(), MainMenuState::Instance());
  EXPECT_EQ(MainMenuState::Instance()->CurrentPage(), 3);
}

// --- Menu birds ------------------------------------------------------------------------------------------

TEST_F(ShellTest, MenuBirdsSettleAndOnlyTheFrontBirdIsKnockedOffByTheWire) {
  ToMenu();
  MenuBirds& birds = *MainMenuState::Instance()->birds;
  for (int i = 0; i < 40; ++i) birds.Update(1.0f);
  for (int r = 0; r < MenuBirds::kRows; ++r) {
    std::vector<int> states;
    for (const MenuBirds::Bird& bird : birds.birds[r]) states.push_back(bird.state);
    EXPECT_EQ(states, (std::vector<int>{2, 1, 1})) << "row " << r << ": the first to settle is the front one";
    EXPECT_FLOAT_EQ(birds.landingX[r], 85.0f - 3 * 66.0f);
  }
  auto rowY = [&](int r) {
    return static_cast<int>(game()->boardTop + r * (game()->rowGap + game()->cardHeight) +
                            game()->cardHeight / 2);
  };
  // A release over a row knocks its front bird off only when the menu wire was pulled there:
  // pressed on an item (which lays the wire) and dragged onto the bird.
  struct Case {
    const char* name;
    bool wire;
    int x;
    int row;
    bool knocked;
  };
  for (const Case& c :
       {Case{"a plain tap", false, 150, 0, false}, Case{"the wire left of the perch", true, 118, 0, false},
        Case{"the wire right of the perch", true, 184, 0, false},
        Case{"the wire on the front bird", true, 150, 0, true}}) {
    if (c.wire) {
      Touch(InputActions::IA_PRESSED, 290, 90);  // the home page's first item
      Touch(InputActions::IA_MOVED, c.x, rowY(c.row));
    } else {
      Touch(InputActions::IA_PRESSED, c.x, rowY(c.row));
    }
    Touch(InputActions::IA_RELEASED, c.x, rowY(c.row));
    EXPECT_EQ(birds.birds[c.row][0].state == 3, c.knocked) << c.name;
    EXPECT_EQ(app()->getState(), MainMenuState::Instance()) << c.name;
  }
  EXPECT_NE(game()->effHandler->LastOf(EFF_FEATHER), nullptr) << "a burst of feathers";
  const int colour = birds.birds[0][0].colour;
  // When it has fallen it flies in again from behind, at the back of its row; the row is full, so
  // its front place stays taken and the row has no bird to knock off any more.
  for (int i = 0; i < 200 && birds.birds[0][2].state != 0; ++i) birds.Update(0.1f);
  EXPECT_EQ(birds.birds[0][2].state, 0);
  EXPECT_EQ(birds.birds[0][2].colour, colour) << "the fallen bird is now the last of the row";
  EXPECT_LT(birds.birds[0][2].x, -350.0f);
  EXPECT_FLOAT_EQ(birds.landingX[0], 85.0f - 3 * 66.0f);
  for (int i = 0; i < 60; ++i) birds.Update(1.0f);
  for (const MenuBirds::Bird& bird : birds.birds[0]) EXPECT_NE(bird.state, 2);

  // A row with only its front bird settled opens the front place again.
  birds.birds[1][0].state = 2;
  birds.birds[1][0].x = 90.0f;
  birds.landingX[1] = 19.0f;
  for (int b = 1; b < MenuBirds::kPerRow; ++b) {
    birds.birds[1][b].state = 0;
    birds.birds[1][b].x = -3000.0f;
  }
  Touch(InputActions::IA_PRESSED, 290, 90);
  Touch(InputActions::IA_MOVED, 150, rowY(1));
  Touch(InputActions::IA_RELEASED, 150, rowY(1));
  ASSERT_EQ(birds.birds[1][0].state, 3);
  for (int i = 0; i < 200 && birds.birds[1][0].state == 3; ++i) birds.Update(0.1f);
  EXPECT_EQ(birds.birds[1][2].state, 0);
  EXPECT_FLOAT_EQ(birds.landingX[1], 85.0f);
  for (int i = 0; i < 40; ++i) birds.Update(1.0f);
  EXPECT_EQ(birds.birds[1][2].state, 2) << "it settles at the front again";

  // Off the home page the birds do not react.
  birds.birds[2][0].state = 2;
  VUZ::GUI::Types::InputInfo release(InputActions::IA_RELEASED, 150, rowY(2), nullptr, nullptr);
  for (int page : {3, 0}) {
    game()->touchSlot[0].count = 3;
    game()->touchPaths[0][1] = VUZ::Math::Vector2(150.0f, static_cast<float>(rowY(2)));
    app()->menuPageNumber = page;
    birds.OnInput(release);
    EXPECT_EQ(birds.birds[2][0].state, page == 0 ? 3 : 2) << "page " << page;
  }
}

// --- Menu widgets --------------------------------------------------------------------------------

std::vector<int> g_taps;
void Record(int textId, bool, void*) {
  g_taps.push_back(textId);
}

TEST_F(ShellTest, MenuListHitsReportsAndScrolls) {
  host_.Start();
  frames_.Frames(15);
  MenuList list(Record, app()->largeFont, 2, 240.0f, 100.0f, 1.0f);
  list.AddItem(197, true);  // a caption
  list.AddItem(149, false);
  EXPECT_FALSE(list.HasUpArrow());
  EXPECT_FALSE(list.HasDownArrow()) << "no more items than shown: no arrows";
  g_taps.clear();
  MenuItem* caption = list.GetMenuItem(0);
  MenuItem* item = list.GetMenuItem(1);
  EXPECT_FALSE(caption->isSelected(caption->x, caption->y)) << "a caption never hits";
  EXPECT_EQ(game()->touchSlot[0].count, 0) << "nor lays the wire";
  VUZ::GUI::Types::InputInfo press(InputActions::IA_PRESSED, item->x, item->y, nullptr, nullptr);
  list.OnInput(press);
  EXPECT_TRUE(item->selected);
  EXPECT_EQ(list.selectedIndex, 1);
  EXPECT_EQ(game()->touchSlot[0].count, 3) << "the wire is laid on the item";
  VUZ::GUI::Types::InputInfo release(InputActions::IA_RELEASED, item->x, item->y, nullptr, nullptr);
  list.OnInput(release);
  EXPECT_EQ(g_taps, std::vector<int>{149});
  EXPECT_FALSE(item->selected);
  VUZ::GUI::Types::InputInfo outside(InputActions::IA_RELEASED, 5, 300, nullptr, nullptr);
  list.OnInput(outside);
  EXPECT_EQ(g_taps.size(), 1u) << "a release outside calls nothing";
  EXPECT_EQ(list.selectedIndex, 1) << "and keeps the last hit";
  // An item acts only for the finger that selected it: a press elsewhere lifted on the item, or
  // another finger lifted on an item the first one holds, calls nothing.
  char first = 0, second = 0;
  VUZ::GUI::Types::InputInfo pressOutside(InputActions::IA_PRESSED, 5, 300, &first, nullptr);
  VUZ::GUI::Types::InputInfo releaseFirst(InputActions::IA_RELEASED, item->x, item->y, &first, nullptr);
  list.OnInput(pressOutside);
  list.OnInput(releaseFirst);
  EXPECT_EQ(g_taps.size(), 1u) << "lifted on the item without having touched it";
  VUZ::GUI::Types::InputInfo pressFirst(InputActions::IA_PRESSED, item->x, item->y, &first, nullptr);
  VUZ::GUI::Types::InputInfo releaseSecond(InputActions::IA_RELEASED, item->x, item->y, &second, nullptr);
  list.OnInput(pressFirst);
  list.OnInput(releaseSecond);
  EXPECT_EQ(g_taps.size(), 1u) << "another finger lifted on the item the first holds";
  // Another finger's press and move elsewhere leave the first finger's item lit and its own.
  VUZ::GUI::Types::InputInfo pressSecond(InputActions::IA_PRESSED, 5, 300, &second, nullptr);
  VUZ::GUI::Types::InputInfo moveSecond(InputActions::IA_MOVED, 15, 290, &second, nullptr);
  list.OnInput(pressSecond);
  list.OnInput(moveSecond);
  EXPECT_TRUE(item->selected) << "another finger's touches elsewhere put the item's light out";
  list.OnInput(releaseFirst);
  EXPECT_EQ(g_taps, (std::vector<int>{149, 149})) << "the finger that selected it";

  list.AddItem(150, false);
  list.AddItem(152, false);
  EXPECT_TRUE(list.HasDownArrow());
  const int down = list.y + static_cast<int>(list.itemHeight * 1.5f);
  VUZ::GUI::Types::InputInfo scroll(InputActions::IA_RELEASED, list.x + 140, down, nullptr, nullptr);
  list.OnInput(scroll);
  EXPECT_EQ(list.firstVisible, 0) << "an arrow acts only for a finger that went down on it";
  VUZ::GUI::Types::InputInfo onArrow(InputActions::IA_PRESSED, list.x + 140, down, nullptr, nullptr);
  list.OnInput(onArrow);
  list.OnInput(scroll);
  EXPECT_EQ(list.firstVisible, 1);
  EXPECT_TRUE(list.HasUpArrow());
  EXPECT_EQ(list.GetMenuItem(1)->y, list.y) << "the shown items moved up one place";
}

TEST_F(ShellTest, SpinnersStayWithinTheirBoundsAndFlipYesNo) {
  host_.Start();
  static int calls = 0;
  calls = 0;
  Spinner numeric(171, 240, 100, 3.0f, 5.0f, 5.0f, 1.0f);
  numeric.callback = [](Spinner*, int) { ++calls; };
  // A tap: a press and a release at one point.
  const auto tap = [](Spinner& spinner, int x, int y) {
    VUZ::GUI::Types::InputInfo press(InputActions::IA_PRESSED, x, y, nullptr, nullptr);
    VUZ::GUI::Types::InputInfo release(InputActions::IA_RELEASED, x, y, nullptr, nullptr);
    spinner.OnInput(press);
    spinner.OnInput(release);
  };
  tap(numeric, 240 + 50, 110);
  EXPECT_EQ(numeric.GetValue(), 5.0f);
  EXPECT_EQ(calls, 0) << "at the maximum a right tap calls nothing";
  VUZ::GUI::Types::InputInfo releaseOnly(InputActions::IA_RELEASED, 240 - 50, 110, nullptr, nullptr);
  numeric.OnInput(releaseOnly);
  EXPECT_EQ(calls, 0) << "a release on an arrow whose finger did not go down on it";
  tap(numeric, 240 - 50, 110);
  EXPECT_EQ(numeric.GetValue(), 4.0f);
  EXPECT_EQ(calls, 1);
  for (int i = 0; i < 3; ++i) tap(numeric, 240 - 50, 110);
  EXPECT_EQ(numeric.GetValue(), 3.0f) << "min 3";
  EXPECT_STREQ(numeric.ValueText().toCharArray(), "3.00");

  Spinner yesNo(180, 240, 100, true);
  EXPECT_STREQ(yesNo.ValueText().toCharArray(), "Yes");
  tap(yesNo, 240 - 50, 110);
  EXPECT_STREQ(yesNo.ValueText().toCharArray(), "No");
  EXPECT_EQ(yesNo.GetValue(), 0.0f);
}

// --- Main menu ------------------------------------------------------------------------------------------

TEST_F(ShellTest, TheBackTable) {
  struct Case {
    int page;
    bool multiplayer;
    bool board;
    int target;
  };
  const int prev = 12;
  for (const Case& c :
       {Case{1, false, false, 0}, Case{8, false, false, 0}, Case{21, false, false, 0},
        Case{2, false, false, 8}, Case{9, false, false, 8}, Case{12, false, false, 8},
        Case{4, true, false, 12}, Case{4, false, false, prev}, Case{7, false, true, 21},
        Case{7, false, false, 0}, Case{11, false, false, 9}, Case{13, false, false, 1},
        Case{17, false, false, MainMenuState::kShop}, Case{19, false, false, 13}, Case{20, false, false, 13},
        Case{22, false, false, 21}, Case{3, false, false, prev}, Case{6, false, false, prev}}) {
    EXPECT_EQ(MainMenuState::BackTarget(c.page, c.multiplayer, prev, c.board), c.target) << "page " << c.page;
  }
}

// The more-games key asks for its placement; when its content will not show (the ad client says
// so: offline, the service unreachable or with nothing to show), the player is told over the
// menu, and a tap closes the notice (acting on nothing under it). Told after the menu has gone, no
// notice comes.
TEST_F(ShellTest, TheMoreGamesKeyRequestsItsPlacementAndTellsWhenItWillNotShow) {
  struct Ads : VelmoraManager::Backend {
    void SendOpen(const std::string&, const std::string&) override {}
    void SendPlacementRequest(const std::string&, const std::string&, const std::string& placement,
                              bool immediately, VelmoraManager::NotShown notShown) override {
      sent.push_back(placement + (immediately ? " (shown at once)" : ""));
      if (placement == "more_games") this->notShown = std::move(notShown);
    }
    std::vector<std::string> sent;
    VelmoraManager::NotShown notShown;
  };
  auto ads = std::make_shared<Ads>();
  VelmoraManager::GetInstance()->SetBackend(ads);
  VelmoraManager::GetInstance()->Init("token", "secret");
  ToMenu();
  ASSERT_TRUE(frames_.RunUntil([&] { return MainMenuState::Instance()->SubState() == 0; }, 200));
  for (const std::string& placement : ads->sent)
    EXPECT_EQ(placement.find("shown at once"), std::string::npos) << placement;
  ads->sent.clear();
  const int keyX = 10, keyY = app()->GetScreenHeight() - 10;  // the more-games key of page 0
  Tap(keyX, keyY);
  EXPECT_EQ(ads->sent, std::vector<std::string>{"more_games"});
  ASSERT_TRUE(ads->notShown) << "the key asked to hear when its content will not show";
  EXPECT_FALSE(app()->ProgressNoticeShown()) << "nothing is said before the ad client has answered";

  host::CaptureLog log;
  std::exchange(ads->notShown, nullptr)();
  EXPECT_TRUE(app()->ProgressNoticeShown()) << "the player is not told that more games will not show";
  EXPECT_TRUE(log.Contains("more games cannot be shown now: the player is told so")) << log.text();
  Tap(keyX, keyY);
  EXPECT_FALSE(app()->ProgressNoticeShown()) << "a tap closes the notice";
  EXPECT_EQ(ads->sent.size(), 1u) << "the tap that closed the notice asked for the placement again";

  Tap(keyX, keyY);
  ASSERT_EQ(ads->sent.size(), 2u);
  ASSERT_TRUE(ads->notShown);
  MainMenuState::StartRound(ExampleGame::MODE_ZEN, 3, 4);
  ASSERT_NE(app()->getState(), MainMenuState::Instance());
  std::exchange(ads->notShown, nullptr)();
  EXPECT_FALSE(app()->ProgressNoticeShown());
  EXPECT_TRUE(log.Contains("more games cannot be shown now; the menu is gone or covered, nothing said"))
      << log.text();
  VelmoraManager::ResetInstanceForTesting();
}

TEST_F(ShellTest, MenuHandlerSetsTheModeAndBoardAndGoesToItsPage) {
  ToMenu();
  MainMenuState* menu = MainMenuState::Instance();
  struct Case {
    int textId;
    bool firstRun;
    int mode;  // -1: unchanged
    int rows;  // -1: unchanged
    int colours;
    int target;
  };
  for (const Case& c :
       {Case{192, false, 1, 3, 3, 23}, Case{191, false, 0, -1, -1, 23}, Case{193, false, 2, -1, -1, 4},
        Case{194, false, 3, -1, -1, 4}, Case{269, false, 4, -1, -1, 4}, Case{198, false, -1, 3, 3, 23},
        Case{199, false, -1, 4, 4, 23}, Case{200, false, -1, 5, 4, 23}, Case{169, true, -1, -1, -1, 5},
        Case{169, false, -1, -1, -1, 8}, Case{152, false, -1, -1, -1, 3}, Case{156, false, -1, -1, -1, 6},
        Case{311, false, -1, -1, -1, 2}, Case{327, false, -1, -1, -1, 13}, Case{345, false, -1, -1, -1, 12},
        Case{201, false, -1, -1, -1, 7}, Case{237, false, -1, -1, -1, 7}}) {
    ExampleGame::GAME_MODE = ExampleGame::MODE_SURVIVAL;
    ExampleGame::NUM_OF_SLIDERS = 4;
    ExampleGame::NUM_OF_CARDS = 3;
    app()->firstRun = c.firstRun;
    MainMenuState::menuHandler(c.textId, false, nullptr);
    EXPECT_EQ(menu->GotoPage(), c.target) << c.textId;
    EXPECT_EQ(menu->SubState(), 2) << c.textId << " slides forwards";
    EXPECT_EQ(app()->menuPageNumber, c.target) << c.textId;
    if (c.mode >= 0) {
      EXPECT_EQ(ExampleGame::GAME_MODE, c.mode) << c.textId;
    }
    if (c.rows >= 0) {
      EXPECT_EQ(ExampleGame::NUM_OF_SLIDERS, c.rows) << c.textId;
      EXPECT_EQ(ExampleGame::NUM_OF_CARDS, c.colours) << c.textId;
    }
  }
  EXPECT_TRUE(game()->zenPlayed) << "starting zen marks it played";
}

TEST_F(ShellTest, QuickPlaySwitchesAndLanguagesFromTheDispatch) {
  ToMenu();
  MainMenuState* menu = MainMenuState::Instance();
  // Quick play: a single-player round of a random mode without the match server's host, the
  // lobby's quick play with it.
  auto reach = std::make_shared<host::net::FakeReachability>(host::net::ReachabilityStatus::kNotReachable);
  auto previous = host::net::ReachabilityProvider::SetCurrent(reach);
  MainMenuState::menuHandler(170, false, nullptr);
  EXPECT_FALSE(game()->isMultiplayer);
  EXPECT_EQ(menu->GotoPage(), MainMenuState::kStartRound);
  EXPECT_GE(ExampleGame::GAME_MODE, 0);
  EXPECT_LE(ExampleGame::GAME_MODE, 3);
  ASSERT_TRUE(frames_.RunUntil([&] { return menu->SubState() == 0; }, 200));
  ASSERT_EQ(app()->getState(), game());
  MainMenuState::introPage = 0;
  app()->ChangeState(menu);
  reach->SetDefault(host::net::ReachabilityStatus::kLocalNetwork);
  MainMenuState::menuHandler(170, false, nullptr);
  EXPECT_TRUE(game()->isMultiplayer);
  EXPECT_EQ(app()->getState(), Multiplayer::Instance());
  host::net::ReachabilityProvider::SetCurrent(previous);

  // The options page's switches: each flips its setting and its item's text (161/162 music at
  // index 2, 165/166 sounds at 3, 231/232 bird plates at 4, after the cloud item).
  game()->isMultiplayer = false;
  MainMenuState::introPage = 1;
  app()->ChangeState(menu);
  ASSERT_EQ(menu->CurrentPage(), 1);
  MenuList* options = menu->Page(1);
  struct Case {
    int textId;
    int index;
  };
  for (const Case& c : {Case{161, 2}, Case{165, 3}, Case{231, 4}}) {
    const int before = options->GetMenuItem(c.index)->GetTextId();
    MainMenuState::menuHandler(before, false, nullptr);
    const int after = options->GetMenuItem(c.index)->GetTextId();
    EXPECT_EQ(after, before == c.textId ? c.textId + 1 : c.textId) << c.textId;
    MainMenuState::menuHandler(after, false, nullptr);
    EXPECT_EQ(options->GetMenuItem(c.index)->GetTextId(), before) << c.textId << " back again";
  }
  const bool plates = game()->cardBacksOn;
  MainMenuState::menuHandler(game()->cardBacksOn ? 231 : 232, false, nullptr);
  EXPECT_NE(game()->cardBacksOn, plates);

  // Languages: the last one is index 4; the items keep their identifiers, and the page slides
  // back to the options.
  MainMenuState::menuHandler(276, false, nullptr);
  EXPECT_EQ(app()->language, 4);
  EXPECT_EQ(menu->GotoPage(), 1);
  EXPECT_EQ(menu->SubState(), 1) << "backwards";
  EXPECT_EQ(menu->Page(0)->GetMenuItem(0)->GetTextId(), 170);
  MainMenuState::menuHandler(272, false, nullptr);
  EXPECT_EQ(app()->language, 0);
}

TEST_F(ShellTest, PagesSlideAndPageTwentyThreeStartsTheRound) {
  ToMenu();
  MainMenuState* menu = MainMenuState::Instance();
  Tap(290, 127);  // "Play" on the home page
  EXPECT_EQ(menu->GotoPage(), 8);
  Tap(290, 90);  // taps during the slide reach no list
  EXPECT_EQ(menu->GotoPage(), 8);
  ASSERT_TRUE(frames_.RunUntil([&] { return menu->SubState() == 0; }, 100));
  EXPECT_EQ(menu->CurrentPage(), 8);
  Tap(290, 90);  // one player
  ASSERT_TRUE(frames_.RunUntil([&] { return menu->SubState() == 0; }, 100));
  EXPECT_EQ(menu->CurrentPage(), 2);
  Tap(40, 300);  // back
  ASSERT_TRUE(frames_.RunUntil([&] { return menu->SubState() == 0; }, 100));
  EXPECT_EQ(menu->CurrentPage(), 8);
  Tap(290, 90);
  ASSERT_TRUE(frames_.RunUntil([&] { return menu->SubState() == 0; }, 100));
  Tap(290, 127);  // blitz
  EXPECT_EQ(ExampleGame::GAME_MODE, ExampleGame::MODE_BLITZ);
  ASSERT_TRUE(frames_.RunUntil([&] { return app()->getState() == game(); }, 100));
  EXPECT_EQ(game()->gamePhase, ExampleGame::PHASE_INTRO);
}

TEST_F(ShellTest, LaterScreensAreReachedThroughTheirClassesAndReturn) {
  ToMenu();
  MainMenuState::menuHandler(158, false, nullptr);
  EXPECT_EQ(app()->getState(), TextControl::Instance());
  EXPECT_EQ(TextControl::txtID, 159);
  Tap(20, 300);  // its back button
  EXPECT_EQ(app()->getState(), MainMenuState::Instance());
  EXPECT_EQ(MainMenuState::Instance()->CurrentPage(), 3);
  Tap(470, 300);  // the shop key of the home page? page 3 has none: nothing
  EXPECT_EQ(app()->getState(), MainMenuState::Instance());
  MainMenuState::menuHandler(267, false, nullptr);
  EXPECT_TRUE(game()->isMultiplayer);
  EXPECT_NE(app()->getState(), MainMenuState::Instance()) << "the lobby";
}

// Leaving the lobby shows the main menu at the page the lobby names from the menu's first frame,
// whatever page the menu showed last: its two-player page (8) from the settings page and the first
// information page, by the lobby's back key or the device's; its home page from quick play.
TEST_F(ShellTest, LeavingTheLobbyShowsTheMenuPageItNames) {
  ToMenu();
  struct Case {
    const char* what;
    int lobbyPage;
    bool quickPlay;
    bool deviceKey;  // instead of a touch on the lobby's back key
    int menuPageBefore;
    int shown;
  };
  for (const Case& c : {Case{"back key, settings page", 0, false, false, 0, 8},
                        Case{"back key, information page", 1, false, false, 3, 8},
                        Case{"device's back key, settings page", 0, false, true, 21, 8},
                        Case{"device's back key, information page", 1, false, true, 0, 8},
                        Case{"back key, quick play", 3, true, false, 8, 0},
                        Case{"device's back key, quick play", 3, true, true, 2, 0}}) {
    MainMenuState::introPage = c.menuPageBefore;
    app()->ChangeState(MainMenuState::Instance());
    MainMenuState::menuHandler(267, false, nullptr);
    Multiplayer* lobby = Multiplayer::Instance();
    ASSERT_EQ(app()->getState(), lobby) << c.what;
    frames_.Frame();
    lobby->page = c.lobbyPage;
    lobby->quickPlaySubstate = c.quickPlay ? 2 : 0;
    if (c.deviceKey) {
      app()->doPerformBackKey();
    } else {
      Tap(lobby->backRect.left + 5, lobby->backRect.top + 5);
    }
    ASSERT_EQ(app()->getState(), MainMenuState::Instance()) << c.what;
    EXPECT_EQ(MainMenuState::Instance()->CurrentPage(), c.shown) << c.what;
    EXPECT_EQ(app()->menuPageNumber, c.shown) << c.what;
    frames_.Frames(30);
    EXPECT_EQ(MainMenuState::Instance()->CurrentPage(), c.shown) << c.what << ", 30 frames later";
    EXPECT_EQ(MainMenuState::Instance()->SubState(), 0) << c.what << ": no slide";
  }
}

TEST_F(ShellTest, TheEndScreenRunsTheBackgroundToItsRestingPoleFirst) {
  ToMenu();
  ExampleGame::GAME_MODE = ExampleGame::MODE_BLITZ;
  game()->setPolePos(EndStats::PoleRest() + 100.0f);
  app()->ChangeState(EndStats::Instance());
  EndStats* end = EndStats::Instance();
  const float start = game()->getPolePos();
  frames_.Frame();
  EXPECT_TRUE(end->poleMoved);
  EXPECT_GT(game()->getPolePos() - start, 1.5f * 95.0f * 0.016f) << "at twice the pole's speed";
  ASSERT_TRUE(frames_.RunUntil([&] { return !end->poleMoved; }, 400));
  for (int i = 0; i < 30; ++i) {
    frames_.Frame();
    EXPECT_FALSE(end->poleMoved);
    EXPECT_LE(std::fabs(std::fabs(game()->getPolePos()) - EndStats::PoleRest()), 5.0f);
  }
}

// --- Text pages ----------------------------------------------------------------------------------------

TEST_F(ShellTest, TextPagesWaitScrollAndWrapAround) {
  ToMenu();
  MainMenuState::menuHandler(279, false, nullptr);  // the statistics page
  TextControl* page = TextControl::Instance();
  ASSERT_EQ(app()->getState(), page);
  const float h = static_cast<float>(TextControl::SmallHeight());
  const float H = 320.0f;
  EXPECT_FLOAT_EQ(page->scrollPos, 20.0f);
  frames_.Frames(90);  // 1.44 s: still waiting
  EXPECT_FLOAT_EQ(page->scrollPos, 20.0f);
  frames_.Frames(10);
  EXPECT_LT(page->scrollPos, 20.0f) << "then it scrolls up";
  const float before = page->scrollPos;
  frames_.Frame();
  EXPECT_NEAR(before - page->scrollPos, h / 15.0f, 0.01f) << "h / 15 a frame";
  // Out at the top: in again from the bottom edge, scrolling on at once.
  page->scrollBase = -page->PageHeight() - 10.0f;
  page->autoOffset = 0.0f;
  frames_.Frame();
  EXPECT_FLOAT_EQ(page->scrollPos, H);
  frames_.Frames(2);  // (the scroll of a frame shows in the next)
  EXPECT_LT(page->scrollPos, H) << "no new wait";
  // Dragged past the bottom: it restarts from the bottom edge.
  Touch(InputActions::IA_PRESSED, 200, 10);
  Touch(InputActions::IA_MOVED, 200, 10 + static_cast<int>(H + 6 * h));
  frames_.Frame();
  EXPECT_FLOAT_EQ(page->scrollPos, -page->PageHeight() - H / 2.0f);
  frames_.Frame();
  EXPECT_FLOAT_EQ(page->scrollPos, H);
  Touch(InputActions::IA_RELEASED, 200, 300);
  EXPECT_EQ(app()->getState(), page) << "a release off the back button stays";
  // A touch that began on the page and ends on the back button leaves it.
  Touch(InputActions::IA_PRESSED, 200, 100);
  Touch(InputActions::IA_MOVED, 30, 300);
  Touch(InputActions::IA_RELEASED, 30, 300);
  EXPECT_EQ(app()->getState(), MainMenuState::Instance());
  EXPECT_EQ(MainMenuState::Instance()->CurrentPage(), 7) << "without the game board: page 7";
}

// --- Tuning screens --------------------------------------------------------------------------------------

TEST_F(ShellTest, TuningSpinnersEditTheGamesTunables) {
  ToMenu();
  MainMenuState::menuHandler(195, false, nullptr);
  PauseState* tuning = PauseState::Instance();
  ASSERT_EQ(app()->getState(), tuning);
  auto rightOf = [](int r) { return std::pair<int, int>{(r % 4) * 120 + 55 + 50, (r / 4) * 72 + 25 + 20}; };
  auto leftOf = [](int r) { return std::pair<int, int>{(r % 4) * 120 + 55 - 50, (r / 4) * 72 + 25 + 20}; };
  game()->slides[2].speed = 33.32f;
  ExampleGame::CURRENT_SLIDE = 0;
  for (int i = 0; i < 2; ++i) Tap(rightOf(1).first, rightOf(1).second);  // row 1: 1 -> 3
  EXPECT_EQ(ExampleGame::CURRENT_SLIDE, 2);
  EXPECT_FLOAT_EQ(tuning->sparams[2]->GetValue(), 2.0f) << "the third row's speed / 16.66";
  for (int i = 0; i < 2; ++i) Tap(rightOf(2).first, rightOf(2).second);  // row 2: 2 -> 4
  EXPECT_NEAR(game()->slides[2].speed, 66.64f, 0.001f);
  // Row 14 flips between Yes and No and only marks a new board.
  game()->newGamePending = false;
  const bool plates = game()->cardBacksOn;
  const bool glow = game()->regionGlowOn;
  const std::string before = tuning->sparams[14]->ValueText().toCharArray();
  Tap(leftOf(14).first, leftOf(14).second);
  EXPECT_NE(before, tuning->sparams[14]->ValueText().toCharArray());
  EXPECT_TRUE(game()->newGamePending);
  EXPECT_EQ(game()->cardBacksOn, plates);
  EXPECT_EQ(game()->regionGlowOn, glow);
  Tap(shell::ScreenW() - 40, 300);  // "Main"
  EXPECT_EQ(app()->getState(), MainMenuState::Instance());

  app()->ChangeState(PauseSurvive::Instance());
  const int threshold = surviveLevel[0].nextScore;
  PauseSurvive::Instance()->survparams[1]->SetValue(2000.0f);
  Tap(rightOf(1).first, rightOf(1).second);
  EXPECT_EQ(surviveLevel[0].nextScore, 2500) << "steps of 500, stored as an integer";
  surviveLevel[0].nextScore = threshold;
  Tap(40, 300);  // "Back"
  EXPECT_EQ(app()->getState(), MainMenuState::Instance());
}

// --- Pause menu -----------------------------------------------------------------------------------------

// The ids of the match messages the round's link sends, in order.
class RecordingSession final : public MatchSession {
 public:
  bool IsConnected() override { return true; }
  bool SendData(const unsigned char* data, int size) override {
    int position = 0;
    ids.push_back(VUZ::NetworkEnet::Network::GetMsgId(data, position, size));
    return true;
  }
  int ReadData(unsigned char*, int) override { return 0; }
  void Update() override {}
  void CloseAndRelease() override {}
  std::vector<int> ids;
};

TEST_F(ShellTest, PauseMenuMatchMessages) {
  ToMenu();
  MainMenuState::StartRound(ExampleGame::MODE_BATTLE, 3, 3);
  frames_.Frames(5);
  game()->isMultiplayer = true;
  game()->ownPauseState = 0;
  game()->linkState = 0;
  const int sent0 = VUZ::NetworkEnet::Network::SentCount();
  app()->ChangeState(PauseMenu::Instance());
  PauseMenu* pause = PauseMenu::Instance();
  const int afterPause = VUZ::NetworkEnet::Network::SentCount();
  EXPECT_EQ(game()->ownPauseState, 1);
  EXPECT_EQ(afterPause - sent0, 1) << "the pause message 7";
  EXPECT_EQ(pause->restartRect.GetWidth(), 0) << "no restart in a match";
  EXPECT_EQ(pause->resumeRect.GetWidth(), 60) << "the side that paused first can resume";
  // Opening it again while paused sends nothing more.
  game()->resumePending = true;  // back to the round as it was
  app()->ChangeState(game());
  app()->ChangeState(pause);
  EXPECT_EQ(VUZ::NetworkEnet::Network::SentCount(), afterPause);
  EXPECT_EQ(pause->resumeRect.GetWidth(), 0) << "a pause already under way: no resume for this side";
  // The application leaving during the paused match interrupts it.
  pause->Pause();
  EXPECT_EQ(game()->linkState, 3);
  frames_.Frame();
  EXPECT_EQ(pause->resumeRect.GetWidth(), 0);
  // Quitting behind sends the resume before the quit.
  game()->linkState = 0;
  game()->score = 10;
  game()->opponentScore = 20;
  RecordingSession session;
  FacadeSession::SetForTesting(&session);
  Tap(470, 300);
  FacadeSession::SetForTesting(nullptr);
  EXPECT_EQ(app()->getState(), MainMenuState::Instance());
  EXPECT_EQ(session.ids, (std::vector<int>{8, 11})) << "resume (behind), then quit";
}

// The opponent quits while the results show: the menu opens at its home page, not at the page it
// showed last.
TEST_F(ShellTest, TheOpponentsQuitOnTheResultsOpensTheMenuAtItsHomePage) {
  // A session that delivers one quit message (11).
  class QuittingPeer final : public MatchSession {
   public:
    bool IsConnected() override { return true; }
    bool SendData(const unsigned char*, int) override { return true; }
    int ReadData(unsigned char* buffer, int size) override {
      if (delivered) return 0;
      delivered = true;
      int position = 0;
      VUZ::NetworkEnet::Network::AddMsgId(11, buffer, position, size);
      VUZ::NetworkEnet::Network::AddInteger(0, buffer, position, size);
      return position;
    }
    void Update() override {}
    void CloseAndRelease() override {}
    bool delivered = false;
  };
  ToMenu();
  MainMenuState::StartRound(ExampleGame::MODE_BATTLE, 3, 3);
  frames_.Frames(5);
  game()->isMultiplayer = true;
  MainMenuState::introPage = 8;  // the two-player page the lobby was left for earlier
  app()->ChangeState(EndStats::Instance());
  QuittingPeer peer;
  FacadeSession::SetForTesting(&peer);
  frames_.Frame();
  FacadeSession::SetForTesting(nullptr);
  ASSERT_TRUE(peer.delivered);
  ASSERT_EQ(app()->getState(), MainMenuState::Instance());
  EXPECT_EQ(MainMenuState::Instance()->CurrentPage(), 0);
  EXPECT_EQ(app()->menuPageNumber, 0);
}

TEST_F(ShellTest, PauseMenuAloneResumesRestartsAndLeaves) {
  ToMenu();
  MainMenuState::StartRound(ExampleGame::MODE_ZEN, 3, 4);
  frames_.Frames(30);
  app()->ChangeState(PauseMenu::Instance());
  PauseMenu* pause = PauseMenu::Instance();
  ASSERT_NE(PauseMenu::pausePage, nullptr);
  EXPECT_EQ(PauseMenu::pausePage->GetMenuItemsSize(), 3);
  EXPECT_EQ(pause->restartRect.GetWidth(), 60);
  const bool plates = game()->cardBacksOn;
  PauseMenu::pauseHandler(231, false, nullptr);
  EXPECT_NE(game()->cardBacksOn, plates);
  EXPECT_EQ(PauseMenu::pausePage->GetMenuItem(2)->GetTextId(), game()->cardBacksOn ? 231 : 232);
  Tap(20, 300);  // resume
  EXPECT_EQ(app()->getState(), game());
  EXPECT_EQ(app()->menuPageNumber, 23);
  app()->ChangeState(pause);
  Tap(240, 300);  // restart
  EXPECT_EQ(app()->getState(), game());
  EXPECT_EQ(game()->gamePhase, ExampleGame::PHASE_INTRO);
  app()->ChangeState(pause);
  Tap(470, 300);  // main menu
  EXPECT_EQ(app()->getState(), MainMenuState::Instance());
  EXPECT_EQ(app()->menuPageNumber, 0);
}

// --- The device's back key ------------------------------------------------------------------------------

// The device's back key on each screen that reads it acts as that screen's own back key: on the
// main menu it is the page's left key (back, "no" on a question, the shop from the battery page),
// and on the home page, which has none, it opens the exit question; the help text returns to the
// help page; the end screen's menu key opens the home page (while the count-up runs it only skips
// it, as a tap does); the pause menu resumes the round.
TEST_F(ShellTest, TheDevicesBackKeyActsAsTheBackKeyOfEachScreenThatReadsIt) {
  ToMenu();
  MainMenuState* menu = MainMenuState::Instance();
  struct MenuCase {
    int page;
    int target;  // the page shown once the slide is over
  };
  for (const MenuCase& c : {MenuCase{0, 15}, MenuCase{15, 0}, MenuCase{1, 0}, MenuCase{13, 1},
                            MenuCase{18, 13}, MenuCase{5, 8}, MenuCase{22, 21}}) {
    SCOPED_TRACE(testing::Message() << "menu page " << c.page);
    MainMenuState::introPage = c.page;
    app()->ChangeState(menu);
    ASSERT_EQ(menu->CurrentPage(), c.page);
    app()->doPerformBackKey();
    EXPECT_EQ(menu->GotoPage(), c.target) << "at once";
    ASSERT_TRUE(frames_.RunUntil([&] { return menu->SubState() == 0; }, 200));
    EXPECT_EQ(menu->CurrentPage(), c.target);
  }
  MainMenuState::introPage = 17;
  app()->ChangeState(menu);
  app()->doPerformBackKey();
  EXPECT_EQ(app()->getState(), BuyState::Instance()) << "the battery page's back key opens the shop";

  MainMenuState::introPage = 0;
  app()->ChangeState(menu);
  MainMenuState::menuHandler(158, false, nullptr);
  ASSERT_EQ(app()->getState(), TextControl::Instance());
  app()->doPerformBackKey();
  ASSERT_EQ(app()->getState(), menu);
  EXPECT_EQ(menu->CurrentPage(), 3) << "the help page";

  EndStats* end = EndStats::Instance();
  ExampleGame::GAME_MODE = ExampleGame::MODE_BLITZ;
  game()->score = 10;
  app()->ChangeState(end);
  frames_.Frames(5);
  app()->doPerformBackKey();
  EXPECT_EQ(app()->getState(), end) << "the count-up is skipped";
  EXPECT_FLOAT_EQ(end->elapsed, EndStats::kButtonsAt);
  frames_.Frame();
  app()->doPerformBackKey();
  ASSERT_EQ(app()->getState(), menu);
  EXPECT_EQ(menu->CurrentPage(), 0);

  MainMenuState::StartRound(ExampleGame::MODE_ZEN, 3, 4);
  frames_.Frames(30);
  app()->ChangeState(PauseMenu::Instance());
  app()->doPerformBackKey();
  EXPECT_EQ(app()->getState(), game()) << "resumed";
  EXPECT_EQ(app()->menuPageNumber, 23);
}

// A press of the device's back key on a screen that does not read it is no tap there, and it is
// gone afterwards: the running round counts no tap and goes on, and the pause menu opened next
// does not take the old press for its own at its next tap (it would resume the round).
TEST_F(ShellTest, TheDevicesBackKeyWhereNoScreenReadsItIsDropped) {
  ToMenu();
  MainMenuState::StartRound(ExampleGame::MODE_BLITZ, 3, 3);
  ASSERT_TRUE(frames_.RunUntil([&] { return game()->gamePhase == ExampleGame::PHASE_PLAY; }, 200));
  game()->resetInput();
  app()->doPerformBackKey();
  EXPECT_EQ(app()->getState(), game());
  EXPECT_EQ(game()->clickCount, 0) << "no tap reached the round";
  EXPECT_EQ(game()->dragCount, 0);
  frames_.Frames(3);
  app()->ChangeState(PauseMenu::Instance());
  Tap(120, 300);  // nothing of the pause menu lies there
  EXPECT_EQ(app()->getState(), PauseMenu::Instance());
}

// The device's back key is no touch: a finger down when it is pressed keeps what it holds, on a
// screen where the key does nothing (a pause menu without a resume key: its held key stays lit,
// and lifting the finger still acts on it) and on one the key leaves (the text page's drag is left
// as it was, and the page, opened again, scrolls by itself after its wait as always). On the home
// page a finger resting on "Play" when the key opens the exit question does not start a round
// when it is lifted.
TEST_F(ShellTest, TheDevicesBackKeyIsNoTouchForAFingerThatIsDown) {
  ToMenu();
  MainMenuState* menu = MainMenuState::Instance();

  // A match the other side paused: no resume key.
  MainMenuState::StartRound(ExampleGame::MODE_BATTLE, 3, 3);
  frames_.Frames(5);
  game()->isMultiplayer = true;
  game()->ownPauseState = 1;
  game()->linkState = 0;
  PauseMenu* pause = PauseMenu::Instance();
  app()->ChangeState(pause);
  ASSERT_EQ(pause->resumeRect.GetWidth(), 0);
  Touch(InputActions::IA_PRESSED, 470, 300);  // on the main-menu key
  ASSERT_EQ(pause->pressed[1], 1);
  ASSERT_EQ(game()->touchSlot[0].count, 3) << "the finger's light";
  app()->doPerformBackKey();
  EXPECT_EQ(app()->getState(), pause);
  EXPECT_EQ(pause->pressed[1], 1) << "the held key stays lit";
  EXPECT_EQ(game()->touchSlot[0].count, 3) << "and the finger's light stays";
  Touch(InputActions::IA_RELEASED, 470, 300);
  EXPECT_EQ(app()->getState(), menu) << "lifting the finger still acts on the key";
  game()->isMultiplayer = false;
  game()->ownPauseState = 0;

  // The help text, dragged by a finger that is still down.
  MainMenuState::introPage = 0;
  app()->ChangeState(menu);
  MainMenuState::menuHandler(158, false, nullptr);
  TextControl* text = TextControl::Instance();
  ASSERT_EQ(app()->getState(), text);
  Touch(InputActions::IA_PRESSED, 240, 200);
  Touch(InputActions::IA_MOVED, 240, 150);
  const float scrollBase = text->scrollBase;
  app()->doPerformBackKey();
  ASSERT_EQ(app()->getState(), menu);
  EXPECT_EQ(menu->CurrentPage(), 3) << "the help page";
  EXPECT_FLOAT_EQ(text->touchStartY, 200.0f);
  EXPECT_FLOAT_EQ(text->touchY, 150.0f);
  EXPECT_FLOAT_EQ(text->scrollBase, scrollBase);
  EXPECT_EQ(text->lastInputType, InputActions::IA_MOVED);
  Touch(InputActions::IA_RELEASED, 240, 150);  // on the menu now
  ASSERT_TRUE(frames_.RunUntil([&] { return menu->SubState() == 0; }, 200));
  MainMenuState::menuHandler(158, false, nullptr);
  ASSERT_EQ(app()->getState(), text);
  EXPECT_TRUE(frames_.RunUntil([&] { return text->autoOffset < 0.0f; }, 300)) << "the page scrolls by itself";
  EXPECT_GE(text->pageTime, 1.5f) << "after its wait";
  Tap(20, 300);
  ASSERT_EQ(app()->getState(), menu);

  // The home page: a finger on the shop key, whose spot is the exit question's "yes", then the
  // key; lifted once the question has slid in, it neither opens the shop nor ends the game.
  MainMenuState::introPage = 0;
  app()->ChangeState(menu);
  ASSERT_EQ(menu->CurrentPage(), 0);
  Touch(InputActions::IA_PRESSED, 450, 300);
  app()->doPerformBackKey();
  EXPECT_EQ(menu->GotoPage(), 15) << "the exit question";
  ASSERT_TRUE(frames_.RunUntil([&] { return menu->SubState() == 0; }, 200));
  Touch(InputActions::IA_RELEASED, 450, 300);
  frames_.Frames(5);
  EXPECT_FALSE(app()->ExitRequested()) << "the question's yes took the finger held on the shop key";
  EXPECT_EQ(app()->getState(), menu) << "the shop opened";
  EXPECT_EQ(menu->CurrentPage(), 15);
  EXPECT_EQ(menu->SubState(), 0);
}

// While a purchase waits, the purchase overlay takes the device's back key as its cancel key,
// on the menu's battery page and on the shop: the wait ends as its cancel key ends it, and the
// screen under the overlay stays; the next press is the screen's own again. A failure notice
// takes the key as the tap that closes it.
TEST_F(ShellTest, TheDevicesBackKeyOnThePurchaseOverlayIsItsCancelKey) {
  ToMenu();
  MainMenuState* menu = MainMenuState::Instance();
  struct Case {
    const char* what;
    bool shop;  // else the menu's battery page
  };
  for (const Case& c : {Case{"battery page", false}, Case{"shop", true}}) {
    SCOPED_TRACE(c.what);
    app()->ResetDataBilling();
    app()->billingState = 0;
    if (c.shop) {
      app()->ChangeState(BuyState::Instance());
    } else {
      MainMenuState::introPage = 17;
      app()->ChangeState(menu);
      ASSERT_EQ(menu->CurrentPage(), 17);
    }
    BaseState* screen = app()->getState();
    WaitOnAPurchase(app());
    ASSERT_EQ(app()->billingState, 2);
    app()->resetSubMenuButton = false;
    app()->doPerformBackKey();
    EXPECT_EQ(app()->billingState, 0) << "cancelled";
    EXPECT_FALSE(app()->billingNotice);
    EXPECT_TRUE(app()->resetSubMenuButton);
    EXPECT_EQ(app()->getState(), screen) << "the screen under the overlay stays";
    if (!c.shop) {
      EXPECT_EQ(menu->CurrentPage(), 17);
      EXPECT_EQ(menu->SubState(), 0);
    }

    // The failure notice closes at the next frame.
    ExampleApp::StatusTransaction("x", VUZ::Managers::InAppPaymentManager::STATUS_FAILED);
    ASSERT_TRUE(app()->billingNotice);
    app()->doPerformBackKey();
    frames_.Frame();
    EXPECT_FALSE(app()->billingNotice);
    EXPECT_EQ(app()->getState(), screen);

    app()->doPerformBackKey();
    if (c.shop) {
      EXPECT_EQ(app()->getState(), menu) << "the shop's back key";
      EXPECT_EQ(menu->CurrentPage(), 0);
    } else {
      EXPECT_EQ(app()->getState(), BuyState::Instance()) << "the battery page's back key";
    }
  }
}

// --- A press acts only where it began ----------------------------------------------------------------

// A finger held when the screen changes (by the device's back key, another finger's tap or the
// game itself: a change of screen, of menu page, a question or the purchase overlay opening)
// acts on nothing of the new screen, though a key of the new one lies under it: it moves a little,
// as a resting finger does, and is lifted there.
TEST_F(ShellTest, AFingerHeldAcrossAChangeOfScreenActsOnNothingWhenLifted) {
  ToMenu();
  MainMenuState* menu = MainMenuState::Instance();
  struct Case {
    const char* name;
    std::function<void()> reach;   // the screen the finger goes down on
    int x, y;                      // where it rests
    std::function<void()> change;  // what changes the screen under it
    std::function<void()> check;   // after the finger is lifted
  };
  const auto back = [&] { app()->doPerformBackKey(); };
  // The end screen on show since the count-up (not entered again after a round its key started).
  const auto stillTheEndScreen = [&] {
    return app()->getState() == EndStats::Instance() && EndStats::Instance()->elapsed >= EndStats::kButtonsAt;
  };
  const auto onPage = [&](int page) {
    return [&, page] {
      EXPECT_EQ(app()->getState(), menu);
      EXPECT_EQ(menu->CurrentPage(), page);
      EXPECT_EQ(menu->GotoPage(), page) << "a slide to another page";
    };
  };
  const Case cases[] = {
      {"the home page's shop key; back; the exit question's yes", [&] { MenuOn(0); }, 450, 300, back,
       [&] {
         EXPECT_FALSE(app()->ExitRequested());
         onPage(15)();
       }},
      {"the home page's more-games key; back; the exit question's no", [&] { MenuOn(0); }, 30, 300, back,
       onPage(15)},
      {"\"Two players\"; back; the home page's \"Play\"", [&] { MenuOn(8); }, 290, 127, back, onPage(0)},
      {"the lobby's back key; back; the players page's back key",
       [&] {
         MenuOn(8);
         MainMenuState::menuHandler(267, false, nullptr);
         ASSERT_EQ(app()->getState(), Multiplayer::Instance());
       },
       30, 300, back, onPage(8)},
      {"the help text's back key; back; the help page's back key",
       [&] {
         MenuOn(3);
         MainMenuState::menuHandler(158, false, nullptr);
         ASSERT_EQ(app()->getState(), TextControl::Instance());
       },
       20, 300, back, onPage(3)},
      {"the shop's back key; another finger opens the battery page; its back key",
       [&] { app()->ChangeState(BuyState::Instance()); }, 30, 300, [&] { TapBy(&other_, 450, 300); },
       onPage(17)},
      {"the options page's first item; another finger takes the page's back key; \"Quick play\"",
       [&] { MenuOn(1); }, 290, 90, [&] { TapBy(&other_, 30, 300); }, onPage(0)},
      {"the battery page's back key; another finger starts a purchase; the overlay's cancel key",
       [&] {
         app()->ResetDataBilling();
         app()->billingState = 0;
         MenuOn(17);
       },
       30, 300, [&] { TapBy(&other_, 290, 90); },
       [&] { EXPECT_EQ(app()->billingState, 2) << "the purchase still waits"; }},
      {"the pause menu's resume key; back; the zen round's stop key",
       [&] {
         ZenRound();
         app()->ChangeState(PauseMenu::Instance());
       },
       20, 305, back,
       [&] {
         EXPECT_EQ(app()->getState(), game());
         EXPECT_FALSE(game()->zenStopDialog);
       }},
      {"the zen round's board; another finger taps stop; the question's end key", [&] { ZenRound(); }, 450,
       300, [&] { TapBy(&other_, 30, 305); },
       [&] {
         EXPECT_EQ(app()->getState(), game());
         EXPECT_TRUE(game()->zenStopDialog);
       }},
      {"the battery page; the store reports a failure, whose notice a tap closes", [&] { MenuOn(17); }, 290,
       220,
       [&] {
         ExampleApp::StatusTransaction("x", VUZ::Managers::InAppPaymentManager::STATUS_FAILED);
         ASSERT_TRUE(app()->billingNotice);
       },
       [&] { EXPECT_TRUE(app()->billingNotice) << "the notice closed"; }},
      {"the lobby's back key; another finger opens the information page; its back key",
       [&] {
         MenuOn(8);
         MainMenuState::menuHandler(267, false, nullptr);
         ASSERT_EQ(app()->getState(), Multiplayer::Instance());
       },
       30, 300,
       [&] {
         const VUZ::Types::DRect& info = Multiplayer::Instance()->buttons[10];
         TapBy(&other_, (info.left + info.right) / 2, (info.top + info.bottom) / 2);
         ASSERT_EQ(Multiplayer::Instance()->page, 2);
       },
       [&] {
         EXPECT_EQ(app()->getState(), Multiplayer::Instance());
         EXPECT_EQ(Multiplayer::Instance()->page, 2) << "the information page's back key";
       }},
      {"the end screen's count-up; its keys appear when it ends; the menu key",
       [&] {
         ExampleGame::GAME_MODE = ExampleGame::MODE_BLITZ;
         game()->isMultiplayer = false;  // a round alone: the replay key shows
         app()->ChangeState(EndStats::Instance());
       },
       465, 300,
       [&] {
         ASSERT_LT(EndStats::Instance()->elapsed, 1.0f);
         ASSERT_TRUE(
             frames_.RunUntil([&] { return EndStats::Instance()->elapsed > EndStats::kButtonsAt; }, 400));
       },
       [&] { EXPECT_TRUE(stillTheEndScreen()) << "the menu key acted"; }},
      {"the end screen's count-up; another finger's tap skips it; the replay key",
       [&] {
         ExampleGame::GAME_MODE = ExampleGame::MODE_BLITZ;
         game()->isMultiplayer = false;  // a round alone: the replay key shows
         app()->ChangeState(EndStats::Instance());
       },
       30, 300, [&] { TapBy(&other_, 240, 100); },
       [&] { EXPECT_TRUE(stillTheEndScreen()) << "the replay key acted"; }},
      {"the end screen's count-up; back skips it; the menu key",
       [&] {
         ExampleGame::GAME_MODE = ExampleGame::MODE_BLITZ;
         game()->isMultiplayer = false;  // a round alone: the replay key shows
         app()->ChangeState(EndStats::Instance());
       },
       465, 300, back, [&] { EXPECT_TRUE(stillTheEndScreen()) << "the menu key acted"; }},
      {"the zen question's continue key; back; the round's stop key",
       [&] {
         ZenRound();
         Tap(30, 305);
         ASSERT_TRUE(game()->zenStopDialog);
       },
       30, 305, back,
       [&] {
         EXPECT_EQ(app()->getState(), game());
         EXPECT_FALSE(game()->zenStopDialog) << "the question opened again";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app()->billingState = 0;
    app()->ResetDataBilling();
    c.reach();
    SettleMenu();
    frames_.Frames(2);
    Touch(InputActions::IA_PRESSED, c.x, c.y);
    frames_.Frame();
    c.change();
    SettleMenu();
    frames_.Frames(2);
    Touch(InputActions::IA_MOVED, c.x, c.y + 2);
    Touch(InputActions::IA_RELEASED, c.x, c.y + 2);
    frames_.Frames(3);
    c.check();
    app()->ResetDataBilling();
    app()->billingState = 0;
  }
}

// The end screen's keys appear with the update that ends its count-up, whether or not a frame is
// painted (a headless run that draws only its screenshots paints none): a finger resting where the
// menu key comes is retired then and acts on nothing when lifted there; the frames painted during
// the count-up retire nothing.
TEST_F(ShellTest, TheEndScreensKeysAppearWithTheUpdateThatEndsTheCountUp) {
  ToMenu();
  ExampleGame::GAME_MODE = ExampleGame::MODE_BLITZ;
  game()->isMultiplayer = false;
  EndStats* end = EndStats::Instance();
  app()->ChangeState(end);
  frames_.Frames(2);
  Touch(InputActions::IA_PRESSED, 465, 300);
  frames_.Frames(3);
  EXPECT_FALSE(app()->IsRetired(&finger_)) << "retired during the count-up";
  for (int i = 0; i < 1000 && end->elapsed <= EndStats::kButtonsAt; ++i) {
    host_.clock().AdvanceMs(testsupport::FrameDriver::kFrameMs);
    app()->PerformUpdate(testsupport::FrameDriver::kFrameMs);
  }
  ASSERT_GT(end->elapsed, EndStats::kButtonsAt);
  EXPECT_TRUE(app()->IsRetired(&finger_)) << "the keys appeared and the finger resting there is live";
  Touch(InputActions::IA_RELEASED, 465, 300);
  frames_.Frames(3);
  EXPECT_EQ(app()->getState(), end) << "the menu key acted";
}

// A key follows only the finger that lit it. Four ways for each key of the screens: one finger
// taps it and it acts; a second finger goes down on it while the first holds it and is lifted
// there (as a palm does) and the key acts on nothing, then the first finger's release acts; a
// second finger goes down elsewhere, moves and is lifted while the first holds the key, whose
// release then acts; a second finger drags elsewhere (still down) while the first taps the key,
// which acts. The art of the default bundle is installed, so that every key lies where it is drawn
// (the badges and the home page's sign have no place without it).
TEST_F(ShellTest, AKeyActsOnlyForTheFingerThatLitIt) {
  testsupport::InstallDefaultBundle(host_.bundle());
  ToMenu();
  MainMenuState* menu = MainMenuState::Instance();
  // The sign's reward would open the review page: this test opens nothing.
  const VUZ::Platform::PlatformIphone::OpenUrlHandler previousOpener =
      VUZ::Platform::PlatformIphone::SetOpenUrlHandler([](void*, const std::string&) { return true; });
  struct NoTweets : TWTLibrary::Backend {
    void SendTweet(const char*, const char*, const char*) override {}
  };
  TWTLibrary::GetInstance()->SetBackend(std::make_shared<NoTweets>());
  int batteries = 0;  // before the round's battery key is tapped
  struct Case {
    const char* name;
    std::function<void()> reach;
    int x, y;                       // the key
    std::function<bool()> acted;    // the key did what it does
    int otherX = 240, otherY = 20;  // where the second finger goes down when not on the key
    // When set, the key as laid out on the screen reached (its middle), in place of x and y.
    std::function<VUZ::Types::DRect()> key = nullptr;
  };
  const auto endScreen = [&] {
    ExampleGame::GAME_MODE = ExampleGame::MODE_BLITZ;
    app()->ChangeState(EndStats::Instance());
    frames_.Frames(2);
    app()->doPerformBackKey();  // skips the count-up: the keys show
    ASSERT_FLOAT_EQ(EndStats::Instance()->elapsed, EndStats::kButtonsAt);
  };
  const auto lobby = [&] {
    MenuOn(8);
    MainMenuState::menuHandler(267, false, nullptr);
  };
  const auto paused = [&] {
    ZenRound();
    app()->ChangeState(PauseMenu::Instance());
  };
  const Case cases[] = {
      {"a menu page's back key", [&] { MenuOn(1); }, 30, 300, [&] { return menu->GotoPage() == 0; }},
      {"a menu item", [&] { MenuOn(0); }, 290, 127, [&] { return menu->GotoPage() == 8; }},
      {"the home page's shop key", [&] { MenuOn(0); }, 450, 300,
       [&] { return app()->getState() == BuyState::Instance(); }},
      {"the shop's back key", [&] { app()->ChangeState(BuyState::Instance()); }, 30, 300,
       [&] { return app()->getState() == menu; }},
      {"the pause menu's main-menu key", paused, 470, 300, [&] { return app()->getState() == menu; }},
      {"the pause menu's resume key", paused, 30, 300,
       [&] { return app()->getState() == game() && game()->gamePhase == ExampleGame::PHASE_PLAY; }},
      {"the pause menu's restart key", paused, 0, 0,
       [&] { return app()->getState() == game() && game()->gamePhase == ExampleGame::PHASE_INTRO; }, 240, 20,
       [&] { return PauseMenu::Instance()->restartRect; }},
      // In a round the second finger drags across the board.
      {"the round's pause key", [&] { ZenRound(); }, 465, 15,
       [&] { return app()->getState() == PauseMenu::Instance(); }, 150, 150},
      {"the zen round's stop key", [&] { ZenRound(); }, 30, 305, [&] { return game()->zenStopDialog; }, 150,
       150},
      {"the survival round's battery key",
       [&] {
         MainMenuState::StartRound(ExampleGame::MODE_SURVIVAL, 3, 4);
         ASSERT_TRUE(frames_.RunUntil([&] { return game()->gamePhase == ExampleGame::PHASE_PLAY; }, 400));
         game()->energy = 15.0f;  // low: the battery can be used
         frames_.Frame();
         batteries = game()->batteries;
         ASSERT_GT(batteries, 0);
       },
       30, 300,
       [&] { return game()->batteries == batteries - 1 && game()->gamePhase == ExampleGame::PHASE_REFILL; },
       // Above the rows: the drag zaps nothing, so the energy stays low.
       150, 25},
      {"the zen question's end key",
       [&] {
         ZenRound();
         Tap(30, 305);
         ASSERT_TRUE(game()->zenStopDialog);
       },
       450, 300, [&] { return app()->getState() == EndStats::Instance(); }},
      {"the help text's back key",
       [&] {
         MenuOn(3);
         MainMenuState::menuHandler(158, false, nullptr);
       },
       20, 300, [&] { return app()->getState() == menu; }},
      {"the end screen's menu key", endScreen, 465, 300, [&] { return app()->getState() == menu; }},
      {"the end screen's replay key", endScreen, 30, 300, [&] { return app()->getState() == game(); }},
      {"the end screen's scores key", endScreen, 240, 300,
       [&] { return app()->getState() == menu && (menu->CurrentPage() == 21 || menu->CurrentPage() == 7); }},
      {"the lobby's back key", lobby, 30, 300, [&] { return app()->getState() == menu; }},
      {"the lobby's information key", lobby, 0, 0, [&] { return Multiplayer::Instance()->page == 2; }, 240,
       20, [&] { return Multiplayer::Instance()->buttons[10]; }},
      {"the shop's key to the battery page", [&] { app()->ChangeState(BuyState::Instance()); }, 450, 300,
       [&] { return app()->getState() == menu && menu->CurrentPage() == 17; }},
      {"the tuning screen's main key",
       [&] {
         MenuOn(1);
         MainMenuState::menuHandler(195, false, nullptr);
         ASSERT_EQ(app()->getState(), PauseState::Instance());
       },
       450, 300, [&] { return app()->getState() == menu; }},
      {"the purchase overlay's cancel key",
       [&] {
         app()->ResetDataBilling();
         app()->billingState = 0;
         MenuOn(17);
         SettleMenu();
         WaitOnAPurchase(app());
         ASSERT_EQ(app()->billingState, 2);
       },
       30, 300, [&] { return app()->billingState == 0 && app()->getState() == menu; }},
      {"the home page's first badge",
       [&] {
         MenuOn(0);
         game()->tweetPending = false;
         game()->achievements->twitterList->clear();
         game()->achievements->twitterList->Add(20);
       },
       0, 0, [&] { return game()->tweetPending; }, 240, 20, [&] { return menu->firstBadgeRect; }},
      {"the home page's second badge",
       [&] {
         MenuOn(0);
         game()->tweetPending = game()->postPending = false;
         game()->achievements->twitterList->clear();
         game()->achievements->twitterList->Add(20);
         game()->achievements->facebookList->clear();
         game()->achievements->facebookList->Add(22);
       },
       0, 0, [&] { return game()->postPending; }, 240, 20, [&] { return menu->secondBadgeRect; }},
      {"the home page's sign",
       [&] {
         app()->appType = GameApp::APP_TYPE_PAID;
         app()->launchNumber = 3;
         app()->rateLinkLaunched = false;
         app()->resetSubMenuButton = false;  // a purchase's end asks the sign to slide in afresh
         MenuOn(0);
         ASSERT_EQ(menu->subButtonType, 1);
         ASSERT_TRUE(frames_.RunUntil([&] { return menu->subButtonX <= 480 - 90; }, 400)) << "slides in";
       },
       450, 160, [&] { return menu->subButtonPressed; }},
  };
  enum class Way { kAlone, kSecondOnTheKey, kSecondTapsElsewhere, kSecondDrags };
  const char* const wayNames[] = {"one finger", "a second finger on the key", "a second finger elsewhere",
                                  "a second finger dragging"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Way way : {Way::kAlone, Way::kSecondOnTheKey, Way::kSecondTapsElsewhere, Way::kSecondDrags}) {
      SCOPED_TRACE(wayNames[static_cast<int>(way)]);
      c.reach();
      SettleMenu();
      frames_.Frames(2);
      BaseState* screen = app()->getState();
      int x = c.x, y = c.y;
      if (c.key) {
        const VUZ::Types::DRect key = c.key();
        ASSERT_GT(key.right - key.left, 0) << "the key has a place";
        x = (key.left + key.right) / 2;
        y = (key.top + key.bottom) / 2;
      }
      switch (way) {
        case Way::kAlone:
          Touch(InputActions::IA_PRESSED, x, y);
          Touch(InputActions::IA_RELEASED, x, y);
          EXPECT_TRUE(c.acted()) << "a tap of one finger";
          break;
        case Way::kSecondOnTheKey:
          Touch(InputActions::IA_PRESSED, x, y);
          TouchBy(&other_, InputActions::IA_PRESSED, x, y);
          TouchBy(&other_, InputActions::IA_RELEASED, x, y);
          EXPECT_FALSE(c.acted()) << "the second finger's release on the key";
          EXPECT_EQ(app()->getState(), screen);
          Touch(InputActions::IA_RELEASED, x, y);
          EXPECT_TRUE(c.acted()) << "the first finger's release";
          break;
        case Way::kSecondTapsElsewhere:
          Touch(InputActions::IA_PRESSED, x, y);
          TouchBy(&other_, InputActions::IA_PRESSED, c.otherX, c.otherY);
          TouchBy(&other_, InputActions::IA_MOVED, c.otherX + 30, c.otherY + 5);
          TouchBy(&other_, InputActions::IA_RELEASED, c.otherX + 30, c.otherY + 5);
          EXPECT_FALSE(c.acted()) << "the second finger's tap elsewhere";
          EXPECT_EQ(app()->getState(), screen);
          Touch(InputActions::IA_RELEASED, x, y);
          EXPECT_TRUE(c.acted()) << "the first finger's release";
          break;
        case Way::kSecondDrags:
          TouchBy(&other_, InputActions::IA_PRESSED, c.otherX, c.otherY);
          TouchBy(&other_, InputActions::IA_MOVED, c.otherX + 30, c.otherY + 5);
          Touch(InputActions::IA_PRESSED, x, y);
          TouchBy(&other_, InputActions::IA_MOVED, c.otherX + 60, c.otherY + 10);
          frames_.Frame();
          TouchBy(&other_, InputActions::IA_MOVED, c.otherX + 90, c.otherY + 5);
          Touch(InputActions::IA_RELEASED, x, y);
          EXPECT_TRUE(c.acted()) << "a tap while another finger drags";
          TouchBy(&other_, InputActions::IA_RELEASED, c.otherX + 90, c.otherY + 5);
          break;
      }
      frames_.Frames(2);
      app()->ResetDataBilling();
      app()->billingState = 0;
    }
  }
  VUZ::Platform::PlatformIphone::SetOpenUrlHandler(previousOpener);
  TWTLibrary::ResetInstanceForTesting();
}

// A key's light stays with the finger that holds it: another finger going down elsewhere, moving
// and being lifted neither puts the key's lit frame out nor draws the key's wire to itself.
TEST_F(ShellTest, AKeysLightStaysWithTheFingerThatHoldsIt) {
  ToMenu();
  MainMenuState* menu = MainMenuState::Instance();
  struct Case {
    const char* name;
    std::function<void()> reach;
    int x, y;                   // the key
    std::function<bool()> lit;  // its frame is lit
    bool wire;                  // it lays a wire through the finger
  };
  const auto paused = [&] {
    ZenRound();
    app()->ChangeState(PauseMenu::Instance());
  };
  const Case cases[] = {
      {"a menu page's back key", [&] { MenuOn(1); }, 30, 300, [&] { return menu->backLit == 1; }, true},
      {"the shop's back key", [&] { app()->ChangeState(BuyState::Instance()); }, 30, 300,
       [&] { return BuyState::Instance()->backLit; }, true},
      {"the help text's back key",
       [&] {
         MenuOn(3);
         MainMenuState::menuHandler(158, false, nullptr);
       },
       20, 300, [&] { return TextControl::Instance()->backHover == 1; }, true},
      {"the pause menu's main-menu key", paused, 470, 300,
       [&] { return PauseMenu::Instance()->pressed[1] == 1; }, true},
      {"the purchase overlay's cancel key",
       [&] {
         MenuOn(17);
         SettleMenu();
         WaitOnAPurchase(app());
         ASSERT_EQ(app()->billingState, 2);
       },
       30, 300, [&] { return app()->billingCancelPressed == 1; }, true},
      {"the end screen's menu key",
       [&] {
         ExampleGame::GAME_MODE = ExampleGame::MODE_BLITZ;
         app()->ChangeState(EndStats::Instance());
         frames_.Frames(2);
         app()->doPerformBackKey();
       },
       465, 300, [&] { return EndStats::Instance()->menuHover == 1; }, false},
      {"the lobby's back key",
       [&] {
         MenuOn(8);
         MainMenuState::menuHandler(267, false, nullptr);
       },
       30, 300, [&] { return Multiplayer::Instance()->backHighlighted; }, true},
      {"the zen question's end key",
       [&] {
         ZenRound();
         Tap(30, 305);
         ASSERT_TRUE(game()->zenStopDialog);
       },
       450, 300, [&] { return game()->rightKeyHeld; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app()->ResetDataBilling();
    app()->billingState = 0;
    c.reach();
    SettleMenu();
    frames_.Frames(2);
    Touch(InputActions::IA_PRESSED, c.x, c.y);
    ASSERT_TRUE(c.lit());
    const VUZ::Math::Vector2 through = game()->touchPaths[0][1];
    if (c.wire) {
      EXPECT_EQ(game()->touchSlot[0].count, 3) << "the key's wire";
      EXPECT_EQ(through.x, static_cast<float>(c.x)) << "through the finger";
    }
    TouchBy(&other_, InputActions::IA_PRESSED, 240, 20);
    EXPECT_TRUE(c.lit()) << "another finger's press";
    TouchBy(&other_, InputActions::IA_MOVED, 260, 40);
    EXPECT_TRUE(c.lit()) << "another finger's move";
    if (c.wire) {
      EXPECT_EQ(game()->touchPaths[0][1].x, through.x) << "the wire followed another finger";
      EXPECT_EQ(game()->touchPaths[0][1].y, through.y) << "the wire followed another finger";
    }
    TouchBy(&other_, InputActions::IA_RELEASED, 260, 40);
    EXPECT_TRUE(c.lit()) << "another finger's release";
    frames_.Frame();
    EXPECT_TRUE(c.lit()) << "a frame later";
    // Slid off and lifted elsewhere: the key goes dark and does nothing.
    Touch(InputActions::IA_MOVED, 240, 160);
    EXPECT_FALSE(c.lit()) << "slid off";
    Touch(InputActions::IA_RELEASED, 240, 160);
    frames_.Frames(2);
  }
  app()->ResetDataBilling();
  app()->billingState = 0;
}

// A finger that slides off a key loses the key's light at once (a menu item's plate and the wire
// laid on it, a soft key's lit frame) and lights it again when it comes back, even onto the very
// point where it went down; lifted there, the key acts.
TEST_F(ShellTest, AFingerSlidOffAKeyAndBackOntoItsDownPointLightsItAgainAndActs) {
  ToMenu();
  MainMenuState* menu = MainMenuState::Instance();
  const auto playItem = [&]() -> MenuItem* {
    MenuList* list = menu->Page(0);
    for (int i = 0; list != nullptr && i < list->GetMenuItemsSize(); ++i) {
      MenuItem* item = list->GetMenuItem(i);
      if (item->Hits(290, 127)) return item;
    }
    return nullptr;
  };
  struct Case {
    const char* name;
    std::function<void()> reach;
    int x, y;                   // where the finger goes down, on the key
    int offX, offY;             // where it slides to, off the key
    std::function<bool()> lit;  // the key is lit
    std::function<bool()> acted;
    std::function<bool()> dark = nullptr;  // no light of the key is left (when not just "not lit")
  };
  const Case cases[] = {
      {"a menu item", [&] { MenuOn(0); }, 290, 127, 100, 40,
       [&] {
         MenuItem* item = playItem();
         return item != nullptr && item->selected && game()->touchSlot[0].count == 3;
       },
       [&] { return menu->GotoPage() == 8; },
       [&] {
         MenuItem* item = playItem();
         return item != nullptr && !item->selected && game()->touchSlot[0].count != 3;
       }},
      {"a menu page's back key", [&] { MenuOn(1); }, 30, 300, 200, 300,
       [&] { return menu->backLit == 1 && game()->touchSlot[0].count == 3; },
       [&] { return menu->GotoPage() == 0; },
       [&] { return menu->backLit == 0 && game()->touchSlot[0].count != 3; }},
      {"the purchase overlay's cancel key",
       [&] {
         MenuOn(17);
         SettleMenu();
         WaitOnAPurchase(app());
         ASSERT_EQ(app()->billingState, 2);
       },
       30, 300, 200, 300, [&] { return app()->billingCancelPressed == 1; },
       [&] { return app()->billingState == 0; }},
      {"the end screen's menu key",
       [&] {
         ExampleGame::GAME_MODE = ExampleGame::MODE_BLITZ;
         app()->ChangeState(EndStats::Instance());
         frames_.Frames(2);
         app()->doPerformBackKey();
       },
       465, 300, 300, 200, [&] { return EndStats::Instance()->menuHover == 1; },
       [&] { return app()->getState() == menu; }},
      {"the round's pause key", [&] { ZenRound(); }, 465, 15, 420, 15, nullptr,
       [&] { return app()->getState() == PauseMenu::Instance(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app()->ResetDataBilling();
    app()->billingState = 0;
    c.reach();
    SettleMenu();
    frames_.Frames(2);
    Touch(InputActions::IA_PRESSED, c.x, c.y);
    if (c.lit) {
      EXPECT_TRUE(c.lit()) << "lit under the finger";
    }
    Touch(InputActions::IA_MOVED, c.offX, c.offY);
    if (c.lit) {
      EXPECT_TRUE(c.dark ? c.dark() : !c.lit()) << "still lit with the finger off it";
    }
    frames_.Frame();
    Touch(InputActions::IA_MOVED, c.x, c.y);
    if (c.lit) {
      EXPECT_TRUE(c.lit()) << "not lit again with the finger back on its down point";
    }
    Touch(InputActions::IA_RELEASED, c.x, c.y);
    EXPECT_TRUE(c.acted()) << "lifted on its down point";
    frames_.Frames(2);
  }
  app()->ResetDataBilling();
  app()->billingState = 0;
}

// The screens that work a while and then ask for a tap anywhere (the loading screen once it has
// loaded, the theme screen once the theme is in): a finger that went down while they worked acts
// on nothing of the tap they ask for; it moves a little and is lifted, and the screen stays. A
// tap then leaves it.
TEST_F(ShellTest, AFingerDownWhileAScreenWorksNeverGivesTheTapItAsksFor) {
  // The loading screen, from the start.
  host_.Start();
  frames_.Frame();
  ASSERT_FALSE(Loading::Instance()->done);
  Touch(InputActions::IA_PRESSED, 200, 200);
  ASSERT_TRUE(frames_.RunUntil([&] { return Loading::Instance()->done; }, 60));
  frames_.Frames(2);
  Touch(InputActions::IA_MOVED, 200, 203);
  Touch(InputActions::IA_RELEASED, 200, 203);
  EXPECT_EQ(app()->getState(), Loading::Instance()) << "the finger held while it loaded left it";
  app()->firstRun = false;
  MainMenuState::introPage = 0;
  Tap(200, 200);
  ASSERT_EQ(app()->getState(), MainMenuState::Instance());

  // The theme screen.
  app()->ChangeState(ChangeSkin::Instance());
  frames_.Frame();
  ASSERT_FALSE(skinDone);
  Touch(InputActions::IA_PRESSED, 200, 200);
  ASSERT_TRUE(frames_.RunUntil([&] { return skinDone; }, 60));
  frames_.Frames(2);
  Touch(InputActions::IA_MOVED, 200, 203);
  Touch(InputActions::IA_RELEASED, 200, 203);
  EXPECT_EQ(app()->getState(), ChangeSkin::Instance()) << "the finger held while the theme loaded left it";
  Tap(200, 200);
  EXPECT_EQ(app()->getState(), MainMenuState::Instance());
}

// A finger that goes down while a menu page slides in touched none of the page's keys: slid onto
// the new page's back key and lifted there once the page has come, it acts on nothing; a tap on
// the key then goes back.
TEST_F(ShellTest, AFingerDownWhileAPageSlidesActsOnNothingOfThePage) {
  MainMenuState* menu = MainMenuState::Instance();
  ASSERT_NO_FATAL_FAILURE(PlayersPageSliding());
  Touch(InputActions::IA_PRESSED, 30, 300);
  SettleMenu();
  frames_.Frames(2);
  Touch(InputActions::IA_MOVED, 30, 302);
  Touch(InputActions::IA_RELEASED, 30, 302);
  frames_.Frames(3);
  EXPECT_EQ(menu->CurrentPage(), 8);
  EXPECT_EQ(menu->GotoPage(), 8) << "the back key took the finger put down while the page slid";
  Tap(30, 300);
  EXPECT_EQ(menu->GotoPage(), 0) << "a tap on the back key";
}

// The device's back key while a menu page slides in does nothing (the pages take no touch
// either): from the home page, "Play" and then the key mid-slide end on the players page, not on
// the exit question the home page's key would open.
TEST_F(ShellTest, TheDevicesBackKeyWhileAPageSlidesIsIgnored) {
  MainMenuState* menu = MainMenuState::Instance();
  ASSERT_NO_FATAL_FAILURE(PlayersPageSliding());
  app()->doPerformBackKey();
  SettleMenu();
  EXPECT_EQ(menu->CurrentPage(), 8);
  frames_.Frames(5);
  EXPECT_EQ(menu->CurrentPage(), 8) << "no exit question";
  EXPECT_EQ(menu->SubState(), 0);
}

// --- End of round ---------------------------------------------------------------------------------------

TEST_F(ShellTest, EndScreenBooksTheRoundByModeAndResult) {
  struct Case {
    const char* name;
    int mode;
    bool match;
    int score;
    int opponent;
    float clock;
    float bestTime;  // race record before the round
    int bestScore;   // record of the mode after play
    std::vector<int> earned;
    std::vector<int> notEarned;
    bool newRecord;
  };
  const std::vector<Case> cases = {
      {"race win in a minute by 50", 2, true, 1050, 1000, 50.0f, 999999.0f, 0, {25, 27, 47}, {46, 26}, false},
      {"race win by exactly 100", 2, true, 1100, 1000, 70.0f, 999999.0f, 0, {27}, {25, 46, 47}, false},
      {"race win by 5000", 2, true, 6000, 1000, 70.0f, 999999.0f, 0, {27}, {46, 47}, false},
      {"race win by 5001", 2, true, 6001, 1000, 70.0f, 999999.0f, 0, {27, 46}, {47}, false},
      {"battle win", 4, true, 300, 200, 70.0f, 999999.0f, 0, {28}, {27}, false},
      {"race loss", 2, true, 100, 200, 50.0f, 999999.0f, 0, {}, {25, 27, 47}, false},
      {"race alone, first time", 2, false, 100, -1, 80.0f, 999999.0f, 0, {}, {26}, true},
      {"race alone, beaten", 2, false, 100, -1, 40.0f, 50.0f, 0, {26}, {}, true},
      {"race alone, slower", 2, false, 100, -1, 60.0f, 50.0f, 0, {}, {26}, false},
      {"blitz zero", 1, false, 0, -1, 60.0f, 999999.0f, 0, {}, {}, false},
      {"blitz record", 1, false, 500, -1, 60.0f, 999999.0f, 500, {}, {}, true},
      {"blitz below record", 1, false, 400, -1, 60.0f, 999999.0f, 500, {}, {}, false},
  };
  for (const Case& c : cases) {
    ToMenu();
    Achievements* ach = game()->achievements;
    ExampleGame::GAME_MODE = c.mode;
    game()->isMultiplayer = c.match;
    game()->score = c.score;
    game()->opponentScore = c.opponent;
    game()->elapsed = c.clock;
    game()->bestRecords[c.mode].bestTime = c.bestTime;
    game()->bestRecords[c.mode].bestScore = c.bestScore;
    const int wins = game()->versusRecords[c.mode].bestScore;
    app()->ChangeState(EndStats::Instance());
    EndStats* end = EndStats::Instance();
    for (int n : c.earned) EXPECT_TRUE(ach->earned(n)) << c.name << ": " << n;
    for (int n : c.notEarned) EXPECT_FALSE(ach->earned(n)) << c.name << ": " << n;
    EXPECT_EQ(end->newRecord, c.newRecord) << c.name;
    const bool won = c.match && c.score > c.opponent;
    EXPECT_EQ(game()->versusRecords[c.mode].bestScore, wins + (won ? 1 : 0)) << c.name;
    if (c.mode == 2 && !c.match) {
      EXPECT_EQ(game()->bestRecords[2].bestTime, c.newRecord ? c.clock : c.bestTime) << c.name;
    }
    if (c.match) {
      EXPECT_EQ(end->replayRect.GetHeight(), 0) << c.name << ": no replay in a match";
    }
    game()->isMultiplayer = false;
    app()->ChangeState(MainMenuState::Instance());
    host_.Stop();
    std::filesystem::remove_all(host_.documents());
  }
}

TEST_F(ShellTest, EndScreenLineCountsTimingAndSkip) {
  ToMenu();
  struct Case {
    int mode;
    int score;
    int best;
    int prevBest;
    int lines;
  };
  for (const Case& c : {Case{0, 10, 50, 0, 5}, Case{0, 10, 50, 40, 6}, Case{3, 50, 50, 0, 6},
                        Case{1, 10, 50, 40, 5}, Case{2, 10, 50, 40, 6}}) {
    ExampleGame::GAME_MODE = c.mode;
    game()->score = c.score;
    game()->bestRecords[c.mode].bestScore = c.best;
    game()->prevBestRecords[c.mode].bestScore = c.prevBest;
    game()->elapsed = 30.0f;
    app()->ChangeState(EndStats::Instance());
    EXPECT_EQ(EndStats::Instance()->lineCount, c.lines) << c.mode << " " << c.score;
  }
  EndStats* end = EndStats::Instance();
  ExampleGame::GAME_MODE = 1;
  game()->score = 10;
  game()->bestRecords[1].bestScore = 100;
  app()->ChangeState(end);
  frames_.Frames(5);
  Tap(470, 300);
  EXPECT_EQ(app()->getState(), end) << "a tap before 3.6 s only jumps there";
  EXPECT_FLOAT_EQ(end->elapsed, EndStats::kButtonsAt);
  frames_.Frame();
  EXPECT_TRUE(end->resultChosen);
  EXPECT_EQ(end->resultAnim, 4) << "below four fifths of the record";
  Tap(470, 300);
  EXPECT_EQ(app()->getState(), MainMenuState::Instance());
}

}  // namespace
