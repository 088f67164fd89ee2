// Every store of the game through the real program, for one start that cannot read its file: the
// file made unreadable by its permission (chmod 000, the run unprivileged) or as for a process out
// of descriptors (a preloaded library fails every open of it with EMFILE). That start runs on the
// defaults and says so in one log line naming the file; it writes, pulls, mirrors, moves and
// deletes nothing of it, sets nothing aside and deletes no theme. The next normal start shows what
// the player had: the batteries (on the home page), best records and settings, the earned
// achievements and their share lists, the versus record, the race ghost, the purchase, the chosen
// theme and the launch count, the cloud choice. One data folder made by the program's own writers
// (theme 1 downloaded from the loopback configuration server, then the save files written through
// the save codec and a start of the program) is copied for each case. Runs are headless on virtual
// time with the default bundle and a fixed seed; the screenshots are kept in the test's build
// folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game/gameplay/SaveCodec.h"
#include "host/core/PropertyList.h"
#include "host/core/Value.h"
#include "host/services/CloudKeyValueStore.h"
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
using e2e::RunAs;
using e2e::Tap;
using testpeers::ConfigServerPeer;

constexpr const char* kSettingsFile = "save59.rms";
constexpr const char* kUpdateFile = "saveUpdate.rms";
constexpr const char* kConfigFile = "config.cfg";

// How many programs run at once.
constexpr size_t kParallelRuns = 4;
// A start that reaches the end of the loading screen (13 frames) and ends: it saves at its exit.
constexpr int kShortStartFrames = 40;
// A start to the home page (5 s on), a picture of it at 5.7 s.
constexpr int kHomePageFrames = 200;
constexpr int kHomePageShotFrame = 190;

// The bytes of a file ("" when there is none).
std::string Bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
host::Bytes AsBytes(const std::string& text) {
  return host::Bytes(text.begin(), text.end());
}
void Write(const fs::path& path, const host::Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Whether two files' bytes are the same; where they differ, said briefly.
::testing::AssertionResult SameBytes(const std::string& now, const std::string& before) {
  if (now == before) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < now.size() && at < before.size() && now[at] == before[at]) ++at;
  return ::testing::AssertionFailure()
         << now.size() << " bytes where " << before.size() << " were, the first difference at byte " << at;
}

// The lines of a log that name `file`.
std::string LinesNaming(const std::string& log, const std::string& file) {
  std::string out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line.find(file) != std::string::npos) out += line + "\n";
  }
  return out;
}

// Lines of a log that hold every one of `parts`.
int LinesWith(const std::string& log, std::initializer_list<std::string> parts) {
  int n = 0;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    bool all = true;
    for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
    n += all;
  }
  return n;
}

// Every file of theme 1 in a Documents folder (its packs and the record of their check) with its
// size and CRC-32.
std::map<std::string, std::string> ThemeOneFiles(const fs::path& documents) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::directory_iterator(documents)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("1_", 0) != 0) continue;
    const std::string bytes = Bytes(entry.path());
    const uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    files[name] = std::to_string(bytes.size()) + " bytes, CRC-32 " + std::to_string(crc);
  }
  return files;
}
// The names of the files set aside in a Documents folder.
std::vector<std::string> SetAside(const fs::path& documents) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(documents)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".corrupt") != std::string::npos) names.push_back(name);
  }
  return names;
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

savefile::Settings DecodedSettings(const fs::path& file) {
  savefile::Settings s;
  std::string error;
  EXPECT_TRUE(savefile::DecodeSettings(AsBytes(Bytes(file)), s, error)) << file << ": " << error;
  return s;
}
savefile::Update DecodedUpdate(const fs::path& file) {
  savefile::Update u;
  std::string error;
  EXPECT_TRUE(savefile::DecodeUpdate(AsBytes(Bytes(file)), u, error)) << file << ": " << error;
  return u;
}

