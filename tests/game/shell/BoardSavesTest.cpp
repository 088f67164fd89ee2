// Every board the game makes and every setting its screens set is written by the settings
// writer and read back whole by the settings reader, nothing set aside: each mode from the menu,
// quick play with each of its picks, the tuning screens at their extremes, a two-player game
// word, the language page, the option switches and the battery count at its bounds. Each of
// those boards deals and plays: with five kinds in play, every colour drawn is a bird colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <tuple>

#include "game/gameplay/EggObj.h"
#include "game/gameplay/ExampleGame.h"
#include "game/gameplay/Rms.h"
#include "game/multiplayer/Multiplayer.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/Loading.h"
#include "game/shell/MainMenuState.h"
#include "game/shell/MenuWidgets.h"
#include "game/shell/TuningScreens.h"
#include "host/core/Log.h"
#include "host/net/Reachability.h"
#include "tests/support/GameFixture.h"
#include "vuz/managers/InputAction.h"
#include "vuz/managers/SoundManager.h"

namespace {

using VUZ::Managers::InputActions;

// What the settings file keeps of the game, as the game holds it.
struct Kept {
  int rows = 0, colours = 0, powerups = 0, spare = 0;
  float rush = 0.0f;
  bool firstRun = false, glow = false, backs = false, gapMatch = false, music = false, sfx = false;
  int language = 0, batteries = 0;
  int scores[4] = {};
  float times[4] = {};
  bool lower[4] = {};
  auto Fields() const {
    return std::tie(rows, colours, powerups, spare, rush, firstRun, glow, backs, gapMatch, music, sfx,
                    language, batteries, scores[0], scores[1], scores[2], scores[3], times[0], times[1],
                    times[2], times[3], lower[0], lower[1], lower[2], lower[3]);
  }
  bool operator==(const Kept& o) const { return Fields() == o.Fields(); }
};

std::ostream& operator<<(std::ostream& out, const Kept& k) {
  out << k.rows << " rows, " << k.colours << " colours, " << k.powerups << " specials, spare " << k.spare
      << ", rush " << k.rush << ", flags " << k.firstRun << k.glow << k.backs << k.gapMatch << k.music
      << k.sfx << ", language " << k.language << ", " << k.batteries << " batteries, records";
  for (int i = 0; i < 4; ++i) out << " " << k.scores[i] << "/" << k.times[i] << "/" << k.lower[i];
  return out;
}

class BoardSaves : public ::testing::Test {
 protected:
  void SetUp() override {
    std::copy(std::begin(surviveLevel), std::end(surviveLevel), std::begin(levels_));
    // No match server's host: quick play is a single-player round.
    reach_ = std::make_shared<host::net::FakeReachability>(host::net::ReachabilityStatus::kNotReachable);
    previousReach_ = host::net::ReachabilityProvider::SetCurrent(reach_);
    host_.Start();
    ASSERT_TRUE(frames_.RunUntil([&] { return Loading::Instance()->done; }, 40));
    app()->firstRun = false;
    frames_.Frame();
    ToMenu();
  }
  void TearDown() override {
    host_.Stop();
    host::net::ReachabilityProvider::SetCurrent(previousReach_);
    std::copy(std::begin(levels_), std::end(levels_), std::begin(surviveLevel));
  }
  ExampleApp* app() { return host_.app(); }
  ExampleGame* game() { return host_.game(); }
  std::string Doc(const std::string& name) const { return host_.documents() + "/" + name; }

  void ToMenu() {
    MainMenuState::introPage = 0;
    app()->ChangeState(MainMenuState::Instance());
    ASSERT_EQ(app()->getState(), MainMenuState::Instance());
  }
  void Tap(int x, int y) {
    app()->doPerformInput(InputActions::IA_PRESSED, &finger_, x, y, 1, -1.0f, nullptr);
    app()->doPerformInput(InputActions::IA_RELEASED, &finger_, x, y, 1, -1.0f, nullptr);
  }
  // The arrows of spinner `row` of a tuning screen (four spinners a line, 120 points apart).
  void TapSpinner(int row, bool right, int times) {
    const int x = (row % 4) * 120 + 55 + (right ? 50 : -50);
    const int y = (row / 4) * 72 + 25 + 20;
    for (int i = 0; i < times; ++i) Tap(x, y);
  }
  void TapBack() { Tap(40, 300); }

