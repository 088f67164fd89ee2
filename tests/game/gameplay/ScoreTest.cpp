// Scoring: the multiplier, pop-ups, records and leaderboards, combo messages, the stars of the
// bonus colour, survival energy from points, and the silence of combos in a match.
#include "tests/game/gameplay/GameTestSupport.h"
#include "vuz/managers/GameBoard.h"

namespace gametest {
namespace {

// Drives a live game object's scoring calls, directly or through a dragged chain, and reads back
// the score, effect list, achievements, records and leaderboard entries. SetUp gives each test the
// same start: a Zen round on the neutral board with multiplier 1, score 0 and no effects. Tests
// then change mode, phase or multiplier themselves, since the result of addScore depends on them.
// The combo counters are globals, not fields of the game, so they are not part of what SetUp puts
// back.
class Score : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    StartRound(ExampleGame::MODE_ZEN);
    NeutralBoard();
    game()->multiplier = 1;
    // Ten seconds is outside the five-second window, so a chain made straight after SetUp cannot
    // raise the multiplier and upset the expected sums.
    game()->sinceLastChain = 10.0f;
    game()->score = 0;
    // Comes last so that Messages() returns only what the test itself caused.
    game()->effHandler->killEffects();
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (int i = 0; i < game()->effHandler->effects.Length(); ++i) {
      BaseEffect* e = game()->effHandler->effects[i];
      // The type tag is what makes the downcast valid, because the list holds effects of other
      // kinds as well.
      if (e->type == EFF_MSG) out.push_back(static_cast<MsgEffect*>(e)->text.toCharArray());
    }
    return out;
  }
};

TEST_F(Score, AddScoreAppliesTheMultiplierAndShowsTheAward) {
  game()->multiplier = 3;
  game()->popupPos = VUZ::Math::Vector2(100.0f, 120.0f);
  game()->addScore(20);
  EXPECT_EQ(game()->score, 60);
  ASSERT_EQ(Messages(), std::vector<std::string>{"60"});
  EXPECT_GE(game()->achievements->get(50), 60);
  ASSERT_GT(game()->raceTrace.Length(), 0);
  EXPECT_EQ(game()->raceTrace.Last().score, 60);
  EXPECT_EQ(game()->bestRecords[ExampleGame::MODE_ZEN].bestScore, 60);
  // The previous best keeps its old value while the current best follows the score, so the two can
  // still be compared during the round.
  EXPECT_EQ(game()->prevBestRecords[ExampleGame::MODE_ZEN].bestScore, 0);
  // Zero points change the trace only.
  game()->addScore(0);
  EXPECT_EQ(Messages().size(), 1u);
  EXPECT_EQ(game()->raceTrace.Last().score, 60);
}

TEST_F(Score, AFiveChainWithTheBonusColourAtTheFirstStar) {
  game()->bonusColour = 0;
  game()->multiplier = 2;
  SetRow(0, {0, 0, 0, 0, 0, 1});
  Drag({{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}});
  EXPECT_EQ(game()->score, 300);  // (5 - 2) x (25 x 2), times 2
  EXPECT_TRUE(game()->achievements->earned(14));
  EXPECT_EQ(game()->starProgress, 1);
  EXPECT_EQ(game()->achievements->get(13), 1);
}

TEST_F(Score, ThreeBonusChainsInARowCompleteTheStarsForFiveHundred) {
  game()->bonusColour = 0;
  EXPECT_FALSE(game()->progressStarCount(3));
  EXPECT_FALSE(game()->progressStarCount(4));
  game()->multiplier = 2;
  const int before = game()->score;
  // Chains of 3, 4 and 5 earn the three stars in turn. The 500 award passes through the
  // multiplier, so 2 x 500 gives the 1000 checked below.
  EXPECT_TRUE(game()->progressStarCount(5));
  EXPECT_EQ(game()->score - before, 1000);
  EXPECT_EQ(game()->starProgress, 0);
  EXPECT_FALSE(game()->achievements->earned(14));
  // Too short a chain for the next star starts over.
  EXPECT_FALSE(game()->progressStarCount(3));
  // True means that the run of stars has ended, whether completed or broken. The first 3 earns
  // star one; the second 3 is too short for star two, so progress drops back to 0.
  EXPECT_TRUE(game()->progressStarCount(3));
  EXPECT_EQ(game()->starProgress, 0);
}

TEST_F(Score, LongChainCombosClimbToTheirLastMessageAndRepeatIt) {
  comboOverMax = 6;
  // comboReward advances comboCount, so the argument differs on each pass: counts 0, 1, 2, 3, 3
  // give 219, 220, 221, 222, 222. Only the first message carries the comboOverMax prefix.
  for (int i = 0; i < 5; ++i) game()->comboReward(219 + comboCount);
  EXPECT_EQ(Messages(), (std::vector<std::string>{"6 219", "220", "221", "222", "222"}));
  game()->resetReward();
  EXPECT_EQ(comboCount, 0);
  EXPECT_EQ(game()->getComboSndId(219), SND_COMBO0);
  // Sound offsets are not simply the id minus 219: 222 is three ids on but uses offset 2. An id
  // without a sound gives -1.
  EXPECT_EQ(game()->getComboSndId(222), SND_COMBO0 + 2);
  EXPECT_EQ(game()->getComboSndId(228), SND_LEVEL_UP);
  EXPECT_EQ(game()->getComboSndId(230), -1);
}

