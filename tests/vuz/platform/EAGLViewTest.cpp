/*
 * Runs the view on a manual clock with a recording game behind it. Making the view and its game
 * fills the globals MYGLVIEW, gameloop and game; startThread then arms a one-shot timer that each
 * frame arms again. Touches and accelerometer readings go in through the view, and env.seen shows
 * what came out at the game.
 */
#include <gtest/gtest.h>

#include "tests/vuz/platform/RuntimeFixture.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/platform/EAGLView.h"

namespace {

using host::gl::Touch;
using host::gl::TouchPhase;
using VUZ::Managers::InputActions;

// The view is given a pointer to env's loop, so env must outlive it: TearDown drops the view while
// env still stands.
class EAGLViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EAGLView::Frame frame{480, 320, 1.0f};
    std::string error;
    view = EAGLView::initWithFrame(frame, nullptr, &env.loop(), &error);
    ASSERT_NE(view, nullptr) << error;
    // The game does not exist until this call, which makes the frame loop and sets the global that
    // the tests use.
    view->initializeGameWithApplication(nullptr);
    ASSERT_NE(game, nullptr);
  }
  void TearDown() override { view.reset(); }

  static Touch MakeTouch(uint64_t id, TouchPhase phase, double x, double y, int taps = 1) {
    Touch t;
    t.id = id;
    t.phase = phase;
    t.x = x;
    t.y = y;
    t.tapCount = taps;
    return t;
  }

  runtimetest::RuntimeEnvironment env;
  std::unique_ptr<EAGLView> view;
};

TEST_F(EAGLViewTest, CreatingTheViewCreatesTheGameLoopAndTheGame) {
  EXPECT_EQ(MYGLVIEW, view.get());
  EXPECT_NE(gameloop, nullptr);
  EXPECT_EQ(game, gameloop->GetDesktop());
  EXPECT_EQ(env.seen.postInits, 1);
  EXPECT_EQ(view->animationInterval(), 1.0);
  EXPECT_TRUE(view->isAccelerometerDelegate());
  EXPECT_EQ(view->backingWidth(), 480);
  EXPECT_EQ(view->backingHeight(), 320);
}

// The work is t1 - t0 in unsigned 32-bit arithmetic, so it survives the wrap: from 4294967290 to 4
// is 6 + 4 = 10 ms, and 55 - 10 = 45. With 20 ms of 30 used the wait is exactly the least, 10.
TEST(EAGLViewWaitTest, WaitIsTheRequestedPeriodLessTheFramesWorkButAtLeastTenMilliseconds) {
  const struct {
    int requested;
    uint32_t t0, t1;
    int wait;
  } cases[] = {
      {30, 100, 105, 25}, {30, 100, 120, 10},       {30, 100, 125, 10}, {30, 100, 400, 10},
      {65, 0, 0, 65},     {55, 4294967290u, 4, 45},  // across the clock's wrap: 10 ms of work
      {0, 100, 100, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EAGLView::ComputeFrameWaitMs(c.requested, c.t0, c.t1), c.wait) << c.requested << " " << c.t1;
  }
}

// The timer chain on a manual clock: the first frame 10 ms after the start, then each frame
// after the frame's work plus the wait (the requested period when the work leaves time, else
// 10 ms after the work).
TEST_F(EAGLViewTest, FrameTimerFollowsTheDesktopsRequestedPeriod) {
  // The expected period is the larger of the requested one and work + 10: 20 ms of work still fits
  // into 30, 25 gives 35 and 50 gives 60.
  const struct {
    int requested;
    double work;
    double period;
  } cases[] = {{30, 5.0, 30.0}, {30, 20.0, 30.0}, {30, 25.0, 35.0}, {30, 50.0, 60.0}, {65, 0.0, 65.0}};
  for (const auto& c : cases) {
    env.seen.updateTimes.clear();
    env.seen.workMs = c.work;
    game->SetRequestedMilisecPerFrame(c.requested);
    const double start = env.clock().NowMs();
    // From the second case on, the last round's timer is still pending here, and the first update
    // must nevertheless come 10 ms after this new start.
    view->startThread();
    // The third update is due at 10 + 2 * period, so this span covers it in every case; for a
    // period of 30 that is 70 within 105.
    env.loop().Advance(c.period * 3 + 15.0);
    ASSERT_GE(env.seen.updateTimes.size(), 3u) << c.requested << "/" << c.work;
    EXPECT_NEAR(env.seen.updateTimes[0] - start, 10.0, 0.01);
    EXPECT_NEAR(env.seen.updateTimes[1] - env.seen.updateTimes[0], c.period, 0.01)
        << c.requested << "/" << c.work;
    EXPECT_NEAR(env.seen.updateTimes[2] - env.seen.updateTimes[1], c.period, 0.01)
        << c.requested << "/" << c.work;
    EXPECT_TRUE(view->isFrameTimerPending());  // one timer, never repeating
  }
}

