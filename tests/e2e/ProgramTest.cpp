// End-to-end runs of the skyvexer program: a small bundle made with the bundle writers, then
// the program headless, in a window under a virtual X server, and through a scripted launch,
// pause, resume and quit. The program is built with the sanitizers, so a leak fails its exit
// code.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/core/PropertyList.h"
#include "host/core/Value.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/peers/HttpPeer.h"
#include "tests/support/HostilePlists.h"
#include "tests/support/MinimalBundle.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"
#include "tests/vuz/networkenet/SessionTestSupport.h"
#include "vuz/networkenet/EnetAdapter.h"
#include "vuz/networkenet/WireFormats.h"

namespace {

namespace fs = std::filesystem;

using e2e::HaveXvfb;
using e2e::Picture;
using e2e::ReadFile;
using e2e::ReadPicture;
using e2e::RunProgram;
using e2e::SpawnProgram;
using e2e::VirtualDisplay;
using e2e::WindowedEnv;

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::WriteMinimalBundle(bundleDir(), "TESTKEY");
    e2e::WriteGlLeakSuppressions(dir / "lsan.supp");
  }

  fs::path bundleDir() const { return dir / "bundle"; }
  // A run of the minimal bundle, in a window unless it says --headless, with what is added.
  e2e::ProgramRun Run(const std::vector<std::string>& more) const {
    e2e::ProgramRun run(bundleDir(), dir / "data");
    run.headless = false;
    run.virtualTime = false;
    run.drawShotsOnly = false;
    run.moreArgs = more;
    run.leakSuppressions = dir / "lsan.supp";
    return run;
  }
  std::vector<std::string> BaseArgs() const { return Run({}).Args(); }
  std::vector<std::string> Env() const { return Run({}).Env(); }

  // The Desktop's black background everywhere but the frame-rate read-out at the top right
  // (130 x 50 at 5 points from the top of a 480 x 320 screen), which shows its text.
  void ExpectBackgroundAndReadOut(const fs::path& png) {
    Picture image;
    ASSERT_TRUE(ReadPicture(png, image)) << png;
    ASSERT_EQ(image.width, 480);
    ASSERT_EQ(image.height, 320);
    int lit = 0;
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const auto p = image.At(x, y);
        const bool inReadOut = x >= 350 && y >= 5 && y < 55;
        if (!inReadOut) {
          ASSERT_EQ(p[0] + p[1] + p[2], 0) << x << "," << y;
        } else if (p[0] > 60) {
          ++lit;
        }
      }
    }
    EXPECT_GT(lit, 200) << "the frame-rate read-out shows";
  }

  testsupport::TempDir dir;
};

TEST_F(ProgramTest, HeadlessRunWritesTheLastFrame) {
  auto args = BaseArgs();
  args.insert(args.end(), {"--headless", "--frames", "120", "--screenshot", (dir / "out.png").string()});
  const int rc = RunProgram(args, Env(), dir / "log.txt");
  ASSERT_EQ(rc, 0) << ReadFile(dir / "log.txt");
  ExpectBackgroundAndReadOut(dir / "out.png");
}

TEST_F(ProgramTest, ScriptedLaunchPauseResumeAndQuitEndCleanly) {
  std::ofstream(dir / "input.txt") << "20 down 0 100 100\n40 move 0 120 110\n60 up 0\n"
                                      "100 tilt 0.1 0.2 -1\n150 pause\n400 resume\n600 quit\n";
  auto args = BaseArgs();
  args.insert(args.end(), {"--headless", "--input", (dir / "input.txt").string()});
  const int rc = RunProgram(args, Env(), dir / "log.txt");
  EXPECT_EQ(rc, 0) << ReadFile(dir / "log.txt");  // a leak makes the sanitizer fail the exit code
  // The script ends the run: no hint on how to stop it.
  EXPECT_EQ(ReadFile(dir / "log.txt").find("press Ctrl-C"), std::string::npos) << ReadFile(dir / "log.txt");
}

