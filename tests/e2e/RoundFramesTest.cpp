// Every frame of a stretch of a blitz round, as the program paints it: a bird dealt in the middle
// of a frame (recycled as its row scrolls, a new row) is painted where its row puts it, never for
// a frame in the top-left corner over the timer. One run on the small screen of device class 0
// (headless, virtual time, seed 7, the default bundle) writes each frame of 10 s of the round,
// across the fourth row's arrival; the corner is compared with the frames before and after.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"

namespace {

namespace fs = std::filesystem;

// From the home page: "Play", "No", "One player", "Blitz": the round from 11.5 s (frame 383) on,
// its fourth row from about frame 887.
const std::string kToABlitzRound = e2e::StartToTheHomePage() + e2e::Tap(5500, 290, 127) +
                                   e2e::Tap(7000, 40, 300) + e2e::Tap(8500, 290, 90) +
                                   e2e::Tap(10000, 290, 127);
constexpr int kFirstFrame = 700;
constexpr int kLastFrame = 1030;
// The corner: the timer and its clock, above the board's top row whatever the row count.
constexpr int kCornerW = 110, kCornerH = 30;
// Pixels of the corner that one frame alone shows: a bird's tile covers most of the corner's
// 3,300; a falling leaf, a few.
constexpr int kAloneLimit = 100;

std::vector<uint8_t> Corner(const e2e::Picture& p) {
  std::vector<uint8_t> out;
  for (int y = 0; y < kCornerH; ++y)
    for (int x = 0; x < kCornerW; ++x) {
      const auto c = p.At(x, y);
      out.insert(out.end(), c.begin(), c.begin() + 3);
    }
  return out;
}

// Pixels of `now` unlike both `before` and `after` where those two agree: what this frame alone paints.
int Alone(const std::vector<uint8_t>& before, const std::vector<uint8_t>& now,
          const std::vector<uint8_t>& after) {
  auto apart = [](const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t i) {
    int d = 0;
    for (size_t k = i; k < i + 3; ++k) d = std::max(d, std::abs(a[k] - b[k]));
    return d;
  };
  int n = 0;
  for (size_t i = 0; i < now.size(); i += 3)
    n += apart(now, before, i) > 30 && apart(now, after, i) > 30 && apart(before, after, i) < 12;
  return n;
}

TEST(RoundFrames, NoFrameOfABlitzRoundPaintsATileInTheCornerThatTheFramesBeforeAndAfterDoNotShow) {
  testsupport::TempDir dir;
  const fs::path shots = dir.path() / "shots";
  const fs::path kept = fs::path(SKYVEXER_E2E_SHOTS) / "round-frames";
  fs::create_directories(shots);
  std::ofstream(dir.path() / "play.txt") << kToABlitzRound;
  e2e::WriteGlLeakSuppressions(dir.path() / "lsan.supp");
  e2e::ProgramRun run(testsupport::DefaultBundle(), dir.path() / "data");
  run.device = "0";
  run.script = dir.path() / "play.txt";
  run.frames = kLastFrame;
  auto shot = [&](int frame) { return shots / ("frame" + std::to_string(frame) + ".png"); };
  for (int f = kFirstFrame; f <= kLastFrame; ++f) run.shots.emplace_back(f, shot(f));
  run.leakSuppressions = dir.path() / "lsan.supp";
  run.rasterThreads = 2;
  ASSERT_EQ(e2e::RunProgram(run, dir.path() / "log.txt"), 0) << e2e::ReadFile(dir.path() / "log.txt");

  std::vector<std::vector<uint8_t>> corners;
  for (int f = kFirstFrame; f <= kLastFrame; ++f) {
    e2e::Picture p;
    ASSERT_TRUE(e2e::ReadPicture(shot(f), p)) << shot(f);
    ASSERT_EQ(p.width, 480);
    ASSERT_EQ(p.height, 320);
    corners.push_back(Corner(p));
  }
  int flagged = 0;
  for (size_t i = 1; i + 1 < corners.size(); ++i) {
    const int alone = Alone(corners[i - 1], corners[i], corners[i + 1]);
    if (alone <= kAloneLimit) continue;
    const int frame = kFirstFrame + static_cast<int>(i);
    if (flagged++ < 3) {
      fs::create_directories(kept);
      for (int f : {frame - 1, frame, frame + 1})
        fs::copy_file(shot(f), kept / shot(f).filename(), fs::copy_options::overwrite_existing);
    }
    ADD_FAILURE() << "frame " << frame << " alone paints " << alone << " pixels of the top-left corner; see "
                  << (kept / shot(frame).filename()).string() << " beside the frames before and after";
  }
}

}  // namespace