// A pause shows: its first tick paints the frame as it stands once more (no update) under the
// paused sign and presents it; the other ticks of the pause update, paint and present nothing.
// Each pause shows it once.
TEST_F(EAGLViewTest, PausedDesktopPresentsThePausedSignOnceThenTicksWithoutUpdatingOrPresenting) {
  view->startThread();
  // The second round shows that resuming makes the sign due again for the next pause.
  for (int pause = 1; pause <= 2; ++pause) {
    SCOPED_TRACE(pause);
    env.loop().Advance(100.0);
    const size_t updates = env.seen.updates.size();
    const int64_t presented = view->presentedFrames();
    const int paints = env.seen.paints;
    ASSERT_GT(updates, 0u);
    // Paints and presents stay equal in the second round too, because the paused sign's frame
    // counts once in both.
    EXPECT_EQ(paints, static_cast<int>(presented));

    view->pauseApp();
    EXPECT_EQ(env.seen.pauses, pause);
    env.loop().Advance(200.0);
    EXPECT_EQ(env.seen.updates.size(), updates);
    EXPECT_EQ(view->presentedFrames(), presented + 1);
    EXPECT_EQ(env.seen.paints, paints + 1);
    // The timer keeps ticking through the pause, which is why resumeApp brings the frames back
    // without another startThread.
    EXPECT_TRUE(view->isFrameTimerPending());

    view->resumeApp();
    EXPECT_EQ(env.seen.resumes, pause);
    env.loop().Advance(100.0);
    EXPECT_GT(env.seen.updates.size(), updates);
  }
}

// Releasing does not cancel the timer. It fires into a view without a game and does not arm itself
// again, so the chain ends there.
TEST_F(EAGLViewTest, AfterReleaseGameThePendingTimerFiresOnceAndEndsTheChain) {
  view->startThread();
  env.loop().Advance(50.0);
  ASSERT_TRUE(view->isFrameTimerPending());
  view->releaseGame();
  EXPECT_EQ(gameloop, nullptr);
  EXPECT_EQ(game, nullptr);
  view->pauseApp();  // nothing left to reach
  env.loop().Advance(100.0);
  EXPECT_FALSE(view->isFrameTimerPending());
}

// Coordinates lose their fraction toward zero, so 10.9 gives 10 and -0.5 gives 0, not -1. A second
// tap begins as IA_DOUBLE_TAP in place of IA_PRESSED, but ends as a plain release.
TEST_F(EAGLViewTest, TouchesBecomeInputActions) {
  view->setMultipleTouchEnabled(true);
  const struct {
    Touch touch;
    int action;
    int x, y;
  } cases[] = {
      {MakeTouch(1, TouchPhase::kBegan, 10.9, -0.5), InputActions::IA_PRESSED, 10, 0},
      {MakeTouch(1, TouchPhase::kMoved, 40.2, 30.7), InputActions::IA_MOVED, 40, 30},
      {MakeTouch(1, TouchPhase::kEnded, 41.0, 31.0), InputActions::IA_RELEASED, 41, 31},
      {MakeTouch(2, TouchPhase::kBegan, 100.0, 100.0, 2), InputActions::IA_DOUBLE_TAP, 100, 100},
      {MakeTouch(2, TouchPhase::kEnded, 100.0, 100.0, 2), InputActions::IA_RELEASED, 100, 100},
  };
  for (const auto& c : cases) {
    env.seen.inputs.clear();
    view->HandleTouch(c.touch);
    ASSERT_EQ(env.seen.inputs.size(), 1u) << host::gl::TouchPhaseName(c.touch.phase);
    EXPECT_EQ(env.seen.inputs[0].action, c.action);
    EXPECT_EQ(env.seen.inputs[0].x, c.x);
    EXPECT_EQ(env.seen.inputs[0].y, c.y);
    EXPECT_EQ(env.seen.inputs[0].tapCount, c.touch.tapCount);
    EXPECT_NE(env.seen.inputs[0].touch, nullptr);
  }
}

