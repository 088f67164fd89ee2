// Specials and taps: the bomb, the paint bird, the freeze bird, the joker maker, the colour
// freeze and its taps, and the survival battery.
#include "tests/game/gameplay/GameTestSupport.h"

namespace gametest {
namespace {

// Sets up special cards with SetRow, sets them off by a tap or a dragged chain, and checks the
// board, the slides, the score and the messages. TapCard goes through the game's click handler at
// the card's screen position, so hit testing is exercised too. For the paint bird, colour freeze
// and joker maker, SetRow's last argument is the colour the special works with. Timed effects are
// moved on by calling UpdatePowerUp with a chosen step, so no test waits in real time.
class Specials : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    StartRound(ExampleGame::MODE_ZEN);
    NeutralBoard();
    game()->multiplier = 1;
    game()->sinceLastChain = 10.0f;
    game()->score = 0;
    game()->effHandler->killEffects();
  }
  bool Alive(int r, int c) const { return game()->board[r][c].alive; }
  void TapCard(int r, int c) { game()->_addClick(static_cast<int>(CX(r, c)), static_cast<int>(CY(r, c))); }
  int Popups() const {
    int n = 0;
    for (int i = 0; i < game()->effHandler->effects.Length(); ++i)
      n += game()->effHandler->effects[i]->type == EFF_MSG;
    return n;
  }
  bool MessageShown(const char* text) const {
    for (int i = 0; i < game()->effHandler->effects.Length(); ++i) {
      BaseEffect* e = game()->effHandler->effects[i];
      if (e->type == EFF_MSG && static_cast<MsgEffect*>(e)->text.Equals(text)) return true;
    }
    return false;
  }
};

TEST_F(Specials, ABombInTheTopRowZapsThreeBirdsInItsRowAndTheRowBelow) {
  SetRow(0, {0, 7, 1, 2});
  TapCard(0, 1);
  for (int r : {0, 1}) {
    for (int c : {0, 1, 2}) EXPECT_FALSE(Alive(r, c)) << r << "," << c;
    EXPECT_TRUE(Alive(r, 3)) << r;
  }
  EXPECT_TRUE(Alive(2, 1));
  // The bomb itself is worth 10 and each plain bird 5, so the rows give 20 and 15. Each row shows
  // its own pop-up, hence two.
  EXPECT_EQ(game()->score, (5 + 10 + 5) + (5 + 5 + 5));
  EXPECT_EQ(Popups(), 2);
  EXPECT_EQ(game()->achievements->get(35), 5);
  EXPECT_EQ(game()->achievements->get(19), 0b1111);
}

TEST_F(Specials, ABombAtTheFirstCardAlsoZapsTheLastCardOfItsRow) {
  SetRow(1, {7, 1, 2});
  TapCard(1, 0);
  // A row is a ring of 20 cards, so the left neighbour of card 0 is card 19. A bomb in the middle
  // row reaches the rows above and below, which makes three pop-ups.
  for (int r : {0, 1, 2}) {
    EXPECT_FALSE(Alive(r, 19)) << r;
    EXPECT_FALSE(Alive(r, 0)) << r;
    EXPECT_FALSE(Alive(r, 1)) << r;
    EXPECT_TRUE(Alive(r, 2)) << r;
  }
  EXPECT_EQ(Popups(), 3);
}

TEST_F(Specials, APaintBirdRepaintsItselfAndItsNeighboursWithoutScoring) {
  SetRow(1, {0, 5, 1, 3}, 2);
  TapCard(1, 1);
  for (int r : {0, 1, 2}) {
    for (int c : {0, 1, 2}) {
      EXPECT_EQ(game()->board[r][c].kind, 2) << r << "," << c;
      EXPECT_TRUE(Alive(r, c)) << r << "," << c;
    }
    // Column 3 lies just outside the painted three-by-three block and must keep its own colour.
    EXPECT_NE(game()->board[r][3].kind, 2) << r;
  }
  EXPECT_EQ(game()->score, 0);
  EXPECT_FALSE(game()->chainScored);
}

TEST_F(Specials, AFreezeBirdFreezesEveryRowForEightSeconds) {
  SetRow(2, {0, 6, 1});
  TapCard(2, 1);
  EXPECT_FALSE(Alive(2, 1));
  // All five slides freeze, not just the three rows of cards that the other tests use.
  for (int r = 0; r < 5; ++r) {
    EXPECT_TRUE(game()->slides[r].frozen) << r;
    EXPECT_EQ(game()->slides[r].frost, 255.0f);
    EXPECT_EQ(game()->slides[r].freezeLeft, 8.0f);
  }
  EXPECT_TRUE(game()->isFrozen());
  // One step longer than the eight seconds must thaw everything.
  game()->UpdatePowerUp(8.1f);
  EXPECT_FALSE(game()->isFrozen());
}

