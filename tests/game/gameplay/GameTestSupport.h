// Shared set-up of the gameplay suites: the game in test form, a round started as the menus
// start one and played past its intro, and helpers that lay out a chosen board.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

#include "game/gameplay/Achievements.h"
#include "game/gameplay/ExampleGame.h"
#include "game/multiplayer/MatchLink.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/MainMenuState.h"
#include "tests/support/BoardDriver.h"
#include "tests/support/GameFixture.h"
#include "tests/support/RoundArt.h"
#include "vuz/managers/InputAction.h"

namespace gametest {

using IA = VUZ::Managers::InputActions;

class GameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.Start();
    frames_.Frame();  // loading hands over to the main menu
  }
  ExampleGame* game() const { return host_.game(); }
  ExampleApp* app() const { return host_.app(); }

  // Enters the tutorial on the board as its menu entry does and runs its first frame.
  void EnterTutorial() {
    game()->gamePhase = ExampleGame::PHASE_TUTORIAL;
    game()->newGamePending = true;
    app()->ChangeState(game());
    frames_.Frame();
  }

  // Starts a round of `mode` as the menus do and runs it past the intro.
  void StartRound(int mode, int rows = 3, int colours = 4) {
    MainMenuState::StartRound(mode, rows, colours);
    ASSERT_TRUE(frames_.RunUntil([&] { return game()->gamePhase == ExampleGame::PHASE_PLAY; }, 200));
  }

  // Lays row `row` out as the given kinds from card 0 at the screen's left edge (the rest of the
  // row keeps its cards), freezes the scrolling and recomputes the rectangles.
  void SetRow(int row, std::initializer_list<int> kinds, int subColour = 0) {
    int c = 0;
    for (int k : kinds) {
      ExampleGame::TCard& card = game()->board[row][c++];
      card = ExampleGame::m_cardProp[k];
      card.subColour = (k == 5 || k == 8 || k == 9) ? subColour : 0;
      card.width = game()->cardWidth;
    }
    game()->slides[row].scroll = 0.0f;
    game()->updateCards(0.0f);
  }
  // Fills every row in play with a pattern of the four colours in which no two neighbours match
  // (nor diagonal ones), with no bonus colour in play.
  void NeutralBoard() {
    for (int r = 0; r < ExampleGame::NUM_OF_SLIDERS; ++r) {
      for (int c = 0; c < ExampleGame::ROW_CARDS; ++c) {
        ExampleGame::TCard& card = game()->board[r][c];
        card = ExampleGame::m_cardProp[(c + 2 * r) % 4];
        card.width = game()->cardWidth;
      }
      game()->slides[r].scroll = 0.0f;
      game()->slides[r].speed = 0.0f;
    }
    game()->bonusColour = 7;
    game()->updateCards(0.0f);
  }
  float CX(int row, int card) const { return game()->board[row][card].rect.GetCenterX(); }
  float CY(int row, int card) const { return game()->board[row][card].rect.GetCenterY(); }
  // Drags a finger through the centres of the cards and lifts it, straight into the chain logic.
  void Drag(std::initializer_list<std::pair<int, int>> cells, int slot = 0) {
    for (auto [r, c] : cells)
      game()->_addDrag(static_cast<int>(CX(r, c)), static_cast<int>(CY(r, c)), false, slot);
    auto last = *(cells.end() - 1);
    game()->_addDrag(static_cast<int>(CX(last.first, last.second)),
                     static_cast<int>(CY(last.first, last.second)), true, slot);
  }
  void Input(int action, int x, int y, void* touch) {
    app()->doPerformInput(static_cast<IA::InputAction>(action), touch, x, y, 1, -1.0f, nullptr);
  }

  testsupport::GameHost host_;
  testsupport::FrameDriver frames_{host_};
};

// A game fixture (`Base`) whose host holds the default bundle and whose game has the round's
// art: the board's and the head-up display's sprite banks and players.
template <class Base = GameTest>
class WithRoundArt : public Base {
 protected:
  void SetUp() override {
    testsupport::InstallDefaultBundle(this->host_.bundle());
    Base::SetUp();
    art_ = std::make_unique<testsupport::RoundArt>(this->game());
  }
  void TearDown() override {
    this->host_.Stop();
    art_.reset();
  }
  std::unique_ptr<testsupport::RoundArt> art_;
};

// A two-player session that stays connected, counts what is sent and delivers nothing.
class QuietPeer final : public MatchSession {
 public:
  bool IsConnected() override { return true; }
  bool SendData(const unsigned char*, int) override {
    ++sent;
    return true;
  }
  int ReadData(unsigned char*, int) override { return 0; }
  void Update() override {}
  void CloseAndRelease() override {}
  int sent = 0;
};

}  // namespace gametest
