// The home page's more-games key with the ad service out of reach, as offline (its address a
// loopback port nothing listens on): the player taps the key and is told over the home page that
// more games cannot be shown now; a tap closes the notice and the home page shows as before. The
// run is on the peers' clock, so that the refused connection has a frame's wall time to come back
// however loaded the machine is. Headless with the default bundle; the pictures are kept in the
// test's build folder (screenshots/moregames-*.png) for a look.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/ProgramRun.h"
#include "tests/peers/LoopbackListener.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kTold = "more games cannot be shown now: the player is told so";

TEST(MoreGamesKey, OfflineItTellsThePlayerThatMoreGamesCannotBeShown) {
  testsupport::TempDir dir;
  const e2e::DeviceClass& c = e2e::kDeviceClasses[0];  // the small screen, 480 x 320
  const std::string closed = [] {
    const testpeers::LoopbackListener gone("a port nothing listens on");
    return "https://127.0.0.1:" + std::to_string(gone.port());
  }();
  std::ofstream(dir.path() / "settings.cfg")
      << "velmora.api_base_url = " << closed << "\nvelmora.media_base_url = " << closed << "\n";
  // The home page from 5 s on: the more-games key (its bottom left corner) at 5.5 s, the notice's
  // look at 7 s, a tap in the middle of the screen at 7.5 s, the home page again at 8 s. Frames are
  // 30 ms apart on the script's clock.
  constexpr int kFrameMs = e2e::kScriptFrameMs;
  const std::string script = e2e::StartToTheHomePage() + e2e::Tap(5500, 10, c.height - 10) +
                             e2e::Tap(7500, c.width / 2, c.height / 2);
  std::ofstream(dir.path() / "play.txt") << script;
  e2e::WriteGlLeakSuppressions(dir.path() / "lsan.supp");
  const fs::path kept = fs::path(SKYVEXER_E2E_SHOTS);
  fs::create_directories(kept);
  const fs::path home = kept / "moregames-home.png", told = kept / "moregames-told.png",
                 closedShot = kept / "moregames-closed.png";
  e2e::ProgramRun run(testsupport::DefaultBundle(), dir.path() / "data");
  run.settings = dir.path() / "settings.cfg";
  run.device = c.id;
  run.script = dir.path() / "play.txt";
  run.OnPeersClock();
  run.frames = 8000 / kFrameMs + 1;
  run.shots = {{5400 / kFrameMs, home}, {7000 / kFrameMs, told}, {8000 / kFrameMs, closedShot}};
  run.leakSuppressions = dir.path() / "lsan.supp";
  run.rasterThreads = 2;
  const fs::path logFile = dir.path() / "log.txt";
  ASSERT_EQ(e2e::RunProgram(run, logFile), 0) << e2e::ReadFile(logFile);
  const std::string log = e2e::ReadFile(logFile);
  EXPECT_NE(log.find("placement_id=more_games"), std::string::npos) << "the key asked for no placement\n"
                                                                    << log;
  ASSERT_EQ(e2e::Occurrences(log, kTold), 1u)
      << "the player was not told once that more games will not show\n"
      << log;

  e2e::Picture before, notice, after;
  ASSERT_TRUE(e2e::ReadPicture(home, before));
  ASSERT_TRUE(e2e::ReadPicture(told, notice));
  ASSERT_TRUE(e2e::ReadPicture(closedShot, after));
  // The notice dims the whole screen (its sky too) and stands in the middle on its board; the tap
  // takes it away.
  const double sky = e2e::Brightness(before, 100, 0, 380, 20);
  EXPECT_LT(e2e::Brightness(notice, 100, 0, 380, 20), sky * 0.5)
      << "no notice over the home page: see " << told;
  EXPECT_GT(e2e::Brightness(after, 100, 0, 380, 20), sky * 0.9) << "the notice stayed: see " << closedShot;
  EXPECT_GT(e2e::Brightness(notice, 180, 140, 300, 180), e2e::Brightness(notice, 100, 0, 380, 20) + 100)
      << "no board with words in the middle: see " << told;
}

}  // namespace
