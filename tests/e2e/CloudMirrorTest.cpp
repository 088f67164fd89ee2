// The cloud mirror of the saves through the real program, with the cloud chosen ("config.cfg" holds
// 01 00) and the cloud key-value store in the data folder (or one folder shared by two data folders:
// two devices of one player). A save stands once its file is written, whatever its cloud copy does: a
// copy that cannot be written (the disk full, through the preloaded DiskFaults library, or the
// cloud's folder read-only) leaves the older one in the cloud, and no later read takes it over the
// save; the next start mirrors the file. Copies that both changed keep the newer progress and every
// purchase of either, once, and a copy the file's reader refuses replaces nothing. Runs are headless
// on virtual time with the default bundle; the pictures are kept in the test's build folder.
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

// A start whose mirror of `file` failed says so in one line for each write that failed (each save,
// and each read that mirrors the file again), and in no other.
void ExpectOneLineForEachMirrorNotWritten(const std::string& log, const std::string& file) {
  const size_t mirrored = e2e::Occurrences(log, "mppers >> saving >>flie:" + file + " ");
  EXPECT_GE(mirrored, 1u) << log;
  EXPECT_GE(e2e::Occurrences(log, "iCloud copy of " + file + " not written"), mirrored) << log;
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

  // The cloud's copy of a file ("" when there is none).
  host::Bytes CloudCopy(const std::string& key) {
    host::services::CloudKeyValueStore store(CloudFolder().string(), true);
    host::Bytes bytes;
    return store.DataForKey(key, bytes) ? bytes : host::Bytes();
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
  e2e::ScriptedRun StartDevice(const std::string& device, const std::string& script, int endMs) {
    fs::create_directories(DeviceData(device) / "Documents");
    WriteBytes(DeviceData(device) / "Documents" / "config.cfg", {1, 0});
    fs::create_directories(SharedCloud());
    const std::string settings = e2e::StoreCatalogue() + host::services::CloudKeyValueStore::kFolderSetting +
                                 std::string(" = ") + SharedCloud().string() + "\n";
    return e2e::RunScript(e2e::kDeviceClasses[0], testsupport::DefaultBundle(), dir.path(), script, settings,
                          endMs, {}, Shots(), name_ + "-" + device + "-", true, {}, RunAs::kUnprivileged);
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
};
struct FaultRow {
  const char* name;
  CloudFault fault;
};
void PrintTo(const FaultRow& row, std::ostream* os) {
  *os << row.name;
}

class CloudCopyNotWritten : public CloudMirror, public ::testing::WithParamInterface<FaultRow> {};

TEST_P(CloudCopyNotWritten, APurchaseInTheLocalSaveIsThePlayersAtTheNextStart) {
  const CloudFault fault = GetParam().fault;
  // A first start mirrors the defaults' settings.
  const e2e::ScriptedRun first = Start(e2e::StartToTheHomePage(), kHomePageEndMs);
  ASSERT_EQ(first.status, 0) << first.log;
  ASSERT_EQ(DecodedSettings(CloudCopy(kSettingsFile)).batteries, kFirstBatteries) << first.log;
  const host::Bytes olderCopy = CloudCopy(kSettingsFile);

  // The start that buys the pack of 150.
  std::vector<std::string> env;
  if (fault == CloudFault::kDiskFull) {
    env = CloudDiskFull(kSettingsFile);
  } else {
    ASSERT_EQ(chmod(CloudFolder().c_str(), 0555), 0);
  }
  const e2e::ScriptedRun buying =
      Start(e2e::StartToTheHomePage() + e2e::BuyThePackOf150(5500), 10000, {}, env);
  chmod(CloudFolder().c_str(), 0755);
  ASSERT_EQ(buying.status, 0) << buying.log;
  ExpectOneLineForEachMirrorNotWritten(buying.log, kSettingsFile);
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
                               {"CloudFolderReadOnly", CloudFault::kReadOnly}};
INSTANTIATE_TEST_SUITE_P(Faults, CloudCopyNotWritten, ::testing::ValuesIn(kFaultRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Every mirrored file keeps what its save wrote when its cloud copy cannot be written: four starts,
// the third unable to write the cloud copy, count the launches 1 2 3 4 (the loading screen reads the
// saves again within each start), and the fourth mirrors the count again.
class LaunchCountWithACloudCopyNotWritten : public CloudMirror,
                                            public ::testing::WithParamInterface<FaultRow> {};

TEST_P(LaunchCountWithACloudCopyNotWritten, GoesOnFromTheStartThatCouldNotWriteIt) {
  const int kEndMs = 2000;
  for (int start = 1; start <= 4; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    std::vector<std::string> env;
    const bool faulty = start == 3;
    if (faulty && GetParam().fault == CloudFault::kDiskFull) env = CloudDiskFull(kUpdateFile);
    if (faulty && GetParam().fault == CloudFault::kReadOnly) {
      ASSERT_EQ(chmod(CloudFolder().c_str(), 0555), 0);
    }
    const e2e::ScriptedRun run = Start("", kEndMs, {}, env);
    chmod(CloudFolder().c_str(), 0755);
    ASSERT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(LaunchCount(), start) << "an older cloud copy took the file's place\n" << run.log;
    if (faulty) {
      if (GetParam().fault == CloudFault::kDiskFull) {
        EXPECT_NE(e2e::ReadFile(Mark()).find("saveUpdate.rms.kv"), std::string::npos)
            << "no write found the disk full";
      }
      ExpectOneLineForEachMirrorNotWritten(run.log, kUpdateFile);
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
    // The same, as the earlier version kept them: its window dropped key 1 from the other device's
    // copy, whose batteries count it all the same.
    {"EarlierSettingsWithSixteenHereAndTheNewestSixteenThere",
     kSettingsFile,
     EarlierSettings(1000, Keys(1, 16)),
     EarlierSettings(1100, Keys(2, 17)),
     1100,
     Keys(1, 17),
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

}  // namespace
