// The tutorial's hint on screen, whole on every screen size the program imitates: an input script
// starts the tutorial ("Play", then "Yes" to the question whether to play it first), and at its
// first step the hint ("Drag across 3 or more ...") shows under the board. Its box lies inside
// the screen, its white glyphs are drawn in that box, and none reach the screen's bottom edge (a
// hint cut by the edge leaves its glyphs' upper half there). The pictures are kept in the test's
// build folder (screenshots/hint-<class>.png) for a look.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/gameplay/Tutorial.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"

namespace {

using e2e::DeviceClass;

constexpr int kShotMs = 11000;  // the first step, its hint steady
// The tablet's layout offset shifts the tutorial's texts down; the other classes have none.
constexpr int kTabletLayoutOffset = 32;

bool White(const std::array<uint8_t, 4>& px) {
  return px[0] > 235 && px[1] > 235 && px[2] > 235;
}

class TutorialHint : public ::testing::TestWithParam<DeviceClass> {};

TEST_P(TutorialHint, LiesWholeOnTheScreen) {
  const DeviceClass c = GetParam();
  testsupport::TempDir dir;
  auto tap = [&](int ms, double x, double y) {
    return e2e::Tap(ms, static_cast<int>(x * c.touchScale), static_cast<int>(y * c.touchScale));
  };
  const std::string prefix = std::string("hint-") + c.id;
  const e2e::ScriptedRun run = e2e::RunScript(
      c, testsupport::DefaultBundle(), dir.path(),
      e2e::StartToTheHomePage() + tap(5500, 290, 127 + c.dy) + tap(7000, c.width - 40, c.height - 20), "",
      kShotMs + 2 * e2e::kScriptFrameMs, {{kShotMs, ""}}, SKYVEXER_E2E_SHOTS, prefix);
  ASSERT_EQ(run.status, 0) << run.log;
  ASSERT_EQ(run.pictures.size(), 1u);
  const e2e::Picture& picture = run.pictures[0];
  const std::string shot = prefix + ".png";
  ASSERT_EQ(picture.height, c.shotHeight);

  const int offset = std::string(c.id) == "6" ? kTabletLayoutOffset : 0;
  const TutorialObj::HintPlace hint = TutorialObj::HintPlaceFor(c.width, c.height, offset);
  EXPECT_GE(hint.y, 0.0f);
  EXPECT_LE(hint.bottom(), static_cast<float>(c.height)) << "the hint's box runs past the screen's bottom";
  EXPECT_LE(hint.x + hint.boxWidth * hint.scale, static_cast<float>(c.width));

  const double k = static_cast<double>(c.shotWidth) / c.width;
  int inBox = 0;
  for (int y = static_cast<int>(hint.y * k);
       y < std::min(picture.height, static_cast<int>(hint.bottom() * k)); ++y) {
    for (int x = static_cast<int>(hint.x * k);
         x < static_cast<int>((hint.x + hint.boxWidth * hint.scale) * k); ++x)
      inBox += White(picture.At(x, y));
  }
  EXPECT_GT(inBox, 300) << "no hint drawn in its box (" << shot << ")";
  // The screen's last point of height holds no glyph.
  int atTheEdge = 0;
  for (int y = picture.height - static_cast<int>(k); y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) atTheEdge += White(picture.At(x, y));
  }
  EXPECT_EQ(atTheEdge, 0) << "the hint is cut by the screen's bottom edge (" << shot << ")";
}

INSTANTIATE_TEST_SUITE_P(Devices, TutorialHint, ::testing::ValuesIn(e2e::kDeviceClasses),
                         e2e::DeviceClassName<::testing::TestParamInfo<DeviceClass>>);

}  // namespace
