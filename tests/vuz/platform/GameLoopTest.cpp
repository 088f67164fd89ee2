/*
 * Drives GameLoop and its frame-rate read-out with a clock moved by hand, and checks what arrives
 * at the desktop through the records in env.seen. Initialize has to come first: it obtains the
 * desktop from the registered factory and hangs the read-out on it, after which updates, paints
 * and input are passed on to that desktop. The desktop instance, the game loop's store and the
 * VESTRA counters are reached globally, so a loop's lifetime matters and frame numbers are
 * compared with a value taken beforehand. The closing test paints the read-out alone, with a font
 * that notes the colours in force.
 */
#include <gtest/gtest.h>

#include "host/core/Log.h"
#include "host/gl/GlRecorder.h"
#include "vuz/gui/GraphicsInfo.h"
#include "vuz/legacy/Font.h"
#include "vuz/legacy/Graphics.h"
#include "tests/vuz/platform/RuntimeFixture.h"
#include "vuz/common/TPlatform.h"
#include "vuz/math/FrameCounters.h"
#include "vuz/platform/FPSControl.h"
#include "vuz/platform/GameLoop.h"
#include "vuz/platform/PersistentStorage.h"

namespace {

using VUZ::Common::GameLoop;
using VUZ::Managers::InputActions;

class GameLoopTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the records start afresh. The environment
  // exists before a test's loop and outlives it, since the loop is local to the test body.
  runtimetest::RuntimeEnvironment env;
};

TEST_F(GameLoopTest, InitializeCreatesTheDesktopWithTheFrameRateReadOut) {
  GameLoop loop;
  int application = 0, view = 0;
  VUZ::GUI::Desktop* desktop = loop.Initialize(&application, &view);
  ASSERT_NE(desktop, nullptr);
  EXPECT_EQ(desktop, VUZ::GUI::Desktop::Instance());
  EXPECT_EQ(desktop->GetPlatform()->GetUiApp(), &application);
  EXPECT_EQ(desktop->GetPlatform()->GetView(), &view);
  EXPECT_EQ(env.seen.postInits, 0);  // the caller runs the post-initialisation

  VUZ::GUI::Control* fps = loop.GetFPSControl();
  ASSERT_NE(fps, nullptr);
  EXPECT_EQ(fps->GetParent(), desktop);
  EXPECT_EQ(fps->GetWidth(), 130);
  EXPECT_EQ(fps->GetHeight(), 50);
  // The read-out is held against the right edge: on a desktop 480 wide its left would be 480 - 130
  // = 350.
  EXPECT_EQ(fps->m_Rect.left, desktop->GetWidth() - 130);
  EXPECT_EQ(fps->m_Rect.top, 5);
  EXPECT_EQ(loop.Initialize(nullptr, nullptr), desktop);  // once only
  EXPECT_EQ(PersistentStorage::GetGameLoopStorage(), loop.GetStorage());
}

TEST_F(GameLoopTest, ReadOutIsCreatedAtItsOwnPlaceAndSize) {
  VUZ::GUI::Control parent;
  VUZ::Common::FramesPerSecond meter;
  auto* fps = new VUZ::Common::FPSControl(&parent, &meter);
  // These are the constructor's own values; Initialize gives the loop's read-out a different place
  // and size, 130 by 50.
  EXPECT_EQ(fps->GetWidth(), 80);
  EXPECT_EQ(fps->GetHeight(), 80);
  EXPECT_EQ(fps->m_Rect.left, 430);
  EXPECT_EQ(fps->m_Rect.top, 2);
  EXPECT_STREQ(fps->GetText().toCharArray(), "FPS:30");  // no 3D component
}

