// The tutorial on the board: its start (three rows of three colours, ten cards a row, step 0),
// the step timing (3 s, or at once after steps 1, 9 and 11), the information panels closed
// through the real input path, the fall-backs from step 2 to 1 and from 10 to 9, no hint within
// a second of a transition, the battery demonstration and achievement 39 at the last step.
#include <cmath>
#include <memory>

#include "game/gameplay/Tutorial.h"
#include "tests/game/gameplay/GameTestSupport.h"
#include "vuz/math/NaturalCubicSpline.h"

namespace gametest {
namespace {

class TutorialRun : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    game()->gamePhase = ExampleGame::PHASE_TUTORIAL;
    game()->newGamePending = true;
    app()->ChangeState(game());
    frames_.Frame();
    tut_ = game()->tutorial;
    ASSERT_NE(tut_, nullptr);
  }
  void TearDown() override { game()->gamePhase = ExampleGame::PHASE_PLAY; }
  // Runs frames until the step changes (or `limit` frames); returns the seconds it took.
  float UntilStep(int step, int limit = 400) {
    const float start = game()->matchClock;
    frames_.RunUntil([&] { return tut_->step == step; }, limit);
    return game()->matchClock - start;
  }
  // A release on the corner button through the Desktop's input path.
  void PressCorner(int x = 20) {
    const int y = game()->screenHeight() - 20;
    Input(IA::IA_PRESSED, x, y, &finger_);
    Input(IA::IA_RELEASED, x, y, &finger_);
  }
  TutorialObj* tut_ = nullptr;
  char finger_ = 0;
};

TEST_F(TutorialRun, StartsAtStepZeroOnASmallBoard) {
  EXPECT_EQ(tut_->step, 0);
  EXPECT_EQ(ExampleGame::NUM_OF_SLIDERS, 3);
  EXPECT_EQ(ExampleGame::NUM_OF_CARDS, 3);
  EXPECT_EQ(ExampleGame::GAME_MODE, ExampleGame::MODE_ZEN);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(game()->slides[r].cardCount, 10);
  for (const auto& proto : ExampleGame::m_cardProp) {
    if (proto.kind >= 4) {
      EXPECT_EQ(proto.weight, 0.0f) << "no specials are dealt";
    }
  }
}

TEST_F(TutorialRun, StepsFollowThreeSecondsAfterTheirTriggerOrAtOnce) {
  tut_->triggered(0);
  EXPECT_TRUE(tut_->stepDone);
  EXPECT_FLOAT_EQ(transitionTime, 3.0f);
  EXPECT_NE(game()->effHandler->LastMessage(), nullptr) << "the well-done message";
  // Three seconds of the tutorial's time; the round updates it twice a frame, so 1.5 s of play.
  const float waited = UntilStep(1);
  EXPECT_NEAR(waited, 1.5f, 0.05f);
  EXPECT_TRUE(tut_->infoShown) << "step 1 opens its panel";
  EXPECT_EQ(tut_->titleTextId, 409);
  EXPECT_EQ(tut_->bodyTextId, 411);
  EXPECT_TRUE(game()->isTutorialInAddInfo());

  // The panel holds the script until the corner button is released.
  frames_.Frames(30);
  EXPECT_EQ(tut_->step, 1);
  PressCorner(90);
  EXPECT_TRUE(tut_->infoShown) << "outside the button";
  PressCorner();
  EXPECT_FALSE(tut_->infoShown);

  tut_->triggered(1);
  EXPECT_FLOAT_EQ(transitionTime, 0.01f);
  game()->freezeColour = 0;  // the chain that triggers step 1 starts a tap match
  frames_.Frame();
  EXPECT_EQ(tut_->step, 2) << "the next step comes with the next frame";
  tut_->triggered(1);
  EXPECT_EQ(tut_->step, 2) << "a trigger of another step changes nothing";
  EXPECT_FALSE(tut_->stepDone);
}

