// A downloaded theme through the real program: it is the player's only once its check has passed.
// The program ended during the check (SIGTERM, or killed) leaves no theme to choose, and SIGTERM
// does not wait for the picture the check's worker is unpacking. A theme that passed its check and
// was damaged in the data folder since is found so at the next start (its files against the CRC-32s
// of its record), before anything of it shows: theme 0 stands in, one log line says so, the theme
// goes; one whose damage the record cannot see (a record of the damaged files) gives way to theme 0
// where its pictures are loaded, before they show, in the middle of a round too (then in theme 0
// whole). What is no file of ours in a theme's place (a FIFO, a folder, a link loop, a socket)
// neither stalls the start nor keeps the theme from arriving again. A theme that cannot be read now
// (no permission, no descriptors) is kept, and choosing it tries it again. Runs are headless on
// virtual time with the default bundle, a fixed seed and an input script; the theme comes from the
// loopback configuration server. Theme 1 installed, and the pictures of theme 0 and of theme 1 that
// the runs are compared with, are made once for the tests that start from them (the preparation
// ThemeOne). The screenshots are left in the test's build folder ("theme") when a test ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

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
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/core/PropertyList.h"
#include "host/core/Value.h"
#include "tests/e2e/Prepared.h"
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
// Theme 1 with one more picture, of 4096 x 4096 (64 MiB unpacked, the theme within its budget):
// the last picture its check unpacks.
const ConfigServerPeer::ThemePack& BigPictureThemeOne() {
  static const ConfigServerPeer::ThemePack pack = ConfigServerPeer::WithExtraPictures(ThemeOne(), 1, 4096);
  return pack;
}
// What a picture that big unpacks to, at least: the worker is held inside such a picture's unpacking.
constexpr uint64_t kBigPictureBytes = 4096ull * 4096 * 4;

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

// The record of a passed check that theme 1's files in a Documents folder would have as they are
// ("<name> <size> <crc>" for each of its four files): what a check that missed their damage wrote.
void WriteRecordOfTheFilesAsTheyAre(const fs::path& documents) {
  std::string record;
  for (const char* name : {"1_bg.bin", "1_effects.bin", "1_iphone_textures.bin", "1_slide.bin"}) {
    const std::string bytes = ReadFile(documents / name);
    const uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    record += std::string(name) + " " + std::to_string(bytes.size()) + " " + std::to_string(crc) + "\n";
  }
  std::ofstream(documents / "1_checked.txt", std::ios::binary | std::ios::trunc) << record;
}

// The share of a picture's pixels that are near white: a blank screen where pictures failed.
double WhiteShare(const Picture& p) {
  int white = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const auto c = p.At(x, y);
      white += c[0] > 240 && c[1] > 240 && c[2] > 240;
    }
  return static_cast<double>(white) / (p.width * p.height);
}
// How far two intro pictures are apart: their mean colours, in halves of the screen.
double IntroDistance(const Picture& a, const Picture& b) {
  return Distance(Mean(a, 0, 0, 240, 320), Mean(b, 0, 0, 240, 320)) +
         Distance(Mean(a, 240, 0, 480, 320), Mean(b, 240, 0, 480, 320));
}

// The share of two pictures' pixels that differ by more than a little in some channel.
double DifferingShare(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height) return 1.0;
  int differ = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const auto p = a.At(x, y), q = b.At(x, y);
      differ += std::abs(p[0] - q[0]) > 8 || std::abs(p[1] - q[1]) > 8 || std::abs(p[2] - q[2]) > 8;
    }
  return static_cast<double>(differ) / (a.width * a.height);
}

// The names of theme 1's five files: its record and its four packs.
const std::vector<std::string>& ThemeOneNames() {
  static const std::vector<std::string> names = {"1_checked.txt", "1_bg.bin", "1_effects.bin",
                                                 "1_iphone_textures.bin", "1_slide.bin"};
  return names;
}

// Files a store set aside as damaged ("<name>.corrupt", "<name>.corrupt.N") in a folder.
std::vector<std::string> SetAside(const fs::path& documents) {
  std::vector<std::string> names;
  if (!fs::exists(documents)) return names;
  for (const auto& entry : fs::directory_iterator(documents)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".corrupt") != std::string::npos) names.push_back(name);
  }
  return names;
}

// The runs of the program in one folder (a test's, or a preparation's): each run's own folder, the
// data folders they use, and the pictures they take ("shots").
class ThemeRuns {
 public:
  explicit ThemeRuns(const fs::path& folder) : dir{folder}, shots(folder / "shots") {
    fs::create_directories(shots);
    e2e::WriteGlLeakSuppressions(dir.path() / "lsan.supp");
    version = testsupport::DefaultBundleVersion();
  }