TEST_F(GameLoopTest, EveryUpdateCountsAFrameAndHandsTheElapsedTimeToTheDesktop) {
  GameLoop loop;
  loop.Initialize(nullptr, nullptr);
  // Nonzero seeds make the reset visible: if the first update left the counters alone, their sum
  // would be 36 instead of 0.
  VESTRA_MULTIPLY_SKIPS = VESTRA_MULTIPLY_TOTAL = VESTRA_ARRAY_NEW_COUNT = VESTRA_STATE_CHANGES = 9;
  // The step the Desktop sees, for the time since the previous update (clamped to 1..500).
  const struct {
    double advanceMs;
    // 900 ms exceeds the upper bound and arrives as 500, while 1 ms lies exactly on the lower
    // bound and passes unchanged.
    int expected;
  } steps[] = {{40.0, 40}, {16.0, 16}, {900.0, 500}, {1.0, 1}};
  int32_t frame = VESTRA_FRAME_ID;
  for (const auto& step : steps) {
    env.clock().AdvanceMs(step.advanceMs);
    loop.PerformUpdate();
    EXPECT_EQ(VESTRA_FRAME_ID, ++frame);
    EXPECT_EQ(VESTRA_MULTIPLY_SKIPS + VESTRA_MULTIPLY_TOTAL + VESTRA_ARRAY_NEW_COUNT + VESTRA_STATE_CHANGES,
              0);
    // Fatal on purpose, because back() on an empty vector is undefined.
    ASSERT_FALSE(env.seen.updates.empty());
    EXPECT_EQ(env.seen.updates.back(), step.expected) << step.advanceMs;
    EXPECT_EQ(loop.m_bUpdated, 1);
  }
}

TEST_F(GameLoopTest, PauseRequestLetsOneMoreUpdateThroughAndThenStopsThem) {
  GameLoop loop;
  loop.Initialize(nullptr, nullptr);
  loop.m_bPauseRequested = 1;
  env.clock().AdvanceMs(20.0);
  loop.PerformUpdate();
  EXPECT_EQ(env.seen.updates.size(), 1u);
  // The update that finds the request still reaches the desktop, and only then does the pause take
  // hold.
  EXPECT_EQ(loop.m_bPaused, 1);

  const int32_t frame = VESTRA_FRAME_ID;
  env.clock().AdvanceMs(20.0);
  loop.PerformUpdate();
  EXPECT_EQ(env.seen.updates.size(), 1u);  // paused: the Desktop is not updated
  EXPECT_EQ(loop.m_bUpdated, 0);
  EXPECT_EQ(VESTRA_FRAME_ID, frame + 1);  // the frame still counts
}

TEST_F(GameLoopTest, PaintBringsTheReadOutInFrontOfEveryOtherChild) {
  GameLoop loop;
  VUZ::GUI::Desktop* desktop = loop.Initialize(nullptr, nullptr);
  new VUZ::GUI::Control(desktop);  // joins in front of the read-out; the Desktop owns it
  // Without this precondition the check after the paint would also pass if painting reordered
  // nothing.
  ASSERT_NE(desktop->m_Children.Last(), loop.GetFPSControl());
  EXPECT_TRUE(loop.PerformPaint());
  EXPECT_EQ(desktop->m_Children.Last(), loop.GetFPSControl());
}

TEST_F(GameLoopTest, InputIsConvertedToTheLogicalScreen) {
  env.settings().Set("device.class", "6");  // the tablet: 1024 x 768 points on a 512 x 384 screen
  GameLoop loop;
  loop.Initialize(nullptr, nullptr);
  int finger = 0;
  // Each axis scales by its own ratio: x is 1000 * 512 / 1024 = 500 and y is 700 * 384 / 768 =
  // 350. The touch pointer comes through unchanged, as an identity.
  loop.PerformInput(InputActions::IA_PRESSED, &finger, 1000, 700, 1, -1.0f, nullptr);
  ASSERT_EQ(env.seen.inputs.size(), 1u);
  EXPECT_EQ(env.seen.inputs[0].action, InputActions::IA_PRESSED);
  EXPECT_EQ(env.seen.inputs[0].x, 500);
  EXPECT_EQ(env.seen.inputs[0].y, 350);
  EXPECT_EQ(env.seen.inputs[0].touch, &finger);

  loop.UpdateAccelerometer(0.25f, -0.5f, -1.0f);
  ASSERT_EQ(env.seen.accelerations.size(), 1u);
  // Unlike touch positions, the accelerometer's axes arrive unscaled and in the same order.
  EXPECT_EQ(env.seen.accelerations[0], (std::vector<float>{0.25f, -0.5f, -1.0f}));
  EXPECT_EQ(loop.GetInputManager(), loop.GetDesktop()->GetInputManager());
}

TEST(GameLoopFactoryTest, TheRegisteredFactoryMakesTheDesktopAndWithoutOneThereIsNone) {
  runtimetest::RuntimeEnvironment env(false);  // the composition root's factory: the game shell's
  {
    // The inner scope destroys this loop, and its desktop with it, before the factory is removed.
    // Otherwise the second loop could meet a desktop that already exists.
    GameLoop loop;
    EXPECT_NE(loop.Initialize(nullptr, nullptr), nullptr);
  }
  app::UninstallApplication();
  host::CaptureLog log;
  GameLoop loop;
  EXPECT_EQ(loop.Initialize(nullptr, nullptr), nullptr);
  EXPECT_EQ(loop.GetFPSControl(), nullptr);
  EXPECT_TRUE(log.Contains("no application factory is registered")) << log.text();
  // After a failed Initialize the loop must still bear being driven: the update does nothing
  // harmful and the paint reports false.
  loop.PerformUpdate();
  EXPECT_FALSE(loop.PerformPaint());
}

