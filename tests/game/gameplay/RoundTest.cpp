// Round flow: the intro, the end rules and row growth of every mode, survival energy, batteries,
// freezes holding the clock, pause and the zen stop dialog (its back key, and an app pause while
// it is open), and the round's own panels hidden while the application is paused.
#include <algorithm>
#include <cmath>
#include <functional>

#include "game/gameplay/EggObj.h"
#include "game/gameplay/Tutorial.h"
#include "game/multiplayer/MatchLink.h"
#include "game/multiplayer/Network.h"
#include "game/shell/EndStats.h"
#include "game/shell/PauseMenu.h"
#include "host/audio/MusicPlayer.h"
#include "tests/game/gameplay/GameTestSupport.h"
#include "tests/support/RoundArt.h"
#include "vuz/legacy/Object2D.h"
#include "vuz/legacy/Rarazuv.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/managers/SoundManager.h"

namespace gametest {
namespace {

using Round = GameTest;

TEST_F(Round, TheIntroLastsOneSecondThenStartsTheClockWithTheStartMessage) {
  MainMenuState::StartRound(ExampleGame::MODE_ZEN, 3, 4);
  EXPECT_EQ(app()->getState(), game());
  EXPECT_EQ(game()->gamePhase, ExampleGame::PHASE_INTRO);
  frames_.Frames(30);
  EXPECT_EQ(game()->gamePhase, ExampleGame::PHASE_INTRO);
  EXPECT_GT(game()->introBackAlpha, 100.0f);
  frames_.Frames(40);
  EXPECT_EQ(game()->gamePhase, ExampleGame::PHASE_PLAY);
  EXPECT_LT(game()->elapsed, 0.5f);
  auto* blow = static_cast<MsgBlow*>(game()->effHandler->LastOf(EFF_BLOW));
  ASSERT_NE(blow, nullptr);
  EXPECT_EQ(blow->textId, 227);
  EXPECT_EQ(ArgbOf(blow->baseColour), static_cast<int>(0xFF00FF00));
}

TEST_F(Round, BlitzGrowsToFourRowsAtFifteenSecondsAndFiveAtThirtyFiveAndEndsAtSixty) {
  StartRound(ExampleGame::MODE_BLITZ);
  EXPECT_EQ(ExampleGame::NUM_OF_SLIDERS, 3);
  EXPECT_EQ(ExampleGame::NUM_OF_CARDS, 3);
  auto clock = [&] { return game()->elapsed; };
  ASSERT_TRUE(frames_.RunUntil([&] { return clock() > 14.9f; }, 2000));
  EXPECT_EQ(ExampleGame::NUM_OF_SLIDERS, 3);
  ASSERT_TRUE(frames_.RunUntil([&] { return ExampleGame::NUM_OF_SLIDERS == 4; }, 20));
  EXPECT_NEAR(clock(), 15.0f, 0.05f);
  EXPECT_EQ(ExampleGame::NUM_OF_CARDS, 4);
  EXPECT_EQ(game()->gamePhase, ExampleGame::PHASE_NEW_ROW);
  ASSERT_TRUE(frames_.RunUntil([&] { return game()->gamePhase == ExampleGame::PHASE_PLAY; }, 200));
  EXPECT_EQ(game()->cardWidth, 98.0f);
  EXPECT_EQ(game()->cardHeight, 58.0f);
  ASSERT_TRUE(frames_.RunUntil([&] { return ExampleGame::NUM_OF_SLIDERS == 5; }, 2000));
  EXPECT_NEAR(clock(), 35.0f, 0.05f);
  ASSERT_TRUE(frames_.RunUntil([&] { return game()->gamePhase == ExampleGame::PHASE_PLAY; }, 200));
  EXPECT_EQ(game()->cardWidth, 84.0f);
  EXPECT_EQ(game()->cardHeight, 48.0f);
  ASSERT_TRUE(frames_.RunUntil([&] { return clock() > 53.1f; }, 2000));
  EXPECT_TRUE(game()->batteryUsable);
  EXPECT_TRUE(blitzLow);
  ASSERT_TRUE(frames_.RunUntil([&] { return app()->getState() != game(); }, 1000));
  EXPECT_EQ(app()->getState(), EndStats::Instance());
  EXPECT_NEAR(game()->elapsed, 60.0f, 0.05f);
  EXPECT_EQ(ExampleGame::NUM_OF_SLIDERS, 5);
  EXPECT_EQ(ExampleGame::LAST_GAME_MODE, ExampleGame::MODE_BLITZ);
}

TEST_F(Round, ASinglePlayerRaceEndsOneFrameAfterFifteenThousand) {
  StartRound(ExampleGame::MODE_RACE);
  NeutralBoard();
  frames_.Frames(10);
  game()->score = 14990;
  game()->addScore(20);
  const float reached = game()->elapsed;
  frames_.Frame();
  EXPECT_EQ(app()->getState(), game());
  // Over: the bar's end steps (drawn in the same frame) may already have moved it on.
  EXPECT_GE(game()->matchState, 1);
  EXPECT_FLOAT_EQ(game()->raceFinishTime, reached);
  frames_.Frame();
  EXPECT_EQ(app()->getState(), EndStats::Instance());
  EXPECT_EQ(game()->opponentScore, -1);
}

TEST_F(Round, SurvivalRisesALevelAtItsThresholdOnlyWithNoFingerAndNoFreeze) {
  StartRound(ExampleGame::MODE_SURVIVAL);
  NeutralBoard();
  game()->score = 4999;
  frames_.Frame();
  EXPECT_EQ(game()->survivalLevel, 0);
  game()->score = 5000;
  // A finger resting on a bird holds the level back until it lifts.
  const int fx = static_cast<int>(CX(1, 2));
  const int fy = static_cast<int>(CY(1, 2));
  for (int frame = 0; frame < 3; ++frame) {
    game()->_addDrag(fx, fy, false, 0);  // the finger's point of this frame
    frames_.Frame();
    EXPECT_EQ(game()->survivalLevel, 0) << "not while a finger is on the board";
  }
  game()->score = 5000;
  for (auto& s : game()->slides) {
    s.frozen = true;
    s.freezeLeft = 0.05f;
  }
  frames_.Frame();
  EXPECT_EQ(game()->survivalLevel, 0) << "not while frozen";
  frames_.Frames(5);
  EXPECT_EQ(game()->survivalLevel, 1);
  EXPECT_EQ(ExampleGame::NUM_OF_SLIDERS, 3) << "level 1 keeps three rows of three colours";
  EXPECT_EQ(game()->gamePhase, ExampleGame::PHASE_PLAY);
  // Level 2 brings a fourth row and colour.
  game()->score = 10000;
  frames_.Frame();
  EXPECT_EQ(game()->survivalLevel, 2);
  EXPECT_EQ(ExampleGame::NUM_OF_SLIDERS, 4);
  EXPECT_EQ(ExampleGame::NUM_OF_CARDS, 4);
  EXPECT_EQ(game()->gamePhase, ExampleGame::PHASE_NEW_ROW);
  // Thresholds 15000 .. 30000 lead to level 6 and no further.
  for (int target : {15000, 20000, 25000, 30000, 35000, 99999}) {
    game()->score = target;
    frames_.Frame();
  }
  EXPECT_EQ(game()->survivalLevel, 6);
  EXPECT_EQ(ExampleGame::NUM_OF_SLIDERS, 5);
}

TEST_F(Round, SurvivalDrainsEnergyHalvesItWhenLowAndEndsBelowZero) {
  StartRound(ExampleGame::MODE_SURVIVAL);
  NeutralBoard();
  const float before = game()->energy;
  frames_.Frames(50);  // 0.8 s
  EXPECT_NEAR(before - game()->energy, 2.8f * 0.8f, 0.05f);
  game()->energy = 15.0f;
  frames_.Frame();
  EXPECT_TRUE(game()->batteryUsable);
  EXPECT_TRUE(surviveLow);
  const float low = game()->energy;
  frames_.Frames(50);
  EXPECT_NEAR(low - game()->energy, 1.4f * 0.8f, 0.05f);
  EXPECT_GT(game()->achievements->get(29), 0);
  game()->energy = 0.01f;
  ASSERT_TRUE(frames_.RunUntil([&] { return app()->getState() == EndStats::Instance(); }, 10));
}

TEST_F(Round, ABatteryRefillsEnergyAndTheDrainWaitsThreeSeconds) {
  StartRound(ExampleGame::MODE_SURVIVAL);
  NeutralBoard();
  game()->energy = 10.0f;
  frames_.Frame();
  ASSERT_TRUE(game()->batteryUsable);
  const int batteries = game()->batteries;
  char finger = 0;
  Input(IA::IA_PRESSED, 20, 310, &finger);
  Input(IA::IA_RELEASED, 20, 310, &finger);
  EXPECT_EQ(game()->gamePhase, ExampleGame::PHASE_REFILL);
  EXPECT_EQ(game()->energy, 10.0f);
  EXPECT_EQ(game()->batteries, batteries - 1);
  ASSERT_TRUE(frames_.RunUntil([&] { return game()->gamePhase == ExampleGame::PHASE_PLAY; }, 100));
  EXPECT_EQ(game()->energy, 100.0f);
  EXPECT_FLOAT_EQ(timeAfterBattery, game()->elapsed - 0.016f);
  frames_.Frames(150);  // 2.4 s: still within the grace
  EXPECT_EQ(game()->energy, 100.0f);
  frames_.Frames(60);
  EXPECT_LT(game()->energy, 100.0f);
  // No battery when none may be spent.
  game()->triggerSurviveBattery();
  EXPECT_EQ(game()->batteries, batteries - 1);
}

TEST_F(Round, AFrozenBoardHoldsTheClockOfASinglePlayerRound) {
  StartRound(ExampleGame::MODE_ZEN);
  NeutralBoard();
  for (auto& s : game()->slides) {
    s.frozen = true;
    s.freezeLeft = 8.0f;
  }
  const float clock = game()->elapsed;
  frames_.Frames(30);
  EXPECT_NEAR(game()->elapsed, clock, 1e-4);
  EXPECT_NEAR(game()->slides[0].freezeLeft, 8.0f - 30 * 0.016f, 1e-3);
}

TEST_F(Round, PauseButtonPausesAndTheMenuResumesTheSameBoard) {
  StartRound(ExampleGame::MODE_ZEN);
  char finger = 0;
  // A release that moved 40 pixels does not press the button.
  Input(IA::IA_PRESSED, 470, 50, &finger);
  Input(IA::IA_MOVED, 470, 10, &finger);
  Input(IA::IA_RELEASED, 470, 10, &finger);
  EXPECT_EQ(app()->getState(), game());
  frames_.Frame();
  const int kind = game()->board[1][3].kind;
  const int score = game()->score;
  Input(IA::IA_PRESSED, 470, 10, &finger);
  Input(IA::IA_RELEASED, 470, 10, &finger);
  EXPECT_EQ(app()->getState(), PauseMenu::Instance());
  EXPECT_EQ(app()->menuPageNumber, -1);
  PauseMenu::resumeGame();
  EXPECT_EQ(app()->getState(), game());
  EXPECT_FALSE(game()->resumePending);
  EXPECT_EQ(game()->board[1][3].kind, kind);
  EXPECT_EQ(game()->score, score);
  // Resume acts only while the pause menu is up.
  PauseMenu::resumeGame();
  EXPECT_EQ(app()->getState(), game());
  EXPECT_FALSE(game()->resumePending);
}

TEST_F(Round, TheZenStopDialogHoldsTheRoundAndItsRightKeyEndsIt) {
  StartRound(ExampleGame::MODE_ZEN);
  char finger = 0;
  Input(IA::IA_PRESSED, 20, 310, &finger);
  Input(IA::IA_RELEASED, 20, 310, &finger);
  ASSERT_TRUE(game()->zenStopDialog);
  const float clock = game()->elapsed;
  frames_.Frames(20);
  EXPECT_NEAR(game()->elapsed, clock, 1e-4);
  // The left key continues.
  Input(IA::IA_PRESSED, 30, 300, &finger);
  Input(IA::IA_RELEASED, 30, 300, &finger);
  EXPECT_FALSE(game()->zenStopDialog);
  Input(IA::IA_PRESSED, 20, 310, &finger);
  Input(IA::IA_RELEASED, 20, 310, &finger);
  Input(IA::IA_PRESSED, 450, 300, &finger);
  Input(IA::IA_RELEASED, 450, 300, &finger);
  EXPECT_EQ(app()->getState(), EndStats::Instance());
}

TEST_F(Round, FrameStepsAreClampedAndTheNewTopScreenGetsTheStep) {
  EXPECT_FLOAT_EQ(ExampleApp::StepSeconds(0), 0.001f);
  EXPECT_FLOAT_EQ(ExampleApp::StepSeconds(5000), 0.2f);
  EXPECT_FLOAT_EQ(ExampleApp::StepSeconds(16), 0.016f);
  StartRound(ExampleGame::MODE_RACE);
  game()->score = 15000;
  game()->matchState = 1;
  EndStats::Instance()->elapsed = 0.0f;
  frames_.Frame();
  ASSERT_EQ(app()->getState(), EndStats::Instance());
  EXPECT_FLOAT_EQ(EndStats::Instance()->elapsed, 0.016f);
}

}  // namespace
}  // namespace gametest