  struct Run {
    std::string name;    // the run's folder
    std::string data;    // the data folder (several runs may share one, one after the other)
    std::string script;  // the input script
    int frames = -1;     // -1: until a signal ends it
    std::vector<std::pair<int, std::string>> shots;
    const ConfigServerPeer* peer = nullptr;  // the configuration server, when it has one
    // The theme check's worker is held inside the unpacking of a picture of kBigPictureBytes or
    // more (the preloaded LzoHold library), and the run's folder gets the file "held" once it is.
    bool holdInBigPicture = false;
    // Every open of the files named (basenames, comma-separated) fails as for a process out of
    // descriptors (the preloaded OpenFails library); the run's folder gets "failed-opens", a line
    // for each.
    std::string failOpens = {};
    // Who runs the program: unprivileged, a file made unreadable with chmod 000 stays so for it.
    e2e::RunAs who = e2e::RunAs::kTestsUser;
    // Frames of at least this many milliseconds of wall time (0: as fast as they go).
    int minFrameMs = 0;
  };
  fs::path Data(const Run& run) const { return dir.path() / run.data; }
  fs::path Documents(const Run& run) const { return Data(run) / "Documents"; }
  fs::path LogOf(const Run& run) const { return dir.path() / run.name / "log.txt"; }
  fs::path HeldMark(const Run& run) const { return dir.path() / run.name / "held"; }
  fs::path FailedOpens(const Run& run) const { return dir.path() / run.name / "failed-opens"; }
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
    e2e::ProgramRun program(testsupport::DefaultBundle(), Data(run));
    program.script = folder / "script.txt";
    program.frames = run.frames;
    if (run.peer != nullptr) {
      // Frames of 40 ms of wall time at least, so the transfers have the loopback's time to pass.
      program.settings = folder / "settings.cfg";
      std::ofstream(program.settings) << "config.host = " << run.peer->host() << "\n"
                                      << "net.extra_ca_file = " << run.peer->caFile() << "\n";
      program.minFrameMs = 40;
    } else {
      program.minFrameMs = run.minFrameMs;
    }
    for (const auto& [frame, name] : run.shots) program.shots.emplace_back(frame, Shot(name));
    program.leakSuppressions = dir.path() / "lsan.supp";
    if (run.holdInBigPicture) {
      // The sanitizers' runtime need not come first: the preloaded library has none of its own.
      program.moreEnv.insert(
          program.moreEnv.end(),
          {std::string("LD_PRELOAD=") + SKYVEXER_LZO_HOLD, "ASAN_OPTIONS=verify_asan_link_order=0",
           "SKYVEXER_TEST_LZO_HOLD_MARK=" + HeldMark(run).string(),
           "SKYVEXER_TEST_LZO_HOLD_BYTES=" + std::to_string(kBigPictureBytes)});
    }
    if (!run.failOpens.empty()) {
      program.moreEnv.insert(
          program.moreEnv.end(),
          {std::string("LD_PRELOAD=") + SKYVEXER_OPEN_FAILS, "ASAN_OPTIONS=verify_asan_link_order=0",
           "SKYVEXER_TEST_FAIL_OPEN=" + run.failOpens,
           "SKYVEXER_TEST_FAIL_OPEN_MARK=" + FailedOpens(run).string()});
    }
    program.who = run.who;
    if (e2e::DropsPrivileges(run.who)) {
      // The unprivileged user reaches the test's folder and writes the run's data and pictures.
      fs::create_directories(Data(run));
      e2e::GiveFolder(dir.path(), run.who);
    }
    const pid_t pid = SpawnProgram(program, LogOf(run));
    EXPECT_GT(pid, 0) << run.name;
    return pid;
  }
  // Starts every run at once (they share nothing), waits for all, and expects each to end with
  // status 0. A run that has not ended by the test's deadline for waits hangs: it is killed and
  // fails.
  void RunAll(const std::vector<Run>& runs) {
    std::vector<pid_t> pids;
    for (const Run& run : runs) pids.push_back(Spawn(run));
    for (size_t i = 0; i < runs.size(); ++i) {
      int status = 0;
      if (!e2e::WaitForEnd(pids[i], &status, LogOf(runs[i]))) {
        ADD_FAILURE() << runs[i].name << " did not end\n" << Log(runs[i]);
        continue;
      }
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << runs[i].name << "\n" << Log(runs[i]);
    }
  }
  // Waits until `ready` holds (or the run ended by itself), then ends the run with the signal and
  // waits for its end, at most `endWithin`; the status as waitpid gives it. `exitSeconds` gets the
  // time from the signal to the end (a run that did not end in time is killed: -1).
  int SignalWhen(const Run& run, pid_t pid, const std::function<bool()>& ready, int signal,
                 double* exitSeconds = nullptr,
                 std::chrono::milliseconds endWithin = e2e::kUntilTheDeadline) {
    int status = 0;
    // Bounded by the test's deadline, so a broken run cannot hang the suite.
    if (e2e::WaitFor(pid, ready, &status) == e2e::Waited::kEnded) {
      ADD_FAILURE() << run.name << " ended by itself\n" << Log(run);
      return status;
    }
    EXPECT_TRUE(ready()) << run.name << ": "
                         << e2e::NotArrived("what it was to do had not happened", e2e::kUntilTheDeadline)
                         << "\n"
                         << Log(run);
    const auto sent = std::chrono::steady_clock::now();
    kill(pid, signal);
    const bool ended = e2e::WaitForEnd(pid, &status, LogOf(run), endWithin);
    if (exitSeconds != nullptr)
      *exitSeconds =
          ended ? std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count() : -1;
    return status;
  }
  std::unique_ptr<ConfigServerPeer> Peer(const ConfigServerPeer::ThemePack& pack) {
    auto peer = std::make_unique<ConfigServerPeer>();
    peer->ServeTheme(pack);
    peer->Serve("/sv/theme.txt", testpeers::PeerReply::Text(200, version + ";"));
    return peer;
  }
  // Theme 1 downloaded and switched to through the program into the data folder `data`; the run
  // ends (SIGTERM) once the record of the check is written, the choice saved with it.
  void Install(const std::string& data, const ConfigServerPeer& peer) {
    const Run download{"download-" + data, data, ToTheDownload(), -1, {}, &peer};
    const fs::path record = Documents(download) / "1_checked.txt";
    const pid_t pid = Spawn(download);
    // The frame that writes the record saves the choice before the signal is taken.
    const int status = SignalWhen(
        download, pid, [&] { return fs::exists(record); }, SIGTERM);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Log(download);
    ASSERT_TRUE(fs::exists(record)) << Log(download);
  }
  // Keeps the pictures taken in the build folder (each one whole: a copy of this test running beside
  // this one writes the same names).
  void KeepPictures() const {
    const fs::path kept = fs::path(SKYVEXER_E2E_SHOTS) / "theme";
    std::error_code ec;
    fs::create_directories(kept, ec);
    for (const auto& entry : fs::directory_iterator(shots, ec)) {
      // Copied beside, then renamed into place: a picture there is always whole.
      std::string hidden = ".";
      hidden += entry.path().filename().string();
      hidden += "." + std::to_string(getpid());
      const fs::path temp = kept / hidden;
      if (fs::copy_file(entry.path(), temp, fs::copy_options::overwrite_existing, ec))
        fs::rename(temp, kept / entry.path().filename(), ec);
    }
  }

  // The folder, as a test's own folder is named.
  struct Folder {
    fs::path folder;
    const fs::path& path() const { return folder; }
  } dir;
  fs::path shots;
  std::string version;
};

