// The screens whose texts a player reads first, as the program itself writes them on every screen
// size it imitates: the home page with the remove-ads sign at rest, the options' language page and
// the lobby's information page (its "?" key), reached by an input script on virtual time. The
// pictures are kept in the test's build folder (screenshots/readable-<class>-*.png) for a look;
// the layout checks of these texts are the shell's ReadableScreensTest.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"

namespace {

namespace fs = std::filesystem;

using e2e::DeviceClass;

class ReadableScreensRun : public ::testing::TestWithParam<DeviceClass> {
 protected:
  testsupport::TempDir dir;
};

// A first run: loading and the intro skipped; the home page until its sign is at rest; options,
// language; back twice; play, "no" to the tutorial question, two players; the lobby's "?" key.
// Times in ms of the script's virtual clock; frames follow each other about 30 ms apart, and each
// screenshot below falls well after the tap that opens its screen and before the next tap.
std::string Script(const DeviceClass& c) {
  const float s = std::min(c.width / 480.0f, c.height / 320.0f);
  const int infoX = c.width / 2 + static_cast<int>(150 * s) / 2 + static_cast<int>(34 * s);
  const int infoY = c.height * 63 / 100;
  std::ostringstream out;
  auto tap = [&](int ms, int x, int y) {
    const int vx = static_cast<int>(x * c.touchScale), vy = static_cast<int>(y * c.touchScale);
    out << ms << " down 0 " << vx << ' ' << vy << '\n' << ms + 50 << " up 0 " << vx << ' ' << vy << '\n';
  };
  tap(1500, 60, 160);
  tap(3500, 60, 160);
  tap(10500, 290, 164 + c.dy);  // options
  tap(13000, 290, 77 + c.dy);   // language
  tap(16000, 30, c.height - 20);
  tap(18500, 30, c.height - 20);
  tap(21000, 290, 127 + c.dy);  // play
  tap(23500, 40, c.height - 20);
  tap(26000, 290, 127 + c.dy);  // two players
  tap(29000, infoX, infoY);
  return out.str();
}

TEST_P(ReadableScreensRun, HomeSignLanguagePageAndLobbyNote) {
  const DeviceClass c = GetParam();
  const fs::path kept = fs::path(SKYVEXER_E2E_SHOTS);
  fs::create_directories(kept);
  std::ofstream(dir.path() / "play.txt") << Script(c);
  e2e::WriteGlLeakSuppressions(dir.path() / "lsan.supp");
  const std::string prefix = std::string("readable-") + c.id + "-";
  // The lobby lays its keys out when it is first drawn; with only the screenshots drawn, its
  // settings page is written before the "?" key is tapped.
  const struct {
    int frame;
    const char* name;
  } shots[] = {{320, "home"}, {490, "language"}, {910, "lobby"}, {1000, "lobby-info"}};
  e2e::ProgramRun run(testsupport::DefaultBundle(), dir.path() / "data");
  run.device = c.id;
  run.script = dir.path() / "play.txt";
  run.frames = 1010;
  for (const auto& shot : shots) run.shots.emplace_back(shot.frame, kept / (prefix + shot.name + ".png"));
  run.leakSuppressions = dir.path() / "lsan.supp";
  run.rasterThreads = 2;
  ASSERT_EQ(e2e::RunProgram(run, dir.path() / "log.txt"), 0) << e2e::ReadFile(dir.path() / "log.txt");
  std::vector<e2e::Picture> pictures(std::size(shots));
  for (size_t i = 0; i < std::size(shots); ++i) {
    ASSERT_TRUE(e2e::ReadPicture(kept / (prefix + shots[i].name + ".png"), pictures[i])) << shots[i].name;
    ASSERT_EQ(pictures[i].width, c.shotWidth) << shots[i].name;
    ASSERT_EQ(pictures[i].height, c.shotHeight) << shots[i].name;
  }
  // Each picture shows another screen: the script's taps reached the pages.
  for (size_t i = 1; i < pictures.size(); ++i) {
    size_t differing = 0;
    for (size_t p = 0; p < pictures[i].rgba.size(); p += 4)
      differing += !std::equal(pictures[i].rgba.begin() + p, pictures[i].rgba.begin() + p + 3,
                               pictures[i - 1].rgba.begin() + p);
    EXPECT_GT(differing, pictures[i].rgba.size() / 4 / 10)
        << shots[i].name << " looks like " << shots[i - 1].name;
  }
  // The information page lies under its veil, which darkens the settings page by more than half.
  auto brightness = [](const e2e::Picture& p) {
    double sum = 0;
    for (size_t i = 0; i < p.rgba.size(); i += 4) sum += p.rgba[i] + p.rgba[i + 1] + p.rgba[i + 2];
    return sum;
  };
  EXPECT_LT(brightness(pictures[3]), 0.6 * brightness(pictures[2]))
      << "no veil: the \"?\" key was not reached";
}

INSTANTIATE_TEST_SUITE_P(Devices, ReadableScreensRun, ::testing::ValuesIn(e2e::kDeviceClasses),
                         e2e::DeviceClassName<::testing::TestParamInfo<DeviceClass>>);

}  // namespace