  // The round the menu started: its screen is up and has dealt its board.
  void RoundStarted(const std::string& what) {
    ASSERT_TRUE(frames_.RunUntil([&] { return app()->getState() == game(); }, 200)) << what;
    frames_.Frames(3);
  }

  Kept Now() {
    Kept k;
    k.rows = ExampleGame::NUM_OF_SLIDERS;
    k.colours = ExampleGame::NUM_OF_CARDS;
    k.powerups = ExampleGame::NUM_OF_POWERUP;
    k.spare = game()->spareSetting;
    k.rush = game()->rushFactor;
    k.firstRun = app()->firstRun;
    k.glow = game()->regionGlowOn;
    k.backs = game()->cardBacksOn;
    k.gapMatch = game()->gapMatchOption;
    k.music = app()->GetSoundManager()->m_bMusicEnabled;
    k.sfx = app()->GetSoundManager()->m_bSFXEnabled;
    k.language = app()->language;
    k.batteries = game()->batteries;
    for (int i = 0; i < 4; ++i) {
      k.scores[i] = game()->bestRecords[i].bestScore;
      k.times[i] = game()->bestRecords[i].bestTime;
      k.lower[i] = game()->bestRecords[i].lowerTimeIsBetter;
    }
    return k;
  }
  // Other values in every field, so that only a read can bring the kept ones back.
  void Scramble() {
    ExampleGame::NUM_OF_SLIDERS = ExampleGame::NUM_OF_SLIDERS == 3 ? 4 : 3;
    ExampleGame::NUM_OF_CARDS = ExampleGame::NUM_OF_CARDS == 3 ? 4 : 3;
    ExampleGame::NUM_OF_POWERUP = ExampleGame::NUM_OF_POWERUP == 6 ? 5 : 6;
    game()->spareSetting += 1;
    game()->rushFactor += 0.25f;
    app()->firstRun = !app()->firstRun;
    game()->regionGlowOn = !game()->regionGlowOn;
    game()->cardBacksOn = !game()->cardBacksOn;
    game()->gapMatchOption = !game()->gapMatchOption;
    app()->GetSoundManager()->m_bMusicEnabled = !app()->GetSoundManager()->m_bMusicEnabled;
    app()->GetSoundManager()->m_bSFXEnabled = !app()->GetSoundManager()->m_bSFXEnabled;
    app()->language = (app()->language + 1) % 5;
    game()->batteries = game()->batteries == 7 ? 8 : 7;
    for (auto& record : game()->bestRecords) {
      record.bestScore += 3;
      record.bestTime += 1.5f;
      record.lowerTimeIsBetter = !record.lowerTimeIsBetter;
    }
  }

  // The settings file the game wrote last reads back into what the game held when it wrote it,
  // nothing set aside and nothing logged as ignored.
  void ExpectReadBack(const std::string& what, const Kept& kept) {
    ASSERT_TRUE(std::filesystem::exists(Doc("save59.rms"))) << what;
    Scramble();
    host::CaptureLog log;
    Rms::LoadSettings(Rms::SETTINGS_SLOT);
    EXPECT_EQ(Now(), kept) << what;
    EXPECT_FALSE(log.Contains("ignored")) << what << ": " << log.text();
    EXPECT_FALSE(std::filesystem::exists(Doc("save59.rms.corrupt"))) << what;
  }
  void ExpectSavedAndReadBack(const std::string& what) {
    const Kept kept = Now();
    Rms::SaveSettings(Rms::SETTINGS_SLOT);
    ExpectReadBack(what, kept);
  }

