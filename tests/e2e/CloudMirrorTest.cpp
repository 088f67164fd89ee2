// The cloud mirror of the saves through the real program, with the cloud chosen ("config.cfg" holds
// 01 00) and the cloud key-value store in the data folder (or one folder shared by two data folders:
// two devices of one player). A save stands once its file is written, whatever its cloud copy does: a
// copy that cannot be written (the disk full, through the preloaded DiskFaults library, or the
// cloud's folder read-only) leaves the older one in the cloud, and no later read takes it over the
// save; the next start mirrors the file. Copies that both changed join: every purchase of either, once,
// the larger part of a count that no purchase explains, the better records; devices that meet in any
// order end with one count, and a device whose count went down by a meeting is told so at its next
// menu. A copy the file's reader refuses replaces nothing. Runs are headless on virtual time with the
// default bundle; the pictures are kept in the test's build folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "game/gameplay/GameApp.h"
#include "game/gameplay/SaveCodec.h"
#include "host/core/Clock.h"
#include "host/core/RunLoop.h"
#include "host/services/CloudKeyValueStore.h"
#include "host/services/Store.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/e2e/StoreRecords.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"
#include "vuz/platform/iCloudKeyValueStore.h"

namespace {

namespace fs = std::filesystem;

using e2e::RunAs;

constexpr const char* kSettingsFile = "save59.rms";
constexpr const char* kUpdateFile = "saveUpdate.rms";
constexpr const char* kPurchaseFile = "saveUpdateV121.rms";
constexpr const char* kCredited = "purchase credited 150 batteries";
constexpr const char* kNotSaved = "purchase of 150 batteries not saved";
constexpr int kFirstBatteries = 10;  // the defaults'
constexpr int kPack = 150;
// A start to the home page (from 5 s on), and the moment of its picture.
constexpr int kHomePageEndMs = 6500;
constexpr int kHomePageShotMs = 5700;
// The menu shows from the loading screen's tap (1.5 s) on, and a notice over it stays until the
// intro's tap (3.5 s).
constexpr int kMenuNoticeShotMs = 3200;

host::Bytes FileBytes(const fs::path& path) {
  const std::string text = e2e::ReadFile(path);
  return host::Bytes(text.begin(), text.end());
}
void WriteBytes(const fs::path& path, const host::Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
savefile::Settings DecodedSettings(const host::Bytes& bytes) {
  savefile::Settings s;
  std::string error;
  EXPECT_TRUE(savefile::DecodeSettings(bytes, s, error)) << error;
  return s;
}
ExampleGame::PurchaseKey Key(uint8_t n) {
  ExampleGame::PurchaseKey key{};
  key.fill(n);
  return key;
}

// A start whose mirror of `file` failed (each save of it, and each read that mirrors it again) says
// so in one line for the cause, however many writes failed for it, and in no other.
void ExpectOneLineForTheMirrorNotWritten(const std::string& log, const std::string& file) {
  EXPECT_GE(e2e::Occurrences(log, "mppers >> saving >>flie:" + file + " "), 2u) << log;
  EXPECT_EQ(e2e::Occurrences(log, "later copies not written for this reason are not logged again"), 1u)
      << log;
  EXPECT_EQ(e2e::Occurrences(log, "iCloud > Exception"), 0u) << "more than one line\n" << log;
}

// The starts of one test on one data folder (unprivileged when the test is the superuser); their
// logs and pictures are named after the test.
class CloudMirror : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(name_.begin(), name_.end(), '/', '-');
    fs::create_directories(Documents());
    WriteBytes(Documents() / "config.cfg", {1, 0});
  }
  fs::path Data() const { return dir.path() / (name_ + "-data"); }
  fs::path Documents() const { return Data() / "Documents"; }
  fs::path CloudFolder() const { return Data() / "Cloud" / "KeyValue"; }
  fs::path Shots() const { return fs::path(SKYVEXER_E2E_SHOTS) / "cloud"; }

  // The cloud's copy of a file ("" when there is none), whichever version wrote its entry.
  host::Bytes CloudCopy(const std::string& key) { return CloudCopyIn(CloudFolder(), key); }
  static host::Bytes CloudCopyIn(const fs::path& folder, const std::string& key) {
    host::services::CloudKeyValueStore store(folder.string(), true);
    host::Value value;
    if (store.ReadValue(key, value) != host::ReadOutcome::kRead) return {};
    iCloudKeyValueStore::Copy copy;
    iCloudKeyValueStore::ReadEntry(value, copy);
    return copy.bytes;
  }
  void SetCloudCopy(const std::string& key, const host::Bytes& bytes) {
    host::services::CloudKeyValueStore store(CloudFolder().string(), true);
    ASSERT_EQ(store.SetData(key, bytes.data(), bytes.size()), nullptr);
  }
  savefile::Settings Saved() { return DecodedSettings(FileBytes(Documents() / kSettingsFile)); }
  int LaunchCount() {
    savefile::Update u;
    std::string error;
    EXPECT_TRUE(savefile::DecodeUpdate(FileBytes(Documents() / kUpdateFile), u, error)) << error;
    return u.launchNumber;
  }
  // The store's transactions not finished yet, as its file holds them.
  size_t Unfinished() { return e2e::UnfinishedPurchases(Data()); }
  // A start of the program until endMs of the script's clock.
  e2e::ScriptedRun Start(const std::string& script, int endMs, const std::vector<e2e::Shot>& shots = {},
                         const std::vector<std::string>& env = {}) {
    return e2e::RunScript(e2e::kDeviceClasses[0], testsupport::DefaultBundle(), dir.path(), script,
                          e2e::StoreCatalogue(), endMs, shots, Shots(), name_ + "-", true, env,
                          RunAs::kUnprivileged);
  }
  // A start of another device of the player: its own data folder (`device`), the cloud's folder
  // shared with the other devices.
  fs::path DeviceData(const std::string& device) const {
    return dir.path() / (name_ + "-" + device + "-data");
  }
  fs::path SharedCloud() const { return dir.path() / "shared-cloud"; }
  e2e::ScriptedRun StartDevice(const std::string& device, const std::string& script, int endMs,
                               const std::vector<e2e::Shot>& shots = {}) {
    fs::create_directories(DeviceData(device) / "Documents");
    WriteBytes(DeviceData(device) / "Documents" / "config.cfg", {1, 0});
    fs::create_directories(SharedCloud());
    const std::string settings = e2e::StoreCatalogue() + host::services::CloudKeyValueStore::kFolderSetting +
                                 std::string(" = ") + SharedCloud().string() + "\n";
    return e2e::RunScript(e2e::kDeviceClasses[0], testsupport::DefaultBundle(), dir.path(), script, settings,
                          endMs, shots, Shots(), name_ + "-" + device + "-", true, {}, RunAs::kUnprivileged);
  }
  // The environment of a start whose writes into the cloud's entry for `key` find the disk full.
  std::vector<std::string> CloudDiskFull(const std::string& key) const {
    return {std::string("LD_PRELOAD=") + SKYVEXER_DISK_FAULTS, "ASAN_OPTIONS=verify_asan_link_order=0",
            "SKYVEXER_TEST_NO_SPACE=" + key + host::services::CloudKeyValueStore::kEntrySuffix,
            "SKYVEXER_TEST_DISK_FAULT_MARK=" + Mark().string()};
  }
  fs::path Mark() const { return dir.path() / "faults.txt"; }

