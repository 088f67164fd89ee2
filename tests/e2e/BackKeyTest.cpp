// The device's back key through the real program: an input script's "back" line reaches the
// screen on show as that screen's own back key would. Each case runs the program twice from the
// same first start (headless, on virtual time, the default bundle, a fixed seed), once with a tap
// on the screen's back key (or another key the screen's back key stands for) and once with
// "back" at the tap's moment, and compares what the two runs show (also for the zen round's
// question and a purchase waiting under its notice, whose keys stand over the screen's own); a
// pause while the zen question is open leaves it on show; a finger that is down when "back" is
// pressed acts on nothing of the next screen when it is lifted; and a theme download that hangs or trickles
// from the loopback configuration server is given up by "back" at each of its steps. The screenshots are left
// in the test's build folder for a look.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/core/PropertyList.h"
#include "host/core/Value.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/peers/ConfigServerPeer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"
#include "tools/mkbundle/Bundle.h"

namespace {

namespace fs = std::filesystem;

using e2e::Back;
using e2e::Picture;
using e2e::ReadFile;
using e2e::ReadPicture;
using e2e::SpawnProgram;
using e2e::Tap;

// A first start on the small screen (480 x 320): the loading screen and the intro, each left by a
// tap, then the main menu's home page from 5 s on.
std::string FirstStart() {
  return e2e::StartToTheHomePage();
}
// From the home page: "Play", "No" to the tutorial question, "Two players": the lobby's settings
// page from 10 s on (1.5 s apart, so that every page has slid in).
std::string ToTheLobby() {
  return FirstStart() + Tap(5500, 290, 127) + Tap(7000, 40, 300) + Tap(8500, 290, 127);
}
// From the home page: "Play", "No", "One player", "Blitz": the round from 11.5 s on.
std::string ToARound() {
  return FirstStart() + Tap(5500, 290, 127) + Tap(7000, 40, 300) + Tap(8500, 290, 90) + Tap(10000, 290, 127);
}
// From the home page: "Play", "No", "One player", "Zen", "3 rows": the zen round from 13 s on.
std::string ToAZenRound() {
  return FirstStart() + Tap(5500, 290, 127) + Tap(7000, 40, 300) + Tap(8500, 290, 90) + Tap(10000, 290, 165) +
         Tap(11500, 290, 90);
}
// The zen round's stop key (bottom left), which opens the question whether to end the round, and
// the question's continue key (its cross, bottom left).
std::string TapZenStop(int ms) {
  return Tap(ms, 30, 305);
}
constexpr int kZenContinueX = 30;
constexpr int kZenContinueY = 300;
// From the home page: the shop key, the shop's key to the battery page: the battery page from
// 8.5 s on; its pack of 150 at (290, 127).
std::string ToTheBatteryPage() {
  return FirstStart() + Tap(5500, 450, 300) + Tap(7000, 450, 300);
}
// A store that knows the configuration's products but lets no payment through: a tap on a pack
// brings the notice that purchases are off, which a tap or "back" closes.
std::string StoreWithoutPayments() {
  std::string out = "services.store.products = ";
  const char* const ids[] = {"50batteries", "150batteries", "400batteries", "noads"};
  for (const char* id : ids) out += std::string(id == ids[0] ? "" : ", ") + "org.skyvexer.game." + id;
  out += "\n";
  for (const char* id : ids)
    out += std::string("services.store.product.org.skyvexer.game.") + id + ".price = 0.99\n";
  return out + "services.store.can_make_payments = false\n";
}

// The frame that shows the script's moment `ms`: on virtual time a frame lasts the 30 ms the game
// asks of the frame timer.
int FrameAt(int ms) {
  return ms / 30;
}

// Pixels that differ between two pictures of one size.
int Differing(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height) return -1;
  int n = 0;
  for (size_t i = 0; i < a.rgba.size(); i += 4)
    n += std::equal(a.rgba.begin() + i, a.rgba.begin() + i + 3, b.rgba.begin() + i) ? 0 : 1;
  return n;
}

