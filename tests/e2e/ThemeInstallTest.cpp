// A downloaded theme through the real program: it is the player's only once its check has passed.
// The program ended during the check (SIGTERM, or killed) leaves no theme to choose; a theme that
// passed its check and was damaged in the data folder since falls back to theme 0 where it is
// loaded, at the next start and on the skins page, with one log line, and goes. Runs are headless
// on virtual time with the default bundle, a fixed seed and an input script; the theme comes from
// the loopback configuration server. The screenshots are left in the test's build folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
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

using e2e::Picture;
using e2e::ReadFile;
using e2e::ReadPicture;
using e2e::SpawnProgram;
using e2e::Tap;
using testpeers::ConfigServerPeer;

// A start on the small screen (480 x 320): the loading screen and the intro, each left by a tap,
// then the main menu's home page from 5 s on (the intro comes at every start until the player
// passes the first-run help page, which no run here does).
std::string Start() {
  return e2e::StartToTheHomePage();
}
// From the home page: "Options", "Skins": the skins page from 8.5 s on.
std::string ToTheSkinsPage() {
  return Start() + Tap(5500, 290, 165) + Tap(7000, 290, 227);
}
// On the skins page: theme 0 (the first item) or theme 1 (the second) at 8.5 s.
std::string ChooseTheme(int theme) {
  return ToTheSkinsPage() + Tap(8500, 290, theme == 0 ? 90 : 127);
}
// Theme 1 chosen without its files: "Yes" to the download question, the download screen from
// 10 s on.
std::string ToTheDownload() {
  return ChooseTheme(1) + Tap(10000, 440, 300);
}
// On virtual time a frame lasts the 30 ms the game asks of the frame timer.
int FrameAt(int ms) {
  return ms / 30;
}

// Theme 1 as mkbundle packs it for the theme server.
const ConfigServerPeer::ThemePack& ThemeOne() {
  static const ConfigServerPeer::ThemePack pack = ConfigServerPeer::ReadThemeFolder(
      (testsupport::ThemeOneBundle() / mkbundle::kThemeServerFolder).string());
  return pack;
}
// Theme 1 with 200 more pictures (255 in all, within the budget): a check that takes a while.
const ConfigServerPeer::ThemePack& LargeThemeOne() {
  static const ConfigServerPeer::ThemePack pack = ConfigServerPeer::WithExtraPictures(ThemeOne());
  return pack;
}
// The default bundle's version, which "theme.txt" must list for the packs to be fetched.
std::string BundleVersion() {
  host::Value info;
  if (host::PropertyList::ReadFromFile((testsupport::DefaultBundle() / "Info.plist").string(), info) ||
      !info.isDictionary())
    return {};
  const host::Value* version = info.asDictionary().find("CFBundleVersion");
  return version != nullptr && version->isString() ? version->asString() : std::string();
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
// Lines of a log that hold `part`.
int LinesWith(const std::string& text, const std::string& part) {
  int n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) n += Contains(line, part);
  return n;
}

// The mean colour of a rectangle, channel by channel.
std::array<double, 3> Mean(const Picture& p, int x0, int y0, int x1, int y1) {
  std::array<double, 3> sum{};
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const auto c = p.At(x, y);
      for (int i = 0; i < 3; ++i) sum[i] += c[i];
    }
  for (double& v : sum) v /= (x1 - x0) * (y1 - y0);
  return sum;
}
double Distance(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  double d = 0;
  for (int i = 0; i < 3; ++i) d += std::abs(a[i] - b[i]);
  return d;
}
// How far two menu pictures are apart in what a theme draws of the menu: the sky and hills at the
// left (where the birds do not fly), the pole and its signs on the right.
double ThemeDistance(const Picture& a, const Picture& b) {
  return Distance(Mean(a, 0, 0, 160, 120), Mean(b, 0, 0, 160, 120)) +
         Distance(Mean(a, 200, 40, 480, 260), Mean(b, 200, 40, 480, 260));
}