namespace gametest {
namespace {

class Match : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    FacadeSession::SetForTesting(&peer_);
  }
  // A round of `mode` as a two-player match with a peer that never answers (and is never
  // silent: its last message is always fresh).
  void StartMatch(int mode) {
    StartRound(ExampleGame::MODE_ZEN);
    NeutralBoard();
    ExampleGame::GAME_MODE = mode;
    game()->isMultiplayer = true;
    game()->roundStarted = true;
    game()->opponentScore = 0;
    FreshPeer();
  }
  void TearDown() override {
    game()->isMultiplayer = false;
    FacadeSession::SetForTesting(nullptr);
    GameTest::TearDown();
  }
  void FreshPeer() { game()->lastReadTime = VUZ::NetworkEnet::GetTimeMs2(); }
  QuietPeer peer_;
};

TEST_F(Match, ABattleEndsOnceThePeerHasEndedToo) {
  StartMatch(ExampleGame::MODE_BATTLE);
  const int sent = peer_.sent;
  game()->score = 2600;
  frames_.Frame();
  EXPECT_GE(game()->matchState, 1) << "over (without the bar's art its end steps follow at once)";
  EXPECT_EQ(game()->raceFinishTime, 0.0f) << "a battle keeps no finish time";
  for (int i = 0; i < 140; ++i) {  // the end handshake starts 2 s after the end
    FreshPeer();
    frames_.Frame();
  }
  EXPECT_TRUE(game()->ownEndSent);
  EXPECT_GT(peer_.sent, sent);
  EXPECT_EQ(app()->getState(), game()) << "waits for the peer";
  EXPECT_LE(game()->endMessages, 10);
  game()->peerEndReceived = true;
  frames_.Frame();
  EXPECT_EQ(app()->getState(), EndStats::Instance());
}

