// The end of a battle lost against the computer opponent, as the end screen draws it through Mesa
// off-screen with the default bundle on device classes 0, 2, 4 and 8: the chart's bars stand in its
// plate. The computer's bar (100 birds taller, so the tallest) is red and its crown gold; between
// the screen's middle and the plate's top edge its column shows the blue end panel alone, and
// inside the plate the bar shows. Writes "end_chart_<class>.png" into the test's build folder for
// a look.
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
  const int plateTop = c.height - game->hudBank->GetFrameHeight(74);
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

INSTANTIATE_TEST_SUITE_P(
    Devices, EndChartPixels,
    ::testing::Values(DeviceClass{"0", 480, 320, 480, 320}, DeviceClass{"2", 512, 384, 1024, 768},
                      DeviceClass{"4", 480, 320, 960, 640}, DeviceClass{"8", 512, 300, 1024, 600}),
    [](const ::testing::TestParamInfo<DeviceClass>& info) { return std::string("Class") + info.param.id; });

}  // namespace