TEST_F(ProgramTest, WithoutABundleOptionTheProgramFindsTheOneBuiltBesideItOrSaysThereIsNone) {
  // A build tree of its own: the program in app/, the bundle the build writes at the top.
  const fs::path tree = dir / "build";
  fs::create_directories(tree / "app");
  const fs::path program = tree / "app" / "skyvexer";
  fs::copy_file(SKYVEXER_PROGRAM, program);
  fs::rename(bundleDir(), tree / "bundle");
  std::vector<std::string> args = {"--data",
                                   (dir / "data").string(),
                                   "--device",
                                   "3",
                                   "--launch-wait",
                                   "0",
                                   "--headless",
                                   "--frames",
                                   "60",
                                   "--screenshot",
                                   (dir / "out.png").string()};
  int rc = RunProgram(args, Env(), dir / "log.txt", program.string());
  ASSERT_EQ(rc, 0) << ReadFile(dir / "log.txt");
  ExpectBackgroundAndReadOut(dir / "out.png");

  fs::rename(tree / "bundle", dir / "elsewhere");
  rc = RunProgram(args, Env(), dir / "log.txt", program.string());
  EXPECT_EQ(rc, 1);
  const std::string log = ReadFile(dir / "log.txt");
  EXPECT_NE(log.find("skyvexer: no application bundle found"), std::string::npos) << log;
  EXPECT_NE(log.find("--bundle DIR"), std::string::npos) << log;
}

class HostilePropertyLists : public ProgramTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(HostilePropertyLists, InTheDataFolderAreMovedAsideAndTheProgramStarts) {
  const testsupport::HostilePlist hostile = testsupport::HostilePlists()[GetParam()];
  const fs::path data = dir / "data";
  const fs::path files[] = {data / "Library" / "Application Support" / "Store" / "state.plist",
                            data / "Library" / "Application Support" / "GameService" / "reports.plist",
                            data / "Library" / "Preferences" / "skyvexer.plist"};
  for (const fs::path& file : files) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(hostile.bytes.data()),
               static_cast<std::streamsize>(hostile.bytes.size()));
  }
  const int rc = RunProgram(Run({"--headless", "--frames", "5"}), dir / "log.txt");
  ASSERT_EQ(rc, 0) << ReadFile(dir / "log.txt");
  EXPECT_TRUE(fs::exists(files[0].string() + ".corrupt")) << ReadFile(dir / "log.txt");
  EXPECT_TRUE(fs::exists(files[1].string() + ".corrupt")) << ReadFile(dir / "log.txt");
}

INSTANTIATE_TEST_SUITE_P(Lists, HostilePropertyLists,
                         ::testing::Range(size_t{0}, std::size(testsupport::kHostilePlistNames)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return e2e::TestName(testsupport::kHostilePlistNames[info.param]);
                         });

TEST_F(ProgramTest, ALaunchWaitSettingPastItsBoundStopsTheStartWithItsLineNumber) {
  std::ofstream(dir / "settings.cfg") << "# tunables\napp.launch_wait_seconds = 1e9\n";
  std::vector<std::string> args = {"--bundle",   bundleDir().string(),
                                   "--data",     (dir / "data").string(),
                                   "--settings", (dir / "settings.cfg").string(),
                                   "--headless", "--frames",
                                   "1"};
  EXPECT_EQ(RunProgram(args, Env(), dir / "log.txt"), 1);
  const std::string log = ReadFile(dir / "log.txt");
  EXPECT_NE(log.find("settings.cfg:2"), std::string::npos) << log;
  EXPECT_NE(log.find("app.launch_wait_seconds"), std::string::npos) << log;
}