TEST_F(Specials, AColourFreezeInAChainFreezesAndItsTapsScoreRisingShares) {
  SetRow(0, {1, 9, 1, 0}, 1);
  Drag({{0, 0}, {0, 1}, {0, 2}});
  EXPECT_EQ(game()->freezeColour, 1);
  EXPECT_TRUE(game()->isFrozen());
  EXPECT_EQ(game()->slides[3].freezeLeft, 7.0f);
  // A freeze bird tapped now does nothing.
  SetRow(2, {0, 6, 2, 3});
  TapCard(2, 1);
  EXPECT_TRUE(Alive(2, 1));
  // Set after the drag, so that the chain's own score and any change it makes to the multiplier
  // stay out of the sum.
  game()->multiplier = 2;
  const int before = game()->score;
  // Birds of colour 1 on screen: (0, 5), (1, 3) and (2, 1) is now the freeze bird.
  countTapTarget = 0;
  TapCard(0, 5);
  TapCard(1, 3);
  // The first tap is worth 5 and the second 7; doubled, they score 10 and 14, or 24 together.
  EXPECT_EQ(game()->score - before, 2 * (5 + 7));
  EXPECT_FLOAT_EQ(game()->tapBonus, 2.0f);
  EXPECT_EQ(countTapTarget, 2);
  EXPECT_EQ(game()->achievements->get(22), 2);
  // A bird of another colour is not a target.
  TapCard(1, 2);
  EXPECT_TRUE(Alive(1, 2));
  // The freeze ends once no target is left on screen, with the 225 message after scored taps.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 20; ++c) {
      // Jokers are cleared with the colour, so the result does not hang on whether a joker counts
      // as a target.
      if (game()->board[r][c].kind == 1 || game()->board[r][c].kind == 4) game()->board[r][c].alive = false;
    }
  }
  // A step of 0.016 is far short of the seven seconds, so only the lack of targets can end the
  // freeze here.
  game()->UpdatePowerUp(0.016f);
  EXPECT_EQ(game()->freezeColour, -1);
  EXPECT_FALSE(game()->isFrozen());
  EXPECT_TRUE(MessageShown("225"));
}

TEST_F(Specials, AColourFreezeWithoutTargetsEndsAtOnceWithoutItsMessage) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 20; ++c) {
      if (game()->board[r][c].kind == 3) game()->board[r][c] = ExampleGame::m_cardProp[0];
    }
  }
  // Copying the prototype replaces the whole card, its rectangle included, so the cards are
  // updated with zero elapsed time before the match starts.
  game()->updateCards(0.0f);
  game()->startTapMatch(3);
  EXPECT_TRUE(game()->isFrozen());
  game()->UpdatePowerUp(0.016f);
  EXPECT_FALSE(game()->isFrozen());
  // No tap has scored, so the freeze ends without the message seen in the test above.
  EXPECT_FALSE(MessageShown("225"));
}

TEST_F(Specials, AJokerMakerTurnsTheOnScreenBirdsOfItsColourIntoJokers) {
  SetRow(0, {2, 8, 2, 1}, 2);
  int onScreen = 0;
  for (int r = 0; r < 3; ++r) {
    // Counted before the drag, which changes the kinds. Row 0 starts at column 3 because its first
    // three cards are the chain itself.
    for (int c = r == 0 ? 3 : 0; c < 20; ++c) {
      const auto& card = game()->board[r][c];
      const bool topLeft = card.rect.left >= 0.0f && card.rect.left <= 480.0f;
      const bool bottomRight = card.rect.right >= 0.0f && card.rect.right <= 480.0f;
      // One visible edge is enough, so a bird partly off the 480-wide screen counts too.
      if (card.kind == 2 && (topLeft || bottomRight)) ++onScreen;
    }
  }
  // With no birds to convert, the score check below would prove nothing about them.
  ASSERT_GT(onScreen, 0);
  Drag({{0, 0}, {0, 1}, {0, 2}});
  EXPECT_EQ(game()->board[1][0].kind, 4);  // the neutral pattern's colour 2 of row 1
  EXPECT_TRUE(Alive(1, 0));
  EXPECT_EQ(game()->board[1][16].kind, 2);  // off screen: left as it was
  // The chain gives 20, and each converted bird adds 10.
  EXPECT_EQ(game()->score, 20 + 10 * onScreen);
}

TEST_F(Specials, ThreeJokersInAChainDoubleItAndStartTheRush) {
  SetRow(0, {4, 4, 4, 0});
  Drag({{0, 0}, {0, 1}, {0, 2}, {0, 3}});
  // Comes to 2 x 2 x 35 = 140. The 35 fits three jokers at 10 and one plain bird at 5, and the
  // leading 2 is the doubling for three jokers.
  EXPECT_EQ(game()->score, 2 * (4 - 2) * 35);
  EXPECT_FLOAT_EQ(game()->jokerRush, 8.0f);
  EXPECT_TRUE(MessageShown("224"));
}

}  // namespace
}  // namespace gametest