// A test's own folder, made before the runs in it.
struct OwnFolder {
  testsupport::TempDir temp;
};

class ThemeInstallTest : private OwnFolder, public ::testing::Test, public ThemeRuns {
 protected:
  // The runs write their pictures into the test's own folder (a second copy of the test at the
  // same time has its own); they are left in the build folder when the test ends.
  ThemeInstallTest() : ThemeRuns(temp.path()) {}
  using Run = ThemeRuns::Run;
  void SetUp() override { ASSERT_FALSE(version.empty()); }
  void TearDown() override { KeepPictures(); }
};

// The moments of the reference runs' pictures: the loading screen and the intro, each left by a
// tap (the intro at 2.5 s), the home page at 5.4 s, the skins page or, theme 1 chosen there without
// its files, its download question at 9.5 s.
const int kIntroAt = FrameAt(2500);
const int kHomeAt = FrameAt(5400);
const int kChoiceAt = FrameAt(9500);

// Theme 1 installed, and what the runs of the tests that start from it are compared with, made
// once for all of them (Prepared.h) in `folder`: theme 1 downloaded and switched to ("installed"),
// then theme 0 chosen again with theme 1 kept ("installed-unused"); the pictures of theme 0 ("plain",
// a first start: "theme0-intro", "-home", and "-question", its download question for theme 1) and of
// theme 1 ("good": "theme1-intro", "-home"), and the skins page ("skins-page").
void MakeThemeOne(const fs::path& folder) {
  ThemeRuns runs(folder);
  ASSERT_FALSE(runs.version.empty());
  auto peer = runs.Peer(ThemeOne());
  runs.Install("installed", *peer);
  if (::testing::Test::HasFailure()) return;
  fs::copy(folder / "installed", folder / "installed-unused", fs::copy_options::recursive);
  fs::copy(folder / "installed", folder / "good", fs::copy_options::recursive);
  runs.RunAll(
      {{"switch-back", "installed-unused", ChooseTheme(0), FrameAt(10000), {}},
       {"plain",
        "plain",
        ChooseTheme(1),
        kChoiceAt,
        {{kIntroAt, "theme0-intro"}, {kHomeAt, "theme0-home"}, {kChoiceAt, "theme0-question"}}},
       {"good", "good", ChooseTheme(1), kHomeAt, {{kIntroAt, "theme1-intro"}, {kHomeAt, "theme1-home"}}},
       {"skins", "skins", ToTheSkinsPage(), kChoiceAt, {{kChoiceAt, "skins-page"}}}});
  ASSERT_TRUE(fs::exists(folder / "installed-unused" / "Documents" / "1_checked.txt"));
  runs.KeepPictures();
}

TEST(Prepare, ThemeOne) {
  e2e::Prepared::MakeForRows("ThemeOne", MakeThemeOne);
}

