// Every store of the game through the real program, for one start that cannot read its file: the
// file made unreadable by its permission (chmod 000, the run unprivileged) or as for a process out
// of descriptors (a preloaded library fails every open of it with EMFILE). That start runs on the
// defaults and says so in one log line naming the file; it writes, pulls, mirrors, moves and
// deletes nothing of it, sets nothing aside and deletes no theme. The next normal start shows what
// the player had: the batteries (on the home page), best records and settings, the earned
// achievements and their share lists, the versus record, the race ghost, the purchase, the chosen
// theme and the launch count, the cloud choice. Each case (a store, one way) is a test of its own
// on a copy of one data folder made by the program's own writers once for all of them (theme 1
// downloaded from the loopback configuration server, then the save files written through the save
// codec and a start of the program: the preparation StoresBase). Runs are headless on virtual time
// with the default bundle and a fixed seed; the screenshots are kept in the test's build folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "game/gameplay/SaveCodec.h"
#include "host/core/PropertyList.h"
#include "host/core/Value.h"
#include "host/services/CloudKeyValueStore.h"
#include "tests/e2e/Prepared.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/peers/ConfigServerPeer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"
#include "tools/mkbundle/Bundle.h"
#include "vuz/platform/iCloudKeyValueStore.h"

namespace {

namespace fs = std::filesystem;

using e2e::Picture;
using e2e::ReadFile;
using e2e::ReadPicture;
using e2e::RunAs;
using e2e::Tap;
using e2e::Unreadable;
using testpeers::ConfigServerPeer;

constexpr const char* kSettingsFile = "save59.rms";
constexpr const char* kUpdateFile = "saveUpdate.rms";
constexpr const char* kConfigFile = "config.cfg";

// A start that reaches the end of the loading screen (13 frames) and ends: it saves at its exit.
constexpr int kShortStartFrames = 40;
// A start to the home page (5 s on), a picture of it at 5.7 s.
constexpr int kHomePageFrames = 200;
constexpr int kHomePageShotFrame = 190;

// The bytes of a file ("" when there is none).
host::Bytes AsBytes(const std::string& text) {
  return host::Bytes(text.begin(), text.end());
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
    const std::string bytes = e2e::ReadFile(entry.path());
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

savefile::Settings DecodedSettings(const fs::path& file) {
  savefile::Settings s;
  std::string error;
  EXPECT_TRUE(savefile::DecodeSettings(AsBytes(e2e::ReadFile(file)), s, error)) << file << ": " << error;
  return s;
}
savefile::Update DecodedUpdate(const fs::path& file) {
  savefile::Update u;
  std::string error;
  EXPECT_TRUE(savefile::DecodeUpdate(AsBytes(e2e::ReadFile(file)), u, error)) << file << ": " << error;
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

// The cloud mirror of a data folder: the file's bytes in the entry for `key` ("" when there is none).
std::string CloudEntry(const fs::path& data, const std::string& key) {
  host::services::CloudKeyValueStore store((data / "Cloud" / "KeyValue").string(), true);
  host::Value value;
  if (store.ReadValue(key, value) != host::ReadOutcome::kRead) return {};
  iCloudKeyValueStore::Copy copy;
  iCloudKeyValueStore::ReadEntry(value, copy);
  return std::string(copy.bytes.begin(), copy.bytes.end());
}
void SetCloudEntry(const fs::path& data, const std::string& key, const std::string* bytes) {
  host::services::CloudKeyValueStore store((data / "Cloud" / "KeyValue").string(), true);
  if (bytes == nullptr) {
    ASSERT_EQ(store.RemoveValue(key), nullptr);
  } else {
    ASSERT_EQ(store.SetData(key, bytes->data(), bytes->size()), nullptr);
  }
}

// One start of the program on a data folder, its log "<name>.log" and its script "<name>.script"
// in `work`.
struct Start {
  std::string name{};
  fs::path data{};
  int frames = kShortStartFrames;  // -1: until the test ends it
  std::string script{};            // the input script, or none
  fs::path shot{};                 // the home page's picture, or none
  RunAs who = RunAs::kTestsUser;
  std::vector<std::string> env{};
  const ConfigServerPeer* peer = nullptr;
};
fs::path StartLog(const fs::path& work, const std::string& name) {
  return work / (name + ".log");
}
e2e::ProgramRun RunOf(const fs::path& work, const Start& start) {
  e2e::ProgramRun run(testsupport::DefaultBundle(), start.data);
  run.frames = start.frames;
  if (!start.script.empty()) {
    run.script = work / (start.name + ".script");
    std::ofstream(run.script) << start.script;
  }
  if (!start.shot.empty()) run.shots.emplace_back(kHomePageShotFrame, start.shot);
  if (start.peer != nullptr) {
    // Frames of 40 ms of wall time at least, so the transfers have the loopback's time to pass.
    run.settings = work / (start.name + ".cfg");
    std::ofstream(run.settings) << "config.host = " << start.peer->host() << "\n"
                                << "net.extra_ca_file = " << start.peer->caFile() << "\n";
    run.minFrameMs = 40;
  }
  e2e::WriteGlLeakSuppressions(work / "lsan.supp");
  run.leakSuppressions = work / "lsan.supp";
  run.moreEnv = start.env;
  run.who = start.who;
  return run;
}
// Runs a start to its end and expects status 0.
void RunStart(const fs::path& work, const Start& start) {
  const int status = e2e::RunProgram(RunOf(work, start), StartLog(work, start.name));
  EXPECT_EQ(status, 0) << start.name << "\n" << ReadFile(StartLog(work, start.name));
}

// Theme 1 downloaded and switched to through the program into the data folder `data` (its log and
// settings in `work`); the run ends (SIGTERM) once the record of the check is written, the choice
// saved with it.
void InstallThemeOne(const fs::path& work, const fs::path& data) {
  const std::string version = testsupport::DefaultBundleVersion();
  ASSERT_FALSE(version.empty());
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
  const e2e::RunEnded ended =
      e2e::RunUntil(RunOf(work, download), StartLog(work, "download"), [&] { return fs::exists(record); });
  ASSERT_TRUE(ended.ready) << ReadFile(StartLog(work, "download"));
  ASSERT_EQ(ended.status, 0) << ReadFile(StartLog(work, "download"));
}

// Keeps the pictures of a folder in the build folder, each one whole (a copy beside, then renamed:
// another test writing the same name at the same time never leaves half a picture).
void KeepPictures(const fs::path& shots) {
  const fs::path kept = fs::path(SKYVEXER_E2E_SHOTS) / "stores";
  std::error_code ec;
  fs::create_directories(kept, ec);
  for (const auto& entry : fs::directory_iterator(shots, ec)) {
    if (entry.path().extension() != ".png") continue;
    const fs::path temporary =
        kept / ("." + entry.path().filename().string() + "." + std::to_string(getpid()));
    if (fs::copy_file(entry.path(), temporary, fs::copy_options::overwrite_existing, ec))
      fs::rename(temporary, kept / entry.path().filename(), ec);
  }
}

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
// The player's files the save codec writes, by name (the settings and the update file apart).
std::map<std::string, host::Bytes> PlayersFiles() {
  return {{"achieve.rms", PlayersAchievements()},
          {"achlists.rms", PlayersShareLists()},
          {"saveUpdateV110.rms", PlayersVersusRecord()},
          {"saveRaceGhost.rms", PlayersRaceGhost()},
          {"saveUpdateV121.rms", savefile::EncodePurchase(2)}};
}

// The base every case copies, made once for all of them (Prepared.h) in `folder`: theme 1
// installed by its download ("base" is the data folder); the player's files written by the save
// codec; a start that reads them and writes them again through the program (at the loading screen
// and at its exit), to the home page, whose picture is "base-home.png". Logs are kept beside.
void MakeStoresBase(const fs::path& folder) {
  const fs::path base = folder / "base";
  InstallThemeOne(folder, base);
  if (::testing::Test::HasFatalFailure()) return;
  const fs::path documents = base / "Documents";
  e2e::WriteFile(documents / kSettingsFile, savefile::EncodeSettings(PlayersSettings()));
  for (const auto& [name, bytes] : PlayersFiles()) e2e::WriteFile(documents / name, bytes);
  // The player rated the game and has seen the reward message since (the home page then shows the
  // same at any launch count).
  savefile::Update installed = DecodedUpdate(documents / kUpdateFile);
  installed.rateLinkLaunched = true;
  installed.rewardMessageShown = false;
  e2e::WriteFile(documents / kUpdateFile, savefile::EncodeUpdate(installed));
  RunStart(folder, {"base", base, kHomePageFrames, e2e::StartToTheHomePage(), folder / "base-home.png"});
  if (::testing::Test::HasFailure()) return;
  ASSERT_EQ(Shown(DecodedSettings(documents / kSettingsFile)), Shown(PlayersSettings()));
  for (const auto& [name, bytes] : PlayersFiles())
    ASSERT_EQ(AsBytes(e2e::ReadFile(documents / name)), bytes) << name;
  const savefile::Update update = DecodedUpdate(documents / kUpdateFile);
  ASSERT_EQ(update.skin, 1);
  ASSERT_TRUE(update.rateLinkLaunched);
  ASSERT_EQ(update.launchNumber, installed.launchNumber + 1);
  ASSERT_EQ(ThemeOneFiles(documents).size(), 5u);
  ASSERT_TRUE(SetAside(documents).empty());
  Picture home;
  ASSERT_TRUE(ReadPicture(folder / "base-home.png", home));
  KeepPictures(folder);
}

TEST(Prepare, StoresBase) {
  e2e::Prepared::MakeForRows("StoresBase", MakeStoresBase);
}

// What a case learns of the base: its Documents, what the base's start left in the update file,
// theme 1's files.
struct Base {
  fs::path documents;
  savefile::Update update;
  std::map<std::string, std::string> themeOne;
};

// One store of the table: its file, what its case does to the data folder before the start that
// cannot read the file, and what the start after that must show.
struct Row {
  const char* name = "";  // in the test's name
  const char* file = "";
  // Before the copy of the base is used (Documents, data folder); a normal start follows when
  // `startAfterPrepare` (it mirrors the saves once the cloud is chosen), then `ready`.
  std::function<void(const Base& base, const fs::path& documents, const fs::path& data)> prepare{};
  bool startAfterPrepare = false;
  std::function<void(const fs::path& documents, const fs::path& data)> ready{};
  // The start that cannot read the file mirrors nothing at all (the file holds the cloud choice).
  bool mirrorsNothing = false;
  // The next normal start goes to the home page and takes its picture.
  bool homePage = false;
  // What the next normal start shows (the base; its Documents and data folder).
  std::function<void(const Base& base, const fs::path& documents, const fs::path& data)> shows{};
};

// The file holds after the next start what it held in the base.
std::function<void(const Base&, const fs::path&, const fs::path&)> Same(
    std::initializer_list<const char*> names) {
  std::vector<std::string> list(names.begin(), names.end());
  return [list](const Base& base, const fs::path& documents, const fs::path&) {
    for (const std::string& name : list)
      EXPECT_TRUE(SameBytes(e2e::ReadFile(documents / name), e2e::ReadFile(base.documents / name))) << name;
  };
}
void ChooseTheCloud(const Base&, const fs::path& documents, const fs::path&) {
  e2e::WriteFile(documents / kConfigFile, savefile::EncodeConfig(true));
}
savefile::Settings OtherDevice() {
  savefile::Settings s = PlayersSettings();
  s.batteries = 600;
  return s;
}

const Row kRows[] = {
    {.name = "Batteries",
     .file = kSettingsFile,
     .homePage = true,
     .shows =
         [](const Base&, const fs::path& documents, const fs::path&) {
           EXPECT_EQ(Shown(DecodedSettings(documents / kSettingsFile)), Shown(PlayersSettings()));
         }},
    {.name = "EarnedAchievements", .file = "achieve.rms", .shows = Same({"achieve.rms", "achlists.rms"})},
    {.name = "AchievementsToShare", .file = "achlists.rms", .shows = Same({"achlists.rms"})},
    {.name = "VersusRecord", .file = "saveUpdateV110.rms", .shows = Same({"saveUpdateV110.rms"})},
    {.name = "RaceGhost", .file = "saveRaceGhost.rms", .shows = Same({"saveRaceGhost.rms"})},
    {.name = "Purchase", .file = "saveUpdateV121.rms", .shows = Same({"saveUpdateV121.rms"})},
    {.name = "ChosenThemeAndLaunchCount",
     .file = kUpdateFile,
     .shows =
         [](const Base& base, const fs::path& documents, const fs::path&) {
           const savefile::Update u = DecodedUpdate(documents / kUpdateFile);
           EXPECT_EQ(u.skin, 1);
           // Counted by the next start only: the one that could not read the count wrote nothing.
           EXPECT_EQ(u.launchNumber, base.update.launchNumber + 1);
           EXPECT_EQ(u.rateLinkLaunched, base.update.rateLinkLaunched);
           EXPECT_EQ(u.rewardMessageShown, base.update.rewardMessageShown);
         }},
    // A first launch (its count 0) asks "theme.txt" whether the themes fit this version.
    {.name = "ThemeVersionsAtAFirstLaunch",
     .file = "theme.txt",
     .prepare =
         [](const Base& base, const fs::path& documents, const fs::path&) {
           savefile::Update first = base.update;
           first.launchNumber = 0;
           e2e::WriteFile(documents / kUpdateFile, savefile::EncodeUpdate(first));
         },
     .shows =
         [](const Base& base, const fs::path& documents, const fs::path& data) {
           Same({"theme.txt"})(base, documents, data);
           EXPECT_EQ(DecodedUpdate(documents / kUpdateFile).skin, 1);
         }},
    // The cloud chosen: a start that cannot read the choice mirrors nothing and keeps it; the next
    // one mirrors again.
    {.name = "CloudChoice",
     .file = kConfigFile,
     .prepare = ChooseTheCloud,
     .startAfterPrepare = true,
     .mirrorsNothing = true,
     .shows =
         [](const Base&, const fs::path& documents, const fs::path& data) {
           EXPECT_EQ(AsBytes(e2e::ReadFile(documents / kConfigFile)), savefile::EncodeConfig(true));
           EXPECT_TRUE(SameBytes(CloudEntry(data, kUpdateFile), e2e::ReadFile(documents / kUpdateFile)));
         }},
    // The cloud chosen: another device's copy is not pulled over a file that cannot be read now
    // (nothing says which is the newer); the next start takes it, as the cloud's copy wins.
    {.name = "BatteriesWithAnotherDevicesCopyInTheCloud",
     .file = kSettingsFile,
     .prepare = ChooseTheCloud,
     .startAfterPrepare = true,
     .ready =
         [](const fs::path&, const fs::path& data) {
           const host::Bytes copy = savefile::EncodeSettings(OtherDevice());
           const std::string bytes(copy.begin(), copy.end());
           SetCloudEntry(data, kSettingsFile, &bytes);
         },
     .shows =
         [](const Base&, const fs::path& documents, const fs::path& data) {
           EXPECT_EQ(Shown(DecodedSettings(documents / kSettingsFile)), Shown(OtherDevice()));
           EXPECT_TRUE(SameBytes(CloudEntry(data, kSettingsFile), e2e::ReadFile(documents / kSettingsFile)));
         }},
    // The cloud chosen and no copy there yet: the defaults are not mirrored; the next start
    // mirrors the player's file.
    {.name = "BatteriesWithTheCloudChosenAndNoCopyThere",
     .file = kSettingsFile,
     .prepare = ChooseTheCloud,
     .startAfterPrepare = true,
     .ready = [](const fs::path&, const fs::path& data) { SetCloudEntry(data, kSettingsFile, nullptr); },
     .shows =
         [](const Base&, const fs::path& documents, const fs::path& data) {
           EXPECT_EQ(Shown(DecodedSettings(documents / kSettingsFile)), Shown(PlayersSettings()));
           EXPECT_TRUE(SameBytes(CloudEntry(data, kSettingsFile), e2e::ReadFile(documents / kSettingsFile)));
         }},
};

// A case: a row, made unreadable one way, in a copy of the base of its own.
class UnreadableStoresTest : public ::testing::TestWithParam<std::tuple<const Row*, Unreadable>> {
 protected:
  void SetUp() override {
    // The pictures are taken in the test's own folder and kept in the build folder at its end.
    shots = dir.path() / "shots";
    fs::create_directories(shots);
  }
  void TearDown() override { KeepPictures(shots); }

  // Starts of the test's own, their logs and scripts in its folder.
  fs::path LogOf(const std::string& name) const { return StartLog(dir.path(), name); }
  fs::path LogOf(const Start& start) const { return LogOf(start.name); }
  pid_t Spawn(const Start& start) { return e2e::SpawnProgram(RunOf(dir.path(), start), LogOf(start)); }
  // Runs the starts one after the other, and expects each to end with status 0.
  void RunAll(const std::vector<Start>& starts) {
    for (const Start& start : starts) RunStart(dir.path(), start);
  }
  void InstallThemeOne(const fs::path& data) { ::InstallThemeOne(dir.path(), data); }

  testsupport::TempDir dir;
  fs::path shots;
};

TEST_P(UnreadableStoresTest, AStartThatCannotReadAStoreLeavesItAndTheNextStartShowsWhatThePlayerHad) {
  const Row& row = *std::get<0>(GetParam());
  const Unreadable way = std::get<1>(GetParam());
  const e2e::Prepared prepared("StoresBase", MakeStoresBase);
  ASSERT_TRUE(prepared.ok());
  Base base;
  base.documents = prepared / "base" / "Documents";
  base.update = DecodedUpdate(base.documents / kUpdateFile);
  base.themeOne = ThemeOneFiles(base.documents);
  Picture baseHome;
  ASSERT_TRUE(ReadPicture(prepared / "base-home.png", baseHome));

  const fs::path data = dir.path() / "data";
  const fs::path documents = data / "Documents";
  const fs::path file = documents / row.file;
  fs::copy(prepared / "base", data, fs::copy_options::recursive);
  if (row.prepare) row.prepare(base, documents, data);
  if (row.startAfterPrepare) RunStart(dir.path(), {"prepared", data});
  if (HasFailure()) return;
  if (row.ready) row.ready(documents, data);

  // The start that cannot read the file.
  const std::string before = e2e::ReadFile(file);
  ASSERT_FALSE(before.empty()) << row.file;
  const std::string cloudBefore = CloudEntry(data, row.file);
  const std::string cloudUpdateBefore = CloudEntry(data, kUpdateFile);
  const fs::path mark = dir.path() / "failed-opens.txt";
  Start unreadable{"unreadable", data};
  if (way == Unreadable::kNoPermission) {
    // The run of the unprivileged user reaches its data folder through the test's own.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    unreadable.who = RunAs::kUnprivileged;
    e2e::GiveFolder(data, unreadable.who);
    ASSERT_EQ(chmod(file.c_str(), 0), 0);
  } else {
    // The sanitizers' runtime need not come first: the preloaded library has none of its own.
    unreadable.env = {
        std::string("LD_PRELOAD=") + SKYVEXER_OPEN_FAILS, "ASAN_OPTIONS=verify_asan_link_order=0",
        std::string("SKYVEXER_TEST_FAIL_OPEN=") + row.file, "SKYVEXER_TEST_FAIL_OPEN_MARK=" + mark.string()};
  }
  RunStart(dir.path(), unreadable);
  chmod(file.c_str(), 0600);
  const std::string log = ReadFile(StartLog(dir.path(), "unreadable"));
  if (way == Unreadable::kNoDescriptor) {
    EXPECT_NE(e2e::ReadFile(mark).find(row.file), std::string::npos)
        << "the preloaded library failed no open";
  }
  EXPECT_TRUE(SameBytes(e2e::ReadFile(file), before)) << "the file was written over";
  EXPECT_EQ(LinesWith(log, {row.file, "cannot be read now"}), 1) << LinesNaming(log, row.file);
  for (const char* other : {"ignored", "damaged", "could not write", "removed"})
    EXPECT_EQ(LinesWith(log, {row.file, other}), 0) << other << "\n" << LinesNaming(log, row.file);
  EXPECT_TRUE(SameBytes(CloudEntry(data, row.file), cloudBefore)) << "the cloud copy changed";
  if (row.mirrorsNothing) {
    EXPECT_TRUE(SameBytes(CloudEntry(data, kUpdateFile), cloudUpdateBefore))
        << "the update file was mirrored";
  }
  EXPECT_EQ(ThemeOneFiles(documents), base.themeOne) << "theme 1 changed";
  EXPECT_TRUE(SetAside(documents).empty());
  if (HasFailure()) return;

  // The next normal start.
  const std::string name = std::string(row.name) + (way == Unreadable::kNoPermission ? "-chmod" : "-emfile");
  Start next{"next", data};
  if (row.homePage) {
    next.frames = kHomePageFrames;
    next.script = e2e::StartToTheHomePage();
    next.shot = shots / (name + "-home.png");
  }
  RunStart(dir.path(), next);
  const std::string nextLog = ReadFile(StartLog(dir.path(), "next"));
  EXPECT_EQ(LinesWith(nextLog, {row.file, "cannot be read now"}), 0) << LinesNaming(nextLog, row.file);
  row.shows(base, documents, data);
  EXPECT_EQ(ThemeOneFiles(documents), base.themeOne) << "theme 1 changed";
  EXPECT_TRUE(SetAside(documents).empty());
  if (row.homePage) {
    // The home page counts the batteries at its lower right, as it did in the base.
    Picture home;
    ASSERT_TRUE(ReadPicture(next.shot, home));
    ASSERT_EQ(home.width, baseHome.width);
    size_t differ = 0;
    for (int y = home.height - 40; y < home.height; ++y)
      for (int x = home.width - 140; x < home.width - 30; ++x) differ += home.At(x, y) != baseHome.At(x, y);
    EXPECT_EQ(differ, 0u) << "the battery count differs from the base's";
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, UnreadableStoresTest,
                         ::testing::Combine(::testing::ValuesIn([] {
                                              std::vector<const Row*> rows;
                                              for (const Row& row : kRows) rows.push_back(&row);
                                              return rows;
                                            }()),
                                            ::testing::Values(Unreadable::kNoPermission,
                                                              Unreadable::kNoDescriptor)),
                         [](const ::testing::TestParamInfo<std::tuple<const Row*, Unreadable>>& info) {
                           return std::string(std::get<0>(info.param)->name) +
                                  (std::get<1>(info.param) == Unreadable::kNoPermission
                                       ? "WithoutPermission"
                                       : "WithoutDescriptors");
                         });

}  // namespace