// The values of a settings file the player sees, as one line.
std::string Shown(const savefile::Settings& s) {
  std::ostringstream out;
  out << "batteries " << s.batteries;
  for (const savefile::Record& r : s.best)
    out << " best " << r.bestScore << "/" << r.bestTime << "/" << r.lowerTimeIsBetter;
  out << " rows " << s.rows << " colours " << s.colours << " rush " << s.rushFactorX100 << " glow "
      << s.regionGlowOn << " backs " << s.cardBacksOn << " gaps " << s.gapMatchOption << " language "
      << s.language << " music " << s.musicOn << " sfx " << s.sfxOn;
  return out.str();
}

// The cloud mirror of a data folder: the entry for `key` ("" when there is none).
std::string CloudEntry(const fs::path& data, const std::string& key) {
  host::services::CloudKeyValueStore store((data / "Cloud" / "KeyValue").string(), true);
  host::Bytes bytes;
  if (!store.DataForKey(key, bytes)) return {};
  return std::string(bytes.begin(), bytes.end());
}
void SetCloudEntry(const fs::path& data, const std::string& key, const std::string* bytes) {
  host::services::CloudKeyValueStore store((data / "Cloud" / "KeyValue").string(), true);
  if (bytes == nullptr) {
    ASSERT_EQ(store.RemoveValue(key), nullptr);
  } else {
    ASSERT_EQ(store.SetData(key, bytes->data(), bytes->size()), nullptr);
  }
}

// How a start finds a store's file unreadable.
enum class Way { kPermission, kNoDescriptors };
const char* WayName(Way way) {
  return way == Way::kPermission ? "chmod 000" : "out of descriptors";
}

class UnreadableStoresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pictures are taken in the test's own folder and kept in the build folder at its end.
    shots = dir.path() / "shots";
    fs::create_directories(shots);
    e2e::WriteGlLeakSuppressions(dir.path() / "lsan.supp");
    version = BundleVersion();
    ASSERT_FALSE(version.empty());
  }

  // One start of the program on a data folder.
  struct Start {
    std::string name{};  // its log is "<name>.log" in the test's folder
    fs::path data{};
    int frames = kShortStartFrames;
    std::string script{};  // the input script, or none
    fs::path shot{};       // the home page's picture, or none
    RunAs who = RunAs::kTestsUser;
    std::vector<std::string> env{};
    const ConfigServerPeer* peer = nullptr;
  };
  fs::path LogOf(const std::string& name) const { return dir.path() / (name + ".log"); }
  fs::path LogOf(const Start& start) const { return LogOf(start.name); }

  pid_t Spawn(const Start& start) {
    std::vector<std::string> args = {"--bundle",       testsupport::DefaultBundle().string(),
                                     "--data",         start.data.string(),
                                     "--device",       "3",
                                     "--launch-wait",  "0",
                                     "--seed",         "7",
                                     "--virtual-time", "--draw-shots-only",
                                     "--headless"};
    if (start.frames >= 0) args.insert(args.end(), {"--frames", std::to_string(start.frames)});
    if (!start.script.empty()) {
      const fs::path script = dir.path() / (start.name + ".script");
      std::ofstream(script) << start.script;
      args.insert(args.end(), {"--input", script.string()});
    }
    if (!start.shot.empty())
      args.push_back("--screenshot-at=" + std::to_string(kHomePageShotFrame) + ":" + start.shot.string());
    if (start.peer != nullptr) {
      // Frames of 40 ms of wall time at least, so the transfers have the loopback's time to pass.
      const fs::path settings = dir.path() / (start.name + ".cfg");
      std::ofstream(settings) << "config.host = " << start.peer->host() << "\n"
                              << "net.extra_ca_file = " << start.peer->caFile() << "\n";
      args.insert(args.end(), {"--settings", settings.string(), "--min-frame-ms", "40"});
    }
    std::vector<std::string> env = {"LSAN_OPTIONS=suppressions=" + (dir.path() / "lsan.supp").string(),
                                    "ALSOFT_DRIVERS=null", "LP_NUM_THREADS=1"};
    env.insert(env.end(), start.env.begin(), start.env.end());
    const pid_t pid = e2e::SpawnProgram(args, env, LogOf(start), SKYVEXER_PROGRAM, start.who);
    EXPECT_GT(pid, 0) << start.name;
    return pid;
  }
  // Runs the starts, kParallelRuns at a time (they share nothing), and expects each to end with
  // status 0. One that has not ended after the guard hangs: it is killed and fails.
  void RunAll(const std::vector<Start>& starts) {
    constexpr auto kGuard = std::chrono::minutes(10);
    struct Running {
      pid_t pid;
      size_t index;
      std::chrono::steady_clock::time_point until;
    };
    std::vector<Running> running;
    size_t next = 0;
    while (next < starts.size() || !running.empty()) {
      while (next < starts.size() && running.size() < kParallelRuns) {
        const pid_t pid = Spawn(starts[next]);
        if (pid > 0) running.push_back({pid, next, std::chrono::steady_clock::now() + kGuard});
        ++next;
      }
      for (auto it = running.begin(); it != running.end();) {
        int status = 0;
        const Start& start = starts[it->index];
        if (waitpid(it->pid, &status, WNOHANG) == it->pid) {
          EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
              << start.name << " ended with " << status << "\n"
              << ReadFile(LogOf(start));
          it = running.erase(it);
        } else if (std::chrono::steady_clock::now() > it->until) {
          kill(it->pid, SIGKILL);
          waitpid(it->pid, &status, 0);
          ADD_FAILURE() << start.name << " hangs\n" << ReadFile(LogOf(start));
          it = running.erase(it);
        } else {
          ++it;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Theme 1 downloaded and switched to through the program into the data folder; the run ends
  // (SIGTERM) once the record of the check is written, the choice saved with it.
  void InstallThemeOne(const fs::path& data) {
    static const ConfigServerPeer::ThemePack pack = ConfigServerPeer::ReadThemeFolder(
        (testsupport::ThemeOneBundle() / mkbundle::kThemeServerFolder).string());
    ConfigServerPeer peer;
    peer.ServeTheme(pack);
    peer.Serve("/sv/theme.txt", testpeers::PeerReply::Text(200, version + ";"));
    // From the home page: "Options", "Skins", theme 1, "Yes" to the download question.
    const std::string script = e2e::StartToTheHomePage() + Tap(5500, 290, 165) + Tap(7000, 290, 227) +
                               Tap(8500, 290, 127) + Tap(10000, 440, 300);
    const Start download{"download", data, -1, script, {}, RunAs::kTestsUser, {}, &peer};
    const fs::path record = data / "Documents" / "1_checked.txt";
    const pid_t pid = Spawn(download);
    ASSERT_GT(pid, 0);
    const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    int status = 0;
    bool ended = false;
    while (!fs::exists(record) && std::chrono::steady_clock::now() < guard) {
      if (waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!ended) {
      kill(pid, fs::exists(record) ? SIGTERM : SIGKILL);
      waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(fs::exists(record)) << ReadFile(LogOf(download));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadFile(LogOf(download));
  }

  // Keeps the pictures taken in the build folder (each one whole: a copy of this test running beside
  // this one writes the same names).
  void TearDown() override {
    const fs::path kept = fs::path(SKYVEXER_E2E_SHOTS) / "stores";
    std::error_code ec;
    fs::create_directories(kept, ec);
    for (const auto& entry : fs::directory_iterator(shots, ec)) {
      const fs::path temporary =
          kept / ("." + entry.path().filename().string() + "." + std::to_string(getpid()));
      if (fs::copy_file(entry.path(), temporary, fs::copy_options::overwrite_existing, ec))
        fs::rename(temporary, kept / entry.path().filename(), ec);
    }
  }

  testsupport::TempDir dir;
  fs::path shots;
  std::string version;
};

// What the player has in the data folder every case starts from.
savefile::Settings PlayersSettings() {
  savefile::Settings s;
  s.batteries = 500;
  s.best[0] = {4321, 88.5f, false};
  s.best[1] = {2100, 60.0f, true};
  s.best[2] = {15020, 47.5f, true};
  s.best[3] = {987654, 0.0f, false};
  s.rows = 3;
  s.colours = 3;
  s.rushFactorX100 = 1250;
  s.regionGlowOn = false;
  s.cardBacksOn = false;
  s.gapMatchOption = false;
  s.language = 2;
  s.musicOn = false;
  return s;
}
host::Bytes PlayersAchievements() {
  savefile::Achievement records[savefile::kAchievementRecords];
  for (int n : {3, 9, 13}) records[n] = {true, 0};
  records[5] = {false, 777};
  records[29] = {false, 1500};
  return savefile::EncodeAchievements(records);
}
host::Bytes PlayersShareLists() {
  const unsigned char facebook[] = {3, 9};
  const unsigned char twitter[] = {13};
  return savefile::EncodeShareLists(facebook, 2, twitter, 1);
}
host::Bytes PlayersVersusRecord() {
  savefile::Record records[5];
  records[0].bestScore = 7;
  records[2].bestScore = 3;
  return savefile::EncodeVersus(records);
}
host::Bytes PlayersRaceGhost() {
  std::vector<savefile::GhostSample> samples;
  for (int i = 1; i <= 20; ++i) samples.push_back({750 * i, 24 * i});
  return savefile::EncodeGhost(samples.data(), static_cast<int>(samples.size()));
}

// One store of the table: its file, what its case does to the data folder before the start that
// cannot read the file, and what the start after that must show.
struct Row {
  const char* what = "";
  const char* file = "";
  // Before the copy of the base is used (Documents, data folder); a normal start follows when
  // `startAfterPrepare` (it mirrors the saves once the cloud is chosen), then `ready`.
  std::function<void(const fs::path& documents, const fs::path& data)> prepare{};
  bool startAfterPrepare = false;
  std::function<void(const fs::path& documents, const fs::path& data)> ready{};
  // The start that cannot read the file mirrors nothing at all (the file holds the cloud choice).
  bool mirrorsNothing = false;
  // The next normal start goes to the home page and takes its picture.
  bool homePage = false;
  // What the next normal start shows (its Documents and data folder; the base's Documents).
  std::function<void(const fs::path& documents, const fs::path& data, const fs::path& base)> shows{};
};

// A case: a row, made unreadable one way, in a data folder of its own.
struct Case {
  const Row* row;
  Way way;
  std::string name;
  fs::path data;
  fs::path documents() const { return data / "Documents"; }
  fs::path mark;  // the preloaded library's list of the opens it failed
  // Before the start that cannot read the file: its bytes, the cloud entries of the file and of the
  // update file.
  std::string before;
  std::string cloudBefore;
  std::string cloudUpdateBefore;
};

TEST_F(UnreadableStoresTest, AStartThatCannotReadAStoreLeavesItAndTheNextStartShowsWhatThePlayerHad) {
  // The base: theme 1 installed by its download; the player's files written by the save codec; a
  // start that reads them and writes them again through the program (at the loading screen and at
  // its exit), to the home page.
  const fs::path base = dir.path() / "base";
  InstallThemeOne(base);
  if (HasFatalFailure()) return;
  const fs::path baseDocuments = base / "Documents";
  const std::map<std::string, host::Bytes> players = {{"achieve.rms", PlayersAchievements()},
                                                      {"achlists.rms", PlayersShareLists()},
                                                      {"saveUpdateV110.rms", PlayersVersusRecord()},
                                                      {"saveRaceGhost.rms", PlayersRaceGhost()},
                                                      {"saveUpdateV121.rms", savefile::EncodePurchase(2)}};
  Write(baseDocuments / kSettingsFile, savefile::EncodeSettings(PlayersSettings()));
  for (const auto& [name, bytes] : players) Write(baseDocuments / name, bytes);
  // The player rated the game and has seen the reward message since (the home page then shows the
  // same at any launch count).
  savefile::Update installed = DecodedUpdate(baseDocuments / kUpdateFile);
  installed.rateLinkLaunched = true;
  installed.rewardMessageShown = false;
  Write(baseDocuments / kUpdateFile, savefile::EncodeUpdate(installed));
  RunAll({{"base", base, kHomePageFrames, e2e::StartToTheHomePage(), shots / "base-home.png"}});
  if (HasFailure()) return;
  ASSERT_EQ(Shown(DecodedSettings(baseDocuments / kSettingsFile)), Shown(PlayersSettings()));
  for (const auto& [name, bytes] : players) ASSERT_EQ(AsBytes(Bytes(baseDocuments / name)), bytes) << name;
  const savefile::Update baseUpdate = DecodedUpdate(baseDocuments / kUpdateFile);
  ASSERT_EQ(baseUpdate.skin, 1);
  ASSERT_TRUE(baseUpdate.rateLinkLaunched);
  ASSERT_EQ(baseUpdate.launchNumber, installed.launchNumber + 1);
  const std::map<std::string, std::string> themeOne = ThemeOneFiles(baseDocuments);
  ASSERT_EQ(themeOne.size(), 5u);
  ASSERT_TRUE(SetAside(baseDocuments).empty());
  Picture baseHome;
  ASSERT_TRUE(ReadPicture(shots / "base-home.png", baseHome));

  // The file holds after the next start what it held in the base.
  const auto same = [](std::initializer_list<const char*> names) {
    std::vector<std::string> list(names.begin(), names.end());
    return [list](const fs::path& documents, const fs::path&, const fs::path& base) {
      for (const std::string& name : list)
        EXPECT_TRUE(SameBytes(Bytes(documents / name), Bytes(base / name))) << name;
    };
  };
  const auto chooseTheCloud = [](const fs::path& documents, const fs::path&) {
    Write(documents / kConfigFile, savefile::EncodeConfig(true));
  };
  savefile::Settings otherDevice = PlayersSettings();
  otherDevice.batteries = 600;
  const host::Bytes otherDeviceCopy = savefile::EncodeSettings(otherDevice);
  const std::vector<Row> rows = {
      {.what = "batteries, best records and settings",
       .file = kSettingsFile,
       .homePage = true,
       .shows =
           [&](const fs::path& documents, const fs::path&, const fs::path&) {
             EXPECT_EQ(Shown(DecodedSettings(documents / kSettingsFile)), Shown(PlayersSettings()));
           }},
      {.what = "earned achievements", .file = "achieve.rms", .shows = same({"achieve.rms", "achlists.rms"})},
      {.what = "achievements still to share", .file = "achlists.rms", .shows = same({"achlists.rms"})},
      {.what = "versus record", .file = "saveUpdateV110.rms", .shows = same({"saveUpdateV110.rms"})},
      {.what = "race ghost", .file = "saveRaceGhost.rms", .shows = same({"saveRaceGhost.rms"})},
      {.what = "purchase", .file = "saveUpdateV121.rms", .shows = same({"saveUpdateV121.rms"})},
      {.what = "chosen theme and launch count",
       .file = kUpdateFile,
       .shows =
           [&](const fs::path& documents, const fs::path&, const fs::path&) {
             const savefile::Update u = DecodedUpdate(documents / kUpdateFile);
             EXPECT_EQ(u.skin, 1);
             // Counted by the next start only: the one that could not read the count wrote nothing.
             EXPECT_EQ(u.launchNumber, baseUpdate.launchNumber + 1);
             EXPECT_EQ(u.rateLinkLaunched, baseUpdate.rateLinkLaunched);
             EXPECT_EQ(u.rewardMessageShown, baseUpdate.rewardMessageShown);
           }},
      // A first launch (its count 0) asks "theme.txt" whether the themes fit this version.
      {.what = "the versions the themes fit, at a first launch",
       .file = "theme.txt",
       .prepare =
           [&](const fs::path& documents, const fs::path&) {
             savefile::Update first = baseUpdate;
             first.launchNumber = 0;
             Write(documents / kUpdateFile, savefile::EncodeUpdate(first));
           },
       .shows =
           [&](const fs::path& documents, const fs::path& data, const fs::path& base) {
             same({"theme.txt"})(documents, data, base);
             EXPECT_EQ(DecodedUpdate(documents / kUpdateFile).skin, 1);
           }},
      // The cloud chosen: a start that cannot read the choice mirrors nothing and keeps it; the next
      // one mirrors again.
      {.what = "cloud choice",
       .file = kConfigFile,
       .prepare = chooseTheCloud,
       .startAfterPrepare = true,
       .mirrorsNothing = true,
       .shows =
           [&](const fs::path& documents, const fs::path& data, const fs::path&) {
             EXPECT_EQ(AsBytes(Bytes(documents / kConfigFile)), savefile::EncodeConfig(true));
             EXPECT_TRUE(SameBytes(CloudEntry(data, kUpdateFile), Bytes(documents / kUpdateFile)));
           }},
      // The cloud chosen: another device's copy is not pulled over a file that cannot be read now
      // (nothing says which is the newer); the next start takes it, as the cloud's copy wins.
      {.what = "batteries, with another device's copy in the cloud",
       .file = kSettingsFile,
       .prepare = chooseTheCloud,
       .startAfterPrepare = true,
       .ready =
           [&](const fs::path&, const fs::path& data) {
             const std::string copy(otherDeviceCopy.begin(), otherDeviceCopy.end());
             SetCloudEntry(data, kSettingsFile, &copy);
           },
       .shows =
           [&](const fs::path& documents, const fs::path& data, const fs::path&) {
             EXPECT_EQ(Shown(DecodedSettings(documents / kSettingsFile)), Shown(otherDevice));
             EXPECT_TRUE(SameBytes(CloudEntry(data, kSettingsFile), Bytes(documents / kSettingsFile)));
           }},
      // The cloud chosen and no copy there yet: the defaults are not mirrored; the next start
      // mirrors the player's file.
      {.what = "batteries, with the cloud chosen and no copy there",
       .file = kSettingsFile,
       .prepare = chooseTheCloud,
       .startAfterPrepare = true,
       .ready = [](const fs::path&, const fs::path& data) { SetCloudEntry(data, kSettingsFile, nullptr); },
       .shows =
           [&](const fs::path& documents, const fs::path& data, const fs::path&) {
             EXPECT_EQ(Shown(DecodedSettings(documents / kSettingsFile)), Shown(PlayersSettings()));
             EXPECT_TRUE(SameBytes(CloudEntry(data, kSettingsFile), Bytes(documents / kSettingsFile)));
           }},
  };

  // Every case in a copy of the base.
  std::vector<Case> cases;
  for (const Row& row : rows) {
    for (Way way : {Way::kPermission, Way::kNoDescriptors}) {
      Case c{&row, way, "case" + std::to_string(cases.size()), {}, {}, {}, {}, {}};
      c.data = dir.path() / c.name;
      c.mark = dir.path() / (c.name + ".mark");
      fs::copy(base, c.data, fs::copy_options::recursive);
      if (row.prepare) row.prepare(c.documents(), c.data);
      cases.push_back(c);
    }
  }
  std::vector<Start> starts;
  for (const Case& c : cases)
    if (c.row->startAfterPrepare) starts.push_back({c.name + "-prepared", c.data});
  RunAll(starts);
  if (HasFailure()) return;

  // The start that cannot read the file.
  starts.clear();
  // The runs of the unprivileged user reach their data folders through the test's own.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  for (Case& c : cases) {
    if (c.row->ready) c.row->ready(c.documents(), c.data);
    const fs::path file = c.documents() / c.row->file;
    c.before = Bytes(file);
    ASSERT_FALSE(c.before.empty()) << c.row->file;
    c.cloudBefore = CloudEntry(c.data, c.row->file);
    c.cloudUpdateBefore = CloudEntry(c.data, kUpdateFile);
    Start start{c.name + "-unreadable", c.data};
    if (c.way == Way::kPermission) {
      start.who = RunAs::kUnprivileged;
      e2e::GiveFolder(c.data, start.who);
      ASSERT_EQ(chmod(file.c_str(), 0), 0);
    } else {
      // The sanitizers' runtime need not come first: the preloaded library has none of its own.
      start.env = {std::string("LD_PRELOAD=") + SKYVEXER_OPEN_FAILS, "ASAN_OPTIONS=verify_asan_link_order=0",
                   std::string("SKYVEXER_TEST_FAIL_OPEN=") + c.row->file,
                   "SKYVEXER_TEST_FAIL_OPEN_MARK=" + c.mark.string()};
    }
    starts.push_back(start);
  }
  RunAll(starts);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row->what) + ", " + WayName(c.way) + " (" + c.name + ")");
    const fs::path file = c.documents() / c.row->file;
    chmod(file.c_str(), 0600);
    const std::string log = ReadFile(LogOf(c.name + "-unreadable"));
    if (c.way == Way::kNoDescriptors) {
      EXPECT_NE(Bytes(c.mark).find(c.row->file), std::string::npos) << "the preloaded library failed no open";
    }
    EXPECT_TRUE(SameBytes(Bytes(file), c.before)) << "the file was written over";
    EXPECT_EQ(LinesWith(log, {c.row->file, "cannot be read now"}), 1) << LinesNaming(log, c.row->file);
    for (const char* other : {"ignored", "damaged", "could not write", "removed"})
      EXPECT_EQ(LinesWith(log, {c.row->file, other}), 0) << other << "\n" << LinesNaming(log, c.row->file);
    EXPECT_TRUE(SameBytes(CloudEntry(c.data, c.row->file), c.cloudBefore)) << "the cloud copy changed";
    if (c.row->mirrorsNothing) {
      EXPECT_TRUE(SameBytes(CloudEntry(c.data, kUpdateFile), c.cloudUpdateBefore))
          << "the update file was mirrored";
    }
    EXPECT_EQ(ThemeOneFiles(c.documents()), themeOne) << "theme 1 changed";
    EXPECT_TRUE(SetAside(c.documents()).empty());
  }
  if (HasFailure()) return;

  // The next normal start.
  starts.clear();
  for (const Case& c : cases) {
    Start start{c.name + "-next", c.data};
    if (c.row->homePage) {
      start.frames = kHomePageFrames;
      start.script = e2e::StartToTheHomePage();
      start.shot = shots / (c.name + "-home.png");
    }
    starts.push_back(start);
  }
  RunAll(starts);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row->what) + ", " + WayName(c.way) + " (" + c.name + ")");
    const std::string log = ReadFile(LogOf(c.name + "-next"));
    EXPECT_EQ(LinesWith(log, {c.row->file, "cannot be read now"}), 0) << LinesNaming(log, c.row->file);
    c.row->shows(c.documents(), c.data, baseDocuments);
    EXPECT_EQ(ThemeOneFiles(c.documents()), themeOne) << "theme 1 changed";
    EXPECT_TRUE(SetAside(c.documents()).empty());
    if (c.row->homePage) {
      // The home page counts the batteries at its lower right, as it did in the base.
      Picture home;
      ASSERT_TRUE(ReadPicture(shots / (c.name + "-home.png"), home));
      ASSERT_EQ(home.width, baseHome.width);
      size_t differ = 0;
      for (int y = home.height - 40; y < home.height; ++y)
        for (int x = home.width - 140; x < home.width - 30; ++x) differ += home.At(x, y) != baseHome.At(x, y);
      EXPECT_EQ(differ, 0u) << "the battery count differs from the base's";
    }
  }
}

}  // namespace