TEST_F(ProgramTest, ThePriceLookupDecidesTheAppTypeOnce) {
  // The store's lookup over TLS on loopback: a paid price.
  testpeers::HttpPeer::Options options;
  options.tls = true;
  options.lifetimeSeconds = e2e::kPeerLifetimeSeconds;
  testpeers::HttpPeer peer(options);
  peer.Route("GET", "/lookup",
             testpeers::PeerReply::Text(200, R"({"resultCount":1,"results":[{"price":0.99}]})"));
  const std::string hostPort = peer.Url("").substr(std::string("https://").size());
  std::ofstream(dir / "settings.cfg") << "appinfo.lookup_host = " << hostPort << "\n"
                                      << "net.extra_ca_file = " << peer.caFile() << "\n";
  // The first start runs until the lookup's answer has made it paid (and saved so), then ends.
  e2e::ProgramRun run = Run({});
  run.settings = dir / "settings.cfg";
  run.headless = true;
  // On the peers' clock, so that the lookup's time-out counts frames, not a loaded machine's time.
  e2e::ProgramRun firstRun = run;
  firstRun.OnPeersClock();
  const e2e::RunEnded first = e2e::RunUntil(firstRun, dir / "log.txt", [&] {
    return ReadFile(dir / "log.txt").find("GotResponseFromMarket APP_TYPE_PAID") != std::string::npos;
  });
  ASSERT_TRUE(first.ready) << ReadFile(dir / "log.txt");
  ASSERT_EQ(first.status, 0) << ReadFile(dir / "log.txt");
  ASSERT_EQ(peer.Requests().size(), 1u) << ReadFile(dir / "log.txt");

  // The second start knows the app type from the saved settings and asks no more.
  run.frames = 240;
  ASSERT_EQ(RunProgram(run, dir / "log2.txt"), 0) << ReadFile(dir / "log2.txt");
  EXPECT_EQ(peer.Requests().size(), 1u) << ReadFile(dir / "log2.txt");
}