TEST_F(Match, ARaceEndsAtTheOpponentsTargetAndAnInterruptedOneGoesToThePauseMenu) {
  StartMatch(ExampleGame::MODE_RACE);
  game()->opponentScore = 15000;
  frames_.Frame();
  EXPECT_GE(game()->matchState, 1);
  game()->opponentLeft = true;
  frames_.Frame();
  EXPECT_EQ(app()->getState(), EndStats::Instance());

  StartMatch(ExampleGame::MODE_RACE);
  game()->linkState = 3;
  frames_.Frame();
  EXPECT_EQ(app()->getState(), PauseMenu::Instance());
}

TEST_F(Match, AFrozenBoardDoesNotHoldTheClockOfAMatch) {
  StartMatch(ExampleGame::MODE_BATTLE);
  for (auto& s : game()->slides) {
    s.frozen = true;
    s.freezeLeft = 8.0f;
  }
  const float clock = game()->elapsed;
  frames_.Frames(10);
  EXPECT_NEAR(game()->elapsed, clock + 0.16f, 1e-3);
}

}  // namespace
}  // namespace gametest

namespace gametest {
namespace {

class Removal : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    StartRound(ExampleGame::MODE_ZEN);
    NeutralBoard();
    game()->score = 0;
    game()->multiplier = 1;
    game()->effHandler->killEffects();
  }
  // Row 0 from card 0, with card 2 zapped and already shrunk to nothing.
  void RowWithAGap(std::initializer_list<int> kinds) {
    SetRow(0, kinds);
    ExampleGame::TCard& dead = game()->board[0][2];
    dead.alive = false;
    dead.dieDelay = -1.0f;
    dead.width = 0.5f;
    game()->updateCards(0.0f);
  }
  int Kind(int c) const { return game()->board[0][c].kind; }
  bool Alive(int c) const { return game()->board[0][c].alive; }
};