  testsupport::TempDir dir;
  std::string name_;
};

// How the cloud copy of a file fails in one start.
enum class CloudFault {
  kDiskFull,  // its writes find the disk full
  kReadOnly,  // the cloud's folder cannot be written
  kAFile,     // a file stands where the cloud's folder is, so it cannot be made
};
struct FaultRow {
  const char* name;
  CloudFault fault;
};
void PrintTo(const FaultRow& row, std::ostream* os) {
  *os << row.name;
}

class CloudCopyNotWritten : public CloudMirror, public ::testing::WithParamInterface<FaultRow> {
 protected:
  // The fault of the cloud's folder for the next start (the disk full is the start's environment),
  // and its end.
  void Break(CloudFault fault) {
    if (fault == CloudFault::kReadOnly) {
      ASSERT_EQ(chmod(CloudFolder().c_str(), 0555), 0);
    } else if (fault == CloudFault::kAFile) {
      fs::rename(CloudFolder(), Aside());
      std::ofstream(CloudFolder()) << "not a folder";
    }
  }
  void Mend(CloudFault fault) {
    if (fault == CloudFault::kReadOnly) {
      chmod(CloudFolder().c_str(), 0755);
    } else if (fault == CloudFault::kAFile && fs::exists(Aside())) {
      fs::remove(CloudFolder());
      fs::rename(Aside(), CloudFolder());
    }
  }
  fs::path Aside() const { return CloudFolder().string() + "-aside"; }
};

TEST_P(CloudCopyNotWritten, APurchaseInTheLocalSaveIsThePlayersAtTheNextStart) {
  const CloudFault fault = GetParam().fault;
  // A first start mirrors the defaults' settings.
  const e2e::ScriptedRun first = Start(e2e::StartToTheHomePage(), kHomePageEndMs);
  ASSERT_EQ(first.status, 0) << first.log;
  ASSERT_EQ(DecodedSettings(CloudCopy(kSettingsFile)).batteries, kFirstBatteries) << first.log;
  const host::Bytes olderCopy = CloudCopy(kSettingsFile);

  // The start that buys the pack of 150.
  std::vector<std::string> env;
  if (fault == CloudFault::kDiskFull) env = CloudDiskFull(kSettingsFile);
  Break(fault);
  const e2e::ScriptedRun buying =
      Start(e2e::StartToTheHomePage() + e2e::BuyThePackOf150(5500), 10000, {}, env);
  Mend(fault);
  ASSERT_EQ(buying.status, 0) << buying.log;
  ExpectOneLineForTheMirrorNotWritten(buying.log, kSettingsFile);
  if (fault == CloudFault::kDiskFull) {
    EXPECT_NE(e2e::ReadFile(Mark()).find("save59.rms.kv"), std::string::npos)
        << "no write found the disk full";
  }
  // The save stands: the purchase is credited once and finished, and the older copy, left in the
  // cloud, takes its place neither in this run nor at the next start.
  EXPECT_EQ(e2e::Occurrences(buying.log, kCredited), 1u) << buying.log;
  EXPECT_EQ(e2e::Occurrences(buying.log, kNotSaved), 0u) << buying.log;
  EXPECT_EQ(Saved().batteries, kFirstBatteries + kPack);
  EXPECT_EQ(Saved().credited.size(), 1u);
  EXPECT_EQ(Unfinished(), 0u);
  EXPECT_EQ(CloudCopy(kSettingsFile), olderCopy);

  // The next start keeps the purchase: 160 batteries, credited once, finished.
  const e2e::ScriptedRun next =
      Start(e2e::StartToTheHomePage(), kHomePageEndMs, {{kHomePageShotMs, "next-home"}});
  ASSERT_EQ(next.status, 0) << next.log;
  ASSERT_TRUE(e2e::PicturesOfTheScreen(next, e2e::kDeviceClasses[0], 1)) << next.log;
  EXPECT_EQ(Saved().batteries, kFirstBatteries + kPack) << next.log;
  EXPECT_EQ(Saved().credited.size(), 1u);
  EXPECT_EQ(Unfinished(), 0u) << "the purchase is still with the store";
  EXPECT_EQ(e2e::Occurrences(buying.log + next.log, kCredited), 1u) << next.log;
  // Mirrored again.
  EXPECT_EQ(CloudCopy(kSettingsFile), FileBytes(Documents() / kSettingsFile));
}

const FaultRow kFaultRows[] = {{"CloudCopyFindsTheDiskFull", CloudFault::kDiskFull},
                               {"CloudFolderReadOnly", CloudFault::kReadOnly},
                               {"CloudFolderIsAFile", CloudFault::kAFile}};