// The tests that start from theme 1 installed: the preparation's folder, held for the test.
class FromThemeOne {
 protected:
  FromThemeOne() : prepared("ThemeOne", MakeThemeOne) {}
  // A picture of the preparation's runs.
  Picture Reference(const std::string& name) const {
    Picture p;
    EXPECT_TRUE(ReadPicture(prepared / "shots" / (name + ".png"), p)) << name;
    return p;
  }
  // A copy of a data folder of the preparation's, as the test's data folder `data`.
  void CopyData(const std::string& from, const fs::path& data) const {
    fs::copy(prepared / from, data, fs::copy_options::recursive);
  }
  const e2e::Prepared prepared;
};

// The longest the end of the program may take after SIGTERM while the check's worker is held
// inside a picture: far beyond any loaded machine's exit (the sanitizers' leak check included),
// and a wait for the worker never ends.
constexpr std::chrono::seconds kEndAfterSigterm{120};

// The program ends while the pictures of a theme are being checked, the worker held inside the
// unpacking of a 4096 x 4096 picture (a preloaded stand-in for LZO's decompressor that never
// returns there). SIGTERM (the way the exit question's yes and a closed window end it too): the
// exit does not wait for the picture, the check is given up at that picture, and nothing of the
// theme stays.
TEST_F(ThemeInstallTest, AThemeWhoseCheckASigtermEndedIsNeverChoosable) {
  auto peer = Peer(BigPictureThemeOne());
  Run terminated{"sigterm", "sigterm", ToTheDownload(), -1, {}, peer.get()};
  terminated.holdInBigPicture = true;
  double exitSeconds = 0;
  const int status = SignalWhen(
      terminated, Spawn(terminated), [&] { return fs::exists(HeldMark(terminated)); }, SIGTERM, &exitSeconds,
      kEndAfterSigterm);
  std::printf("SIGTERM inside a 4096 x 4096 picture of the check: the program ended %.2f s after it\n",
              exitSeconds);
  const std::string log = Log(terminated);
  ASSERT_GE(exitSeconds, 0) << "the end waited for the worker held inside the picture\n" << log;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
  // The big picture is the pack's last.
  int pictures = 0;
  for (const auto& [name, bytes] : BigPictureThemeOne().files) {
    if (name == "1_iphone_textures.bin") pictures = static_cast<uint8_t>(bytes[0]);
  }
  const std::string count = std::to_string(pictures);
  EXPECT_TRUE(Contains(log, "theme 1: checking its " + count + " pictures")) << log;
  EXPECT_TRUE(Contains(log, "theme 1: the check of its pictures is given up at picture " +
                                std::to_string(pictures - 1) + " of " + count))
      << log;
  EXPECT_TRUE(Contains(log, "download of theme 1 left at step 7")) << log;
  EXPECT_EQ(ThemeOneFiles(Documents(terminated)), std::vector<std::string>{});
  EXPECT_EQ(HiddenFiles(Documents(terminated)), std::vector<std::string>{});
}

// Killed outright during the check (held as above), the theme's files stay without a record of a
// check; the next start removes them with one log line and shows theme 0, and the skins page
// offers the theme afresh (its download question): what a first start shows (the preparation's
// pictures of theme 0, taken at the same moments of the same script).
TEST_F(ThemeInstallTest, AThemeWhoseCheckWasKilledIsNeverChoosable) {
  const e2e::Prepared prepared("ThemeOne", MakeThemeOne);
  ASSERT_TRUE(prepared.ok());
  auto peer = Peer(BigPictureThemeOne());
  Run killed{"killed", "killed", ToTheDownload(), -1, {}, peer.get()};
  killed.holdInBigPicture = true;
  const int status = SignalWhen(
      killed, Spawn(killed), [&] { return fs::exists(HeldMark(killed)); }, SIGKILL);
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::vector<std::string> left = {"1_bg.bin", "1_effects.bin", "1_iphone_textures.bin", "1_slide.bin"};
  ASSERT_EQ(ThemeOneFiles(Documents(killed)), left) << "the files of the check, without a record";
  // The next start: theme 0 and the skins page's download question for theme 1.
  const Run next{"killed-next",
                 "killed",
                 ChooseTheme(1),
                 kChoiceAt,
                 {{kHomeAt, "unchecked-next-start-home"}, {kChoiceAt, "unchecked-next-start-skins-choice"}}};
  RunAll({next});
  const std::string log = Log(next);
  EXPECT_EQ(LinesWith(log, "theme 1 removed: its files have no record of a passed check"), 1) << log;
  EXPECT_EQ(LinesWith(log, "theme 1"), 1) << log;
  EXPECT_EQ(ThemeOneFiles(Documents(next)), std::vector<std::string>{});
  // What the player sees is theme 0's, the menu and then the download question.
  auto reference = [&](const std::string& name) {
    Picture p;
    EXPECT_TRUE(ReadPicture(prepared / "shots" / (name + ".png"), p)) << name;
    return p;
  };
  const Picture menu = Read("unchecked-next-start-home");
  EXPECT_LT(ThemeDistance(menu, reference("theme0-home")), 6.0)
      << "see " << Shot("unchecked-next-start-home");
  const Picture choice = Read("unchecked-next-start-skins-choice");
  EXPECT_LT(ThemeDistance(choice, reference("theme0-question")), 6.0)
      << "see " << Shot("unchecked-next-start-skins-choice");
}