TEST_F(Removal, AGoneBirdMakesRoomAndANewOneIsDealtOffScreen) {
  RowWithAGap({3, 1, 0, 2, 3, 1, 2});
  game()->chainScored = false;
  game()->removeZappedCards(0.016f);
  EXPECT_EQ(Kind(2), 2);
  EXPECT_EQ(Kind(3), 3);
  EXPECT_EQ(Kind(4), 1);
  EXPECT_TRUE(game()->board[0][5].alive) << "the dead card went to the first card off screen, dealt anew";
  EXPECT_EQ(game()->score, 0);
}

TEST_F(Removal, TheClosingGapMatchesTheBirdsThatMeet) {
  // The run's birds are of colour 1: a bonus colour of 1 doubles the match, one no bird here has
  // does not.
  for (const auto& [bonus, score] : {std::pair{7, 15}, std::pair{1, 30}, std::pair{0, 15}}) {
    SCOPED_TRACE(bonus);
    game()->bonusColour = bonus;
    game()->score = 0;
    RowWithAGap({3, 1, 0, 1, 1, 2, 3});
    game()->chainScored = true;
    game()->removeZappedCards(0.016f);
    EXPECT_FALSE(Alive(1));
    EXPECT_FALSE(Alive(2));
    EXPECT_FALSE(Alive(3));
    EXPECT_TRUE(Alive(0));
    EXPECT_TRUE(Alive(4));
    EXPECT_EQ(game()->score, score);
    EXPECT_FALSE(game()->chainScored) << "disarmed until the next chain";
    EXPECT_FALSE(game()->achievements->earned(17));
  }
}