INSTANTIATE_TEST_SUITE_P(Faults, CloudCopyNotWritten, ::testing::ValuesIn(kFaultRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Every mirrored file keeps what its save wrote when its cloud copy cannot be written: four starts,
// the third unable to write the cloud copy, count the launches 1 2 3 4 (the loading screen reads the
// saves again within each start), and the fourth mirrors the count again.
class LaunchCountWithACloudCopyNotWritten : public CloudCopyNotWritten {};

TEST_P(LaunchCountWithACloudCopyNotWritten, GoesOnFromTheStartThatCouldNotWriteIt) {
  const int kEndMs = 2000;
  for (int start = 1; start <= 4; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    std::vector<std::string> env;
    const bool faulty = start == 3;
    if (faulty && GetParam().fault == CloudFault::kDiskFull) env = CloudDiskFull(kUpdateFile);
    if (faulty) Break(GetParam().fault);
    const e2e::ScriptedRun run = Start("", kEndMs, {}, env);
    if (faulty) Mend(GetParam().fault);
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(LaunchCount(), start) << "an older cloud copy took the file's place\n" << run.log;
    if (faulty) {
      if (GetParam().fault == CloudFault::kDiskFull) {
        EXPECT_NE(e2e::ReadFile(Mark()).find("saveUpdate.rms.kv"), std::string::npos)
            << "no write found the disk full";
      }
      ExpectOneLineForTheMirrorNotWritten(run.log, kUpdateFile);
      EXPECT_NE(FileBytes(Documents() / kUpdateFile), CloudCopy(kUpdateFile));
    } else {
      EXPECT_EQ(FileBytes(Documents() / kUpdateFile), CloudCopy(kUpdateFile)) << "not mirrored\n" << run.log;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Faults, LaunchCountWithACloudCopyNotWritten, ::testing::ValuesIn(kFaultRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A first start with the cloud chosen finds a local file and a cloud copy that differ, and no record
// of a sync between them: both changed, and the cloud's copy (written later) is the newer progress.
// What either holds of the player's purchases is kept, each once: the batteries of a credited pack
// the copy lacks are added, a purchase both hold is not paid twice, the ad removal paid on either side
// is paid.
struct CopyRow {
  const char* name;
  const char* file;
  host::Bytes local;
  host::Bytes cloud;
  int batteries;              // the settings' after the start
  std::vector<uint8_t> keys;  // the credited purchases' keys after the start
  host::Bytes kept;           // the purchase file's after the start
};
void PrintTo(const CopyRow& row, std::ostream* os) {
  *os << row.name;
}

savefile::Settings WithPurchases(int batteries, const std::vector<uint8_t>& keys, int32_t each = 150) {
  savefile::Settings s;
  s.firstRun = false;
  s.batteries = batteries;
  for (uint8_t key : keys) s.credited.push_back({Key(key), each});
  return s;
}
std::vector<uint8_t> Keys(uint8_t first, uint8_t last) {
  std::vector<uint8_t> keys;
  for (int k = first; k <= last; ++k) keys.push_back(static_cast<uint8_t>(k));
  return keys;
}
// The settings as the earlier version wrote them: the newest 16 keys of its window, without their
// batteries (a count byte, then the keys).
host::Bytes EarlierSettings(int batteries, const std::vector<uint8_t>& keys) {
  host::Bytes bytes = savefile::EncodeSettings(WithPurchases(batteries, {}));
  bytes.resize(savefile::kSettingsSize);
  bytes.push_back(static_cast<uint8_t>(keys.size()));
  for (uint8_t key : keys) bytes.insert(bytes.end(), savefile::kPurchaseKeySize, key);
  return bytes;
}

class CloudCopyOfAPurchase : public CloudMirror, public ::testing::WithParamInterface<CopyRow> {};

TEST_P(CloudCopyOfAPurchase, KeepsEveryPurchaseOfBothCopiesOnce) {
  const CopyRow& row = GetParam();
  WriteBytes(Documents() / row.file, row.local);
  SetCloudCopy(row.file, row.cloud);
  // The cloud's copy was written later.
  fs::last_write_time(Documents() / row.file, fs::file_time_type::clock::now() - std::chrono::hours(1));
  const e2e::ScriptedRun start =
      Start(e2e::StartToTheHomePage(), kHomePageEndMs, {{kHomePageShotMs, "home"}});
  ASSERT_EQ(start.status, 0) << start.log;
  ASSERT_TRUE(e2e::PicturesOfTheScreen(start, e2e::kDeviceClasses[0], 1)) << start.log;
  const host::Bytes kept = FileBytes(Documents() / row.file);
  if (std::string(row.file) == kSettingsFile) {
    const savefile::Settings s = DecodedSettings(kept);
    EXPECT_EQ(s.batteries, row.batteries) << start.log;
    std::vector<uint8_t> keys;
    for (const ExampleGame::CreditedPurchase& p : s.credited) keys.push_back(p.key[0]);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, row.keys);
  } else {
    EXPECT_EQ(kept, row.kept) << start.log;
  }
  // The start mirrors what it kept, and the next start keeps it as it is.
  EXPECT_EQ(CloudCopy(row.file), kept);
  const e2e::ScriptedRun next = Start("", 2000);
  ASSERT_EQ(next.status, 0) << next.log;
  if (std::string(row.file) == kSettingsFile) {
    EXPECT_EQ(Saved().batteries, row.batteries) << next.log;
  } else {
    EXPECT_EQ(FileBytes(Documents() / row.file), row.kept) << next.log;
  }
}

const CopyRow kCopyRows[] = {
    // The player bought the pack of 150 here; the cloud holds other progress without it.
    {"SettingsWithoutTheLocalPurchase",
     kSettingsFile,
     savefile::EncodeSettings(WithPurchases(160, {1})),
     savefile::EncodeSettings(WithPurchases(600, {})),
     750,
     {1},
     {}},
    // Two devices bought at once, each one pack.
    {"SettingsWithAnotherPurchaseEach",
     kSettingsFile,
     savefile::EncodeSettings(WithPurchases(160, {1})),
     savefile::EncodeSettings(WithPurchases(160, {2})),
     310,
     {1, 2},
     {}},
    // Another device bought one more on top of this one's purchase.
    {"SettingsWithTheLocalPurchaseAndAnother",
     kSettingsFile,
     savefile::EncodeSettings(WithPurchases(160, {1})),
     savefile::EncodeSettings(WithPurchases(310, {1, 2})),
     310,
     {1, 2},
     {}},
    // 16 purchases here; another device holds them and a 17th of 100 batteries.
    {"SettingsWithSixteenHereAndSeventeenThere",
     kSettingsFile,
     savefile::EncodeSettings(WithPurchases(1000, Keys(1, 16), 50)),
     [] {
       savefile::Settings s = WithPurchases(1000, Keys(1, 16), 50);
       s.batteries = 1100;
       s.credited.push_back({Key(17), 100});
       return savefile::EncodeSettings(s);
     }(),
     1100,
     Keys(1, 17),
     {}},
    // Purchases an earlier version recorded by their keys alone, whose batteries only the local count
    // holds: that count's unexplained part (310) stands, with the cloud's own purchase added.
    {"EarlierSettingsHereWithAPurchaseTheCloudLacks",
     kSettingsFile,
     EarlierSettings(310, {1, 2}),
     savefile::EncodeSettings(WithPurchases(110, {3}, 100)),
     410,
     {1, 2, 3},
     {}},
    {"AdRemovalNotInTheCloud",
     kPurchaseFile,
     savefile::EncodePurchase(GameApp::APP_TYPE_PAID),
     savefile::EncodePurchase(GameApp::APP_TYPE_FREE),
     0,
     {},
     savefile::EncodePurchase(GameApp::APP_TYPE_PAID)},
    {"AdRemovalFromAnotherDevice",
     kPurchaseFile,
     savefile::EncodePurchase(GameApp::APP_TYPE_FREE),
     savefile::EncodePurchase(GameApp::APP_TYPE_PAID),
     0,
     {},
     savefile::EncodePurchase(GameApp::APP_TYPE_PAID)},
};
INSTANTIATE_TEST_SUITE_P(Copies, CloudCopyOfAPurchase, ::testing::ValuesIn(kCopyRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Two devices of one player whose copies each hold purchases the other lacks meet, and end with one copy
// both share: every purchase made after the meeting reaches both. Each counts purchases an earlier
// version recorded without their batteries (the larger unexplained count stands, with every purchase of
// both), or their ledgers do not fit one file together (the purchases of the smallest keys stand). The
// meeting is in a start of b that ends before its menu. Where b's count went down by the meeting (its
// own purchases, of 150 batteries each, did not all find room), b keeps its copy aside, once
// ("save59.rms.unmerged"), and its player is told so over the menu of its next start, once; where no
// count went down, nothing is kept aside and nobody is told. No device keeps more than one such copy,
// however often the copies meet.
struct MeetingRow {
  const char* name;
  host::Bytes a;
  host::Bytes b;
  bool buys;  // each device buys the pack of 150 after the meeting (a full ledger takes no more)
  bool told;  // b's count went down: its copy is kept aside and its player told
};
void PrintTo(const MeetingRow& row, std::ostream* os) {
  *os << row.name;
}
class DevicesThatMeet : public CloudMirror, public ::testing::WithParamInterface<MeetingRow> {
 protected:
  fs::path DeviceFile(const char* device) const { return DeviceData(device) / "Documents" / kSettingsFile; }
  // What a settings file holds of the player's: the battery count and each purchase with its batteries
  // (in key order), as text. (Each device writes the rows' state of its own game beside them.)
  static std::string Owned(const host::Bytes& bytes) {
    const savefile::Settings s = DecodedSettings(bytes);
    std::vector<std::string> purchases;
    for (const ExampleGame::CreditedPurchase& p : s.credited) {
      std::string key;
      for (uint8_t b : p.key) key += std::to_string(b) + ".";
      purchases.push_back(key + "=" + std::to_string(p.batteries));
    }
    std::sort(purchases.begin(), purchases.end());
    std::string out =
        std::to_string(s.batteries) + " batteries, " + std::to_string(purchases.size()) + " purchases:";
    for (const std::string& p : purchases) out += " " + p;
    return out;
  }
  // The share of a column of the small screen's middle (rows 110 to 210) in the notice panel's dark
  // blue; the menu there is sky, the post and the lighter signs.
  static double NoticePanelShare(const e2e::Picture& p, int x) {
    int in = 0;
    for (int y = 110; y <= 210; ++y) {
      const auto px = p.At(x, y);
      in += px[0] < 80 && px[1] < 130 && px[2] >= 80 && px[2] <= 190;
    }
    return in / 101.0;
  }
  size_t KeptAside(const char* device) const {
    size_t kept = 0;
    for (const auto& file : fs::directory_iterator(DeviceData(device) / "Documents"))
      kept += file.path().filename().string().find(".unmerged") != std::string::npos;
    return kept;
  }
};

constexpr const char* kToldOfCopies = "the player is told that two copies of a save differed";

TEST_P(DevicesThatMeet, EndWithOneCopyBothShareAndPassEveryLaterPurchaseOn) {
  const MeetingRow& row = GetParam();
  for (const char* device : {"a", "b"}) fs::create_directories(DeviceData(device) / "Documents");
  WriteBytes(DeviceFile("a"), row.a);
  WriteBytes(DeviceFile("b"), row.b);
  std::string logs;
  auto start = [&](const char* device, const std::string& script, int endMs,
                   const std::vector<e2e::Shot>& shots = {}) {
    const e2e::ScriptedRun run = StartDevice(device, script, endMs, shots);
    logs += run.log;
    EXPECT_EQ(run.status, 0) << run.log;
    return run;
  };
  start("a", "", 2000);
  // The meeting: b's start finds a's copy in the cloud, and ends before its menu (no tap leaves the
  // loading screen).
  const e2e::ScriptedRun met = start("b", "", 2000);
  EXPECT_NE(met.log.find("save59.rms: the iCloud copy is the newer"), std::string::npos) << met.log;
  EXPECT_EQ(e2e::Occurrences(met.log, kToldOfCopies), 0u) << met.log;
  EXPECT_EQ(KeptAside("b"), row.told ? 1u : 0u) << met.log;
  // b's next start tells its player, over the menu, until a tap; the one after says nothing.
  const e2e::ScriptedRun next =
      start("b", e2e::StartToTheHomePage(), kHomePageEndMs,
            {{kMenuNoticeShotMs, "copies-notice"}, {kHomePageShotMs, "copies-notice-tapped-away"}});
  ASSERT_TRUE(e2e::PicturesOfTheScreen(next, e2e::kDeviceClasses[0], 2)) << next.log;
  for (const int x : {125, 355}) {
    if (row.told) {
      EXPECT_GE(NoticePanelShare(next.pictures[0], x), 0.95) << "no notice on screen at column " << x;
    } else {
      EXPECT_LT(NoticePanelShare(next.pictures[0], x), 0.5) << "a notice on screen at column " << x;
    }
    EXPECT_LT(NoticePanelShare(next.pictures[1], x), 0.5) << "the notice stayed after a tap, column " << x;
  }
  EXPECT_EQ(e2e::Occurrences(next.log, kToldOfCopies), row.told ? 1u : 0u) << next.log;
  const e2e::ScriptedRun after = start("b", e2e::StartToTheHomePage(), kHomePageEndMs);
  EXPECT_EQ(e2e::Occurrences(after.log, kToldOfCopies), 0u) << "told again\n" << after.log;
  start("a", "", 2000);
  ASSERT_EQ(Owned(FileBytes(DeviceFile("a"))), Owned(FileBytes(DeviceFile("b"))))
      << "no one copy after the meeting\n"
      << logs;
  const savefile::Settings shared = DecodedSettings(FileBytes(DeviceFile("a")));
  int batteries = shared.batteries;
  size_t purchases = shared.credited.size();
  if (row.buys) {
    for (const char* device : {"a", "b", "a", "b"}) {
      start(device, e2e::StartToTheHomePage() + e2e::BuyThePackOf150(5500), 10000);
      batteries += kPack;
      ++purchases;
    }
  }
  for (const char* device : {"a", "b", "a"}) start(device, "", 2000);
  for (const char* device : {"a", "b"}) {
    SCOPED_TRACE(device);
    const savefile::Settings s = DecodedSettings(FileBytes(DeviceFile(device)));
    EXPECT_EQ(s.batteries, batteries) << logs;
    EXPECT_EQ(s.credited.size(), purchases);
    EXPECT_LE(KeptAside(device), 1u);
    EXPECT_EQ(e2e::UnfinishedPurchases(DeviceData(device)), 0u);
  }
  EXPECT_EQ(Owned(CloudCopyIn(SharedCloud(), kSettingsFile)), Owned(FileBytes(DeviceFile("a"))));
  EXPECT_EQ(Owned(FileBytes(DeviceFile("b"))), Owned(FileBytes(DeviceFile("a"))));
  EXPECT_EQ(e2e::Occurrences(logs, "not written: it holds what this device's copy lacks"), 0u) << logs;
  EXPECT_EQ(e2e::Occurrences(logs, kToldOfCopies), row.told ? 1u : 0u) << logs;
}

// A ledger of 43,000 purchases: 42,000 of 1 battery that both devices hold (keys of group 0x10) and 1,000
// of the device's own, of `each` batteries (keys of group `own`: the larger group loses its purchases
// first when the two do not fit one file), 10 batteries besides.
host::Bytes FullLedger(uint8_t own, int32_t each) {
  savefile::Settings s;
  s.firstRun = false;
  s.batteries = 10 + 42000 + 1000 * each;
  auto key = [](uint8_t group, int n) {
    ExampleGame::PurchaseKey k{};
    k[0] = group;
    for (int i = 0; i < 4; ++i) k[static_cast<size_t>(1 + i)] = static_cast<uint8_t>(n >> (8 * (3 - i)));
    return k;
  };
  for (int n = 0; n < 42000; ++n) s.credited.push_back({key(0x10, n), 1});
  for (int n = 0; n < 1000; ++n) s.credited.push_back({key(own, n), each});
  return savefile::EncodeSettings(s);
}

const MeetingRow kMeetingRows[] = {
    // The same sixteen purchases and one more on each side, as the earlier version kept them: a's
    // window dropped key 17's place for key 1, b's the other way round. b's 1,100 stands for both.
    {"EarlierPurchasesEachLacks", EarlierSettings(1000, Keys(1, 16)), EarlierSettings(1100, Keys(2, 17)),
     true, false},
    // b's own 1,000 purchases of 150 have the larger keys: 382 of them find no room, and b's count goes
    // from 192,010 to 135,710.
    {"LedgersPastOneFile", FullLedger(0x20, 1), FullLedger(0x30, 150), false, true},
};
INSTANTIATE_TEST_SUITE_P(Meetings, DevicesThatMeet, ::testing::ValuesIn(kMeetingRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Three devices of one player, each holding purchases an earlier version recorded by their keys alone
// and some of this version's, meet on one cloud folder: A = 500 batteries (three earlier purchases),
// B = 450 (two, and a pack of 150), C = 400 (one, and a pack of 150). Started in turn for two rounds, in
// the order A, B, C or C, B, A, all three end with one copy of the eight purchases and 800 batteries
// (A's 500 that no purchase explains, and the two packs), whichever order they met in; no count went
// down on the way, so nothing is kept aside and nobody is told.
struct OrderRow {
  const char* name;
  std::vector<const char*> order;
};
void PrintTo(const OrderRow& row, std::ostream* os) {
  *os << row.name;
}
class ThreeDevicesMeet : public CloudMirror, public ::testing::WithParamInterface<OrderRow> {};

TEST_P(ThreeDevicesMeet, EndWithOneCountWhateverTheOrder) {
  auto mixed = [](int batteries, std::vector<std::pair<uint8_t, int32_t>> purchases) {
    savefile::Settings s = WithPurchases(batteries, {});
    for (const auto& [key, brought] : purchases) s.credited.push_back({Key(key), brought});
    return savefile::EncodeSettings(s);
  };
  const std::pair<const char*, host::Bytes> copies[] = {
      {"A", EarlierSettings(500, {1, 2, 3})},
      {"B", mixed(450, {{4, 0}, {5, 0}, {6, kPack}})},
      {"C", mixed(400, {{7, 0}, {8, kPack}})},
  };
  for (const auto& [device, bytes] : copies) {
    fs::create_directories(DeviceData(device) / "Documents");
    WriteBytes(DeviceData(device) / "Documents" / kSettingsFile, bytes);
  }
  std::string logs;
  for (int round = 0; round < 2; ++round) {
    for (const char* device : GetParam().order) {
      const e2e::ScriptedRun run = StartDevice(device, "", 2000);
      ASSERT_EQ(run.status, 0) << run.log;
      logs += run.log;
    }
  }
  for (const auto& [device, bytes] : copies) {
    SCOPED_TRACE(device);
    const savefile::Settings s = DecodedSettings(FileBytes(DeviceData(device) / "Documents" / kSettingsFile));
    EXPECT_EQ(s.batteries, 800) << logs;
    EXPECT_EQ(s.credited.size(), 8u);
    EXPECT_FALSE(fs::exists(DeviceData(device) / "Documents" / (std::string(kSettingsFile) + ".unmerged")));
  }
  EXPECT_EQ(DecodedSettings(CloudCopyIn(SharedCloud(), kSettingsFile)).batteries, 800);
  EXPECT_EQ(e2e::Occurrences(logs, "the player is to be told that copies met"), 0u) << logs;
}

const OrderRow kOrderRows[] = {{"ABC", {"A", "B", "C"}}, {"CBA", {"C", "B", "A"}}};
INSTANTIATE_TEST_SUITE_P(Orders, ThreeDevicesMeet, ::testing::ValuesIn(kOrderRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Documents put back from a backup between two purchases, the mirror's record (in Library) kept: the
// copy put back lacks the second purchase the cloud holds, and takes nothing of it; two starts later
// the device and the cloud hold both, 310 batteries.
TEST_F(CloudMirror, DocumentsRestoredBetweenTwoPurchasesKeepBothPurchases) {
  const e2e::ScriptedRun first = Start(e2e::StartToTheHomePage() + e2e::BuyThePackOf150(5500), 10000);
  ASSERT_EQ(first.status, 0) << first.log;
  ASSERT_EQ(Saved().batteries, kFirstBatteries + kPack) << first.log;
  const fs::path backup = dir.path() / (name_ + "-backup");
  fs::copy(Documents(), backup, fs::copy_options::recursive);
  const e2e::ScriptedRun second = Start(e2e::StartToTheHomePage() + e2e::BuyThePackOf150(5500), 10000);
  ASSERT_EQ(second.status, 0) << second.log;
  ASSERT_EQ(Saved().batteries, kFirstBatteries + 2 * kPack) << second.log;
  ASSERT_EQ(DecodedSettings(CloudCopy(kSettingsFile)).batteries, kFirstBatteries + 2 * kPack);
  fs::remove_all(Documents());
  fs::copy(backup, Documents(), fs::copy_options::recursive);
  ASSERT_EQ(Saved().batteries, kFirstBatteries + kPack);
  std::string logs;
  for (int start = 0; start < 2; ++start) {
    const e2e::ScriptedRun run = Start("", 2000);
    ASSERT_EQ(run.status, 0) << run.log;
    logs += run.log;
  }
  for (const host::Bytes& copy : {FileBytes(Documents() / kSettingsFile), CloudCopy(kSettingsFile)}) {
    const savefile::Settings s = DecodedSettings(copy);
    EXPECT_EQ(s.batteries, kFirstBatteries + 2 * kPack) << logs;
    EXPECT_EQ(s.credited.size(), 2u);
  }
  EXPECT_EQ(Unfinished(), 0u);
  EXPECT_EQ(
      e2e::Occurrences(logs, "save59.rms: the local copy is the newer, merged with what the other keeps"), 1u)
      << logs;
}

// Two devices of one player play between syncs: B's longest survival (60.42 s) never reached the
// cloud; A then played a shorter one (28.80 s), and A's copy, mirrored since, is the newer. B's record
// stays, on both devices and in the cloud, whatever B's clock says (here a year behind A's).
TEST_F(CloudMirror, TwoDevicesPlayingBetweenSyncsKeepTheBetterBestRecord) {
  for (const char* device : {"a", "b"}) {
    const e2e::ScriptedRun first = StartDevice(device, "", 2000);
    ASSERT_EQ(first.status, 0) << first.log;
  }
  auto played = [this](const char* device, float survived, int score) {
    const fs::path file = DeviceData(device) / "Documents" / kSettingsFile;
    savefile::Settings s = DecodedSettings(FileBytes(file));
    s.best[ExampleGame::MODE_SURVIVAL].bestTime = survived;
    s.best[ExampleGame::MODE_SURVIVAL].bestScore = score;
    WriteBytes(file, savefile::EncodeSettings(s));
    return file;
  };
  const fs::path b = played("b", 60.42f, 4200);
  fs::last_write_time(b, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
  played("a", 28.80f, 1900);
  std::string logs;
  for (const char* device : {"a", "b", "a"}) {
    const e2e::ScriptedRun run = StartDevice(device, "", 2000);
    ASSERT_EQ(run.status, 0) << run.log;
    logs += run.log;
  }
  for (const host::Bytes& copy : {FileBytes(DeviceData("a") / "Documents" / kSettingsFile),
                                  FileBytes(DeviceData("b") / "Documents" / kSettingsFile),
                                  CloudCopyIn(SharedCloud(), kSettingsFile)}) {
    const savefile::Record best = DecodedSettings(copy).best[ExampleGame::MODE_SURVIVAL];
    EXPECT_EQ(best.bestTime, 60.42f) << logs;
    EXPECT_EQ(best.bestScore, 4200);
  }
}

// A cloud copy of the update file that this program did not write is taken neither by the start
// that finds it nor by a later one: random bytes as an earlier version's entry (bytes alone) that
// the update file's reader refuses, and random bytes in an entry whose digest does not match them.
// The launch count keeps counting, and the next save mirrors it over the entry.
struct RandomEntryRow {
  const char* name;
  host::Bytes bytes;
  bool ourForm;  // in this program's entry, its digest made for other bytes
};
void PrintTo(const RandomEntryRow& row, std::ostream* os) {
  *os << row.name;
}
class RandomBytesInACloudEntry : public CloudMirror, public ::testing::WithParamInterface<RandomEntryRow> {};

TEST_P(RandomBytesInACloudEntry, AreNotTakenAndTheLaunchCountKeepsCounting) {
  const RandomEntryRow& row = GetParam();
  for (int start = 1; start <= 2; ++start) {
    const e2e::ScriptedRun run = Start("", 2000);
    ASSERT_EQ(run.status, 0) << run.log;
  }
  ASSERT_EQ(LaunchCount(), 2);
  if (row.ourForm) {
    host::ValueDictionary entry =
        iCloudKeyValueStore::EntryOf(FileBytes(Documents() / kUpdateFile), 7).asDictionary();
    entry.set(iCloudKeyValueStore::kBytesKey, host::Value::Data(row.bytes));
    host::services::CloudKeyValueStore store(CloudFolder().string(), true);
    ASSERT_EQ(store.SetValue(kUpdateFile, host::Value(entry)), nullptr);
  } else {
    SetCloudCopy(kUpdateFile, row.bytes);
  }
  for (int start = 3; start <= 4; ++start) {
    SCOPED_TRACE(start);
    const e2e::ScriptedRun run = Start("", 2000);
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(LaunchCount(), start) << "the cloud's copy was taken\n" << run.log;
    EXPECT_EQ(CloudCopy(kUpdateFile), FileBytes(Documents() / kUpdateFile)) << "not mirrored over it\n"
                                                                            << run.log;
  }
}

const RandomEntryRow kRandomEntryRows[] = {
    // Flags of neither 0 nor 1, a launch count of 807,737,547 and a skin past any theme.
    {"AnEarlierVersionsEntryOfRandomBytes",
     {0x5c, 0xe1, 0xcb, 0x18, 0x25, 0x30, 0x22, 0x1c, 0x3f, 0x0a},
     false},
    // Even with flags of 0 and 1: counts no writer writes.
    {"AnEarlierVersionsEntryOfCountsOutOfRange",
     {0x01, 0x00, 0xcb, 0x18, 0x25, 0x30, 0x22, 0x1c, 0x3f, 0x0a},
     false},
    // A copy the reader would take, in an entry whose digest does not match it.
    {"AnEntryWhoseDigestDoesNotMatch", {0x01, 0x00, 0x10, 0x27, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, true},
};
INSTANTIATE_TEST_SUITE_P(Entries, RandomBytesInACloudEntry, ::testing::ValuesIn(kRandomEntryRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A previous version's save (a count byte and one key, 160 batteries) on device A is mirrored; device
// B, whose own save (10 batteries) was written with the cloud off, turns the cloud on. The purchase
// keeps its batteries on B, in the cloud and on A.
TEST_F(CloudMirror, APurchaseOfAnEarlierVersionKeepsItsBatteriesOnEveryDevice) {
  fs::create_directories(DeviceData("a") / "Documents");
  WriteBytes(DeviceData("a") / "Documents" / kSettingsFile, EarlierSettings(160, {1}));
  const e2e::ScriptedRun a = StartDevice("a", "", 2000);
  ASSERT_EQ(a.status, 0) << a.log;
  fs::create_directories(DeviceData("b") / "Documents");
  WriteBytes(DeviceData("b") / "Documents" / kSettingsFile, savefile::EncodeSettings(WithPurchases(10, {})));
  std::string logs = a.log;
  for (const char* device : {"b", "a"}) {
    const e2e::ScriptedRun run = StartDevice(device, "", 2000);
    ASSERT_EQ(run.status, 0) << run.log;
    logs += run.log;
  }
  for (const host::Bytes& copy : {FileBytes(DeviceData("a") / "Documents" / kSettingsFile),
                                  FileBytes(DeviceData("b") / "Documents" / kSettingsFile),
                                  CloudCopyIn(SharedCloud(), kSettingsFile)}) {
    const savefile::Settings s = DecodedSettings(copy);
    EXPECT_EQ(s.batteries, 160) << logs;
    ASSERT_EQ(s.credited.size(), 1u);
    EXPECT_EQ(s.credited[0].key, Key(1));
  }
}

// Two devices of one player (two data folders on one cloud folder) each buy the pack of 150 in runs
// that overlap; started twice more each, both hold both purchases: 310 batteries.
TEST_F(CloudMirror, TwoDevicesBuyingAtOnceBothKeepBothPurchases) {
  for (const char* device : {"a", "b"}) {
    const e2e::ScriptedRun first = StartDevice(device, e2e::StartToTheHomePage(), kHomePageEndMs);
    ASSERT_EQ(first.status, 0) << first.log;
  }
  auto buying = [this](const char* device) {
    return StartDevice(device, e2e::StartToTheHomePage() + e2e::BuyThePackOf150(5500), 10000);
  };
  std::future<e2e::ScriptedRun> a = std::async(std::launch::async, buying, "a");
  std::future<e2e::ScriptedRun> b = std::async(std::launch::async, buying, "b");
  for (std::future<e2e::ScriptedRun>* run : {&a, &b}) {
    const e2e::ScriptedRun bought = run->get();
    ASSERT_EQ(bought.status, 0) << bought.log;
    EXPECT_EQ(e2e::Occurrences(bought.log, kCredited), 1u) << bought.log;
  }
  for (int round = 0; round < 2; ++round) {
    for (const char* device : {"a", "b"}) {
      const e2e::ScriptedRun next = StartDevice(device, "", 2000);
      ASSERT_EQ(next.status, 0) << next.log;
    }
  }
  for (const char* device : {"a", "b"}) {
    SCOPED_TRACE(device);
    const savefile::Settings s = DecodedSettings(FileBytes(DeviceData(device) / "Documents" / kSettingsFile));
    EXPECT_EQ(s.batteries, kFirstBatteries + 2 * kPack);
    EXPECT_EQ(s.credited.size(), 2u);
    EXPECT_EQ(e2e::UnfinishedPurchases(DeviceData(device)), 0u);
  }
}

// A cloud copy of the achievements' share lists that their reader refuses (one byte 05) never
// replaces a good local file: the player's lists stay, and the good file is mirrored over it.
TEST_F(CloudMirror, ADamagedCloudCopyOfTheShareListsNeverReplacesAGoodLocalFile) {
  savefile::Achievement records[savefile::kAchievementRecords];
  records[3].earned = true;
  records[3].progress = 1;
  const unsigned char facebook[] = {3};
  const unsigned char twitter[] = {3};
  const host::Bytes lists = savefile::EncodeShareLists(facebook, 1, twitter, 1);
  WriteBytes(Documents() / "achieve.rms", savefile::EncodeAchievements(records));
  WriteBytes(Documents() / "achlists.rms", lists);
  SetCloudCopy("achlists.rms", {5});
  const e2e::ScriptedRun start = Start(e2e::StartToTheHomePage(), kHomePageEndMs);
  ASSERT_EQ(start.status, 0) << start.log;
  EXPECT_EQ(FileBytes(Documents() / "achlists.rms"), lists) << start.log;
  EXPECT_FALSE(fs::exists(Documents() / "achlists.rms.corrupt")) << start.log;
  EXPECT_EQ(e2e::Occurrences(start.log, "iCloud copy of achlists.rms is not a valid save file"), 1u)
      << start.log;
  EXPECT_EQ(CloudCopy("achlists.rms"), lists);
}

// Two devices of one player hold one purchase in its two forms: one names its batteries, the other holds
// it as an earlier version recorded it, by its key alone, its batteries inside that device's count.
// Started in turn for two rounds, whichever starts first, both devices and the cloud end with the
// purchase once, naming its batteries, and a count that holds them once: a save of 410 naming a purchase
// of 400 and one of 410 holding it by its key keep 410 (not 810), two devices of 160 holding a pack of 150
// in each form keep 160 (not 310). No count went down, so nothing is kept aside and nobody is told.
struct BothFormsRow {
  const char* name;
  host::Bytes first;  // the device started first
  host::Bytes second;
  int batteries;
  int32_t brought;  // the purchase's batteries, as its ledger names them after the meeting
};
void PrintTo(const BothFormsRow& row, std::ostream* os) {
  *os << row.name;
}
class APurchaseHeldInBothForms : public CloudMirror, public ::testing::WithParamInterface<BothFormsRow> {};

TEST_P(APurchaseHeldInBothForms, IsCountedOnceOnEveryDeviceWhicheverStartsFirst) {
  const BothFormsRow& row = GetParam();
  const std::pair<const char*, const host::Bytes*> devices[] = {{"first", &row.first},
                                                                {"second", &row.second}};
  for (const auto& [device, bytes] : devices) {
    fs::create_directories(DeviceData(device) / "Documents");
    WriteBytes(DeviceData(device) / "Documents" / kSettingsFile, *bytes);
  }
  std::string logs;
  for (int round = 0; round < 2; ++round) {
    for (const auto& [device, bytes] : devices) {
      const e2e::ScriptedRun run = StartDevice(device, "", 2000);
      ASSERT_EQ(run.status, 0) << run.log;
      logs += run.log;
    }
  }
  const std::vector<ExampleGame::CreditedPurchase> once = {{Key(1), row.brought}};
  for (const auto& [device, bytes] : devices) {
    SCOPED_TRACE(device);
    const savefile::Settings s = DecodedSettings(FileBytes(DeviceData(device) / "Documents" / kSettingsFile));
    EXPECT_EQ(s.batteries, row.batteries) << logs;
    EXPECT_EQ(s.credited, once);
    EXPECT_FALSE(fs::exists(DeviceData(device) / "Documents" / (std::string(kSettingsFile) + ".unmerged")));
  }
  const savefile::Settings cloud = DecodedSettings(CloudCopyIn(SharedCloud(), kSettingsFile));
  EXPECT_EQ(cloud.batteries, row.batteries);
  EXPECT_EQ(cloud.credited, once);
  EXPECT_EQ(e2e::Occurrences(logs, "the player is to be told that copies met"), 0u) << logs;
}

const BothFormsRow kBothFormsRows[] = {
    {"NamedFirst", savefile::EncodeSettings(WithPurchases(410, {1}, 400)), EarlierSettings(410, {1}), 410,
     400},
    {"KeyAloneFirst", EarlierSettings(410, {1}), savefile::EncodeSettings(WithPurchases(410, {1}, 400)), 410,
     400},
    {"PackOf150NamedFirst", savefile::EncodeSettings(WithPurchases(160, {1}, kPack)),
     savefile::EncodeSettings(WithPurchases(160, {1}, 0)), 160, kPack},
    {"PackOf150KeyAloneFirst", savefile::EncodeSettings(WithPurchases(160, {1}, 0)),
     savefile::EncodeSettings(WithPurchases(160, {1}, kPack)), 160, kPack},
};
INSTANTIATE_TEST_SUITE_P(Meetings, APurchaseHeldInBothForms, ::testing::ValuesIn(kBothFormsRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