TEST_F(Score, CombosAreSilentTextInAMatch) {
  game()->isMultiplayer = true;
  game()->comboReward(223);
  // Cleared before the check so that nothing after this line runs as a match.
  game()->isMultiplayer = false;
  EXPECT_TRUE(Messages().empty());
}

TEST_F(Score, ChainsWithinFiveSecondsRaiseTheMultiplierToFour) {
  for (int i = 0; i < 5; ++i) {
    game()->sinceLastChain = 1.0f;
    game()->progressMultiplier();
  }
  EXPECT_EQ(game()->multiplier, 4);
  // Only time spent at the top counts. The five calls go 2, 3, 4, 4, 4, and the last two add 1.0
  // second each.
  EXPECT_FLOAT_EQ(game()->topMultiplierTime, 2.0f);  // the two chains made at four
  game()->sinceLastChain = 6.0f;
  game()->progressMultiplier();
  EXPECT_EQ(game()->multiplier, 4) << "a late chain leaves it; the update resets it";
  // The multiplier survives this frame although 6.0 was over the limit, which shows that
  // progressMultiplier restarts the chain clock even for a late chain.
  frames_.Frame();
  EXPECT_EQ(game()->multiplier, 4);
  game()->sinceLastChain = 5.1f;
  frames_.Frame();
  EXPECT_EQ(game()->multiplier, 1);
}

TEST_F(Score, SurvivalPointsFeedEnergyAndTheTopLevelIsReachedOnce) {
  ExampleGame::GAME_MODE = ExampleGame::MODE_SURVIVAL;
  game()->energy = 19.0f;
  game()->addScore(20);
  // A tenth of the points becomes energy: 19 + 20 / 10 = 21. The next award would reach 101.5 and
  // is held at 100.
  EXPECT_FLOAT_EQ(game()->energy, 21.0f);
  EXPECT_EQ(game()->achievements->get(30), 1);
  game()->energy = 99.5f;
  game()->addScore(20);
  EXPECT_EQ(game()->energy, 100.0f);
  game()->survivalLevel = 6;
  game()->score = 34990;
  game()->bestRecords[0].bestScore = 0;
  // Takes the score from 34990 to 35010, which is enough for the last level. The further 20 points
  // at the end must leave the level at 7.
  game()->addScore(20);
  EXPECT_EQ(game()->survivalLevel, 7);
  auto* msg = static_cast<MsgEffect*>(game()->effHandler->LastOf(EFF_MSG));
  ASSERT_NE(msg, nullptr);
  EXPECT_STREQ(msg->text.toCharArray(), "20");
  bool yellow = false;
  // LastOf returns the award pop-up, not the level message, so 228 has to be found by walking the
  // whole list.
  for (int i = 0; i < game()->effHandler->effects.Length(); ++i) {
    auto* e = game()->effHandler->effects[i];
    if (e->type == EFF_MSG && static_cast<MsgEffect*>(e)->text.Equals("228"))
      yellow = e->colour == static_cast<int>(0xFFFFFF00);
  }
  EXPECT_TRUE(yellow);
  game()->addScore(20);
  EXPECT_EQ(game()->survivalLevel, 7);
}

TEST_F(Score, NewBestsReachTheModesLeaderboard) {
  VUZ::Managers::GameBoard* board = app()->GetBoard();
  ASSERT_NE(board, nullptr);
  board->Authenticate("Ada");
  ASSERT_TRUE(board->IsActive());
  ExampleGame::GAME_MODE = ExampleGame::MODE_BLITZ;
  game()->bestRecords[1].bestScore = 0;
  game()->addScore(200);
  EXPECT_EQ(board->GetBdData(1)->value, 200.0f);
  EXPECT_TRUE(board->GetBdData(1)->pending);
  EXPECT_FALSE(board->GetBdData(4)->pending) << "races report no score here";
  EXPECT_EQ(game()->bestRecords[1].bestScore, 200);
  // In the tutorial no record moves.
  game()->gamePhase = ExampleGame::PHASE_TUTORIAL;
  // Another 200 points would beat the stored 200 if the tutorial counted, so an unchanged record
  // proves that the phase blocks it.
  game()->addScore(200);
  EXPECT_EQ(game()->bestRecords[1].bestScore, 200);
  game()->gamePhase = ExampleGame::PHASE_PLAY;
}

}  // namespace
}  // namespace gametest