TEST_F(Removal, AClosingRunOfFourEarnsItsAchievement) {
  RowWithAGap({3, 1, 0, 1, 1, 1, 2});
  game()->chainScored = true;
  game()->removeZappedCards(0.016f);
  EXPECT_EQ(game()->score, 20);
  EXPECT_TRUE(game()->achievements->earned(17));
}

TEST_F(Removal, NoClosingMatchWhenDisabledUnarmedOrOnlyTwoMeet) {
  RowWithAGap({3, 1, 0, 1, 2, 3, 0});
  game()->chainScored = true;
  game()->removeZappedCards(0.016f);
  EXPECT_TRUE(Alive(1)) << "two birds meeting are no run";
  EXPECT_EQ(game()->score, 0);

  RowWithAGap({3, 1, 0, 1, 1, 2, 3});
  game()->chainScored = true;
  game()->gapMatchOption = false;
  game()->removeZappedCards(0.016f);
  EXPECT_TRUE(Alive(1));
  EXPECT_EQ(game()->score, 0);
}

TEST_F(Round, TheFirstEggComesFifteenSecondsIntoARound) {
  StartRound(ExampleGame::MODE_ZEN);
  ASSERT_EQ(game()->egg, nullptr);
  ASSERT_TRUE(frames_.RunUntil([&] { return game()->egg != nullptr; }, 1200));
  EXPECT_NEAR(game()->elapsed, 15.0f, 0.05f);
  EXPECT_GE(game()->eggCountdown, 9.9f);
  EXPECT_LT(game()->eggCountdown, 15.0f);
  // None while frozen.
  delete game()->egg;
  game()->egg = nullptr;
  game()->eggCountdown = 0.01f;
  for (auto& s : game()->slides) {
    s.frozen = true;
    s.freezeLeft = 1.0f;
  }
  frames_.Frames(10);
  EXPECT_EQ(game()->egg, nullptr);
}

