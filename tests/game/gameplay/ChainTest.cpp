// Chains: the drag paths that build, branch, restart, close and prune a chain, what a released
// chain zaps and scores, the board's row bands, and the hand-sliding of frozen rows.
#include "game/gameplay/Tutorial.h"
#include "game/shell/PauseMenu.h"
#include "tests/game/gameplay/GameTestSupport.h"

namespace gametest {
namespace {

// Scores are compared exactly, so every test starts from a known board with no points and a
// multiplier of 1. A test that needs another time since the last chain sets it itself.
class Chain : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    StartRound(ExampleGame::MODE_ZEN);
    NeutralBoard();
    game()->multiplier = 1;
    game()->sinceLastChain = 10.0f;
    game()->score = 0;
  }
  bool Alive(int r, int c) const { return game()->board[r][c].alive; }
};

// Cells are pairs of row and card. Birds listed neither as zapped nor as kept are not checked.
struct PathCase {
  const char* what;
  std::vector<int> row0;  // kinds of row 0 from card 0
  std::vector<int> row1;  // kinds of row 1 from card 0 (empty: the neutral pattern)
  std::vector<std::pair<int, int>> path;
  int score;
  std::vector<std::pair<int, int>> zapped;
  std::vector<std::pair<int, int>> kept;
};

