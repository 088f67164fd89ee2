// The board model: the weighted card-id sequence, the placement guard, dealing, and the layout
// of three to five rows.
#include <map>

#include "tests/game/gameplay/GameTestSupport.h"

namespace gametest {
namespace {

using Board = GameTest;

TEST_F(Board, CardIdSequenceIsFilledByWeightThenShuffled) {
  ExampleGame::NUM_OF_CARDS = 3;
  game()->buildPrototypes();  // skin 0: the paint bird weighs nothing
  game()->generateCardIds(true);
  // Three birds of weight 5 and five specials of 0.25 sum to 16.25. A bird's share of the 1000
  // places is 5 / 16.25 x 1000 = 307.7, cut to 307, and a special's is 15.4, cut to 15. That fills
  // 3 x 307 + 5 x 15 = 996 places and leaves the four that go to kind 0.
  EXPECT_NEAR(ExampleGame::m_cardProp[0].realProb, 5.0f / 16.25f, 1e-6);
  std::map<int, int> counts;
  for (int id : game()->cardIds) ++counts[id];
  EXPECT_EQ(counts[0], 307 + 4);  // the four places left over hold 0
  EXPECT_EQ(counts[1], 307);
  EXPECT_EQ(counts[2], 307);
  // Kind 3 is outside the three birds in play. The map's operator[] inserts a zero for a missing
  // key, so a kind that never occurs reads as 0.
  EXPECT_EQ(counts[3], 0);
  EXPECT_EQ(counts[5], 0);
  for (int k : {4, 6, 7, 8, 9}) EXPECT_EQ(counts[k], 15) << k;
  // Shuffled: the fill order (307 zeros first) is gone.
  int leadingZeros = 0;
  while (leadingZeros < 1000 && game()->cardIds[leadingZeros] == 0) ++leadingZeros;
  // About 31 places in 100 hold a 0, so a shuffled run of 50 is practically impossible and the
  // bound holds whatever the random order.
  EXPECT_LT(leadingZeros, 50);
}

// Each case starts from the neutral board and changes just what one rule of the guard looks at,
// then tries its kind at the cell, so a failure points to a single rule.
TEST_F(Board, PlacementGuard) {
  StartRound(ExampleGame::MODE_ZEN);
  NeutralBoard();
  game()->elapsed = 5.0f;
  ExampleGame* g = game();
  // Row 0 reads 0 1 2 3 0 1 ...; the cell tested is (0, 5) whose left neighbour is a 0.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    int kind;
    bool ok;
  };
  const std::vector<Case> cases = {
      {"a bird unlike its left neighbour", [] {}, 1, true},
      {"a bird like its left neighbour", [] {}, 0, false},
      {"the paint bird is never dealt", [] {}, 5, false},
      {"a special after the first second", [] {}, 7, true},
      {"no special in the first second", [g] { g->elapsed = 0.5f; }, 7, false},
      {"the freeze bird is not dealt in a match", [g] { g->isMultiplayer = true; }, 6, false},
      {"a special already on the board", [g] { g->board[2][9].kind = 7; }, 7, false},
      {"five specials on the board",
       [g] {
         // The kinds come out as 6, 5, 4, 6, 5. None is the 9 being tried, so the refusal comes
         // from the number of specials and not from a twin of the same kind.
         for (int c : {8, 10, 12, 14, 16}) g->board[1][c].kind = 4 + (c % 3);
       },
       9, false},
      {"four specials on the board",
       [g] {
         // Gives 6, 5, 4, 6: one special below the limit, so a 9 still passes.
         for (int c : {8, 10, 12, 14}) g->board[1][c].kind = 4 + (c % 3);
       },
       9, true},
      {"a freeze bird beside a bomb's row", [g] { g->board[0][15].kind = 7; }, 6, false},
      {"a bomb in another row than a freeze bird", [g] { g->board[1][15].kind = 6; }, 7, true},
  };
  for (const Case& c : cases) {
    NeutralBoard();
    // Some cases change the time or the multiplayer flag, so both are put back before the next
    // arrangement is made.
    g->elapsed = 5.0f;
    g->isMultiplayer = false;
    c.arrange();
    EXPECT_EQ(g->tileOk(c.kind, 0, 5), c.ok) << c.what;
  }
  g->isMultiplayer = false;
}

TEST_F(Board, SurvivalLevelsAllowOnlyTheirSpecials) {
  StartRound(ExampleGame::MODE_SURVIVAL);
  NeutralBoard();
  // Past the first second, in which specials are refused anyway, so that a refusal below comes
  // from the level.
  game()->elapsed = 5.0f;
  // One row per level, one column per kind from 4 to 9. Level 1 opens kind 9, level 2 kind 4,
  // level 3 kind 8, level 4 kind 7 and level 5 kind 6; nothing changes after that, and kind 5
  // stays shut throughout.
  const int expected[8][6] = {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 1, 1},
                              {1, 0, 0, 1, 1, 1}, {1, 0, 1, 1, 1, 1}, {1, 0, 1, 1, 1, 1}, {1, 0, 1, 1, 1, 1}};
  for (int level = 0; level < 8; ++level) {
    game()->survivalLevel = level;
    for (int k = 4; k <= 9; ++k)
      EXPECT_EQ(game()->tileOk(k, 0, 5), expected[level][k - 4] == 1) << level << " " << k;
  }
}