// Pixels that differ between two pictures of one size within a rectangle.
int DifferingIn(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1) {
  if (a.width != b.width || a.height != b.height) return -1;
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const auto p = a.At(x, y);
      const auto q = b.At(x, y);
      n += std::equal(p.begin(), p.begin() + 3, q.begin()) ? 0 : 1;
    }
  return n;
}

using e2e::Brightness;

class BackKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shots = fs::path(SKYVEXER_E2E_SHOTS) / "backkey";
    fs::create_directories(shots);
    e2e::WriteGlLeakSuppressions(dir.path() / "lsan.supp");
  }

  struct Run {
    std::string name;    // the run's folder under the test's and its screenshots' prefix
    std::string script;  // the input script
    int frames = 0;
    std::vector<std::pair<int, std::string>> shots;  // frame and screenshot name
    std::vector<std::string> extraArgs;
    fs::path Data(const testsupport::TempDir& dir) const { return dir.path() / name / "data"; }
  };

  // Starts every run at once (they share nothing), waits for all, and expects each to end with
  // status 0.
  void RunAll(const std::vector<Run>& runs) {
    std::vector<pid_t> pids;
    for (const Run& run : runs) {
      const fs::path folder = dir.path() / run.name;
      fs::create_directories(folder);
      std::ofstream(folder / "script.txt") << run.script;
      e2e::ProgramRun program(testsupport::DefaultBundle(), run.Data(dir));
      program.script = folder / "script.txt";
      program.frames = run.frames;
      for (const auto& [frame, name] : run.shots) program.shots.emplace_back(frame, Shot(name));
      program.moreArgs = run.extraArgs;
      program.leakSuppressions = dir.path() / "lsan.supp";
      pids.push_back(SpawnProgram(program, folder / "log.txt"));
      ASSERT_GT(pids.back(), 0) << run.name;
    }
    for (size_t i = 0; i < runs.size(); ++i) {
      int status = 0;
      e2e::WaitForEnd(pids[i], &status, dir.path() / runs[i].name / "log.txt");
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << runs[i].name << "\n" << Log(runs[i]);
    }
  }
  fs::path Shot(const std::string& name) const { return shots / (name + ".png"); }
  Picture Read(const std::string& name) const {
    Picture p;
    EXPECT_TRUE(ReadPicture(Shot(name), p)) << name;
    return p;
  }
  std::string Log(const Run& run) const { return ReadFile(dir.path() / run.name / "log.txt"); }

  testsupport::TempDir dir;
  fs::path shots;
};

// The lobby's settings page: "back" leaves for the menu's page of one or two players, and the
// menu then shows exactly what it shows after a tap on the lobby's back key.
TEST_F(BackKeyTest, BackOnTheLobbyShowsWhatItsBackKeyShows) {
  constexpr int kAt = 11000;
  const int shown = FrameAt(kAt + 1500);
  const Run tapped{
      "lobby-tap", ToTheLobby() + Tap(kAt - 50, 30, 300), shown, {{shown, "lobby-back-key"}}, {}};
  const Run backed{"lobby-back",
                   ToTheLobby() + Back(kAt),
                   shown,
                   {{FrameAt(kAt - 200), "lobby"}, {shown, "lobby-after-back"}},
                   {}};
  RunAll({tapped, backed});
  const Picture byKey = Read("lobby-back-key");
  const Picture byBack = Read("lobby-after-back");
  const Picture lobby = Read("lobby");
  EXPECT_GT(Differing(lobby, byKey), 10000) << "the back key left the lobby";
  EXPECT_EQ(Differing(byKey, byBack), 0)
      << "see " << Shot("lobby-after-back") << " and " << Shot("lobby-back-key");
}