TEST_F(Round, TheTutorialKeepsItsThreeRowBoardAndItsRowsStandWhileItHoldsThem) {
  // Entered before any round (the first run) and after a five-row round alike.
  for (bool afterRound : {false, true}) {
    if (afterRound) StartRound(ExampleGame::MODE_ZEN, 5, 4);
    game()->gamePhase = ExampleGame::PHASE_TUTORIAL;
    game()->newGamePending = true;
    app()->ChangeState(game());
    const float top = game()->boardTop;
    frames_.Frames(120);
    EXPECT_EQ(game()->cardWidth, 108.0f) << afterRound;
    EXPECT_EQ(game()->cardHeight, 64.0f) << afterRound;
    EXPECT_EQ(game()->boardTop, top) << afterRound;
  }
  game()->newGamePending = true;
  app()->ChangeState(game());
  frames_.Frames(5);
  ASSERT_FALSE(game()->isTutorialFreezeTutorial());
  const float moving = game()->slides[0].scroll;
  frames_.Frame();
  EXPECT_NE(game()->slides[0].scroll, moving) << "the rows scroll while nothing holds them";
  // The first hint holds the board until the player follows it.
  ASSERT_TRUE(frames_.RunUntil([&] { return game()->isTutorialFreezeTutorial(); }, 600));
  float scrolls[3];
  for (int r = 0; r < 3; ++r) scrolls[r] = game()->slides[r].scroll;
  frames_.Frames(20);
  ASSERT_TRUE(game()->isTutorialFreezeTutorial());
  for (int r = 0; r < 3; ++r) EXPECT_FLOAT_EQ(game()->slides[r].scroll, scrolls[r]) << r;
  game()->gamePhase = ExampleGame::PHASE_PLAY;
}

// Rounds with the default bundle's art: the sprite players of the board and the HUD exist.
class RoundWithArt : public WithRoundArt<GameTest> {
 protected:
  // Whether the player's animation moves on within `frames` frames (a step passed or the
  // animation ran to its end).
  bool Moves(VUZ::Legacy::Object2D* player, int frames) {
    player->ResetAnim();
    return frames_.RunUntil([&] { return player->GetStep() > 0 || player->IsAnimEnded(); }, frames);
  }
};

TEST_F(RoundWithArt, TheRoundMovesItsSpritePlayersOnAndAZapRestartsTheFlash) {
  StartRound(ExampleGame::MODE_ZEN);
  NeutralBoard();
  ExampleGame* g = game();
  const std::vector<std::pair<const char*, VUZ::Legacy::Object2D*>> always = {
      {"zap flash", g->zapSprite},
      {"bonus pips", g->pipSprite},
      {"frost glow", g->frostSprite},
      {"energy bar", g->energyBarSprite},
      {"energy bar tip", g->energyTipSprite},
      {"bar overlay", g->barOverlay},
  };
  for (const auto& [what, player] : always) {
    ASSERT_NE(player, nullptr) << what;
    EXPECT_TRUE(Moves(player, 300)) << what;
  }
  // The rush sign and the wire's spark move during a joker rush.
  g->jokerRush = 60.0f;
  for (auto* player : {g->rushSprite, g->sparkSprite}) {
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(Moves(player, 300));
  }
  g->jokerRush = 0.0f;
  // Every zap starts the flash over again.
  frames_.Frame();
  g->disableCard(1, 4, 0);
  EXPECT_EQ(g->zapSprite->GetStep(), 0);
  EXPECT_FALSE(g->zapSprite->IsAnimEnded());
}