  // The board in play holds only cards the game has: kinds 0-9, each special of its own colour
  // among the bird colours, a card of kind 8 or 9 the prototype of its colour.
  void ExpectWholeBoard(const std::string& what) {
    for (int r = 0; r < ExampleGame::NUM_OF_SLIDERS; ++r) {
      for (int c = 0; c < game()->slides[r].cardCount; ++c) {
        const ExampleGame::TCard& card = game()->board[r][c];
        ASSERT_GE(card.kind, 0) << what;
        ASSERT_LE(card.kind, 9) << what;
        if (card.kind == 5 || card.kind == 8 || card.kind == 9) {
          ASSERT_GE(card.subColour, 0) << what << ": kind " << card.kind;
          ASSERT_LT(card.subColour, ExampleGame::BIRD_COLOURS) << what << ": kind " << card.kind;
        }
      }
    }
  }
  // Deals the first cell of every row again and again after the round's first second (when
  // specials may come), and draws bonus colours and chicks: every draw is a card the game has.
  void ExpectDealsAndDraws(const std::string& what, int deals) {
    game()->elapsed = 2.0f;
    std::set<int> subColours;
    for (int i = 0; i < deals; ++i) {
      const int row = i % ExampleGame::NUM_OF_SLIDERS;
      game()->genNextCard(row, 0);
      const ExampleGame::TCard& card = game()->board[row][0];
      if (card.kind == 8 || card.kind == 9) {
        subColours.insert(card.subColour);
        ASSERT_LT(card.subColour, ExampleGame::BIRD_COLOURS) << what;
        const int prototype = card.subColour == 0 ? card.kind : (card.kind == 8 ? 9 : 12) + card.subColour;
        EXPECT_EQ(card.kind, ExampleGame::m_cardProp[prototype].kind) << what;
      }
    }
    ExpectWholeBoard(what);
    for (int i = 0; i < 50; ++i) {
      game()->regenerateBonusPiece();
      ASSERT_GE(game()->bonusColour, 0) << what;
      ASSERT_LT(game()->bonusColour, ExampleGame::birdColoursInPlay()) << what;
      EggObj chick(100, 200, VUZ::Math::Vector2(1.0f, -1.0f), EggObj::KIND_CHICK);
      ASSERT_LT(chick.birdColour, ExampleGame::birdColoursInPlay()) << what;
    }
    // The round plays on.
    frames_.Frames(10);
    ExpectWholeBoard(what);
  }

