// The tutorial on the board: its start (three rows of three colours, ten cards a row, step 0),
// the step timing (3 s, or at once after steps 1, 9 and 11), the information panels closed
// through the real input path (the corner button and the device's back key), the fall-backs
// from step 2 to 1 and from 10 to 9, no hint within a second of a transition, the battery
// demonstration and achievement 39 at the last step.
#include <cmath>
#include <memory>

#include "game/gameplay/EggObj.h"
#include "game/gameplay/Tutorial.h"
#include "tests/game/gameplay/GameTestSupport.h"
#include "tests/support/RoundArt.h"
#include "vuz/gui/Desktop.h"
#include "vuz/legacy/Graphics.h"
#include "vuz/legacy/Image.h"
#include "vuz/legacy/TextureManager.h"
#include "vuz/math/NaturalCubicSpline.h"

namespace gametest {
namespace {

class TutorialRun : public GameTest {
 protected:
  void SetUp() override {
    GameTest::SetUp();
    EnterTutorial();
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

// The device's back key closes an information panel as its corner button does; with no panel
// showing it reaches nothing of the round (no tap, no step).
TEST_F(TutorialRun, TheDevicesBackKeyClosesTheInformationPanel) {
  tut_->triggered(0);
  UntilStep(1);
  ASSERT_TRUE(tut_->infoShown);
  app()->doPerformBackKey();
  EXPECT_FALSE(tut_->infoShown);
  EXPECT_EQ(app()->getState(), game());
  game()->resetInput();
  app()->doPerformBackKey();
  EXPECT_EQ(game()->clickCount, 0);
  EXPECT_EQ(tut_->step, 1);
  EXPECT_EQ(app()->getState(), game());
}

// A finger resting on the corner of the board when an information panel opens over it never
// closes the panel: lifted (after a jitter) on the panel's corner key, it acts on nothing; a tap
// on the key then closes it.
TEST_F(TutorialRun, AFingerDownWhenThePanelOpensDoesNotCloseItWhenLifted) {
  tut_->triggered(0);
  const int y = game()->screenHeight() - 20;
  Input(IA::IA_PRESSED, 20, y, &finger_);
  UntilStep(1);
  ASSERT_TRUE(tut_->infoShown);
  Input(IA::IA_MOVED, 21, y, &finger_);
  Input(IA::IA_RELEASED, 21, y, &finger_);
  frames_.Frame();
  EXPECT_TRUE(tut_->infoShown) << "the finger held on the board closed the panel";
  PressCorner();
  EXPECT_FALSE(tut_->infoShown);
}

// A finger that is down when the panel closes (by the device's back key) acts on nothing of the
// round under it: slid onto the round's pause key and lifted there, it opens no pause menu.
TEST_F(TutorialRun, AFingerDownWhenThePanelClosesActsOnNothingOfTheRound) {
  tut_->triggered(0);
  UntilStep(1);
  ASSERT_TRUE(tut_->infoShown);
  const int x = game()->screenWidth() - 15;
  Input(IA::IA_PRESSED, x, 15, &finger_);
  app()->doPerformBackKey();
  ASSERT_FALSE(tut_->infoShown);
  frames_.Frame();
  Input(IA::IA_MOVED, x - 1, 16, &finger_);
  Input(IA::IA_RELEASED, x - 1, 16, &finger_);
  frames_.Frame();
  EXPECT_EQ(app()->getState(), game()) << "the round's pause key took the finger held on the panel";
  Input(IA::IA_PRESSED, x, 15, &finger_);
  Input(IA::IA_RELEASED, x, 15, &finger_);
  frames_.Frame();
  EXPECT_NE(app()->getState(), game()) << "a tap on the pause key";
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

// The script's own frame work on a still board laid out by the test, outside any transition.
class TutorialHints : public TutorialRun {
 protected:
  void SetUp() override {
    TutorialRun::SetUp();
    NeutralBoard();   // no triple matches anywhere
    frames_.Frame();  // the rows' lengths
    tut_->infoShown = false;
    transitionTime = -2.0f;
    tut_->gestureDelay = 0.0f;
  }
  // Runs the tutorial's update alone until `done` or `limit` updates.
  template <typename Done>
  bool Updates(Done done, int limit = 200) {
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      tut_->Update(0.016f);
    }
    return done();
  }
  int CountKind(int kind, bool onScreen) {
    int n = 0;
    for (int r = 0; r < ExampleGame::NUM_OF_SLIDERS; ++r) {
      for (int i = 0; i < game()->slides[r].cardCount; ++i) {
        const auto& c = game()->board[r][i];
        const bool seen = c.rect.left > -2.0f * game()->cardWidth && c.rect.left < game()->screenWidth();
        if (c.kind == kind && seen == onScreen) ++n;
      }
    }
    return n;
  }
};

TEST_F(TutorialHints, TheDragHintTakesAMatchingTripleAndNothingWithoutOne) {
  tut_->step = 0;
  EXPECT_FALSE(Updates([&] { return tut_->gestureShown; }, 150));
  EXPECT_EQ(tut_->gestureCount, 0) << "no triple on screen";
  EXPECT_FALSE(tut_->holdBoard);
  // A column of three of one colour, its centre well inside the screen.
  SetRow(0, {0, 2, 1});
  SetRow(1, {2, 3, 1});
  SetRow(2, {0, 3, 1});
  ASSERT_GT(CX(0, 2), game()->cardWidth);
  ASSERT_TRUE(Updates([&] { return tut_->gestureShown; }));
  EXPECT_EQ(tut_->gestureCount, 3);
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(tut_->gestureCells[r][0], r);
    EXPECT_EQ(tut_->gestureCells[r][1], 2);
  }
  EXPECT_TRUE(tut_->holdBoard);
  EXPECT_EQ(tut_->gesturePath->GetNumControlPoints(), 3);
  EXPECT_TRUE(game()->isTutorialFreezeTutorial());
}

TEST_F(TutorialHints, AStepKeepsItsSpecialOnTheBoardAndHintsAtIt) {
  // Step 7 (the bomb): with none on screen one enters at a row's entry edge.
  tut_->step = 7;
  ASSERT_EQ(CountKind(7, true) + CountKind(7, false), 0);
  ASSERT_TRUE(Updates([&] { return CountKind(7, false) > 0; }, 20));
  for (int r = 0; r < ExampleGame::NUM_OF_SLIDERS; ++r) {
    for (int i = 0; i < game()->slides[r].cardCount; ++i) {
      const auto& c = game()->board[r][i];
      if (c.kind != 7) continue;
      EXPECT_GE(c.rect.right, game()->slides[r].rowLength - game()->cardWidth) << "the card about to enter";
      EXPECT_LE(c.rect.right, game()->slides[r].rowLength);
    }
  }
  // One on screen is enough: nothing more is put in, and the tap hint points at it.
  SetRow(1, {2, 7, 0}, 0);
  for (int r = 0; r < ExampleGame::NUM_OF_SLIDERS; ++r) {
    for (int i = 3; i < game()->slides[r].cardCount; ++i) {
      auto& c = game()->board[r][i];
      if (c.kind == 7) c = ExampleGame::m_cardProp[(i + 2 * r) % 4], c.width = game()->cardWidth;
    }
  }
  game()->updateCards(0.0f);
  ASSERT_EQ(CountKind(7, true), 1);
  ASSERT_TRUE(Updates([&] { return tut_->gestureShown; }));
  EXPECT_EQ(CountKind(7, true) + CountKind(7, false), 1);
  EXPECT_EQ(tut_->gestureCount, 1);
  EXPECT_EQ(tut_->gestureCells[0][0], 1);
  EXPECT_EQ(tut_->gestureCells[0][1], 1);
  // Once the bomb is gone the hint is dropped.
  game()->board[1][1].kind = 0;
  tut_->Update(0.016f);
  EXPECT_FALSE(tut_->gestureShown);
}

TEST_F(TutorialHints, TheEggStepsThrowAChickEggWhileTheBoardIsNotFrozen) {
  tut_->step = 11;
  for (auto& s : game()->slides) s.frozen = true;
  tut_->Update(0.016f);
  EXPECT_EQ(game()->egg, nullptr) << "not while frozen";
  for (auto& s : game()->slides) s.frozen = false;
  tut_->Update(0.016f);
  ASSERT_NE(game()->egg, nullptr);
  EXPECT_EQ(game()->egg->eggKind, EggObj::KIND_CHICK);
  const int W = game()->screenWidth();
  EXPECT_EQ(game()->egg->start.x, static_cast<float>(W - W / 4));
  EXPECT_EQ(game()->egg->start.y, static_cast<float>(game()->screenHeight() / 2));
  EggObj* first = game()->egg;
  tut_->Update(0.016f);
  EXPECT_EQ(game()->egg, first) << "one egg at a time";
}

// The tutorial's drawing with the bundle's art and fonts.
class TutorialPaint : public GameTest {
 protected:
  void SetUp() override {
    testsupport::InstallDefaultBundle(host_.bundle());
    GameTest::SetUp();
    art_ = std::make_unique<testsupport::RoundArt>(game());
    EnterTutorial();
    tut_ = game()->tutorial;
    ASSERT_NE(tut_, nullptr);
    tut_->infoShown = false;
  }
  void TearDown() override {
    game()->gamePhase = ExampleGame::PHASE_PLAY;
    host_.Stop();
    art_.reset();
  }
  // Whether the tutorial's own drawing uses the large font (the step's hint is its only text in
  // that font while no panel is open).
  bool HintDrawn() {
    VUZ::Legacy::Graphics* g = app()->GetGraphics();
    host_.recorder().ClearCalls();
    g->BeginFrame();
    g->BeginBatch(true);
    tut_->Paint(g);
    g->EndBatch();
    g->EndFrame();
    const unsigned large = app()->GetTextureManager()->GetImage(27)->GetTextureID();
    for (const auto* call : host_.recorder().Find("glBindTexture"))
      if (static_cast<unsigned>(call->Int(1)) == large) return true;
    return false;
  }
  std::unique_ptr<testsupport::RoundArt> art_;
  TutorialObj* tut_ = nullptr;
};

TEST_F(TutorialPaint, TheHintWaitsForTheTransitionBlinksForASecondThenStays) {
  const struct {
    int step;
    float transition;
    bool frozen;
    bool shown;
  } cases[] = {
      {0, 0.5f, false, false},    // the next step is still coming
      {0, -0.1f, false, true},    // 100 ms after it: the first 222 of every 444 ms
      {0, -0.3f, false, false},   // 300 ms
      {0, -0.5f, false, true},    // 500 ms: 56 into the second period
      {0, -1.3f, false, true},    // steady after the first second
      {6, 2.0f, false, true},     // the rush step: always
      {15, -3.0f, false, false},  // the last step: never
      {11, -3.0f, true, false},   // the egg steps: not while frozen
      {11, -3.0f, false, true},
  };
  for (const auto& c : cases) {
    tut_->step = c.step;
    transitionTime = c.transition;
    for (auto& s : game()->slides) s.frozen = c.frozen;
    EXPECT_EQ(HintDrawn(), c.shown) << "step " << c.step << ", transition " << c.transition;
  }
  for (auto& s : game()->slides) s.frozen = false;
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
