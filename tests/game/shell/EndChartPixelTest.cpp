// The end of a battle lost against the computer opponent, as the end screen draws it through Mesa
// off-screen with the default bundle on every device class (0 to 9): the chart's bars stand in its
// plate, and the end panels stand whole on the screen. The computer's bar (100 birds taller, so the
// tallest) is red and its crown gold; between the screen's middle and the plate's top edge its
// column shows the blue end panel alone, and inside the plate the bar shows. Writes
// "end_chart_<class>.png" and "end_panels_<class>.png" into the test's build folder for a look.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "game/gameplay/Achievements.h"
#include "game/gameplay/ExampleGame.h"
#include "game/multiplayer/Multiplayer.h"
#include "game/shell/EndStats.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/Loading.h"
#include "host/core/Device.h"
#include "host/gl/GlContext.h"
#include "host/gl/Screenshot.h"
#include "tests/game/shell/BotBattleEnd.h"
#include "tests/support/GameFixture.h"
#include "tests/support/RoundArt.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Rarazuv.h"

namespace {

using VUZ::Managers::InputActions;

// A device class: its screen in points and in pixels.
struct DeviceClass {
  const char* id;
  int width;
  int height;
  int pixelsWide;
  int pixelsHigh;
};
void PrintTo(const DeviceClass& c, std::ostream* os) {
  *os << "class " << c.id;
}

class EndChartPixels : public ::testing::TestWithParam<DeviceClass> {
 protected:
  void SetUp() override {
    std::string error;
    context_ = host::gl::GlContext::CreateHeadless(
        {.width = GetParam().pixelsWide, .height = GetParam().pixelsHigh}, &error);
    ASSERT_TRUE(context_) << error;
    host_ = std::make_unique<testsupport::GameHost>(false);
    host_->Set(host::Device::kClassKey, GetParam().id);
    testsupport::InstallDefaultBundle(host_->bundle());
    host_->Start();
    frames_ = std::make_unique<testsupport::FrameDriver>(*host_);
    ASSERT_TRUE(frames_->RunUntil([&] { return Loading::Instance()->done; }, 60));
    host_->app()->firstRun = false;
  }
  void TearDown() override {
    Multiplayer::ResetForTesting();
    frames_.reset();
    host_.reset();
    context_.reset();
  }
  // The colour at a point of the screen (y down).
  std::array<uint8_t, 4> At(int x, int y) const {
    const double k = static_cast<double>(GetParam().pixelsWide) / GetParam().width;
    const int px = static_cast<int>(x * k), py = static_cast<int>(y * k);
    return host::gl::ReadPixel(px, GetParam().pixelsHigh - 1 - py);
  }