// A cancelled touch (the system took the finger away) is no lift: its finger is retired before
// the release is sent, so the release reaches nothing, and the other finger goes on.
TEST_F(EAGLViewTest, ACancelledTouchReachesNothing) {
  view->setMultipleTouchEnabled(true);
  view->HandleTouch(MakeTouch(1, TouchPhase::kBegan, 10, 10));
  view->HandleTouch(MakeTouch(2, TouchPhase::kBegan, 50, 50));
  view->HandleTouch(MakeTouch(1, TouchPhase::kCancelled, 12, 10));
  view->HandleTouch(MakeTouch(2, TouchPhase::kEnded, 52, 50));
  // Four touches give three inputs: two presses and the release of finger 2.
  ASSERT_EQ(env.seen.inputs.size(), 3u);
  EXPECT_EQ(env.seen.inputs[0].action, InputActions::IA_PRESSED);
  EXPECT_EQ(env.seen.inputs[1].action, InputActions::IA_PRESSED);
  EXPECT_EQ(env.seen.inputs[2].action, InputActions::IA_RELEASED);
  EXPECT_EQ(env.seen.inputs[2].x, 52) << "the other finger's release";
  // The finger's identity is free again for a new finger.
  view->HandleTouch(MakeTouch(1, TouchPhase::kBegan, 20, 20));
  view->HandleTouch(MakeTouch(1, TouchPhase::kEnded, 20, 20));
  ASSERT_EQ(env.seen.inputs.size(), 5u);
  EXPECT_EQ(env.seen.inputs[4].action, InputActions::IA_RELEASED);
}

TEST_F(EAGLViewTest, TouchesAreDroppedWhilePausedAndOtherFingersWithoutMultipleTouch) {
  view->pauseApp();
  view->HandleTouch(MakeTouch(1, TouchPhase::kBegan, 5, 5));
  view->HandleTouch(MakeTouch(1, TouchPhase::kEnded, 5, 5));
  EXPECT_TRUE(env.seen.inputs.empty());
  view->resumeApp();

  view->setMultipleTouchEnabled(false);
  view->HandleTouch(MakeTouch(1, TouchPhase::kBegan, 5, 5));
  view->HandleTouch(MakeTouch(2, TouchPhase::kBegan, 50, 50));  // a second finger is not seen
  view->HandleTouch(MakeTouch(2, TouchPhase::kEnded, 50, 50));
  view->HandleTouch(MakeTouch(1, TouchPhase::kEnded, 6, 6));
  ASSERT_EQ(env.seen.inputs.size(), 2u);
  EXPECT_EQ(env.seen.inputs[0].action, InputActions::IA_PRESSED);
  EXPECT_EQ(env.seen.inputs[1].action, InputActions::IA_RELEASED);
  // Press and release carry the same touch pointer, so the game can tell that they belong to one
  // finger.
  EXPECT_EQ(env.seen.inputs[1].touch, env.seen.inputs[0].touch);
}

TEST_F(EAGLViewTest, AccelerometerFollowsTheEngineOrientation) {
  host::gl::Acceleration reading;
  reading.x = 0.25;
  reading.y = -0.5;
  reading.z = -1.0;
  const struct {
    int orientation;
    bool delivered;
    float x, y;
  } cases[] = {{2, true, 0.25f, -0.5f}, {1, true, -0.25f, 0.5f}, {0, false, 0, 0}, {3, false, 0, 0}};
  // Orientation 1 is orientation 2 turned half round, so x and y change sign and z stays. Other
  // values deliver nothing. The readings are exact in binary, so the floats can be compared for
  // equality.
  for (const auto& c : cases) {
    env.seen.accelerations.clear();
    VUZ::Common::HardwareDevice::SetOrientation(c.orientation);
    view->accelerometerDidAccelerate(reading);
    ASSERT_EQ(env.seen.accelerations.size(), c.delivered ? 1u : 0u) << c.orientation;
    if (c.delivered) {
      EXPECT_EQ(env.seen.accelerations[0], (std::vector<float>{c.x, c.y, -1.0f}));
    }
  }
  // Back to an orientation that delivers, so the silence can come just from the switch or the
  // pause. The record is still empty from the last round, which delivered nothing.
  VUZ::Common::HardwareDevice::SetOrientation(2);
  view->EnableAccelerometer(false);
  view->accelerometerDidAccelerate(reading);
  view->EnableAccelerometer(true);
  view->pauseApp();
  view->accelerometerDidAccelerate(reading);
  EXPECT_TRUE(env.seen.accelerations.empty());
}

}  // namespace