// The files of theme 1 in a Documents folder (its packs, its record) and the hidden temporaries.
std::vector<std::string> ThemeOneFiles(const fs::path& documents) {
  std::vector<std::string> names;
  if (!fs::exists(documents)) return names;
  for (const auto& entry : fs::directory_iterator(documents)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("1_", 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}
std::vector<std::string> HiddenFiles(const fs::path& documents) {
  std::vector<std::string> names;
  if (!fs::exists(documents)) return names;
  for (const auto& entry : fs::directory_iterator(documents)) {
    const std::string name = entry.path().filename().string();
    if (name[0] == '.') names.push_back(name);
  }
  return names;
}

class ThemeInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shots = fs::path(SKYVEXER_E2E_SHOTS) / "theme";
    fs::create_directories(shots);
    e2e::WriteGlLeakSuppressions(dir.path() / "lsan.supp");
    version = BundleVersion();
    ASSERT_FALSE(version.empty());
  }

  struct Run {
    std::string name;    // the run's folder
    std::string data;    // the data folder (several runs may share one, one after the other)
    std::string script;  // the input script
    int frames = -1;     // -1: until a signal ends it
    std::vector<std::pair<int, std::string>> shots;
    const ConfigServerPeer* peer = nullptr;  // the configuration server, when it has one
    int holdCheckAt = -1;                    // the picture a theme's check is held at, or none
  };
  fs::path Data(const Run& run) const { return dir.path() / run.data; }
  fs::path Documents(const Run& run) const { return Data(run) / "Documents"; }
  fs::path LogOf(const Run& run) const { return dir.path() / run.name / "log.txt"; }
  std::string Log(const Run& run) const { return ReadFile(LogOf(run)); }
  fs::path Shot(const std::string& name) const { return shots / (name + ".png"); }
  Picture Read(const std::string& name) const {
    Picture p;
    EXPECT_TRUE(ReadPicture(Shot(name), p)) << name;
    return p;
  }

  pid_t Spawn(const Run& run) {
    const fs::path folder = dir.path() / run.name;
    fs::create_directories(folder);
    std::ofstream(folder / "script.txt") << run.script;
    std::vector<std::string> args = {"--bundle",       testsupport::DefaultBundle().string(),
                                     "--data",         Data(run).string(),
                                     "--device",       "3",
                                     "--launch-wait",  "0",
                                     "--seed",         "7",
                                     "--input",        (folder / "script.txt").string(),
                                     "--virtual-time", "--draw-shots-only",
                                     "--headless"};
    if (run.frames >= 0) args.insert(args.end(), {"--frames", std::to_string(run.frames)});
    if (run.peer != nullptr) {
      // Frames of 40 ms of wall time at least, so the transfers have the loopback's time to pass.
      const fs::path settings = folder / "settings.cfg";
      std::ofstream out(settings);
      out << "config.host = " << run.peer->host() << "\n"
          << "net.extra_ca_file = " << run.peer->caFile() << "\n";
      if (run.holdCheckAt >= 0) out << "theme.check_hold_at = " << run.holdCheckAt << "\n";
      args.insert(args.end(), {"--settings", settings.string(), "--min-frame-ms", "40"});
    }
    for (const auto& [frame, name] : run.shots)
      args.push_back("--screenshot-at=" + std::to_string(frame) + ":" + Shot(name).string());
    const std::vector<std::string> env = {"LSAN_OPTIONS=suppressions=" + (dir.path() / "lsan.supp").string(),
                                          "ALSOFT_DRIVERS=null", "LP_NUM_THREADS=1"};
    const pid_t pid = SpawnProgram(args, env, LogOf(run));
    EXPECT_GT(pid, 0) << run.name;
    return pid;
  }
  // Starts every run at once (they share nothing), waits for all, and expects each to end with
  // status 0.
  void RunAll(const std::vector<Run>& runs) {
    std::vector<pid_t> pids;
    for (const Run& run : runs) pids.push_back(Spawn(run));
    for (size_t i = 0; i < runs.size(); ++i) {
      int status = 0;
      ASSERT_EQ(waitpid(pids[i], &status, 0), pids[i]);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << runs[i].name << "\n" << Log(runs[i]);
    }
  }
  // Waits until `ready` holds (or the run ended by itself), then ends the run with the signal;
  // the status as waitpid gives it.
  int SignalWhen(const Run& run, pid_t pid, const std::function<bool()>& ready, int signal,
                 double* exitSeconds = nullptr) {
    int status = 0;
    // A guard far beyond what a loaded machine needs, so a broken run cannot hang the suite.
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!ready() && std::chrono::steady_clock::now() < guard) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ADD_FAILURE() << run.name << " ended by itself\n" << Log(run);
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(ready()) << run.name << "\n" << Log(run);
    const auto sent = std::chrono::steady_clock::now();
    kill(pid, signal);
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    if (exitSeconds != nullptr)
      *exitSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    return status;
  }
  // A run that downloads theme 1 from its peer and is ended by `signal` once the check of its
  // pictures holds at its picture.
  int EndDuringTheCheck(const Run& run, int signal, double* exitSeconds = nullptr) {
    const pid_t pid = Spawn(run);
    return SignalWhen(
        run, pid, [&] { return Contains(Log(run), "theme 1: the check holds before picture"); }, signal,
        exitSeconds);
  }
  std::unique_ptr<ConfigServerPeer> Peer(const ConfigServerPeer::ThemePack& pack) {
    auto peer = std::make_unique<ConfigServerPeer>();
    peer->ServeTheme(pack);
    peer->Serve("/sv/theme.txt", testpeers::PeerReply::Text(200, version + ";"));
    return peer;
  }

  testsupport::TempDir dir;
  fs::path shots;
  std::string version;
};