TEST_F(Board, DealingSkipsTheLastRejectedKindAndNeverLoops) {
  StartRound(ExampleGame::MODE_ZEN);
  NeutralBoard();
  ExampleGame* g = game();
  // The first kind ever read is skipped.
  for (int i = 0; i < ExampleGame::CARD_IDS; ++i) g->cardIds[i] = 1 + i % 2;
  // A bit mask of the kinds present, here 1 and 2. It has to match the ids written by hand above.
  g->kindsInSequence = 0b110;
  g->board[0][4].kind = 3;
  g->cardIdPos = 0;
  prevId = -1;
  g->genNextCard(0, 5);
  EXPECT_EQ(g->board[0][5].kind, 2);
  // The 1 at place 0 was passed over and the 2 at place 1 dealt, so the next read starts at place
  // 2.
  EXPECT_EQ(g->cardIdPos, 2);
  // A sequence of one kind that the guard refuses: the first allowed kind is dealt at once.
  for (int& id : g->cardIds) id = 0;
  g->kindsInSequence = 0b1;
  g->board[0][4].kind = 0;
  g->genNextCard(0, 5);
  // The left neighbour is a 0 too: when no kind of the sequence can pass, a twin is accepted
  // rather than reading on without end.
  EXPECT_EQ(g->board[0][5].kind, 0);
  // One kind that passes, the same as the last rejected one.
  g->board[0][4].kind = 2;
  prevId = 0;
  g->genNextCard(0, 5);
  EXPECT_EQ(g->board[0][5].kind, 0);
}

TEST_F(Board, AFreshBoardHoldsOnlyBirdsAndNoNeighbourTwins) {
  // Zen has to come last, because the row count checked after the loop is the one the last round
  // left behind. Four kinds are asked for in each mode, but only zen deals the fourth.
  for (int mode : {ExampleGame::MODE_SURVIVAL, ExampleGame::MODE_BLITZ, ExampleGame::MODE_ZEN}) {
    MainMenuState::StartRound(mode, 5, 4);
    for (int r = 0; r < ExampleGame::NUM_OF_SLIDERS; ++r) {
      for (int c = 0; c < ExampleGame::ROW_CARDS; ++c) {
        const int kind = game()->board[r][c].kind;
        EXPECT_LT(kind, mode == ExampleGame::MODE_ZEN ? 4 : 3) << mode << " " << r << " " << c;
        // Each card is dealt unlike its left neighbour; the last card of a row is dealt after the
        // first, which therefore may repeat it across the wrap.
        if (c > 0) {
          EXPECT_NE(kind, game()->board[r][c - 1].kind) << mode << " " << r << " " << c;
        }
      }
    }
  }
  EXPECT_EQ(ExampleGame::NUM_OF_SLIDERS, 5);  // zen keeps the rows it was given
}

TEST_F(Board, LayoutSizesByRowCount) {
  struct Case {
    int rows;
    float w;
    float h;
    float top;
  };
  for (const Case& c : {Case{3, 108, 64, 63}, Case{4, 98, 58, 42}, Case{5, 84, 50, 32}}) {
    ExampleGame::GAME_MODE = ExampleGame::MODE_ZEN;
    ExampleGame::NUM_OF_SLIDERS = c.rows;
    game()->newGamePending = true;
    // Entering in the play phase gives the sizes for the row count at once; a round that starts
    // with its intro begins at the three-row sizes instead.
    game()->gamePhase = ExampleGame::PHASE_PLAY;
    app()->ChangeState(game());
    EXPECT_EQ(game()->cardWidth, c.w) << c.rows;
    EXPECT_EQ(game()->cardHeight, c.h) << c.rows;
    EXPECT_EQ(game()->boardTop, c.top) << c.rows;
    EXPECT_EQ(ExampleGame::m_cardProp[7].width, c.w);
    game()->updateCards(0.0f);
    // Rows are a card's height plus a gap of 2 apart: with five rows the last one starts at 32 + 4
    // x 52 = 240.
    EXPECT_EQ(game()->board[c.rows - 1][0].rect.top, c.top + (c.rows - 1) * (c.h + 2)) << c.rows;
  }
}