// The pause menu: "back" resumes the round as its resume key does; both runs then show the same
// round, the veil of the pause menu gone.
TEST_F(BackKeyTest, BackOnThePauseMenuResumesAsItsResumeKeyDoes) {
  constexpr int kPause = 16000;
  constexpr int kAt = 18000;
  const int shown = FrameAt(kAt + 1000);
  const std::string toPause = ToARound() + Tap(kPause, 460, 20);
  const Run tapped{
      "pause-tap", toPause + Tap(kAt - 50, 30, 300), shown, {{shown, "round-resumed-by-key"}}, {}};
  const Run backed{"pause-back",
                   toPause + Back(kAt),
                   shown,
                   {{FrameAt(kAt - 200), "pause"}, {shown, "round-after-back"}},
                   {}};
  RunAll({tapped, backed});
  const Picture paused = Read("pause");
  const Picture byKey = Read("round-resumed-by-key");
  const Picture byBack = Read("round-after-back");
  // The pause menu dims the round under its veil; the round shows the sky at full light.
  EXPECT_LT(Brightness(paused, 100, 0, 380, 20), Brightness(byBack, 100, 0, 380, 20) * 0.8) << "resumed";
  EXPECT_EQ(Differing(byKey, byBack), 0)
      << "see " << Shot("round-after-back") << " and " << Shot("round-resumed-by-key");
}

// The home page: "back" opens the exit question, a board over the dimmed sky instead of the
// page's list; "back" on the question returns to the home page.
TEST_F(BackKeyTest, BackOnTheHomePageOpensTheExitQuestion) {
  constexpr int kAt = 7000;
  const int exitShown = FrameAt(kAt + 1500);
  const int homeAgain = FrameAt(kAt + 4000);
  const Run plain{"home", FirstStart(), exitShown, {{exitShown, "home"}}, {}};
  const Run backed{"home-back",
                   FirstStart() + Back(kAt) + Back(kAt + 2000),
                   homeAgain,
                   {{exitShown, "exit-question"}, {homeAgain, "home-after-two-backs"}},
                   {}};
  RunAll({plain, backed});
  const Picture home = Read("home");
  const Picture question = Read("exit-question");
  const Picture homeAgainShot = Read("home-after-two-backs");
  EXPECT_GT(Differing(home, question), 10000) << "see " << Shot("exit-question");
  EXPECT_LT(Differing(home, homeAgainShot), Differing(home, question) / 2)
      << "back on the question returned to the home page; see " << Shot("home-after-two-backs");
}

// "Yes" on the exit question ends the program as closing its window does: the run stops in the
// frame after the tap, long before its frame count, with status 0 and the terminate path run (the
// analytics session is closed and stored, not left current).
TEST_F(BackKeyTest, YesOnTheExitQuestionEndsTheProgram) {
  constexpr int kAt = 7000;
  const int frames = FrameAt(kAt + 20000);
  const Run quit{"exit-yes", FirstStart() + Back(kAt) + Tap(kAt + 1500, 440, 300), frames, {}, {}};
  RunAll({quit});
  const std::string log = Log(quit);
  const size_t at = log.find("the game asked to end at frame ");
  ASSERT_NE(at, std::string::npos) << log;
  const int endedAt = std::atoi(log.c_str() + at + std::strlen("the game asked to end at frame "));
  EXPECT_GE(endedAt, FrameAt(kAt + 1500));
  EXPECT_LT(endedAt, FrameAt(kAt + 3000)) << "the program ran on after the yes";
  int current = 0;
  for (const auto& entry : fs::recursive_directory_iterator(quit.Data(dir)))
    current += entry.path().filename().string().rfind(".ostrelCurrent", 0) == 0 ? 1 : 0;
  EXPECT_EQ(current, 0) << "the session was not ended at termination";
}