// Here the fixture's factory is in place and only the Initialize call is absent, so a null desktop
// has to be tolerated in this state too.
TEST_F(GameLoopTest, BeforeInitializeNothingReachesADesktop) {
  GameLoop loop;
  loop.PerformUpdate();
  EXPECT_FALSE(loop.PerformPaint());
  loop.PerformInput(InputActions::IA_PRESSED, nullptr, 1, 1, 1, -1.0f, nullptr);
  EXPECT_EQ(loop.GetInputManager(), nullptr);
  EXPECT_TRUE(env.seen.updates.empty());
}

TEST_F(GameLoopTest, DestroyingTheLoopReleasesTheDesktopAndTheStore) {
  // Held by pointer so that the loop can be destroyed before the checks, inside the test body.
  auto* loop = new GameLoop();
  loop->Initialize(nullptr, nullptr);
  delete loop;
  EXPECT_EQ(VUZ::GUI::Desktop::Instance(), nullptr);
  EXPECT_EQ(PersistentStorage::GetGameLoopStorage(), nullptr);
}

}  // namespace

namespace {

// Records the context's colour and the colour the text is drawn in when the read-out draws it.
class ColourSeeingFont : public VUZ::Legacy::Font {
 public:
  void DrawString(VUZ::Legacy::Graphics* g, const VUZ::Types::String&, int, int, int, int colour) override {
    // Sampled during the draw, because OnPaint puts the context's colour back before it returns
    // and a later look would miss the translucent one.
    seen.push_back(g->GetColor());
    given.push_back(colour);
  }
  std::vector<VUZ::Types::Color> seen;
  std::vector<int> given;
};

TEST_F(GameLoopTest, ReadOutDrawsTranslucentAndHandsTheContextsColoursBack) {
  host::gl::GlRecorder recorder;
  VUZ::Legacy::Graphics g(480, 320);
  // All four corners differ, so a corner restored from the wrong slot shows up in the comparison
  // at the end.
  const VUZ::Types::Color corners[4] = {{10, 20, 30, 40}, {50, 60, 70, 80}, {90, 100, 110, 120}, {1, 2, 3, 4}};
  g.SetColor(VUZ::Types::Color(200, 100, 50, 255));
  g.SetRegionColors(corners[0], corners[1], corners[2], corners[3]);

  VUZ::GUI::Control parent;
  VUZ::Common::FramesPerSecond meter;
  auto* fps = new VUZ::Common::FPSControl(&parent, &meter);
  ColourSeeingFont font;
  fps->SetFont(&font);
  VUZ::Types::DRect clip(0, 0, 480, 320);
  VUZ::GUI::Types::GraphicsInfo info(&g, 0, 0, clip);
  fps->OnPaint(info);
  // Locals are destroyed in reverse order, so the font goes before the parent. Detaching it here
  // keeps the read-out from holding a pointer to a dead font.
  fps->SetFont(nullptr);

  ASSERT_EQ(font.seen.size(), 1u);
  EXPECT_EQ(font.seen[0].a, 120) << "white at alpha 120 while the text is drawn";
  EXPECT_EQ(font.seen[0].r, 255);
  // The font draws its glyphs in the colour it is given, -1 being opaque white.
  ASSERT_EQ(font.given.size(), 1u);
  // Alpha sits in the top byte: 120 is 0x78, over FFFFFF for white. The cast allows an unsigned
  // comparison of the packed int.
  EXPECT_EQ(static_cast<uint32_t>(font.given[0]), 0x78FFFFFFu) << "the text itself in white at alpha 120";
  const VUZ::Types::Color after = g.GetColor();
  EXPECT_EQ(after.r, 200);
  EXPECT_EQ(after.a, 255) << "the next frame's pictures are not drawn at the read-out's alpha";
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(g.GetRegionColors()[i].r, corners[i].r) << i;
    EXPECT_EQ(g.GetRegionColors()[i].a, corners[i].a) << i;
  }
}

}  // namespace