// A theme that passed its check, damaged in the data folder since with its files' sizes kept: the
// intro's pictures and the two-player splashes (0, 6, 43, 54), three bytes of its birds' bank (a
// bank that still loads, with its birds in the wrong places), the LZO streams of pictures 8 and
// 48, its directory's entry count, every byte of a bank. The next start finds the files are not
// those of its record (their CRC-32s) before anything of the theme is loaded: theme 0's intro and
// menu show, one log line says so, the theme's files are gone, and the skins page offers it
// afresh. So for a damaged theme that is installed but not in use. A theme whose record names its
// damaged files (a check that missed the damage) gives way to theme 0 as its first damaged picture
// is loaded, the intro's: its intro is theme 0's, never a blank screen.
struct Damage {
  const char* name;
  std::string file;
  std::function<void(std::string&)> apply;
  bool inUse = true;      // the theme is the one in use (else installed, theme 0 in use)
  bool recorded = false;  // a record of the damaged files is written
};
const std::vector<Damage>& Damages() {
  static const std::vector<Damage> damages = [] {
    const auto randomBytes = [](std::string& b) { b = ConfigServerPeer::Scrambled(b); };
    const auto threeBytes = [](std::string& b) {
      for (size_t i = b.size() / 2; i < b.size() / 2 + 3; ++i) b[i] = static_cast<char>(b[i] ^ 0x10);
    };
    const auto pictures = [](std::vector<int> which) {
      return [which](std::string& b) { b = ConfigServerPeer::WithDamagedPictures(b, which); };
    };
    return std::vector<Damage>{
        {"pictures0-6-43-54", "1_iphone_textures.bin", pictures({0, 6, 43, 54})},
        {"bank3bytes", "1_slide.bin", threeBytes},
        {"lzo", "1_iphone_textures.bin", pictures({8, 48})},
        {"directory20", "1_iphone_textures.bin", [](std::string& b) { b[0] = static_cast<char>(20); }},
        {"bankbytes", "1_slide.bin", randomBytes},
        {"unused-pictures", "1_iphone_textures.bin", pictures({0, 6, 43, 54}), false},
        {"recorded-intro", "1_iphone_textures.bin", pictures({0, 54}), true, true},
    };
  }();
  return damages;
}
class DamagedTheme : public ThemeInstallTest,
                     public FromThemeOne,
                     public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedTheme, ADamagedThemeGivesThemeZeroBeforeAnythingOfItShows) {
  ASSERT_TRUE(prepared.ok());
  const Damage& d = GetParam();
  const Picture theme0Intro = Reference("theme0-intro");
  const Picture theme0Home = Reference("theme0-home");
  const Picture theme0Question = Reference("theme0-question");
  const Picture theme1Intro = Reference("theme1-intro");
  const Picture theme1Home = Reference("theme1-home");
  // The two themes' screens differ in what is compared, and theme 0's intro is no blank screen.
  const double apart = ThemeDistance(theme0Home, theme1Home);
  ASSERT_GT(apart, 30.0) << "see the preparation's theme0-home and theme1-home";
  const double introsApart = IntroDistance(theme0Intro, theme1Intro);
  ASSERT_GT(introsApart, 20.0) << "see the preparation's theme0-intro and theme1-intro";
  ASSERT_LT(WhiteShare(theme0Intro), 0.5) << "see the preparation's theme0-intro";

  const fs::path data = dir.path() / d.name;
  CopyData(d.inUse ? "installed" : "installed-unused", data);
  const fs::path file = data / "Documents" / d.file;
  std::string bytes = ReadFile(file);
  const size_t size = bytes.size();
  d.apply(bytes);
  ASSERT_EQ(bytes.size(), size);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  if (d.recorded) WriteRecordOfTheFilesAsTheyAre(data / "Documents");
  const std::string name = d.name;
  const Run run{name,
                name,
                ChooseTheme(1),
                kChoiceAt,
                {{kIntroAt, name + "-intro"}, {kHomeAt, name + "-home"}, {kChoiceAt, name + "-question"}}};
  RunAll({run});
  const std::string log = Log(run);
  if (d.recorded) {
    EXPECT_EQ(LinesWith(log, "theme 1 does not load, theme 0 is used and theme 1 removed"), 1) << log;
  } else {
    EXPECT_EQ(LinesWith(log, "theme 1 removed: " + d.file + " is not the file its check passed"), 1) << log;
    EXPECT_FALSE(Contains(log, "has no texture")) << "a picture of the theme was loaded\n" << log;
  }
  EXPECT_EQ(LinesWith(log, "theme 1"), 1) << log;
  EXPECT_EQ(ThemeOneFiles(data / "Documents"), std::vector<std::string>{});
  const Picture intro = Read(name + "-intro");
  EXPECT_LT(WhiteShare(intro), 0.5) << "a blank intro: see " << Shot(name + "-intro");
  EXPECT_LT(IntroDistance(intro, theme0Intro), introsApart / 5) << "see " << Shot(name + "-intro");
  EXPECT_LT(ThemeDistance(Read(name + "-home"), theme0Home), apart / 5) << "see " << Shot(name + "-home");
  EXPECT_LT(ThemeDistance(Read(name + "-question"), theme0Question), apart / 5)
      << "the download question: see " << Shot(name + "-question");
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedTheme, ::testing::ValuesIn(Damages()),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                           return e2e::TestName(info.param.name);
                         });