// The zen round's question whether to end it: "back" closes it as its continue key (the cross)
// does, and both runs then show the same round going on.
TEST_F(BackKeyTest, BackOnTheZenQuestionShowsWhatItsContinueKeyShows) {
  constexpr int kStop = 16000;
  constexpr int kAt = 18000;
  const int shown = FrameAt(kAt + 1000);
  const std::string toQuestion = ToAZenRound() + TapZenStop(kStop);
  const Run tapped{"zen-tap",
                   toQuestion + Tap(kAt - 50, kZenContinueX, kZenContinueY),
                   shown,
                   {{shown, "zen-continued-by-key"}},
                   {}};
  const Run backed{"zen-back",
                   toQuestion + Back(kAt),
                   shown,
                   {{FrameAt(kAt - 200), "zen-question"}, {shown, "zen-after-back"}},
                   {}};
  RunAll({tapped, backed});
  const Picture question = Read("zen-question");
  const Picture byKey = Read("zen-continued-by-key");
  const Picture byBack = Read("zen-after-back");
  EXPECT_GT(Differing(question, byBack), 10000) << "the question closed; see " << Shot("zen-after-back");
  EXPECT_EQ(Differing(byKey, byBack), 0)
      << "see " << Shot("zen-after-back") << " and " << Shot("zen-continued-by-key");
}

// The application pauses while the zen question is open (the script's "pause", as the window
// losing focus): once it is back, the question is still the one thing on show, with no pause menu
// over it (whose veil would darken the sky and whose list would cover the question); the question
// is as it was, and "back" still closes it.
TEST_F(BackKeyTest, APauseLeavesTheZenQuestionOnShowWithoutThePauseMenu) {
  constexpr int kStop = 16000;
  constexpr int kPause = 17000;
  constexpr int kResume = 19000;
  constexpr int kBack = 21000;
  const Run run{"zen-pause",
                ToAZenRound() + TapZenStop(kStop) + std::to_string(kPause) + " pause\n" +
                    std::to_string(kResume) + " resume\n" + Back(kBack),
                FrameAt(kBack + 1000),
                {{FrameAt(kPause - 200), "zen-question-before-pause"},
                 {FrameAt(kResume + 1000), "zen-question-after-pause"},
                 {FrameAt(kBack + 1000), "zen-after-pause-and-back"}},
                {}};
  RunAll({run});
  const Picture before = Read("zen-question-before-pause");
  const Picture after = Read("zen-question-after-pause");
  const Picture closed = Read("zen-after-pause-and-back");
  EXPECT_GT(Brightness(after, 100, 0, 380, 20), Brightness(before, 100, 0, 380, 20) * 0.9)
      << "no veil; see " << Shot("zen-question-after-pause");
  // The question's board and its two keys, unchanged.
  for (const auto& [x0, y0, x1, y1] :
       {std::array<int, 4>{90, 60, 390, 260}, std::array<int, 4>{0, 270, 60, 320},
        std::array<int, 4>{420, 270, 480, 320}}) {
    EXPECT_EQ(DifferingIn(before, after, x0, y0, x1, y1), 0)
        << "at " << x0 << ", " << y0 << "; see " << Shot("zen-question-after-pause");
  }
  EXPECT_GT(Differing(after, closed), 10000)
      << "back closed the question; see " << Shot("zen-after-pause-and-back");
}

// A purchase the store lets no payment through: "back" closes the purchase overlay as a tap on it
// does, and is not the battery page's back key under it; both runs then show the battery page with
// the overlay gone.
TEST_F(BackKeyTest, BackOnAWaitingPurchaseCancelsItAsItsCancelKeyDoes) {
  constexpr int kBuy = 8500;
  constexpr int kAt = 10500;
  const int shown = FrameAt(kAt + 1000);
  const fs::path settings = dir.path() / "store.cfg";
  std::ofstream(settings) << StoreWithoutPayments();
  const std::vector<std::string> args = {"--settings", settings.string()};
  const std::string toWait = ToTheBatteryPage() + Tap(kBuy, 290, 127);
  const Run plain{"buy-page", ToTheBatteryPage(), shown, {{shown, "battery-page"}}, args};
  const Run tapped{
      "buy-tap", toWait + Tap(kAt - 50, 30, 300), shown, {{shown, "purchase-cancelled-by-key"}}, args};
  const Run backed{"buy-back",
                   toWait + Back(kAt),
                   shown,
                   {{FrameAt(kAt - 200), "purchase-waiting"}, {shown, "purchase-after-back"}},
                   args};
  RunAll({plain, tapped, backed});
  const Picture page = Read("battery-page");
  const Picture waiting = Read("purchase-waiting");
  const Picture byKey = Read("purchase-cancelled-by-key");
  const Picture byBack = Read("purchase-after-back");
  EXPECT_GT(Brightness(byBack, 100, 0, 380, 20), Brightness(waiting, 100, 0, 380, 20) + 100)
      << "the overlay's dimming is gone; see " << Shot("purchase-after-back");
  EXPECT_EQ(Differing(byKey, byBack), 0)
      << "see " << Shot("purchase-after-back") << " and " << Shot("purchase-cancelled-by-key");
  EXPECT_LT(Differing(page, byBack), Differing(waiting, byBack) / 4)
      << "the battery page, not the shop its back key opens; see " << Shot("purchase-after-back");
}

