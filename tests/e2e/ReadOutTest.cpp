// The frame-rate read-out through the program on every device class it imitates: a zen round
// reached by an input script (the read-out lies over the multiplier's row), then its stop key and
// the question's end key, and the end screen (the read-out over the medal). The read-out is
// translucent: where its white glyphs lie, what is under them shows through, so none of its bright
// pixels stays the same from the round to the end screen, whose pictures differ under it. The
// pictures are kept in the test's build folder (screenshots/readout-<class>-*.png) for a look; the
// blend itself is checked pixel for pixel by the shell's ReadOutPixelTest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"

namespace {

namespace fs = std::filesystem;

using e2e::DeviceClass;

// All ten classes, those that share a screen with another included: the classes differ in what
// they load too (double-resolution art, the bundle's root).
constexpr DeviceClass kEveryClass[] = {
    {"0", 480, 320, 480, 320, 0, 1.0f},   {"1", 480, 320, 960, 640, 0, 1.0f},
    {"2", 512, 384, 1024, 768, 32, 2.0f}, {"3", 480, 320, 480, 320, 0, 1.0f},
    {"4", 480, 320, 960, 640, 0, 1.0f},   {"5", 568, 320, 1136, 640, 0, 1.0f},
    {"6", 512, 384, 1024, 768, 32, 2.0f}, {"7", 533, 320, 800, 480, 0, 800.0f / 533.0f},
    {"8", 512, 300, 1024, 600, 0, 2.0f},  {"9", 480, 320, 480, 320, 0, 1.0f}};

class ReadOutRun : public ::testing::TestWithParam<DeviceClass> {
 protected:
  testsupport::TempDir dir;
};

// A first start; "Play", "No" to the tutorial question, "One player", zen, "3 rows": the zen round
// from 13 s on; its stop key at 15 s and the question's end key at 16 s: the end screen counts up
// from about 17 s and shows its keys from about 21 s.
std::string Script(const DeviceClass& c) {
  std::string out;
  auto tap = [&](int ms, int x, int y) {
    out += e2e::Tap(ms, static_cast<int>(x * c.touchScale), static_cast<int>(y * c.touchScale));
  };
  tap(1500, 60, 160);
  tap(3500, 60, 160);
  tap(5500, 290, 127 + c.dy);
  tap(7000, 40, c.height - 20);
  tap(8500, 290, 90 + c.dy);
  tap(10000, 290, 165 + c.dy);
  tap(11500, 290, 90 + c.dy);
  tap(15000, 30, c.height - 15);
  tap(16000, c.width - 30, c.height - 20);
  return out;
}

TEST_P(ReadOutRun, ShowsWhatLiesUnderItInARoundAndOnTheEndScreen) {
  const DeviceClass c = GetParam();
  const fs::path kept = fs::path(SKYVEXER_E2E_SHOTS);
  const std::string prefix = std::string("readout-") + c.id + "-";
  const e2e::ScriptedRun run = e2e::RunScript(c, testsupport::DefaultBundle(), dir.path(), Script(c), "",
                                              25500, {{14400, "round"}, {24600, "end"}}, kept, prefix);
  ASSERT_EQ(run.status, 0) << run.log;
  ASSERT_TRUE(e2e::PicturesOfTheScreen(run, c, 2)) << run.log;
  const e2e::Picture& round = run.pictures[0];
  const e2e::Picture& end = run.pictures[1];

  // The read-out's box: 130 x 50 points at the screen's top right, 5 points down.
  const double scale = static_cast<double>(c.shotWidth) / c.width;
  const int x0 = static_cast<int>((c.width - 130) * scale), x1 = c.shotWidth;
  const int y0 = static_cast<int>(5 * scale), y1 = static_cast<int>(55 * scale);
  int differing = 0, brightAndSame = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const auto a = round.At(x, y);
      const auto b = end.At(x, y);
      int change = 0;
      for (int i = 0; i < 3; ++i) change = std::max(change, std::abs(a[i] - b[i]));
      differing += change > 2 ? 1 : 0;
      brightAndSame += std::min({a[0], a[1], a[2]}) >= 200 && change <= 2 ? 1 : 0;
    }
  }
  const int box = (x1 - x0) * (y1 - y0);
  const std::string see = "see " + (kept / (prefix + "round.png")).string() + " and " + prefix + "end.png";
  EXPECT_GT(differing, box / 2) << "the round and the end screen look alike under the read-out: " << see;
  EXPECT_LE(brightAndSame, box / 200) << "bright pixels of the read-out hide what lies under them: " << see;
}

INSTANTIATE_TEST_SUITE_P(Devices, ReadOutRun, ::testing::ValuesIn(kEveryClass),
                         e2e::DeviceClassName<::testing::TestParamInfo<DeviceClass>>);

}  // namespace