// The program ends while the pictures of a large theme are being checked, the worker held at its
// picture 100 of 255 (the settings' handle on a check in flight). SIGTERM (the way the exit
// question's yes and a closed window end it too): the worker sees the give-up before its next
// picture, the exit does not wait for the rest of the check, and nothing of the theme stays.
// Killed outright, the theme's files stay without a record of a check; the next start removes
// them with one log line and shows theme 0, and the skins page offers the theme afresh (its
// download question).
TEST_F(ThemeInstallTest, AThemeWhoseCheckTheProgramEndedIsNeverChoosable) {
  auto peer = Peer(LargeThemeOne());
  constexpr int kHeldAt = 100;
  const Run terminated{"sigterm", "sigterm", ToTheDownload(), -1, {}, peer.get(), kHeldAt};
  const Run killed{"killed", "killed", ToTheDownload(), -1, {}, peer.get(), kHeldAt};

  double exitSeconds = 0;
  int status = EndDuringTheCheck(terminated, SIGTERM, &exitSeconds);
  std::printf("SIGTERM during the check: the program ended %.2f s after the signal\n", exitSeconds);
  {
    SCOPED_TRACE("SIGTERM");
    const std::string log = Log(terminated);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    unsigned stoppedAt = 0, pictures = 0;
    const size_t at = log.find("theme 1: the check of its pictures stopped at picture ");
    ASSERT_NE(at, std::string::npos) << "the worker did not see the give-up\n" << log;
    ASSERT_EQ(std::sscanf(log.c_str() + at, "theme 1: the check of its pictures stopped at picture %u of %u",
                          &stoppedAt, &pictures),
              2);
    EXPECT_EQ(pictures, 255u);
    EXPECT_EQ(stoppedAt, static_cast<unsigned>(kHeldAt)) << "the worker went on after the give-up";
    EXPECT_TRUE(Contains(log, "theme 1: checking its 255 pictures")) << log;
    EXPECT_TRUE(Contains(log, "download of theme 1 left at step 7")) << log;
    EXPECT_EQ(ThemeOneFiles(Documents(terminated)), std::vector<std::string>{});
    EXPECT_EQ(HiddenFiles(Documents(terminated)), std::vector<std::string>{});
    std::printf("SIGTERM during the check: the worker stopped at picture %u of %u\n", stoppedAt, pictures);
  }

  status = EndDuringTheCheck(killed, SIGKILL);
  ASSERT_TRUE(WIFSIGNALED(status));
  {
    SCOPED_TRACE("killed");
    const std::vector<std::string> left = {"1_bg.bin", "1_effects.bin", "1_iphone_textures.bin",
                                           "1_slide.bin"};
    ASSERT_EQ(ThemeOneFiles(Documents(killed)), left) << "the files of the check, without a record";
  }
  // The next start: theme 0 and the skins page's download question for theme 1.
  const int question = FrameAt(9500);
  const int home = FrameAt(5400);
  const Run next{"killed-next",
                 "killed",
                 ChooseTheme(1),
                 question,
                 {{home, "unchecked-next-start-home"}, {question, "unchecked-next-start-skins-choice"}}};
  const Run plain{"plain",
                  "plain",
                  ChooseTheme(1),
                  question,
                  {{home, "theme0-start-home"}, {question, "theme0-skins-choice"}}};
  RunAll({next, plain});
  const std::string log = Log(next);
  EXPECT_EQ(LinesWith(log, "theme 1 removed: its files have no record of a passed check"), 1) << log;
  EXPECT_EQ(LinesWith(log, "theme 1"), 1) << log;
  EXPECT_EQ(ThemeOneFiles(Documents(next)), std::vector<std::string>{});
  // What the player sees is theme 0's, the menu and then the download question.
  const Picture menu = Read("unchecked-next-start-home");
  const Picture theme0 = Read("theme0-start-home");
  EXPECT_LT(ThemeDistance(menu, theme0), 6.0) << "see " << Shot("unchecked-next-start-home");
  const Picture choice = Read("unchecked-next-start-skins-choice");
  const Picture question0 = Read("theme0-skins-choice");
  EXPECT_LT(ThemeDistance(choice, question0), 6.0) << "see " << Shot("unchecked-next-start-skins-choice");
}