// A finger rests on a key when "back" changes the screen, and a key of the new screen lies under
// it; lifted once the new screen has slid in, it acts on nothing: the run shows what "back" alone
// shows, and the game never asks to end. The shop key's spot is the exit question's "yes", the
// home page's left key's its "no"; the lobby's back key lies where the players page's back key
// does, and "Two players" where the home page's "Play" does.
struct HeldFinger {
  const char* name;
  std::string start;  // the script up to the screen the finger goes down on
  int x, y;           // where the finger rests
  int downAt;         // when it goes down, "back" 300 ms later, lifted 2.5 s after "back"
};
const std::vector<HeldFinger>& HeldFingers() {
  static const std::vector<HeldFinger> cases = {
      {"shop-key", FirstStart(), 450, 300, 6700},
      {"more-games-key", FirstStart(), 30, 300, 6700},
      {"lobby-back-key", ToTheLobby(), 30, 300, 10500},
      {"two-players", FirstStart() + Tap(5500, 290, 127) + Tap(7000, 40, 300), 290, 127, 8800},
  };
  return cases;
}
class BackKeyHeldFinger : public BackKeyTest, public ::testing::WithParamInterface<HeldFinger> {};

TEST_P(BackKeyHeldFinger, AFingerDownWhenBackIsPressedActsOnNothingWhenLifted) {
  const HeldFinger& c = GetParam();
  const int back = c.downAt + 300;
  const int lift = back + 2500;
  const int shown = FrameAt(lift + 1500);
  const std::string at = " " + std::to_string(c.x) + " " + std::to_string(c.y) + "\n";
  const std::string lifted = std::string(c.name) + "-finger-lifted";
  const std::string alone = std::string(c.name) + "-back-alone";
  const Run held{
      std::string("held-") + c.name,
      c.start + std::to_string(c.downAt) + " down 0" + at + Back(back) + std::to_string(lift) + " up 0" + at,
      shown,
      {{shown, lifted}},
      {}};
  const Run plain{std::string("plain-") + c.name, c.start + Back(back), shown, {{shown, alone}}, {}};
  RunAll({held, plain});
  const std::string log = Log(held);
  EXPECT_EQ(log.find("the game asked to end"), std::string::npos) << log;
  EXPECT_EQ(Differing(Read(lifted), Read(alone)), 0) << "see " << Shot(lifted) << " and " << Shot(alone);
}

INSTANTIATE_TEST_SUITE_P(Keys, BackKeyHeldFinger, ::testing::ValuesIn(HeldFingers()),
                         [](const ::testing::TestParamInfo<HeldFinger>& info) {
                           return e2e::TestName(info.param.name);
                         });

// --- A theme download given up with the back key ------------------------------------------------------

// Theme 1 as mkbundle packs it for the theme server.
const testpeers::ConfigServerPeer::ThemePack& ThemeOne() {
  static const testpeers::ConfigServerPeer::ThemePack pack = testpeers::ConfigServerPeer::ReadThemeFolder(
      (testsupport::ThemeOneBundle() / mkbundle::kThemeServerFolder).string());
  return pack;
}

