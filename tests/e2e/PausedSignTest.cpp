// The application's pause through the real program: P in the window, its loss of focus and an
// input script's "pause" pause the game alike (the script's line is what the tests can send).
// While paused no frame is updated or drawn, and the player sees that it is paused: the first tick
// of the pause paints the screen as it stands once more, under the paused sign (a veil and a panel
// saying "Paused" and "Press P to play on"). In a round the screen under it is the pause menu the
// round opened as it paused; on the home page, the home page. Once resumed (P again, "resume")
// the sign is gone: the round waits on its pause menu, the home page shows as it did. In a round
// the sign is the one panel on show: the pause menu's switches and keys are not drawn under it
// (they take no touch while the application is paused) and come back with the resume. Each row
// runs the program twice (on virtual time, the default bundle, a fixed seed; headless, or in a
// window on a virtual display): one run ends while paused (its last frame's screenshot is what
// the player sees then), the other resumes. The pictures are kept in the test's build folder
// (screenshots/paused/) for a look.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"
#include "vuz/platform/PausedPanel.h"
#include "vuz/platform/SystemPanel.h"

namespace {

namespace fs = std::filesystem;

using e2e::Picture;
using e2e::ReadFile;
using e2e::ReadPicture;
using e2e::Tap;

// The frame that shows the script's moment `ms` (30 ms a frame on virtual time).
int FrameAt(int ms) {
  return ms / 30;
}

// The mean of the colour channels over a rectangle of the picture.
double MeanChannel(const Picture& p, int x0, int y0, int x1, int y1) {
  return e2e::Brightness(p, x0, y0, x1, y1) / 3.0;
}

// Pixels outside a rectangle brighter than anything of the screen under the veils: what is drawn
// over them (the pause menu's switches and keys shine through the sign's veil).
int BrightOutside(const Picture& p, const host::ui::Rect& r) {
  int n = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      if (x >= r.minX() && x < r.maxX() && y >= r.minY() && y < r.maxY()) continue;
      const auto c = p.At(x, y);
      n += std::max({c[0], c[1], c[2]}) > 120;
    }
  return n;
}

// Pixels of a rectangle near white: the panel's words.
int WhiteIn(const Picture& p, const host::ui::Rect& r) {
  int n = 0;
  for (int y = static_cast<int>(r.minY()); y < static_cast<int>(r.maxY()); ++y)
    for (int x = static_cast<int>(r.minX()); x < static_cast<int>(r.maxX()); ++x) {
      const auto c = p.At(x, y);
      n += c[0] > 200 && c[1] > 200 && c[2] > 200;
    }
  return n;
}

struct Row {
  const char* name;
  std::string toTheScreen;  // the script up to the screen that is paused
  int pauseMs;
  bool round;     // the screen is a round: it opened its pause menu as it paused
  bool windowed;  // in a window on a virtual display, not headless
};
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

// From the home page: "Play", "No", "One player", "Blitz": the round from 11.5 s on.
const Row kRows[] = {
    {"HomePage", e2e::StartToTheHomePage(), 6500, false, false},
    {"Round",
     e2e::StartToTheHomePage() + Tap(5500, 290, 127) + Tap(7000, 40, 300) + Tap(8500, 290, 90) +
         Tap(10000, 290, 127),
     14000, true, false},
    {"RoundInAWindow",
     e2e::StartToTheHomePage() + Tap(5500, 290, 127) + Tap(7000, 40, 300) + Tap(8500, 290, 90) +
         Tap(10000, 290, 127),
     14000, true, true},
};