// What is not a regular file in a theme's place, its other files beside it: a FIFO named as the
// record of theme 1's check, a folder (with a file in it) named as its birds' bank, a symbolic link
// that leads back to itself named as its background bank, a socket named as its effects bank. Each
// is no file of ours: the start neither waits on the FIFO nor trips over the rest, it ends as asked,
// removes the theme whatever stands in its places, with one log line, and shows theme 0; the next
// start has nothing of it to say. A later download of theme 1 into the data where a folder stood
// then arrives and is switched to.
struct NoFileOfOurs {
  const char* name;
  const char* file;
  std::function<void(const fs::path&)> make;
  bool downloadAfter = false;  // theme 1 downloaded into the data after the next start
};
const std::vector<NoFileOfOurs>& NoFilesOfOurs() {
  static const std::vector<NoFileOfOurs> cases = {
      {"fifo", "1_checked.txt", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
      {"folder", "1_slide.bin",
       [](const fs::path& p) {
         fs::create_directories(p);
         std::ofstream(p / "inside") << "a file in the folder\n";
       },
       true},
      {"link-loop", "1_bg.bin", [](const fs::path& p) { fs::create_symlink(p.filename(), p); }},
      {"socket", "1_effects.bin",
       [](const fs::path& p) {
         const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         ASSERT_GE(s, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         ASSERT_LT(p.string().size(), sizeof address.sun_path);
         std::memcpy(address.sun_path, p.c_str(), p.string().size() + 1);
         ASSERT_EQ(bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         close(s);
       }},
  };
  return cases;
}
class NoFileOfOursInATheme : public ThemeInstallTest, public ::testing::WithParamInterface<NoFileOfOurs> {};

TEST_P(NoFileOfOursInATheme, WhatIsNoFileOfOursInAThemesPlaceIsRemovedAtStart) {
  const NoFileOfOurs& c = GetParam();
  const Run run{c.name, c.name, Start(), FrameAt(6000), {{FrameAt(6000), std::string(c.name) + "-home"}}};
  fs::create_directories(Documents(run));
  // The theme as its check passed it (a record naming its files), then one file's place taken.
  for (const auto& [name, bytes] : ThemeOne().files)
    std::ofstream(Documents(run) / name, std::ios::binary) << bytes;
  WriteRecordOfTheFilesAsTheyAre(Documents(run));
  fs::remove(Documents(run) / c.file);
  c.make(Documents(run) / c.file);
  if (HasFatalFailure()) return;
  RunAll({run});
  const std::string log = Log(run);
  EXPECT_EQ(LinesWith(log, "theme 1 removed: "), 1) << log;
  EXPECT_EQ(LinesWith(log, "theme 1"), 1) << log;
  EXPECT_EQ(ThemeOneFiles(Documents(run)), std::vector<std::string>{});
  const Run next{run.name + "-next", run.data, Start(), FrameAt(6000), {}};
  RunAll({next});
  EXPECT_EQ(LinesWith(Log(next), "theme 1"), 0) << Log(next);
  if (!c.downloadAfter) return;
  // The download of theme 1 into the data: it arrives, passes its check and is recorded.
  auto peer = Peer(ThemeOne());
  const Run download{run.name + "-download", run.data, ToTheDownload(), -1, {}, peer.get()};
  const fs::path record = Documents(download) / "1_checked.txt";
  const int status = SignalWhen(
      download, Spawn(download),
      [&] {
        const std::string downloadLog = Log(download);
        return fs::exists(record) || Contains(downloadLog, "theme 1 is not switched to") ||
               Contains(downloadLog, " failed (error");
      },
      SIGTERM);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Log(download);
  EXPECT_TRUE(fs::exists(record)) << "the download did not arrive\n" << Log(download);
  struct stat st {};
  ASSERT_EQ(stat((Documents(download) / c.file).c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(Places, NoFileOfOursInATheme, ::testing::ValuesIn(NoFilesOfOurs()),
                         [](const ::testing::TestParamInfo<NoFileOfOurs>& info) {
                           return e2e::TestName(info.param.name);
                         });

// A theme whose record or texture pack cannot be read at a start: permission taken away (chmod 000,
// the run unprivileged), or every open of the file failing as for a process out of descriptors. The
// start keeps it with one log line and theme 0 stands in; choosing it on the skins page reads it
// again: still unreadable, it is kept, a log line says so and the skins page stays (no download
// question); readable again by then (the permission given back while the run goes on), it is
// switched to. Its five files keep their bytes and nothing is set aside, and the next start is the
// theme's.
struct UnreadableFile {
  const char* name;
  std::string file;
  bool descriptors;            // the opens fail (else: chmod 000)
  bool readableAgain = false;  // readable again before the choice
};
const UnreadableFile kUnreadableFiles[] = {
    {"record-chmod", "1_checked.txt", false},
    {"record-descriptors", "1_checked.txt", true},
    {"pack-chmod", "1_iphone_textures.bin", false},
    {"pack-descriptors", "1_iphone_textures.bin", true},
    {"record-chmod-readable-again", "1_checked.txt", false, true},
};
class UnreadableTheme : public ThemeInstallTest,
                        public FromThemeOne,
                        public ::testing::WithParamInterface<const UnreadableFile*> {};

TEST_P(UnreadableTheme, AThemeThatCannotBeReadNowIsKeptAndTriedAgainWhenChosen) {
  ASSERT_TRUE(prepared.ok());
  const UnreadableFile& c = *GetParam();
  std::map<std::string, std::string> installed;
  for (const std::string& name : ThemeOneNames())
    installed[name] = ReadFile(prepared / "installed" / "Documents" / name);
  const Picture skinsPage = Reference("skins-page");
  const Picture question = Reference("theme0-question");
  ASSERT_GT(DifferingShare(skinsPage, question), 0.05)
      << "see the preparation's skins-page and theme0-question";

  CopyData("installed", dir.path() / c.name);
  Run run{c.name,
          c.name,
          ChooseTheme(1),
          FrameAt(10000),
          {{kHomeAt, std::string(c.name) + "-home"}, {kChoiceAt, std::string(c.name) + "-choice"}}};
  const fs::path file = Documents(run) / c.file;
  if (c.descriptors) {
    run.failOpens = c.file;
  } else {
    run.who = e2e::RunAs::kUnprivileged;
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
  }
  // The choice comes 11 s of wall time or more after the start's look at the theme.
  if (c.readableAgain) run.minFrameMs = 40;
  const pid_t pid = Spawn(run);
  int status = 0;
  bool ended = false;
  if (c.readableAgain) {
    // The permission comes back once the start has kept the theme, long before the choice.
    ended = e2e::WaitFor(
                pid, [&] { return Contains(Log(run), "theme 1 kept, theme 0 stands in for now"); },
                &status) == e2e::Waited::kEnded;
    EXPECT_FALSE(ended) << "the run ended before it kept the theme\n" << Log(run);
    EXPECT_EQ(chmod(file.c_str(), 0600), 0) << "the file went";
  }
  if (!ended) {
    ASSERT_TRUE(e2e::WaitForEnd(pid, &status, LogOf(run))) << run.name << " did not end\n" << Log(run);
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run.name << "\n" << Log(run);

  const std::string log = Log(run);
  const std::string kept = "theme 1 kept, theme 0 stands in for now: " + c.file + " cannot be read now";
  const std::string stays = "theme 1 cannot be read now; it is kept and theme 0 stays: " + c.file;
  EXPECT_EQ(LinesWith(log, kept), 1) << log;
  EXPECT_EQ(LinesWith(log, stays), c.readableAgain ? 0 : 1) << log;
  EXPECT_EQ(LinesWith(log, c.file), c.readableAgain ? 1 : 2) << "only those lines name it\n" << log;
  EXPECT_FALSE(Contains(log, "theme 1 removed")) << log;
  EXPECT_FALSE(Contains(log, "does not load")) << log;
  if (c.descriptors) {
    EXPECT_TRUE(Contains(ReadFile(FailedOpens(run)), c.file)) << "the opens did not fail";
  }
  chmod(file.c_str(), 0600);
  for (const std::string& name : ThemeOneNames())
    EXPECT_TRUE(ReadFile(Documents(run) / name) == installed[name]) << name << " changed or went";
  EXPECT_EQ(SetAside(Documents(run)), std::vector<std::string>{});
  // What the player saw after the choice: the skins page still, or the theme's skin change.
  const Picture choice = Read(std::string(c.name) + "-choice");
  if (c.readableAgain) {
    EXPECT_GT(DifferingShare(choice, skinsPage), 0.2) << "see " << Shot(std::string(c.name) + "-choice");
    EXPECT_GT(DifferingShare(choice, question), 0.2) << "see " << Shot(std::string(c.name) + "-choice");
  } else {
    EXPECT_LT(DifferingShare(choice, skinsPage), 0.01) << "see " << Shot(std::string(c.name) + "-choice");
  }

  // The next start is the theme's.
  const Run next{std::string(c.name) + "-next",
                 c.name,
                 Start(),
                 kHomeAt,
                 {{kHomeAt, std::string(c.name) + "-next-home"}}};
  RunAll({next});
  const Picture theme1Home = Reference("theme1-home");
  const double apart = ThemeDistance(Reference("theme0-home"), theme1Home);
  ASSERT_GT(apart, 30.0);
  EXPECT_EQ(LinesWith(Log(next), "theme 1"), 0) << Log(next);
  EXPECT_LT(ThemeDistance(Read(std::string(c.name) + "-next-home"), theme1Home), apart / 5)
      << "see " << Shot(std::string(c.name) + "-next-home");
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableTheme,
                         ::testing::Values(&kUnreadableFiles[0], &kUnreadableFiles[1], &kUnreadableFiles[2],
                                           &kUnreadableFiles[3], &kUnreadableFiles[4]),
                         [](const ::testing::TestParamInfo<const UnreadableFile*>& info) {
                           return e2e::TestName(info.param->name);
                         });

// Theme 1 in use with picture 18 damaged under a record that names the damaged file (a check that
// missed the damage): picture 18 is a frame of the beam a finger's drag draws over the board, so
// the theme gives way to theme 0 in the middle of a round, as the drag loads it. From there the
// round goes on in theme 0 whole: the sky, the head-up display's row, the hills and the ground of
// the screen after the fallback are theme 0's, as in the same round played in theme 0, and not
// theme 1's. One log line says so and the theme is gone.
class ThemeOneInARound : public ThemeInstallTest, public FromThemeOne {};

TEST_F(ThemeOneInARound, AFallbackInTheMiddleOfARoundLeavesNoMixedScreen) {
  ASSERT_TRUE(prepared.ok());
  CopyData("installed", dir.path() / "good");
  CopyData("installed", dir.path() / "damaged");
  {
    const fs::path pack = dir.path() / "damaged" / "Documents" / "1_iphone_textures.bin";
    const std::string bytes = ReadFile(pack);
    std::ofstream(pack, std::ios::binary | std::ios::trunc)
        << ConfigServerPeer::WithDamagedPictures(bytes, {18});
    WriteRecordOfTheFilesAsTheyAre(dir.path() / "damaged" / "Documents");
  }
  // "Quick play" on the home page (no network: a race of five rows, the seed's): the round is on
  // from about 10.5 s; a finger drags along the fourth row from 11 s to 11.6 s. The menu's tap drew
  // the first frames of the beam; the drag draws the rest, picture 18 among them.
  std::string script = Start() + Tap(5500, 290, 90) + "11000 down 0 40 205\n";
  for (int ms = 11030, x = 54; ms < 11600; ms += 30, x += 14)
    script += std::to_string(ms) + " move 0 " + std::to_string(x) + " 205\n";
  script += "11600 up 0 306 205\n";
  const int before = FrameAt(10800);
  const int after = FrameAt(12500);
  auto shotsOf = [&](const std::string& name) {
    return std::vector<std::pair<int, std::string>>{{before, name + "-round"},
                                                    {after, name + "-round-after"}};
  };
  const std::vector<Run> runs = {{"plain", "plain", script, after, shotsOf("theme0")},
                                 {"good", "good", script, after, shotsOf("theme1")},
                                 {"damaged", "damaged", script, after, shotsOf("damaged")}};
  RunAll(runs);
  const std::string log = Log(runs[2]);
  EXPECT_EQ(LinesWith(log, "theme 1 does not load, theme 0 is used and theme 1 removed"), 1) << log;
  EXPECT_EQ(LinesWith(log, "theme 1"), 1) << log;
  EXPECT_EQ(ThemeOneFiles(Documents(runs[2])), std::vector<std::string>{});
  EXPECT_EQ(LinesWith(Log(runs[1]), "theme 1"), 0) << "the good theme's round\n" << Log(runs[1]);
  // What the theme draws besides the birds: the sky and the HUD's top row, the hills and the
  // ground below the board. Before the drag the damaged theme's round is theme 1's; after it,
  // theme 0's.
  struct Region {
    const char* what;
    int x0, y0, x1, y1;
  };
  const Region regions[] = {{"the sky at (300, 30)", 296, 27, 305, 31},
                            {"the sky and the HUD's top row", 0, 0, 480, 28},
                            {"the ground and the race's bar", 0, 290, 480, 320}};
  const Picture theme0Before = Read("theme0-round"), theme1Before = Read("theme1-round");
  const Picture theme0After = Read("theme0-round-after"), theme1After = Read("theme1-round-after");
  const Picture damagedBefore = Read("damaged-round"), damagedAfter = Read("damaged-round-after");
  for (const Region& r : regions) {
    SCOPED_TRACE(r.what);
    const auto mean = [&r](const Picture& p) { return Mean(p, r.x0, r.y0, r.x1, r.y1); };
    const double apart = Distance(mean(theme0After), mean(theme1After));
    ASSERT_GT(apart, 20.0) << "the themes draw it alike: see " << Shot("theme0-round-after") << " and "
                           << Shot("theme1-round-after");
    EXPECT_LT(Distance(mean(damagedBefore), mean(theme1Before)), apart / 5)
        << "theme 1's before the drag: see " << Shot("damaged-round");
    EXPECT_LT(Distance(mean(damagedAfter), mean(theme0After)), apart / 5)
        << "theme 0's after the fallback: see " << Shot("damaged-round-after");
  }
  // The pixel the mixed screen kept in theme 1's sky, (222, 140, 253), is theme 0's.
  const auto sky = damagedAfter.At(300, 30), sky0 = theme0After.At(300, 30);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(sky[i], sky0[i], 3) << "channel " << i;
}

}  // namespace