// The zen round's end question: the device's back key is its continue key (the question closes,
// the round goes on, a second press does nothing), and an app pause leaves the question as the one
// thing on show: no pause menu opens over it, the round stays held, the row music stops, and it
// plays again when the application returns.
TEST_F(RoundWithArt, TheZenQuestionTakesTheBackKeyAndStaysThroughAnAppPause) {
  StartRound(ExampleGame::MODE_ZEN);
  auto rowMusicPlays = [&] {
    host::audio::MusicPlayer* player = app()->GetSoundManager()->MusicPlayerFor(game()->musicPlayers[0]);
    return player != nullptr && player->IsPlaying();
  };
  ASSERT_TRUE(rowMusicPlays()) << "the three-row loop";
  char finger = 0;
  auto openQuestion = [&] {
    Input(IA::IA_PRESSED, 20, 310, &finger);
    Input(IA::IA_RELEASED, 20, 310, &finger);
    ASSERT_TRUE(game()->zenStopDialog);
  };
  openQuestion();

  app()->PauseApplication();
  EXPECT_EQ(app()->getState(), game()) << "no pause menu over the question";
  EXPECT_TRUE(game()->zenStopDialog);
  EXPECT_FALSE(rowMusicPlays());
  app()->ResumeApplication();
  EXPECT_EQ(app()->getState(), game());
  EXPECT_TRUE(game()->zenStopDialog);
  EXPECT_TRUE(rowMusicPlays());
  const float clock = game()->elapsed;
  frames_.Frames(10);
  EXPECT_NEAR(game()->elapsed, clock, 1e-4) << "the round is still held";

  app()->doPerformBackKey();
  EXPECT_FALSE(game()->zenStopDialog) << "the continue key";
  EXPECT_EQ(app()->getState(), game());
  frames_.Frames(10);
  EXPECT_GT(game()->elapsed, clock) << "the round goes on";
  app()->doPerformBackKey();
  EXPECT_EQ(app()->getState(), game()) << "the round itself has no back key";
  EXPECT_EQ(game()->clickCount, 0) << "and the key is no tap";

  // Without the question an app pause opens the pause menu, as before.
  app()->PauseApplication();
  EXPECT_EQ(app()->getState(), PauseMenu::Instance());
  app()->ResumeApplication();
}

TEST_F(RoundWithArt, ARaceScoresLightRunsToTheMiddleOfTheMatchBar) {
  StartRound(ExampleGame::MODE_RACE);
  NeutralBoard();
  game()->effHandler->killEffects();
  game()->popupPos = VUZ::Math::Vector2(100.0f, 120.0f);
  game()->addScore(10);
  auto* light = static_cast<EffShortLight*>(game()->effHandler->LastOf(EFF_SHORT_LIGHT));
  ASSERT_NE(light, nullptr);
  EXPECT_FLOAT_EQ(light->y2, game()->screenHeight() - game()->hudBank->GetFrameHeight(10) / 2.0f);
  EXPECT_FLOAT_EQ(light->x2, game()->scoreLightX);
}

TEST_F(RoundWithArt, TheIntroPictureIsReleasedWhenPlayBegins) {
  MainMenuState::StartRound(ExampleGame::MODE_ZEN, 3, 4);
  VUZ::Legacy::TextureManager* textures = app()->GetTextureManager();
  textures->LoadTextureIfNotAlready(6);
  ASSERT_NE(textures->GetImage(6), nullptr);
  game()->splashImage = textures->GetImage(6);
  ASSERT_TRUE(frames_.RunUntil([&] { return game()->gamePhase == ExampleGame::PHASE_PLAY; }, 200));
  EXPECT_EQ(textures->GetImage(6), nullptr);
  EXPECT_EQ(game()->splashImage, nullptr);
}