TEST_F(TutorialRun, TransitionsCountTheTutorialsOwnTime) {
  const struct {
    int step;
    float wait;
  } cases[] = {{0, 3.0f}, {1, 0.01f}, {3, 3.0f}, {9, 0.01f}, {11, 0.01f}, {13, 3.0f}};
  // A running tap match and a frozen board keep steps 2 and 10 from falling back.
  game()->freezeColour = 0;
  for (auto& s : game()->slides) s.frozen = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    tut_->step = c.step;
    tut_->stepDone = false;
    tut_->infoShown = false;
    tut_->triggered(c.step);
    EXPECT_FLOAT_EQ(transitionTime, c.wait);
    int updates = 0;
    while (tut_->step == c.step && updates < 1000) {
      tut_->Update(0.125f);
      ++updates;
    }
    EXPECT_EQ(updates, static_cast<int>(std::ceil(c.wait / 0.125f)));
  }
  game()->jokerRush = 4.0f;
  tut_->step = 6;
  tut_->stepDone = false;
  tut_->triggered(6);
  EXPECT_FLOAT_EQ(transitionTime, 5.0f) << "the rush and one second more";
}

TEST_F(TutorialRun, StepTwoFallsBackToOneWhenTheTapMatchEndsWithoutTheTap) {
  tut_->step = 1;
  tut_->progressState();
  tut_->infoShown = false;
  ASSERT_EQ(tut_->step, 2);
  game()->freezeColour = -1;
  transitionTime = -0.5f;
  frames_.Frame();
  EXPECT_EQ(tut_->step, 1);
  EXPECT_FALSE(tut_->infoShown) << "its panel is closed at once";
}

TEST_F(TutorialRun, StepTenFallsBackToNineWhenTheFreezeEnds) {
  tut_->step = 9;
  tut_->progressState();
  ASSERT_EQ(tut_->step, 10);
  EXPECT_FALSE(tut_->infoShown);
  for (auto& s : game()->slides) s.frozen = false;
  frames_.Frame();
  EXPECT_EQ(tut_->step, 9);
  EXPECT_FALSE(tut_->infoShown) << "without a new panel";
  tut_->step = 7;
  tut_->progressState();
  EXPECT_EQ(tut_->step, 9) << "step 8 is never entered";
}

TEST_F(TutorialRun, NoHintIsShownWithinASecondOfATransition) {
  tut_->gestureCount = 1;
  tut_->gestureCells[0][0] = 0;
  tut_->gestureCells[0][1] = 2;
  transitionTime = -0.5f;
  tut_->addGesture(1);
  EXPECT_FALSE(tut_->gestureShown);
  transitionTime = -1.0f;
  tut_->addGesture(1);
  EXPECT_TRUE(tut_->gestureShown);
  EXPECT_EQ(tut_->gesturePath->GetNumControlPoints(), 1);
  EXPECT_FLOAT_EQ(tut_->gestureDelay, 1.0f);
}

TEST_F(TutorialRun, TheBatteryStepAndTheLastStepWithItsAchievement) {
  tut_->step = 13;
  tut_->progressState();
  ASSERT_EQ(tut_->step, 14);
  EXPECT_FALSE(tut_->batteryUsed);
  PressCorner();
  EXPECT_TRUE(tut_->batteryUsed);
  EXPECT_TRUE(tut_->stepDone);
  EXPECT_FALSE(game()->achievements->earned(39));
  EXPECT_NEAR(UntilStep(15), 1.5f, 0.05f);
  EXPECT_TRUE(game()->achievements->earned(39));
  EXPECT_GT(tut_->batteryTime, 2.9f) << "the gauge filled while the step waited";
  // The corner button of the last step leaves for the main menu once the hand has shown.
  frames_.Frames(20);
  PressCorner();
  EXPECT_EQ(app()->getState(), MainMenuState::Instance());
}

}  // namespace
}  // namespace gametest