// From the home page: "Options", "Skins", the second skin, "Yes" to the download question: the
// download screen from 10 s on.
std::string ToTheDownload() {
  return FirstStart() + Tap(5500, 290, 165) + Tap(7000, 290, 227) + Tap(8500, 290, 127) +
         Tap(10000, 440, 300);
}

// One step of the download hangs or trickles while the frames go on; "back" gives the download up
// at that step: the menu's skins page shows at once, theme 0 stays, and Documents holds nothing
// of theme 1 (no file done before, no temporary file of the one arriving). Frames are held to
// 40 ms of wall time, so the steps before the stalled one have the loopback's time to pass.
struct StalledStep {
  const char* name;
  const char* path;  // served stalled
  std::function<testpeers::PeerReply(const std::string& version, uint64_t bgSize)> reply;
  int step;
  int backAt;
};
const StalledStep kStalledSteps[] = {
    {"list", "/sv/fcrc.txt",
     [](const std::string&, uint64_t) { return testpeers::PeerReply::Trickle("x", 10); }, 1, 12000},
    {"versions", "/sv/theme.txt",
     [](const std::string& version, uint64_t) {
       return testpeers::PeerReply::Text(200, version + ";").Held();
     },
     2, 13000},
    {"pack", "/sv/1_bg.bin",
     [](const std::string&, uint64_t bgSize) { return testpeers::PeerReply::Trickle("b", 10, bgSize); }, 3,
     14000},
};
class BackKeyStalledDownload : public BackKeyTest,
                               public ::testing::WithParamInterface<const StalledStep*> {};

TEST_P(BackKeyStalledDownload, BackGivesATrickledThemeDownloadUpAtEachStep) {
  const StalledStep& c = *GetParam();
  const std::string version = testsupport::DefaultBundleVersion();
  ASSERT_FALSE(version.empty());
  uint64_t bgSize = 0;
  for (const auto& [name, bytes] : ThemeOne().files) bgSize = name == "1_bg.bin" ? bytes.size() : bgSize;
  ASSERT_GT(bgSize, 0u);
  testpeers::ConfigServerPeer peer;
  peer.ServeTheme(ThemeOne());
  peer.Serve("/sv/theme.txt", testpeers::PeerReply::Text(200, version + ";"));
  peer.Serve(c.path, c.reply(version, bgSize));
  const fs::path settings = dir.path() / (std::string(c.name) + ".cfg");
  std::ofstream(settings) << "config.host = " << peer.host() << "\n"
                          << "net.extra_ca_file = " << peer.caFile() << "\n";
  const int shown = FrameAt(c.backAt + 1000);
  const std::string name = std::string("download-") + c.name;
  const Run run{name,
                ToTheDownload() + Back(c.backAt),
                shown,
                {{FrameAt(c.backAt - 200), name + "-running"}, {shown, name + "-after-back"}},
                {"--settings", settings.string(), "--min-frame-ms", "40"}};
  RunAll({run});
  const std::string log = Log(run);
  EXPECT_NE(log.find("download of theme 1 given up at step " + std::to_string(c.step)), std::string::npos)
      << log;
  const fs::path documents = run.Data(dir) / "Documents";
  for (const auto& entry : fs::directory_iterator(documents)) {
    const std::string file = entry.path().filename().string();
    EXPECT_NE(file.rfind("1_", 0), 0u) << "a file of theme 1 stayed: " << file;
    EXPECT_NE(file[0], '.') << "a temporary file stayed: " << file;
  }
  // The menu over its sky, not the download screen's black.
  const Picture after = Read(run.name + "-after-back");
  const Picture running = Read(run.name + "-running");
  EXPECT_GT(Brightness(after, 100, 0, 380, 20), Brightness(running, 100, 0, 380, 20) + 100)
      << "see " << Shot(run.name + "-after-back");
}

INSTANTIATE_TEST_SUITE_P(Steps, BackKeyStalledDownload,
                         ::testing::Values(&kStalledSteps[0], &kStalledSteps[1], &kStalledSteps[2]),
                         [](const ::testing::TestParamInfo<const StalledStep*>& info) {
                           return e2e::TestName(info.param->name);
                         });

}  // namespace