// A theme that passed its check, damaged in the data folder since with its files' sizes kept (so
// the record of its check still names them): the next start with it in use, and the player's
// choice of it on the skins page, load theme 0 where they find it broken: the menu shows theme
// 0's sky, pole and signs, one log line says so, and the theme's files are gone.
TEST_F(ThemeInstallTest, ADamagedThemeGivesThemeZeroAtStartAndOnTheSkinsPage) {
  auto peer = Peer(ThemeOne());
  // Theme 1 downloaded and switched to through the program; it ends (SIGTERM) once the record of
  // the check is written, the choice saved with it.
  const Run download{"download", "installed", ToTheDownload(), -1, {}, peer.get()};
  const fs::path record = Documents(download) / "1_checked.txt";
  const pid_t pid = Spawn(download);
  // The frame that writes the record saves the choice before the signal is taken.
  int status = SignalWhen(
      download, pid, [&] { return fs::exists(record); }, SIGTERM);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Log(download);
  ASSERT_TRUE(fs::exists(record)) << Log(download);
  // Theme 0 chosen again on the skins page, theme 1 kept installed.
  fs::copy(Data(download), dir.path() / "installed-unused", fs::copy_options::recursive);
  RunAll({{"switch-back", "installed-unused", ChooseTheme(0), FrameAt(10000), {}}});
  ASSERT_TRUE(fs::exists(dir.path() / "installed-unused" / "Documents" / "1_checked.txt"));

  struct Damage {
    const char* name;
    std::string file;
    std::function<void(std::string&)> apply;
  };
  const Damage damages[] = {
      {"lzo", "1_iphone_textures.bin",
       [](std::string& b) {
         b = ConfigServerPeer::WithDamagedPictures(b, {8, 48});
       }},
      {"directory20", "1_iphone_textures.bin", [](std::string& b) { b[0] = static_cast<char>(20); }},
      {"bankbytes", "1_slide.bin",
       [](std::string& b) {
         uint32_t x = 2463534242u;
         for (char& c : b) {
           x ^= x << 13;
           x ^= x >> 17;
           x ^= x << 5;
           c = static_cast<char>(x);
         }
       }},
  };
  const int menuAt = FrameAt(6000);
  // The choice at 8.5 s; the skin change's splash left by a tap, the home page again from 12 s.
  const std::string chooseAndBack = ChooseTheme(1) + Tap(10500, 60, 160);
  const int homeAgain = FrameAt(12500);
  std::vector<Run> runs = {
      {"plain", "plain", Start(), homeAgain, {{menuAt, "theme0-menu"}, {homeAgain, "theme0-home-later"}}},
      {"good", "good", Start(), menuAt, {{menuAt, "theme1-menu"}}},
  };
  fs::copy(Data(download), dir.path() / "good", fs::copy_options::recursive);
  for (const Damage& d : damages) {
    for (const bool atStart : {true, false}) {
      const std::string name = std::string(d.name) + (atStart ? "-start" : "-chosen");
      const fs::path data = dir.path() / name;
      fs::copy(atStart ? Data(download) : dir.path() / "installed-unused", data, fs::copy_options::recursive);
      const fs::path file = data / "Documents" / d.file;
      std::string bytes = ReadFile(file);
      const size_t size = bytes.size();
      d.apply(bytes);
      ASSERT_EQ(bytes.size(), size);
      std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
      if (atStart) {
        runs.push_back({name, name, Start(), menuAt, {{menuAt, "menu-after-" + name}}});
      } else {
        runs.push_back({name, name, chooseAndBack, homeAgain, {{homeAgain, "menu-after-" + name}}});
      }
    }
  }
  RunAll(runs);
  const Picture theme0 = Read("theme0-menu");
  const Picture theme0Later = Read("theme0-home-later");
  const Picture theme1 = Read("theme1-menu");
  // The two themes' menus differ in what is compared.
  const double apart = ThemeDistance(theme0, theme1);
  ASSERT_GT(apart, 30.0) << "see " << Shot("theme0-menu") << " and " << Shot("theme1-menu");
  for (size_t i = 2; i < runs.size(); ++i) {
    const Run& run = runs[i];
    SCOPED_TRACE(run.name);
    const std::string log = Log(run);
    EXPECT_EQ(LinesWith(log, "theme 1 does not load, theme 0 is used and theme 1 removed"), 1) << log;
    EXPECT_EQ(ThemeOneFiles(Documents(run)), std::vector<std::string>{});
    const bool atStart = run.name.find("-start") != std::string::npos;
    const Picture menu = Read("menu-after-" + run.name);
    EXPECT_LT(ThemeDistance(menu, atStart ? theme0 : theme0Later), apart / 5)
        << "see " << Shot("menu-after-" + run.name);
  }
}

}  // namespace