// A chain of n birds scores (n - 2) times the sum of their values, a bird being worth 5 and a
// joker 10. So a joker with two birds gives 1 x 20, two jokers with one bird 1 x 25, and four
// birds 2 x 20 = 40.
TEST_F(Chain, DragPaths) {
  const std::vector<PathCase> cases = {
      {"a chain of three birds of value 5 scores (3 - 2) x 15",
       {0, 0, 0, 1},
       {},
       {{0, 0}, {0, 1}, {0, 2}},
       15,
       {{0, 0}, {0, 1}, {0, 2}},
       {{0, 3}}},
      {"a chain of two zaps nothing", {0, 0, 1}, {}, {{0, 0}, {0, 1}}, 0, {}, {{0, 0}, {0, 1}}},
      {"a bird of another colour ends the chain",
       {0, 0, 1, 0},
       {},
       {{0, 0}, {0, 1}, {0, 2}, {0, 3}},
       0,
       {},
       {{0, 0}, {0, 1}, {0, 3}}},
      {"a joker first accepts any bird matching its last bird",
       {4, 1, 1, 2},
       {},
       {{0, 0}, {0, 1}, {0, 2}},
       20,
       {{0, 0}, {0, 1}, {0, 2}},
       {{0, 3}}},
      {"a joker joins a chain of birds",
       {2, 4, 2, 3},
       {},
       {{0, 0}, {0, 1}, {0, 2}},
       20,
       {{0, 0}, {0, 1}, {0, 2}},
       {}},
      {"pruning drops an earlier bird that neighbours a later bird of another colour",
       {4, 1, 3, 0},
       {3, 4, 2, 0},
       {{0, 0}, {0, 1}, {1, 1}, {1, 2}},
       25,
       {{0, 0}, {1, 1}, {1, 2}},
       {{0, 1}}},
      {"a diagonal neighbour in the next row joins",
       {1, 1, 2, 3},
       {3, 2, 1, 0},
       {{0, 0}, {0, 1}, {1, 2}},
       15,
       {{0, 0}, {0, 1}, {1, 2}},
       {}},
      {"returning to a chain bird branches to a new neighbour of it",
       {1, 1, 1, 3},
       {1, 2, 3, 0},
       {{0, 0}, {0, 1}, {0, 2}, {0, 1}, {1, 0}},
       40,
       {{0, 0}, {0, 1}, {0, 2}, {1, 0}},
       {}},
      {"without returning the far bird is no neighbour",
       {1, 1, 1, 3},
       {1, 2, 3, 0},
       {{0, 0}, {0, 1}, {0, 2}, {1, 0}},
       15,
       {{0, 0}, {0, 1}, {0, 2}},
       {{1, 0}}},
      {"a bomb never joins; it is replaced by the next bird entered, released alone nothing zaps",
       {0, 7, 0, 0},
       {},
       {{0, 0}, {0, 1}, {0, 2}, {0, 3}},
       0,
       {},
       {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
      {"a paint bird and a freeze bird never join",
       {2, 5, 2, 6, 2},
       {},
       {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}},
       0,
       {},
       {{0, 0}, {0, 2}, {0, 4}}},
  };
  for (const PathCase& c : cases) {
    NeutralBoard();
    game()->score = 0;
    game()->multiplier = 1;
    game()->sinceLastChain = 10.0f;
    // Drops the touch left by the case before, which would otherwise run on into this path.
    game()->resetInput();
    for (size_t i = 0; i < c.row0.size(); ++i) {
      // The prototype replaces the whole card, so the width has to be set again to that of the
      // current layout.
      game()->board[0][i] = ExampleGame::m_cardProp[c.row0[i]];
      game()->board[0][i].width = game()->cardWidth;
    }
    for (size_t i = 0; i < c.row1.size(); ++i) {
      game()->board[1][i] = ExampleGame::m_cardProp[c.row1[i]];
      game()->board[1][i].width = game()->cardWidth;
    }
    // Places the new cards' rectangles without letting any time pass, so the path below meets the
    // rows where they stand.
    game()->updateCards(0.0f);
    for (auto [r, k] : c.path)
      game()->_addDrag(static_cast<int>(CX(r, k)), static_cast<int>(CY(r, k)), false, 0);
    auto last = c.path.back();
    // The release repeats the last cell, as a finger lifts where it last was. It is this call that
    // scores the chain or lets it go.
    game()->_addDrag(static_cast<int>(CX(last.first, last.second)),
                     static_cast<int>(CY(last.first, last.second)), true, 0);
    EXPECT_EQ(game()->score, c.score) << c.what;
    for (auto [r, k] : c.zapped) EXPECT_FALSE(Alive(r, k)) << c.what << " (" << r << "," << k << ")";
    for (auto [r, k] : c.kept) EXPECT_TRUE(Alive(r, k)) << c.what << " (" << r << "," << k << ")";
  }
}

// The release counts as a point of the path, so three cells make four points. A failed chain of
// two costs the multiplier at four points and keeps it at three, which spares a short slip of the
// finger.
TEST_F(Chain, AChainOfTwoWithALongPathLosesTheMultiplier) {
  SetRow(0, {0, 0, 1});
  game()->multiplier = 3;
  Drag({{0, 0}, {0, 1}, {0, 1}});  // four points
  EXPECT_EQ(game()->multiplier, 1);
  EXPECT_TRUE(Alive(0, 0));
  game()->resetInput();
  game()->multiplier = 3;
  Drag({{0, 0}, {0, 1}});  // three points: kept
  EXPECT_EQ(game()->multiplier, 3);
}

TEST_F(Chain, AReleasedChainPopsItsScoreAndRaisesTheMultiplier) {
  SetRow(0, {0, 0, 0, 1});
  // One second since the last chain, in place of the fixture's ten, for the check that the
  // multiplier goes up.
  game()->sinceLastChain = 1.0f;
  Drag({{0, 0}, {0, 1}, {0, 2}});
  auto* popup = game()->effHandler->LastMessage();
  ASSERT_NE(popup, nullptr);
  EXPECT_STREQ(popup->text.toCharArray(), "15");
  // The score rises from the middle of the chain, here its second bird, in the colour of the
  // chain's kind.
  EXPECT_FLOAT_EQ(popup->x, CX(0, 1));
  EXPECT_EQ(ArgbOf(popup->baseColour), ccolors[0]);
  EXPECT_EQ(game()->multiplier, 2);
  EXPECT_EQ(game()->sinceLastChain, 0.0f);
  EXPECT_TRUE(game()->chainScored);
  // Both counters grow by the number of birds zapped, not by the points.
  EXPECT_EQ(game()->achievements->get(31), 3);
  EXPECT_EQ(game()->achievements->get(49), 3);
}

TEST_F(Chain, LongChainsEarnTheirAchievements) {
  SetRow(0, {2, 2, 2, 2});
  SetRow(1, {3, 2, 2, 2, 2, 0});
  // Along row 0, diagonally from (0, 3) down to (1, 4), then back along row 1: eight birds of one
  // kind, each a neighbour of the one before. Eight is enough for achievement 11 but not for 12.
  Drag({{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 4}, {1, 3}, {1, 2}, {1, 1}});
  EXPECT_TRUE(game()->achievements->earned(11));
  EXPECT_FALSE(game()->achievements->earned(12));
  EXPECT_EQ(game()->score, (8 - 2) * 40);
}

// The system takes away the finger that draws a chain (a cancelled touch; the host then sends its
// release, which reaches nothing): the chain ends where the finger last was, as a lift there ends
// it, in the next frame; when the application pauses next (the host cancels the fingers just
// before it pauses), it ends before the pause menu takes the round off the screen. Either way its
// birds are zapped and scored, and the finger taps nothing.
TEST_F(Chain, AChainWhoseFingerIsTakenAwayEndsAsALiftEndsIt) {
  for (const bool pauses : {false, true}) {
    SCOPED_TRACE(pauses ? "then the application pauses" : "alone");
    // Also brings back the three birds that the first pass zapped.
    SetRow(0, {0, 0, 0, 1});
    game()->score = 0;
    game()->multiplier = 1;
    game()->sinceLastChain = 10.0f;
    // The variable's address identifies the finger, so the press, moves, cancel and release all
    // have to pass the same one.
    char finger = 0;
    Input(IA::IA_PRESSED, static_cast<int>(CX(0, 0)), static_cast<int>(CY(0, 0)), &finger);
    Input(IA::IA_MOVED, static_cast<int>(CX(0, 0)) + 3, static_cast<int>(CY(0, 0)), &finger);
    Input(IA::IA_MOVED, static_cast<int>(CX(0, 1)), static_cast<int>(CY(0, 1)), &finger);
    Input(IA::IA_MOVED, static_cast<int>(CX(0, 2)), static_cast<int>(CY(0, 2)), &finger);
    app()->doPerformCancel(&finger);
    Input(IA::IA_RELEASED, static_cast<int>(CX(0, 2)), static_cast<int>(CY(0, 2)), &finger);
    EXPECT_EQ(game()->clickCount, 0) << "a tap";
    if (pauses) {
      // No frame runs on this branch, so the chain has to be scored by the time the pause call
      // returns.
      app()->PauseApplication();
      EXPECT_EQ(app()->getState(), PauseMenu::Instance());
    } else {
      frames_.Frame();
    }
    EXPECT_EQ(game()->score, 15);
    for (int c = 0; c < 3; ++c) EXPECT_FALSE(Alive(0, c)) << c;
    EXPECT_TRUE(Alive(0, 3));
  }
}

// A point exactly on the line between two rows belongs to neither. With a top of 63 and rows 66
// apart, 129 gives -1, 128 gives row 0 and 130 gives row 1. Callers have to expect -1 there as
// well as above and below the board.
TEST_F(Chain, RowBandsExcludeTheirBoundaries) {
  const float top = game()->boardTop;
  const float pitch = game()->cardHeight + game()->rowGap;
  EXPECT_EQ(game()->getSlideAt(top + pitch), -1);
  EXPECT_EQ(game()->getSlideAt(top + pitch - 1.0f), 0);
  EXPECT_EQ(game()->getSlideAt(top + pitch + 1.0f), 1);
  EXPECT_EQ(game()->getSlideAt(top - 1.0f), -1);
  EXPECT_EQ(game()->getSlideAt(top + 3 * pitch + 1.0f), -1);
  // A row that does not exist gives -1 too, rather than a read outside the board.
  EXPECT_EQ(game()->getCardAt(5, 10.0f), -1);
}

TEST_F(Chain, ConnectedRegionsFollowMatchingNeighbours) {
  SetRow(0, {1, 1, 2});
  SetRow(1, {3, 1, 0});
  // The search writes its cells into a list the game keeps, so the list is emptied before each
  // search.
  game()->region.clear();
  game()->connectedRegion(0, 0);
  // (0, 0), (0, 1), (1, 1) and, below that one, the neutral board's (2, 1).
  EXPECT_EQ(game()->region.Length(), 4);
  EXPECT_EQ(game()->region[3].row, 2);
  EXPECT_EQ(game()->region[3].card, 1);
  game()->region.clear();
  game()->connectedRegion(0, 2);
  // A bird with no matching neighbour still forms a region of one, itself.
  EXPECT_EQ(game()->region.Length(), 1);
}

// The row follows the finger's horizontal way: 100 to 130 to 150 adds 30 + 20 = 50 to its scroll,
// and the other rows stay put. The release sets the remembered x back to -1, so the next drag does
// not start from an old position.
TEST_F(Chain, AFrozenRowSlidesUnderTheFingerOnceItsFrostIsSpent) {
  for (auto& s : game()->slides) {
    s.frozen = true;
    s.freezeLeft = 8.0f;
    s.frost = 0.0f;
  }
  const float scroll = game()->slides[1].scroll;
  const int y = static_cast<int>(CY(1, 0));
  game()->_addDrag(100, y, false, 0);
  game()->_addDrag(130, y, false, 0);
  game()->_addDrag(150, y, true, 0);
  EXPECT_FLOAT_EQ(game()->slides[1].scroll, scroll + 50.0f);
  EXPECT_FLOAT_EQ(game()->slides[0].scroll, 0.0f);
  EXPECT_EQ(prevXtouch, -1);
  // Frost stops it, and so does a colour freeze.
  game()->resetInput();
  game()->slides[1].frost = 255.0f;
  game()->_addDrag(100, y, false, 0);
  game()->_addDrag(140, y, true, 0);
  // The drag of 40 added nothing: the scroll still stands at the 50 of the first drag.
  EXPECT_FLOAT_EQ(game()->slides[1].scroll, scroll + 50.0f);
  game()->resetInput();
  // With the frost gone again, the colour freeze is the only thing left to hold the row.
  game()->slides[1].frost = 0.0f;
  game()->freezeColour = 2;
  game()->_addDrag(100, y, false, 0);
  game()->_addDrag(140, y, true, 0);
  EXPECT_FLOAT_EQ(game()->slides[1].scroll, scroll + 50.0f);
}

TEST_F(Chain, TheTutorialLetsFrozenRowsSlideOnlyAtItsFreezeStep) {
  EnterTutorial();
  TutorialObj* tutorial = game()->tutorial;
  ASSERT_NE(tutorial, nullptr);
  for (auto& s : game()->slides) {
    s.frozen = true;
    s.freezeLeft = 8.0f;
    s.frost = 0.0f;
    // Rows that do not move by themselves leave the drag as the only cause of a change in scroll.
    s.speed = 0.0f;
  }
  game()->updateCards(0.0f);
  const int y = static_cast<int>(CY(1, 0));
  struct Case {
    int step;
    float moved;
  };
  // The same drag from 100 to 140 is made at both steps: step 3 ignores it, while step 10 moves
  // the row by the full 40.
  for (const Case& c : {Case{3, 0.0f}, Case{10, 40.0f}}) {
    tutorial->step = c.step;
    tutorial->stepDone = false;
    // Each step starts with no touch left over, and the scroll is read afresh because the row may
    // already have moved.
    game()->resetInput();
    const float scroll = game()->slides[1].scroll;
    game()->_addDrag(100, y, false, 0);
    game()->_addDrag(140, y, true, 0);
    EXPECT_FLOAT_EQ(game()->slides[1].scroll, scroll + c.moved) << "step " << c.step;
  }
  game()->gamePhase = ExampleGame::PHASE_PLAY;
}

}  // namespace
}  // namespace gametest