  testsupport::GameHost host_;
  testsupport::FrameDriver frames_{host_};
  std::shared_ptr<host::net::FakeReachability> reach_;
  std::shared_ptr<host::net::ReachabilityProvider> previousReach_;
  SurviveLevel levels_[8];
  char finger_ = 0;
};

TEST_F(BoardSaves, EachModeOfTheMenuWithEachBoardSize) {
  game()->batteries = 4321;
  game()->bestRecords[0].bestScore = 52000;
  game()->bestRecords[2] = {15010, 48.25f, true};
  struct Case {
    const char* what;
    int mode;  // menu item of the mode
    int size;  // menu item of the board size (race, zen, battle), or 0
    int rows;  // the board the round deals
    int colours;
  };
  const Case cases[] = {
      {"survival", 191, 0, 3, 3},     {"blitz", 192, 0, 3, 3},          {"race 3 x 3", 193, 198, 3, 3},
      {"race 4 x 4", 193, 199, 4, 4}, {"race 5 x 4", 193, 200, 5, 4},   {"zen 3 x 3", 194, 198, 3, 3},
      {"zen 5 x 4", 194, 200, 5, 4},  {"battle 4 x 4", 269, 199, 4, 4}, {"battle 5 x 4", 269, 200, 5, 4},
  };
  for (const Case& c : cases) {
    ToMenu();
    MainMenuState::menuHandler(c.mode, false, nullptr);
    if (c.size != 0) {
      ASSERT_TRUE(frames_.RunUntil([&] { return MainMenuState::Instance()->SubState() == 0; }, 200))
          << c.what;
      MainMenuState::menuHandler(c.size, false, nullptr);
    }
    RoundStarted(c.what);
    EXPECT_EQ(ExampleGame::NUM_OF_SLIDERS, c.rows) << c.what;
    EXPECT_EQ(ExampleGame::NUM_OF_CARDS, c.colours) << c.what;
    ExpectDealsAndDraws(c.what, 200);
    ExpectSavedAndReadBack(c.what);
  }
  // Blitz grows to five rows of four colours, survival to five rows at its levels.
  ToMenu();
  MainMenuState::menuHandler(192, false, nullptr);
  RoundStarted("blitz");
  ASSERT_TRUE(frames_.RunUntil([&] { return game()->gamePhase == ExampleGame::PHASE_PLAY; }, 400));
  game()->elapsed = 36.0f;  // past the clock of its second new row
  ASSERT_TRUE(frames_.RunUntil(
      [&] { return game()->blitzStep == 2 && game()->gamePhase == ExampleGame::PHASE_PLAY; }, 400));
  EXPECT_EQ(ExampleGame::NUM_OF_SLIDERS, 5);
  EXPECT_EQ(ExampleGame::NUM_OF_CARDS, 4);
  ExpectDealsAndDraws("blitz at its last step", 200);
  ExpectSavedAndReadBack("blitz at its last step");
  ToMenu();
  MainMenuState::menuHandler(191, false, nullptr);
  RoundStarted("survival");
  ASSERT_TRUE(frames_.RunUntil([&] { return game()->gamePhase == ExampleGame::PHASE_PLAY; }, 400));
  game()->score = 40000;
  ASSERT_TRUE(frames_.RunUntil(
      [&] {
        game()->energy = 100.0f;  // the round lasts while the levels come
        return game()->survivalLevel == 6 && game()->gamePhase == ExampleGame::PHASE_PLAY;
      },
      1000));
  EXPECT_EQ(ExampleGame::NUM_OF_SLIDERS, 5);
  ExpectSavedAndReadBack("survival at its sixth level");
}

TEST_F(BoardSaves, QuickPlayWithEachOfItsPicks) {
  game()->batteries = 4321;
  // Each pick quick play can make: a survival or blitz round, or a race or zen round of 3 to 5
  // rows and 3 to 5 kinds in play.
  std::set<std::tuple<int, int, int>> wanted = {{ExampleGame::MODE_SURVIVAL, 3, 3},
                                                {ExampleGame::MODE_BLITZ, 3, 3}};
  for (int mode : {ExampleGame::MODE_RACE, ExampleGame::MODE_ZEN}) {
    for (int rows = ExampleGame::MIN_ROWS; rows <= ExampleGame::MAX_ROWS; ++rows) {
      for (int colours = ExampleGame::MIN_COLOURS; colours <= ExampleGame::MAX_COLOURS; ++colours)
        wanted.insert({mode, rows, colours});
    }
  }
  std::set<std::tuple<int, int, int>> made;
  for (int round = 0; round < 400 && made.size() < wanted.size(); ++round) {
    ToMenu();
    MainMenuState::menuHandler(170, false, nullptr);  // quick play
    ASSERT_FALSE(game()->isMultiplayer);
    RoundStarted("quick play");
    const auto dealt =
        std::make_tuple(ExampleGame::GAME_MODE, ExampleGame::NUM_OF_SLIDERS, ExampleGame::NUM_OF_CARDS);
    const std::string what = "quick play of mode " + std::to_string(std::get<0>(dealt)) + ", " +
                             std::to_string(std::get<1>(dealt)) + " rows, " +
                             std::to_string(std::get<2>(dealt)) + " kinds";
    ASSERT_EQ(wanted.count(dealt), 1u) << what;
    made.insert(dealt);
    ExpectDealsAndDraws(what, std::get<2>(dealt) == ExampleGame::MAX_COLOURS ? 3000 : 200);
    ExpectSavedAndReadBack(what);
  }
  EXPECT_EQ(made, wanted) << "quick play did not make every board it can";
}

TEST_F(BoardSaves, TheTuningScreensAtTheirExtremes) {
  // The board tuning screen: rows, kinds in play and the rush factor at their tops, then at their
  // bottoms. A spinner that starts between its steps passes its bound by part of a step: what it
  // sets stays within the bound.
  game()->rushFactor = 19.75f;
  MainMenuState::menuHandler(195, false, nullptr);
  ASSERT_EQ(app()->getState(), PauseState::Instance());
  TapSpinner(0, true, 3);   // rows
  TapSpinner(3, true, 3);   // kinds in play
  TapSpinner(15, true, 2);  // rush factor
  EXPECT_EQ(ExampleGame::NUM_OF_SLIDERS, 5);
  EXPECT_EQ(ExampleGame::NUM_OF_CARDS, 4);
  EXPECT_EQ(game()->rushFactor, ExampleGame::MAX_RUSH_FACTOR);
  // (the menu the back key returns to lays its background out on three rows)
  Kept kept = Now();
  TapBack();  // saves the settings
  ExpectReadBack("the board tuning screen at its tops", kept);

  game()->rushFactor = 0.25f;
  MainMenuState::menuHandler(195, false, nullptr);
  TapSpinner(0, false, 3);
  TapSpinner(3, false, 3);
  TapSpinner(15, false, 2);
  EXPECT_EQ(ExampleGame::NUM_OF_SLIDERS, 3);
  EXPECT_EQ(ExampleGame::NUM_OF_CARDS, 3);
  EXPECT_EQ(game()->rushFactor, ExampleGame::MIN_RUSH_FACTOR);
  kept = Now();
  TapBack();
  ExpectReadBack("the board tuning screen at its bottoms", kept);

  // The survival tuning screen: the second level at four rows and five kinds in play, the third
  // at five of each, and a survival round that reaches them.
  app()->ChangeState(PauseSurvive::Instance());
  TapSpinner(0, true, 1);  // the second level
  TapSpinner(2, true, 1);
  TapSpinner(3, true, 3);
  TapSpinner(0, true, 1);  // the third
  TapSpinner(2, true, 3);
  TapSpinner(3, true, 3);
  EXPECT_EQ(surviveLevel[1].rows, 4);
  EXPECT_EQ(surviveLevel[1].colours, 5);
  EXPECT_EQ(surviveLevel[2].rows, 5);
  EXPECT_EQ(surviveLevel[2].colours, 5);
  kept = Now();
  TapBack();
  ExpectReadBack("the survival tuning screen", kept);
  ToMenu();
  MainMenuState::menuHandler(191, false, nullptr);
  RoundStarted("survival");
  for (int level = 1; level <= 2; ++level) {
    const std::string what = "survival at tuned level " + std::to_string(level + 1);
    ASSERT_TRUE(frames_.RunUntil([&] { return game()->gamePhase == ExampleGame::PHASE_PLAY; }, 400)) << what;
    game()->score = surviveLevel[level - 1].nextScore;
    ASSERT_TRUE(frames_.RunUntil(
        [&] {
          game()->energy = 100.0f;
          return game()->survivalLevel == level && game()->gamePhase == ExampleGame::PHASE_PLAY;
        },
        400))
        << what;
    EXPECT_EQ(ExampleGame::NUM_OF_SLIDERS, surviveLevel[level].rows) << what;
    EXPECT_EQ(ExampleGame::NUM_OF_CARDS, 5) << what;
    ExpectDealsAndDraws(what, 200);
    ExpectSavedAndReadBack(what);
  }
}

TEST_F(BoardSaves, TheOptionsTheLanguagesAndTheBatteryCount) {
  // Each switch and language item saves the settings itself.
  for (int item : {161, 165, 231}) MainMenuState::menuHandler(item, false, nullptr);
  ExpectReadBack("the option switches", Now());
  for (int item = 272; item <= 276; ++item) {
    MainMenuState::menuHandler(item, false, nullptr);
    ExpectReadBack("language item " + std::to_string(item), Now());
  }
  game()->batteries = 0;
  ExpectSavedAndReadBack("no battery");
  game()->addBatteries(ExampleGame::MAX_BATTERIES);
  game()->addBatteries(ExampleGame::MAX_BATTERIES);
  EXPECT_EQ(game()->batteries, ExampleGame::MAX_BATTERIES) << "the count stops at its bound";
  ExpectSavedAndReadBack("the most batteries");
}

TEST_F(BoardSaves, ATwoPlayerGameWordOfAnyRowCount) {
  // The joining side takes the rows from the host's game word; the word is the peer's, so any
  // number can come: the board keeps within what it has room for.
  struct Case {
    uint32_t rows;
    int expected;
  };
  for (const Case& c : {Case{0, 3}, Case{3, 3}, Case{5, 5}, Case{6, 5}, Case{0x7FFFFFFF, 5}}) {
    const std::string what = "a game word of " + std::to_string(c.rows) + " rows";
    const Multiplayer::GameSetup setup =
        Multiplayer::DecodeGameData(Multiplayer::mpBuildGameData(2, 0) | (c.rows << 1));
    LobbyHost* lobby = Multiplayer::Host();
    ASSERT_NE(lobby, nullptr);
    lobby->SetGameMode(setup.mode);
    lobby->SetRestartFlags();
    lobby->ResetGame();
    lobby->SetRowsAndColours(setup.rows, setup.colours);
    lobby->SetIntroPhase();
    lobby->OpenGameplay();
    ASSERT_EQ(app()->getState(), game()) << what;
    frames_.Frames(3);
    EXPECT_EQ(ExampleGame::NUM_OF_SLIDERS, c.expected) << what;
    ExpectWholeBoard(what);
    ExpectSavedAndReadBack(what);
    ToMenu();
  }
}

}  // namespace
