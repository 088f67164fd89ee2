// The cloud mirror of the saves through the real program, with the cloud chosen ("config.cfg" holds
// 01 00) and the cloud key-value store in the data folder. A save whose cloud copy cannot be written
// leaves no older copy for the next start to take in its place (the older one is removed), or does
// not count as written; and a cloud copy never takes the place of a local file that holds a purchase
// it lacks (the batteries of a credited pack, the ad removal). The player buys the pack of 150 with
// 10 batteries while the cloud copy of the settings finds the disk full (ENOSPC, through the
// preloaded DiskFaults library) or the cloud's folder cannot be written at all; the next start shows
// 160. The launch count, written at every start, keeps its value the same way. Runs are headless on
// virtual time with the default bundle; the pictures are kept in the test's build folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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

// A start whose mirror of `file` failed each time says so in one line each time, and in no other.
void ExpectOneLineForEachMirrorNotWritten(const std::string& log, const std::string& file) {
  const size_t mirrored = e2e::Occurrences(log, "mppers >> saving >>flie:" + file + " ");
  EXPECT_GE(mirrored, 1u) << log;
  EXPECT_EQ(e2e::Occurrences(log, "iCloud copy of " + file + " not written"), mirrored) << log;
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

// How the cloud copy of the settings fails in the start that buys.
enum class CloudFault {
  kDiskFull,  // its writes find the disk full: the older copy can still be removed
  kReadOnly,  // the cloud's folder cannot be written: the older copy stays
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
    // The save stands: the older copy is gone, and the purchase is finished.
    EXPECT_EQ(e2e::Occurrences(buying.log, kCredited), 1u) << buying.log;
    EXPECT_TRUE(CloudCopy(kSettingsFile).empty()) << "an older copy is left for the next start to take";
    EXPECT_EQ(Saved().batteries, kFirstBatteries + kPack);
    EXPECT_EQ(Saved().credited.size(), 1u);
    EXPECT_EQ(Unfinished(), 0u);
  } else {
    // The older copy stays: the save does not stand, and the store keeps the purchase.
    EXPECT_GE(e2e::Occurrences(buying.log, "the older copy could not be removed"), 1u) << buying.log;
    EXPECT_EQ(e2e::Occurrences(buying.log, kNotSaved), 1u) << buying.log;
    EXPECT_EQ(e2e::Occurrences(buying.log, kCredited), 0u) << buying.log;
    EXPECT_EQ(CloudCopy(kSettingsFile), olderCopy);
    EXPECT_EQ(Unfinished(), 1u)
        << "the purchase was finished while an older copy would take the save's place";
  }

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

// Every mirrored file keeps what its save wrote when its cloud copy cannot be written: the launch
// count, written at every start, goes on from the start whose copy found the disk full.
TEST_F(CloudMirror, TheLaunchCountGoesOnFromAStartWhoseCloudCopyFoundTheDiskFull) {
  const int kEndMs = 2000;
  const e2e::ScriptedRun first = Start("", kEndMs);
  ASSERT_EQ(first.status, 0) << first.log;
  const int counted = LaunchCount();
  ASSERT_EQ(FileBytes(Documents() / kUpdateFile), CloudCopy(kUpdateFile)) << first.log;

  const e2e::ScriptedRun full = Start("", kEndMs, {}, CloudDiskFull(kUpdateFile));
  ASSERT_EQ(full.status, 0) << full.log;
  EXPECT_NE(e2e::ReadFile(Mark()).find("saveUpdate.rms.kv"), std::string::npos)
      << "no write found the disk full";
  ExpectOneLineForEachMirrorNotWritten(full.log, kUpdateFile);
  EXPECT_EQ(LaunchCount(), counted + 1);

  const e2e::ScriptedRun next = Start("", kEndMs);
  ASSERT_EQ(next.status, 0) << next.log;
  EXPECT_EQ(LaunchCount(), counted + 2) << "an older cloud copy took the file's place\n" << next.log;
  EXPECT_EQ(FileBytes(Documents() / kUpdateFile), CloudCopy(kUpdateFile)) << "not mirrored again";
}

// A cloud copy that lacks a purchase the local file holds is older than it, whatever else it holds,
// and is not used (one log line); one that holds every purchase of the local file's is used.
struct CopyRow {
  const char* name;
  const char* file;
  host::Bytes local;
  host::Bytes cloud;
  bool used;
};
void PrintTo(const CopyRow& row, std::ostream* os) {
  *os << row.name;
}

savefile::Settings WithPurchases(int batteries, std::vector<ExampleGame::PurchaseKey> keys) {
  savefile::Settings s;
  s.firstRun = false;
  s.batteries = batteries;
  for (const ExampleGame::PurchaseKey& key : keys) s.credited.push_back({key, 150});
  return s;
}

class CloudCopyOfAPurchase : public CloudMirror, public ::testing::WithParamInterface<CopyRow> {};

TEST_P(CloudCopyOfAPurchase, TakesTheLocalFilesPlaceOnlyWhenItHoldsEveryPurchaseOfIt) {
  const CopyRow& row = GetParam();
  WriteBytes(Documents() / row.file, row.local);
  SetCloudCopy(row.file, row.cloud);
  const e2e::ScriptedRun start =
      Start(e2e::StartToTheHomePage(), kHomePageEndMs, {{kHomePageShotMs, "home"}});
  ASSERT_EQ(start.status, 0) << start.log;
  ASSERT_TRUE(e2e::PicturesOfTheScreen(start, e2e::kDeviceClasses[0], 1)) << start.log;
  const std::string notUsed = std::string("cloud copy of ") + row.file + " not used";
  EXPECT_EQ(e2e::Occurrences(start.log, notUsed), row.used ? 0u : 1u) << start.log;
  const host::Bytes kept = FileBytes(Documents() / row.file);
  if (std::string(row.file) == kSettingsFile) {
    const savefile::Settings expected = DecodedSettings(row.used ? row.cloud : row.local);
    EXPECT_EQ(DecodedSettings(kept).batteries, expected.batteries) << start.log;
    EXPECT_EQ(DecodedSettings(kept).credited, expected.credited);
  } else {
    EXPECT_EQ(kept, row.used ? row.cloud : row.local) << start.log;
  }
  // The start mirrors what it kept.
  EXPECT_EQ(CloudCopy(row.file), kept);
}

const CopyRow kCopyRows[] = {
    // The player bought the pack of 150 here; the cloud holds an older save, with more of the rest.
    {"SettingsWithoutTheLocalPurchase", kSettingsFile, savefile::EncodeSettings(WithPurchases(160, {Key(1)})),
     savefile::EncodeSettings(WithPurchases(600, {})), false},
    {"SettingsWithoutOneOfTheLocalPurchases", kSettingsFile,
     savefile::EncodeSettings(WithPurchases(310, {Key(1), Key(2)})),
     savefile::EncodeSettings(WithPurchases(160, {Key(1)})), false},
    // Another device bought one more on top of this one's purchase: its copy is the newer.
    {"SettingsWithTheLocalPurchaseAndAnother", kSettingsFile,
     savefile::EncodeSettings(WithPurchases(160, {Key(1)})),
     savefile::EncodeSettings(WithPurchases(310, {Key(1), Key(2)})), true},
    {"AdRemovalNotInTheCloud", kPurchaseFile, savefile::EncodePurchase(GameApp::APP_TYPE_PAID),
     savefile::EncodePurchase(GameApp::APP_TYPE_FREE), false},
    {"AdRemovalFromAnotherDevice", kPurchaseFile, savefile::EncodePurchase(GameApp::APP_TYPE_FREE),
     savefile::EncodePurchase(GameApp::APP_TYPE_PAID), true},
};
INSTANTIATE_TEST_SUITE_P(Copies, CloudCopyOfAPurchase, ::testing::ValuesIn(kCopyRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