class PausedSign : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    if (GetParam().windowed) {
      if (!e2e::HaveXvfb()) GTEST_SKIP() << "no Xvfb";
      // A display each: a window that another one takes the focus from pauses.
      for (e2e::VirtualDisplay& display : displays) ASSERT_TRUE(display.Start()) << "Xvfb did not start";
    }
    shots = fs::path(SKYVEXER_E2E_SHOTS) / "paused";
    fs::create_directories(shots);
    e2e::WriteGlLeakSuppressions(dir.path() / "lsan.supp");
  }
  fs::path Shot(const std::string& name) const {
    return shots / (std::string(GetParam().name) + "-" + name + ".png");
  }
  Picture Read(const std::string& name) const {
    Picture p;
    EXPECT_TRUE(ReadPicture(Shot(name), p)) << Shot(name);
    return p;
  }
  // Starts one run of the program in its own folder.
  pid_t Start(const std::string& name, const std::string& script, int frames,
              const std::vector<std::pair<int, std::string>>& at, const std::string& last,
              bool drawShotsOnly) {
    const fs::path folder = dir.path() / name;
    fs::create_directories(folder);
    std::ofstream(folder / "script.txt") << script;
    e2e::ProgramRun program(testsupport::DefaultBundle(), folder / "data");
    program.script = folder / "script.txt";
    program.frames = frames;
    program.drawShotsOnly = drawShotsOnly;
    for (const auto& [frame, shot] : at) program.shots.emplace_back(frame, Shot(shot));
    if (!last.empty()) program.moreArgs = {"--screenshot", Shot(last).string()};
    program.leakSuppressions = dir.path() / "lsan.supp";
    if (GetParam().windowed) {
      program.headless = false;
      program.drawShotsOnly = false;
      program.moreEnv = e2e::WindowedEnv({}, displays[started++ % 2], folder);
    }
    return e2e::SpawnProgram(program, folder / "log.txt");
  }
  void Finish(pid_t pid, const std::string& name) {
    ASSERT_GT(pid, 0) << name;
    int status = 0;
    e2e::WaitForEnd(pid, &status, dir.path() / name / "log.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << "\n"
                                                               << ReadFile(dir.path() / name / "log.txt");
  }

  testsupport::TempDir dir;
  fs::path shots;
  e2e::VirtualDisplay displays[2];
  int started = 0;
};

TEST_P(PausedSign, ShowsOverTheFrozenScreenUntilTheResume) {
  const Row& row = GetParam();
  const std::string pause = std::to_string(row.pauseMs) + " pause\n";
  const int resumeMs = row.pauseMs + 600;
  // One run ends 0.6 s into the pause, drawing every frame so that the frame shown then is drawn;
  // the other resumes then and goes on 0.9 s.
  const pid_t paused = Start("paused", row.toTheScreen + pause, FrameAt(resumeMs),
                             {{FrameAt(row.pauseMs - 300), "before"}}, "paused", false);
  const pid_t resumed = Start("resumed", row.toTheScreen + pause + std::to_string(resumeMs) + " resume\n",
                              FrameAt(resumeMs + 900), {{FrameAt(resumeMs + 900), "resumed"}}, "", true);
  Finish(paused, "paused");
  Finish(resumed, "resumed");
  const Picture before = Read("before"), frozen = Read("paused"), after = Read("resumed");
  ASSERT_EQ(frozen.width, 480);
  ASSERT_EQ(frozen.height, 320);

  // The sign: its panel, its words, and the veil over the rest of the screen.
  const PausedPanel::Layout layout = PausedPanel::LayoutFor(480, 320);
  const int px = static_cast<int>(layout.panel.minX()) + 5, py = static_cast<int>(layout.panel.center().y);
  EXPECT_TRUE(e2e::NearColour(frozen.At(px, py), SystemPanel::kPanelColour))
      << "no paused panel; see " << Shot("paused");
  EXPECT_GT(WhiteIn(frozen, layout.title), 40) << "no \"Paused\"; see " << Shot("paused");
  EXPECT_GT(WhiteIn(frozen, layout.hint), 20) << "no hint; see " << Shot("paused");
  // The top of the screen, above the panel: the screen as it stood under the veil.
  const double top = MeanChannel(frozen, 0, 0, 480, 40);
  EXPECT_LT(top, MeanChannel(after, 0, 0, 480, 40) * 0.75) << "no veil; see " << Shot("paused");
  EXPECT_GT(top, 4.0) << "the screen under the sign is gone; see " << Shot("paused");
  if (row.round) {
    // One panel: nothing of the pause menu shows over the round around the sign.
    const host::ui::Rect around{layout.panel.minX() - 4, layout.panel.minY() - 4, layout.panel.width() + 8,
                                layout.panel.height() + 8};
    EXPECT_EQ(BrightOutside(frozen, around), 0)
        << "the pause menu's switches and keys show under the sign; see " << Shot("paused");
  }

  // Resumed: the sign is gone.
  EXPECT_FALSE(e2e::NearColour(after.At(px, py), SystemPanel::kPanelColour))
      << "the sign stayed; see " << Shot("resumed");
  if (row.round) {
    // The round opened its pause menu as it paused: its veil darkens the round, with and
    // without the sign over it.
    EXPECT_LT(MeanChannel(after, 0, 0, 480, 40), MeanChannel(before, 0, 0, 480, 40) * 0.8)
        << "no pause menu after the resume; see " << Shot("resumed") << " and " << Shot("before");
  } else {
    EXPECT_NEAR(MeanChannel(after, 0, 0, 480, 40), MeanChannel(before, 0, 0, 480, 40), 12.0)
        << "the home page did not come back as it was; see " << Shot("resumed") << " and " << Shot("before");
  }
}

INSTANTIATE_TEST_SUITE_P(Screens, PausedSign, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