  std::unique_ptr<host::gl::GlContext> context_;
  std::unique_ptr<testsupport::GameHost> host_;
  std::unique_ptr<testsupport::FrameDriver> frames_;
  char finger_ = 0;
};

TEST_P(EndChartPixels, TheBotBattlesRedBarAndItsCrownStayInsideTheChartsPlate) {
  const DeviceClass& c = GetParam();
  const std::string png = std::string("end_chart_") + c.id + ".png";
  ExampleApp* app = host_->app();
  ExampleGame* game = host_->game();
  testsupport::EnterTheBotBattlesEnd(app, game);
  frames_->Frames(3);
  // A tap skips the count-up to the result.
  app->doPerformInput(InputActions::IA_PRESSED, &finger_, c.width / 2, c.height / 2, 1, -1.0f, nullptr);
  app->doPerformInput(InputActions::IA_RELEASED, &finger_, c.width / 2, c.height / 2, 1, -1.0f, nullptr);
  ASSERT_TRUE(frames_->RunUntil([&] { return EndStats::Instance()->resultChosen; }, 120));
  frames_->Frames(40);
  std::string error;
  EXPECT_TRUE(host::gl::SaveScreenshot(std::string(SKYVEXER_SCREENSHOT_DIR) + "/" + png, c.pixelsWide,
                                       c.pixelsHigh, &error))
      << error;
  const EndStats::ChartBars bars = EndStats::Instance()->Chart();
  ASSERT_EQ(bars.top, bars.opp) << "the computer's bar is the tallest";
  const int plateTop = bars.plateBottom - game->hudBank->GetFrameHeight(74);
  // The bar's red and the crown's gold are warm; the panel is blue.
  auto warm = [](const std::array<uint8_t, 4>& p) { return p[0] > p[2] + 40; };
  int inside = 0;
  for (int y = plateTop + 6; y < bars.base; ++y) inside += warm(At(bars.oppX, y));
  EXPECT_GT(inside, 0) << "no red bar in the plate: see " << png;
  // (from the screen's middle down: the rival's red score stands higher, on the panel's second line)
  int highest = -1;
  for (int y = plateTop - 1; y >= c.height / 2; --y) {
    if (warm(At(bars.oppX, y))) highest = y;
  }
  EXPECT_EQ(highest, -1) << "the red bar or its crown shows up to y " << highest
                         << ", above the plate's top at " << plateTop << ": see " << png;
}

// Pixels of the end panels: the tilted panel's and the chart plate's dark blue fill and rim, unlike
// the veiled sky (lighter), the hills and the grass (greener), the wires and the poles.
bool PanelPixel(const std::array<uint8_t, 4>& p) {
  return p[2] > p[1] + 8 && p[2] > p[0] + 15 && p[1] < 90;
}

// The end panels of the bot battle stand whole on the screen, as the player leaves them: the tilted
// panel from the moment it has swung in, and the chart's plate under it once the result shows, for
// the 21 s the end screen then waits (frames 3300 to 3990 of a run on the small screen). Between
// each panel's rim and the edge of the screen it faces lies some of what is behind it. Writes
// "end_panels_<class>.png" (the last moment) for a look.
TEST_P(EndChartPixels, TheEndPanelsStandWholeOnTheScreenUntilThePlayerLeaves) {
  const DeviceClass& c = GetParam();
  const std::string png = std::string("end_panels_") + c.id + ".png";
  const int W = c.width, H = c.height;
  const double k = static_cast<double>(c.pixelsWide) / W;  // pixels per point
  // The air the screen keeps around a panel, in pixels.
  const int air = static_cast<int>(2 * k);
  testsupport::EnterTheBotBattlesEnd(host_->app(), host_->game());
  EndStats* end = EndStats::Instance();
  // The first panel pixel from a screen edge inwards along a line (its distance in pixels; -1 for none).
  auto inwards = [](const host::gl::RgbaImage& image, int x, int y, int dx, int dy, int steps) {
    for (int i = 0; i < steps; ++i, x += dx, y += dy) {
      if (PanelPixel(image.At(x, y))) return i;
    }
    return -1;
  };
  // The program's frames on virtual time (30 ms); the screen is painted and read at the moments.
  constexpr int kFrameMs = 30;
  ExampleApp* app = host_->app();
  const double moments[] = {0.4, 2.0, 4.5, 10.0, 21.0};
  for (double moment : moments) {
    for (int i = 0; i < 2000 && end->elapsed < moment; ++i) {
      host_->clock().AdvanceMs(kFrameMs);
      app->PerformUpdate(kFrameMs);
    }
    ASSERT_GE(end->elapsed, moment);
    ASSERT_EQ(app->getState(), end) << "the end screen waits for the player";
    app->PerformPaint();
    const host::gl::RgbaImage image = host::gl::ReadPixels(0, 0, c.pixelsWide, c.pixelsHigh);
    ASSERT_EQ(image.width, c.pixelsWide);
    const int midX = c.pixelsWide / 2, midY = static_cast<int>((H / 2 - 40) * k);
    // The tilted panel: from the top down (left of the pole standing behind it), from either side
    // at its upper half.
    const int fromTop = inwards(image, static_cast<int>((W / 2 - 80) * k), 0, 0, 1, c.pixelsHigh / 2);
    const int fromLeft = inwards(image, 0, midY, 1, 0, midX);
    const int fromRight = inwards(image, c.pixelsWide - 1, midY, -1, 0, midX);
    EXPECT_GE(fromTop, air) << "class " << c.id << " at " << moment << " s: the panel's top edge, " << fromTop
                            << " pixels";
    EXPECT_GE(fromLeft, air) << "class " << c.id << " at " << moment << " s: the panel's left edge, "
                             << fromLeft << " pixels";
    EXPECT_GE(fromRight, air) << "class " << c.id << " at " << moment << " s: the panel's right edge, "
                              << fromRight << " pixels";
    if (!end->resultChosen) continue;
    // The chart's plate, from the bottom up, either side of its bars.
    for (int x : {W / 2 - 120, W / 2 + 120}) {
      const int fromBottom =
          inwards(image, static_cast<int>(x * k), c.pixelsHigh - 1, 0, -1, c.pixelsHigh / 2);
      EXPECT_GE(fromBottom, air) << "class " << c.id << " at " << moment << " s: the plate's foot at x " << x
                                 << " lies " << fromBottom << " pixels from the screen's bottom edge; see "
                                 << png;
    }
  }
  EXPECT_TRUE(end->resultChosen);
  std::string error;
  EXPECT_TRUE(host::gl::SaveScreenshot(std::string(SKYVEXER_SCREENSHOT_DIR) + "/" + png, c.pixelsWide,
                                       c.pixelsHigh, &error))
      << error;
}

INSTANTIATE_TEST_SUITE_P(
    Devices, EndChartPixels,
    ::testing::Values(DeviceClass{"0", 480, 320, 480, 320}, DeviceClass{"1", 480, 320, 960, 640},
                      DeviceClass{"2", 512, 384, 1024, 768}, DeviceClass{"3", 480, 320, 480, 320},
                      DeviceClass{"4", 480, 320, 960, 640}, DeviceClass{"5", 568, 320, 1136, 640},
                      DeviceClass{"6", 512, 384, 1024, 768}, DeviceClass{"7", 533, 320, 800, 480},
                      DeviceClass{"8", 512, 300, 1024, 600}, DeviceClass{"9", 480, 320, 480, 320}),
    [](const ::testing::TestParamInfo<DeviceClass>& info) { return std::string("Class") + info.param.id; });

}  // namespace