// Command lines and scripts the program refuses, and the help it gives: the status, and what its
// output says.
struct CommandLine {
  const char* name;
  bool base;  // the minimal bundle's run (headless), before `args`
  std::vector<std::string> args;
  int status;
  std::string says;  // empty: anything
  const char* why;
};
// Every such command line, for a test's folder `dir` (the script "bad.txt").
std::vector<CommandLine> CommandLines(const fs::path& dir) {
  return {
      {"a frame count that is no number", false, {"--frames", "x"}, 2, "", ""},
      {"a script line that moves no finger", true, {"--input", (dir / "bad.txt").string()}, 2, "line 1", ""},
      {"a folder for the script",
       true,
       {"--input", dir.string()},
       2,
       "not a regular file",
       "a folder is no input script"},
      {"help", false, {"--help"}, 0, "--launch-wait", ""},
  };
}
class CommandLineTest : public ProgramTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(CommandLineTest, BadCommandLinesAndScriptsAreUsageErrors) {
  std::ofstream(dir / "bad.txt") << "10 move 3 1 1\n";
  const CommandLine c = CommandLines(dir.path())[GetParam()];
  std::vector<std::string> args;
  if (c.base) args = Run({"--headless"}).Args();
  args.insert(args.end(), c.args.begin(), c.args.end());
  EXPECT_EQ(RunProgram(args, Env(), dir / "log.txt"), c.status) << c.why;
  if (!c.says.empty()) {
    EXPECT_NE(ReadFile(dir / "log.txt").find(c.says), std::string::npos) << ReadFile(dir / "log.txt");
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, CommandLineTest, ::testing::Range(size_t{0}, CommandLines("/").size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           return e2e::TestName(CommandLines("/")[info.param].name);
                         });

TEST_F(ProgramTest, WindowedRunUnderAVirtualDisplayWritesTheLastFrame) {
  if (!HaveXvfb()) GTEST_SKIP() << "no Xvfb";
  VirtualDisplay x;
  ASSERT_TRUE(x.Start()) << "Xvfb did not start";
  auto args = BaseArgs();
  args.insert(args.end(), {"--frames", "60", "--screenshot", (dir / "window.png").string()});
  const int rc = RunProgram(args, WindowedEnv(Env(), x, dir.path()), dir / "log.txt");
  ASSERT_EQ(rc, 0) << ReadFile(dir / "log.txt");
  ExpectBackgroundAndReadOut(dir / "window.png");
}

// --- The game played through ------------------------------------------------------------------------

// The script of a first run: loading, a tap; the intro, a tap after its first second; the main
// menu's "Play", "No" to the tutorial question, "One player" and "Blitz" (1.5 s apart, so that
// every page has slid in); the round of 60 s without a touch; taps beside the end screen's panel
// that skip its count-up, then its back key; the main menu again. The run ends by frame count.
// The run is on virtual time: frame N is always at N / 30 s of the script's time, however slowly
// a loaded machine draws, so each screenshot shows the same moment on every run. Only the frames
// written are drawn: the checks look at nothing else on screen.
constexpr const char* kPlayScript =
    "1500 down 0 60 160\n1550 up 0 60 160\n"
    "3500 down 0 60 160\n3550 up 0 60 160\n"
    "5500 down 0 290 127\n5550 up 0 290 127\n"
    "7000 down 0 40 300\n7050 up 0 40 300\n"
    "8500 down 0 290 90\n8550 up 0 290 90\n"
    "10000 down 0 290 127\n10050 up 0 290 127\n"
    "80000 down 0 100 160\n80050 up 0 100 160\n"
    "82000 down 0 100 160\n82050 up 0 100 160\n"
    "84000 down 0 100 160\n84050 up 0 100 160\n"
    "100000 down 0 450 300\n100050 up 0 450 300\n";
constexpr int kPlayFrames = 3400;

struct Shot {
  int frame;
  const char* name;
};
constexpr Shot kShots[] = {
    {10, "loading"}, {150, "menu"}, {700, "round"}, {2550, "end"}, {3350, "menu-again"}};

// Number of different colours in a screenshot (a plain or empty frame has one or two).
int Colours(const Picture& image) {
  std::vector<uint32_t> seen;
  for (int y = 0; y < image.height; y += 4) {
    for (int x = 0; x < image.width; x += 4) {
      const auto p = image.At(x, y);
      const uint32_t c = (p[0] << 16) | (p[1] << 8) | p[2];
      if (std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
      if (seen.size() > 400) return static_cast<int>(seen.size());
    }
  }
  return static_cast<int>(seen.size());
}

class PlayThroughTest : public ProgramTest {
 protected:
  void Play(bool windowed) {
    const fs::path shots = fs::path(SKYVEXER_E2E_SHOTS) / (windowed ? "window" : "headless");
    fs::create_directories(shots);
    std::ofstream(dir / "play.txt") << kPlayScript;
    e2e::ProgramRun run(testsupport::DefaultBundle(), dir / "data");
    run.script = dir / "play.txt";
    run.frames = kPlayFrames;
    run.headless = !windowed;
    for (const Shot& shot : kShots)
      run.shots.emplace_back(shot.frame, shots / (std::string(shot.name) + ".png"));
    run.leakSuppressions = dir / "lsan.supp";
    VirtualDisplay x;
    if (windowed) {
      ASSERT_TRUE(x.Start()) << "Xvfb did not start";
      run.moreEnv = WindowedEnv({}, x, dir.path());
    }
    const int rc = RunProgram(run, dir / "log.txt");
    ASSERT_EQ(rc, 0) << ReadFile(dir / "log.txt");
    const std::string log = ReadFile(dir / "log.txt");
    EXPECT_NE(log.find("Intro Cleanup"), std::string::npos) << "the intro played on the first run";
    const fs::path documents = dir / "data" / "Documents";
    ASSERT_TRUE(fs::exists(documents / "save59.rms"));
    ASSERT_TRUE(fs::exists(documents / "achieve.rms"));
    EXPECT_EQ(fs::file_size(documents / "save59.rms"), 1731u);
    EXPECT_EQ(fs::file_size(documents / "achieve.rms"), 412u);
    Picture images[std::size(kShots)];
    for (size_t i = 0; i < std::size(kShots); ++i) {
      ASSERT_TRUE(ReadPicture(shots / (std::string(kShots[i].name) + ".png"), images[i])) << kShots[i].name;
      EXPECT_GT(Colours(images[i]), 20) << kShots[i].name << " shows a picture";
    }
    // Both menu frames show the background's perch pole the pages hang from (set at 274, so
    // its visible copy stands at 560 - 274 = 286) and the same sky beside it.
    for (const Picture* menu : {&images[1], &images[4]}) {
      const auto pole = menu->At(286, 12);
      EXPECT_GT(pole[0], pole[2]) << "the brown pole";
      const auto sky = menu->At(200, 4);
      EXPECT_GT(sky[2], sky[0]) << "the blue sky";
    }
    // The end screen dims the sky behind its panel.
    EXPECT_LT(images[3].At(200, 4)[2], images[1].At(200, 4)[2]);
  }
};

TEST_F(PlayThroughTest, HeadlessFirstRunPlaysABlitzRoundAndReturnsToTheMenu) {
  Play(false);
}

TEST_F(PlayThroughTest, TheSameRunInAWindowUnderAVirtualDisplay) {
  if (!HaveXvfb()) GTEST_SKIP() << "no Xvfb";
  Play(true);
}

// --- Two-player settings ------------------------------------------------------------------------------

// The program run with a settings file that moves the two-player game to other ports and another
// multicast group, on a machine without internet (the reachability host is the loopback). From
// the main menu's quick play it tries the match server (at an address where none listens), then
// joins a local game: the test announces one on the settings' group and announcement port only,
// and waits for the program's game connection on the settings' game port. The run is on virtual
// time, but the test's side of the game lives in real time: every frame takes at least 16 ms of
// wall time, so the two seconds (60 frames) the quick play gives the local game to connect are a
// second of real time however fast the frames go. Nothing on screen is looked at, so nothing is
// drawn.
TEST_F(PlayThroughTest, TwoPlayerSettingsFromTheSettingsFileTakeEffect) {
  const uint16_t gamePort = sessiontest::FreeUdpPort();
  const uint16_t announcePort = sessiontest::FreeUdpPort();
  const std::string group = sessiontest::TestGroup();
  std::ofstream(dir / "settings.cfg") << "multiplayer.game_port = " << gamePort << "\n"
                                      << "multiplayer.announce_port = " << announcePort << "\n"
                                      << "multiplayer.group = " << group << "\n"
                                      << "multiplayer.adapter = 127.0.0.1\n"
                                      << "multiplayer.multicast_loop = true\n"
                                      << "multiplayer.reachability_host = 127.0.0.1\n"
                                      << "multiplayer.server_host = 127.0.0.2\n";
  // Loading, intro, then the main menu's first entry: quick play, as the loopback is reachable.
  std::ofstream(dir / "quick.txt") << "1500 down 0 60 160\n1550 up 0 60 160\n"
                                      "3500 down 0 60 160\n3550 up 0 60 160\n"
                                      "5500 down 0 290 90\n5550 up 0 290 90\n";
  // The game's side of the local game: an ENet host on the settings' game port.
  ASSERT_TRUE(VUZ::NetworkEnet::Enet::Acquire());
  ENetAddress address{};
  enet_address_set_host(&address, "127.0.0.1");
  address.port = gamePort;
  ENetHost* game = VUZ::NetworkEnet::Enet::CreateHost(&address, 2);
  ASSERT_NE(game, nullptr);
  // Its announcement, sent on the loopback to the settings' group.
  const int announcer = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const unsigned char loop = 1;
  in_addr loopback{};
  loopback.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(setsockopt(announcer, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop), 0);
  ASSERT_EQ(setsockopt(announcer, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof loopback), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(announcePort);
  inet_pton(AF_INET, group.c_str(), &to.sin_addr);
  const auto announcement =
      VUZ::NetworkEnet::EncodeAnnouncement({1, VUZ::NetworkEnet::MakeGameType(true, 3), "settings room"});

  e2e::ProgramRun run(testsupport::DefaultBundle(), dir / "data");
  run.settings = dir / "settings.cfg";
  run.script = dir / "quick.txt";
  run.frames = 1200;
  run.minFrameMs = 16;
  run.leakSuppressions = dir / "lsan.supp";
  const pid_t pid = SpawnProgram(run, dir / "log.txt");
  ASSERT_GT(pid, 0);
  bool joined = false;
  uint32_t word = 0;
  int status = 0;
  bool ended = false;
  const auto deadline = std::chrono::steady_clock::now() + e2e::TimeLeftForWaits();
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    sendto(announcer, announcement.data(), announcement.size(), 0, reinterpret_cast<const sockaddr*>(&to),
           sizeof to);
    ENetEvent event;
    while (enet_host_service(game, &event, 10) > 0) {
      if (event.type == ENET_EVENT_TYPE_CONNECT && !joined) {
        joined = true;
        word = event.data;
      }
      if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    }
    ended = waitpid(pid, &status, WNOHANG) == pid;
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(announcer);
  VUZ::NetworkEnet::Enet::DestroyHost(game);
  VUZ::NetworkEnet::Enet::Release();
  const std::string log = ReadFile(dir / "log.txt");
  EXPECT_TRUE(joined) << "no game connection on port " << gamePort << "\n" << log;
  EXPECT_EQ(word, 1u) << "the game id goes with the connection";
  ASSERT_TRUE(ended) << "the run had not ended when " << e2e::OutOfTime() << "\n" << log;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
}

}  // namespace