TEST_F(Board, TheIntroShrinksTheBoardFromThreeRowsToItsOwnSize) {
  MainMenuState::StartRound(ExampleGame::MODE_ZEN, 5, 4);
  EXPECT_EQ(game()->cardWidth, 108.0f);
  EXPECT_EQ(game()->boardTop, 63.0f);
  EXPECT_EQ(game()->cardWidthTarget, 84.0f);
  // The intro ends at a height of 48, not the 50 that five rows get when the layout is made
  // directly in the play phase.
  EXPECT_EQ(game()->cardHeightTarget, 48.0f);
  frames_.Frames(120);
  EXPECT_EQ(game()->gamePhase, ExampleGame::PHASE_PLAY);
  EXPECT_EQ(game()->cardWidth, 84.0f);
  EXPECT_EQ(game()->cardHeight, 48.0f);
  EXPECT_EQ(game()->boardTop, 32.0f);
}

TEST_F(Board, RowsAreCircularAndCardsCoverTheScreen) {
  StartRound(ExampleGame::MODE_ZEN);
  EXPECT_EQ(game()->fixIndex(-1), 19);
  EXPECT_EQ(game()->fixIndex(20), 0);
  // More than one turn below zero: -41 + 3 x 20 = 19, so adding the row length once would not be
  // enough.
  EXPECT_EQ(game()->fixIndex(-41), 19);
  frames_.Frames(30);
  for (int r = 0; r < 3; ++r) {
    EXPECT_GE(game()->getCardAt(r, 1.0f), 0);
    bool left = false;
    bool right = false;
    for (int c = 0; c < 20; ++c) {
      // The two edges of the 480 wide screen are usually covered by different cards, so each is
      // collected over the whole row.
      const auto& rect = game()->board[r][c].rect;
      left = left || rect.Contains(0.0f, rect.GetCenterY());
      right = right || rect.Contains(479.0f, rect.GetCenterY());
    }
    EXPECT_TRUE(left && right) << r;
  }
}

}  // namespace
}  // namespace gametest

namespace gametest {
namespace {

// The lookups are static and depend on the card's kind and sub-colour alone, so no game is
// started.
TEST(CardAnimations, ByKindAndSubColour) {
  auto card = [](int kind, int sub) {
    ExampleGame::TCard c;
    c.kind = kind;
    c.subColour = sub;
    return c;
  };
  struct Case {
    int kind;
    int sub;
    int bg, face, tap, disp, glowBg, glowFace, glow;
  };
  // Of these kinds only the plain bird, 2, has a tap face of its own; the others share 59. Kind 12
  // is no real card and shows the fallbacks, which are 0 for background, face and vanishing.
  const Case cases[] = {
      {2, 0, 66, 2, 21, 36, 71, 17, 64},  {4, 0, 69, 12, 59, 39, 69, 23, 64},
      {5, 3, 66, 77, 59, 79, 71, 73, 64}, {6, 0, 67, 14, 59, 40, 71, 24, 70},
      {7, 0, 68, 13, 59, 38, 71, 25, 70}, {8, 2, 66, 10, 59, 36, 71, 10, 64},
      {9, 1, 66, 5, 59, 35, 71, 48, 64},  {12, 0, 0, 0, 59, 0, 71, 0, 64},
  };
  for (const Case& c : cases) {
    const ExampleGame::TCard t = card(c.kind, c.sub);
    EXPECT_EQ(ExampleGame::getCardBg(t), c.bg) << c.kind;
    EXPECT_EQ(ExampleGame::getCardFace(t), c.face) << c.kind;
    EXPECT_EQ(ExampleGame::getTapFace(t), c.tap) << c.kind;
    EXPECT_EQ(ExampleGame::getCardDisp(t), c.disp) << c.kind;
    EXPECT_EQ(ExampleGame::getGlowBg(t), c.glowBg) << c.kind;
    EXPECT_EQ(ExampleGame::getGlowFace(t), c.glowFace) << c.kind;
    EXPECT_EQ(ExampleGame::getGlow(t), c.glow) << c.kind;
  }
}

}  // namespace
}  // namespace gametest