// While the application is paused (P in the window, the window losing focus) its own sign is the
// one panel on show: the round paints none of the panels and keys it lays over the board, which
// take no touch until it goes on, and each is back once it does. The pause menu the round opened
// as it paused (its switches and keys), the zen question, the tutorial's information: for each,
// the quads of its mark (a key, the panel) in a frame painted while paused and in one painted
// after the resume.
TEST_F(RoundWithArt, WhileTheApplicationIsPausedTheRoundPaintsNoPanelOverIt) {
  // Drawn quads (four vertices each) of w x h points, to half a point.
  auto quads = [&](float w, float h) {
    host_.recorder().ClearCalls();
    app()->PerformPaint();
    int n = 0;
    for (const auto* call : host_.recorder().Find("glDrawElements")) {
      const auto* points = call->Array(GL_VERTEX_ARRAY);
      if (points == nullptr) continue;
      for (int q = 0; q + 3 < points->count; q += 4) {
        double x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
        for (int i = q; i < q + 4; ++i) {
          x0 = std::min(x0, points->Value(i, 0)), x1 = std::max(x1, points->Value(i, 0));
          y0 = std::min(y0, points->Value(i, 1)), y1 = std::max(y1, points->Value(i, 1));
        }
        n += std::fabs(x1 - x0 - w) <= 0.5 && (h < 0 || std::fabs(y1 - y0 - h) <= 0.5);
      }
    }
    return n;
  };
  VUZ::Legacy::Rarazuv* bg = game()->bgBank;
  VUZ::Legacy::Rarazuv* hud = game()->hudBank;
  ASSERT_TRUE(bg != nullptr && hud != nullptr);
  struct Case {
    const char* name;
    int mode;
    std::function<void()> open;  // what lies over the board before the pause
    float w, h;                  // the mark's size (h < 0: any height)
  };
  // (a blitz round has no key of its own at the bottom left, where the pause menu's resume key is)
  const Case cases[] = {
      {"the pause menu's resume key", ExampleGame::MODE_BLITZ, [] {},
       static_cast<float>(bg->GetFrameWidth(10)), static_cast<float>(bg->GetFrameHeight(10))},
      {"the zen question's panel", ExampleGame::MODE_ZEN,
       [&] {
         char finger = 0;
         Input(IA::IA_PRESSED, 20, 310, &finger);
         Input(IA::IA_RELEASED, 20, 310, &finger);
         ASSERT_TRUE(game()->zenStopDialog);
       },
       static_cast<float>(hud->GetFrameWidth(29)), static_cast<float>(hud->GetFrameHeight(29))},
      {"the tutorial's information panel", ExampleGame::MODE_ZEN,
       [&] {
         EnterTutorial();
         game()->tutorial->triggered(0);
         ASSERT_TRUE(frames_.RunUntil([&] { return game()->isTutorialInAddInfo(); }, 300));
       },
       static_cast<float>(hud->GetFrameWidth(29)), -1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartRound(c.mode);
    c.open();
    frames_.Frame();
    app()->PauseApplication();
    EXPECT_EQ(quads(c.w, c.h), 0) << "drawn under the application's sign";
    app()->ResumeApplication();
    EXPECT_GT(quads(c.w, c.h), 0) << "back once the application goes on";
    if (app()->getState() == PauseMenu::Instance()) PauseMenu::Instance()->resumeGame();
    game()->zenStopDialog = false;
  }
}

// The pause menu's keys come back with the resume: a finger that held one as the application
// paused (the window cancels the fingers that are down) neither lights it nor presses it then.
TEST_F(RoundWithArt, AKeyHeldAsTheApplicationPausedIsNoPressAfterTheResume) {
  StartRound(ExampleGame::MODE_BLITZ);
  app()->PauseApplication();
  app()->ResumeApplication();
  PauseMenu* menu = PauseMenu::Instance();
  ASSERT_EQ(app()->getState(), menu);
  frames_.Frame();
  const auto& r = menu->resumeRect;
  const int x = static_cast<int>((r.left + r.right) / 2), y = static_cast<int>((r.top + r.bottom) / 2);
  char finger = 0;
  Input(IA::IA_PRESSED, x, y, &finger);
  ASSERT_EQ(menu->pressed[0], 1) << "the finger holds the resume key";
  app()->doPerformCancel(&finger);
  app()->PauseApplication();
  app()->PerformPaint();
  app()->ResumeApplication();
  frames_.Frame();
  EXPECT_EQ(menu->pressed[0], 0) << "the key shows unlit";
  Input(IA::IA_RELEASED, x, y, &finger);
  frames_.Frame();
  EXPECT_EQ(app()->getState(), menu) << "the lift resumed the round";
}

}  // namespace
}  // namespace gametest
