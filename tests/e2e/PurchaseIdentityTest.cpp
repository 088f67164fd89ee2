// Every paid purchase has its own identity, and every purchase notice says what happened, through
// the real program (headless, virtual time, the default bundle, the store's catalogue of the
// configuration's packs, the program run unprivileged when the test is the superuser):
// - two devices of one player (two data folders on one cloud folder) whose stores date every
//   transaction at the same moment each buy the pack of 150 twice, at once: each credits both of its
//   own purchases, under four keys that all differ;
// - a store state holding a purchase numbered past the counter's range and an unfinished purchase
//   that no offer prices keeps that purchase through a new one's finish, and a later start whose
//   configuration prices it credits it once;
// - a save that names as many purchases as it can: a purchase that arrives is not credited and
//   stays with the store, and a new one does not start (nothing charged), each said in one line;
// - the ad removal ends with a notice over the home page, which a tap closes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/gameplay/SaveCodec.h"
#include "game/shell/WebLoadSettings.h"
#include "host/core/PropertyList.h"
#include "host/core/Value.h"
#include "host/crypto/Aes.h"
#include "host/crypto/Hex.h"
#include "host/services/CloudKeyValueStore.h"
#include "host/services/Store.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/e2e/SaveRecords.h"
#include "tests/e2e/StoreRecords.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"

namespace {

namespace fs = std::filesystem;

using e2e::RunAs;

constexpr const char* kCredited = "purchase credited 150 batteries";
constexpr int kFirstBatteries = 10;  // the defaults'
constexpr int kPack = 150;
constexpr const char* kSameMoment = "1700000000.25";

host::Bytes FileBytes(const fs::path& path) {
  const std::string text = e2e::ReadFile(path);
  return host::Bytes(text.begin(), text.end());
}
void WriteBytes(const fs::path& path, const host::Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
savefile::Settings DecodedSettings(const fs::path& path) {
  savefile::Settings s;
  std::string error;
  EXPECT_TRUE(savefile::DecodeSettings(FileBytes(path), s, error)) << error;
  return s;
}
// How bright a picture is: the mean of its colour channels (0 to 255).
double Brightness(const e2e::Picture& p) {
  double sum = 0;
  for (size_t i = 0; i < p.rgba.size(); i += 4) sum += (p.rgba[i] + p.rgba[i + 1] + p.rgba[i + 2]) / 3.0;
  return p.rgba.empty() ? 0 : sum / (p.rgba.size() / 4);
}

// The starts of one test; each device's data folder, logs and pictures are named after the test.
class PurchaseIdentity : public ::testing::Test {
 protected:
  void SetUp() override { name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name(); }
  fs::path Data(const std::string& device = "") const {
    return dir.path() / (name_ + (device.empty() ? "" : "-" + device) + "-data");
  }
  fs::path Save(const std::string& device = "") const { return Data(device) / "Documents" / "save59.rms"; }
  fs::path StoreFolder() const { return Data() / "Library" / "Application Support" / "Store"; }
  fs::path Shots() const { return fs::path(SKYVEXER_E2E_SHOTS) / "purchase-identity"; }
  // A start on the test's data folder until endMs of the script's clock.
  e2e::ScriptedRun Start(const std::string& script, int endMs, const std::vector<e2e::Shot>& shots = {}) {
    return e2e::RunScript(e2e::kDeviceClasses[0], testsupport::DefaultBundle(), dir.path(), script,
                          e2e::StoreCatalogue(), endMs, shots, Shots(), name_ + "-", true, {},
                          RunAs::kUnprivileged);
  }

  testsupport::TempDir dir;
  std::string name_;
};

// Two devices of one player, the cloud chosen on both, their stores dating every transaction at
// one moment: after a first start each, both buy the pack of 150 twice in runs that overlap. Each
// credits its own two purchases, and the four keys differ; started twice more each, both hold all
// four purchases: 610 batteries. With identifiers counted per device, both gave "1000000001" and
// "1000000002" at that moment: two keys for four payments.
TEST_F(PurchaseIdentity, TwoDevicesBuyingTwiceAtOneMomentEachKeepTheirOwnPurchases) {
  const fs::path cloud = dir.path() / "shared-cloud";
  fs::create_directories(cloud);
  const std::string settings = e2e::StoreCatalogue() + host::services::CloudKeyValueStore::kFolderSetting +
                               std::string(" = ") + cloud.string() + "\n" +
                               host::services::Store::kDateSetting + " = " + kSameMoment + "\n";
  const auto start = [&](const std::string& device, const std::string& script, int endMs) {
    WriteBytes(Data(device) / "Documents" / "config.cfg", {1, 0});
    return e2e::RunScript(e2e::kDeviceClasses[0], testsupport::DefaultBundle(), dir.path(), script, settings,
                          endMs, {}, Shots(), name_ + "-" + device + "-", true, {}, RunAs::kUnprivileged);
  };
  const std::vector<std::string> devices = {"a", "b"};
  for (const std::string& device : devices) {
    const e2e::ScriptedRun first = start(device, e2e::StartToTheHomePage(), 6500);
    ASSERT_EQ(first.status, 0) << first.log;
  }
  const std::string twice =
      e2e::StartToTheHomePage() + e2e::BuyThePackOf150(5500) + e2e::BuyThePackOf150Again(9700);
  std::vector<std::future<e2e::ScriptedRun>> buying;
  for (const std::string& device : devices)
    buying.push_back(std::async(std::launch::async, start, device, twice, 11500));
  std::set<ExampleGame::PurchaseKey> keys;
  for (size_t i = 0; i < devices.size(); ++i) {
    SCOPED_TRACE(devices[i]);
    const e2e::ScriptedRun bought = buying[i].get();
    ASSERT_EQ(bought.status, 0) << bought.log;
    EXPECT_EQ(e2e::Occurrences(bought.log, kCredited), 2u) << bought.log;
    EXPECT_EQ(e2e::Occurrences(bought.log, "already credited"), 0u) << bought.log;
    EXPECT_EQ(e2e::UnfinishedPurchases(Data(devices[i])), 0u);
    for (const auto& p : DecodedSettings(Save(devices[i])).credited) keys.insert(p.key);
  }
  EXPECT_EQ(keys.size(), 4u) << "two devices' purchases share a key";

  for (int round = 0; round < 2; ++round) {
    for (const std::string& device : devices) {
      const e2e::ScriptedRun next = start(device, "", 2000);
      ASSERT_EQ(next.status, 0) << next.log;
    }
  }
  for (const std::string& device : devices) {
    SCOPED_TRACE(device);
    const savefile::Settings s = DecodedSettings(Save(device));
    EXPECT_EQ(s.batteries, kFirstBatteries + 4 * kPack);
    EXPECT_EQ(s.credited.size(), 4u);
  }
}

// The store's state as a hand-made file holds it: its counter at 1, a purchase numbered past the
// counter's range, and an unfinished purchase "1000000001" of the pack of 250, which no offer of the
// bundle's configuration prices. The player buys the pack of 150: its transaction is given an
// identifier none of those has, and its finish leaves the held purchase with the store (once the
// new one took "1000000001" again, and its finish removed the held one, paid and never credited).
// A later start whose configuration sells the pack of 250 credits it, once.
TEST_F(PurchaseIdentity, AHeldPurchaseOutlivesANewOneWhenTheStateHoldsAnIdentifierPastTheCounter) {
  const std::string pack = "org.skyvexer.game.250batteries";
  const host::Value held(host::ValueDictionary{{"product", host::Value(pack)},
                                               {"quantity", host::Value(1)},
                                               {"state", host::Value(1)},
                                               {"id", host::Value("1000000001")},
                                               {"original", host::Value("")},
                                               {"date", host::Value(1600000000.0)},
                                               {"originalDate", host::Value(0.0)}});
  const host::Value pastTheRange(host::ValueDictionary{{"product", host::Value("org.skyvexer.game.noads")},
                                                       {"id", host::Value("1999999999999999")},
                                                       {"date", host::Value(1600000000.0)}});
  fs::create_directories(StoreFolder());
  ASSERT_EQ(host::PropertyList::WriteToFile(
                (StoreFolder() / host::services::Store::kStateFileName).string(),
                host::Value(host::ValueDictionary{{"nextTransaction", host::Value(1)},
                                                  {"purchases", host::Value(host::ValueArray{pastTheRange})},
                                                  {"unfinished", host::Value(host::ValueArray{held})}}),
                host::PropertyListFormat::Binary),
            nullptr);
  ASSERT_EQ(e2e::UnfinishedPurchases(Data()), 1u);

  // The home page tells first that the held purchase stays with the store; a tap closes it.
  const e2e::ScriptedRun buying =
      Start(e2e::StartToTheHomePage() + e2e::Tap(5500, 240, 160) + e2e::BuyThePackOf150(7000), 11500);
  ASSERT_EQ(buying.status, 0) << buying.log;
  EXPECT_EQ(e2e::Occurrences(buying.log, kCredited), 1u) << buying.log;
  EXPECT_EQ(e2e::Occurrences(buying.log, "a purchase of " + pack + " is priced by no offer of this start"),
            1u)
      << buying.log;
  EXPECT_EQ(e2e::Occurrences(buying.log, "the player is told (text 315)"), 1u) << buying.log;
  const std::vector<host::services::Transaction> left = e2e::UnfinishedTransactions(Data());
  ASSERT_EQ(left.size(), 1u) << buying.log;
  EXPECT_EQ(left[0].productIdentifier + " " + left[0].transactionIdentifier, pack + " 1000000001")
      << "the held purchase went with the new one's finish\n"
      << buying.log;
  EXPECT_EQ(DecodedSettings(Save()).batteries, kFirstBatteries + kPack);

  // The configuration kept from a fetch sells the pack of 250 now.
  const std::string offers =
      "THEME_ID=0;\nBATTERIES=org.skyvexer.game.150batteries, 150, 0;\nBATTERIES=" + pack + ", 250, 0;\n";
  const auto key = host::crypto::HexDecode(WebLoadSettings::kDefaultSetupKeyHex);
  const auto iv = host::crypto::HexDecode(WebLoadSettings::kDefaultSetupIvHex);
  ASSERT_TRUE(key && iv);
  const host::crypto::AesResult cipher =
      host::crypto::Aes128CbcEncrypt(*key, *iv, offers.data(), offers.size());
  ASSERT_TRUE(cipher.ok());
  WriteBytes(Data() / "Documents" / WebLoadSettings::kFileName, cipher.data);
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(testing::Message() << "start " << start);
    const e2e::ScriptedRun next = Start(e2e::StartToTheHomePage(), 6500);
    ASSERT_EQ(next.status, 0) << next.log;
    EXPECT_EQ(e2e::Occurrences(next.log, "purchase credited 250 batteries"), start == 1 ? 1u : 0u)
        << next.log;
    EXPECT_EQ(e2e::UnfinishedPurchases(Data()), 0u) << next.log;
    EXPECT_EQ(DecodedSettings(Save()).batteries, kFirstBatteries + kPack + 250);
  }
}

// A save that names as many purchases as it can (43,618), and a purchase of the pack of 150 the
// store delivers at start: it is not credited, stays with the store, and one line says that no later
// start can credit it; the home page tells the player so, until a tap. The pack of 150 tapped on the
// battery page then does not start: a notice over the page, one line, and nothing more for the store.
TEST_F(PurchaseIdentity, ASaveWithNoRoomForAPurchaseTakesNoneAndSaysSo) {
  const savefile::Settings full = e2e::SaveNamingPurchases(500, savefile::kMaxCreditedPurchases);
  ASSERT_EQ(savefile::kMaxCreditedPurchases, 43618) << "the bound the notice is about moved";
  const host::Bytes save = savefile::EncodeSettings(full);
  ASSERT_FALSE(save.empty());
  WriteBytes(Save(), save);
  {
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>(std::make_shared<host::ManualClock>()));
    auto store = host::services::Store::Create(StoreFolder().string());
    store->AddProduct({"org.skyvexer.game.150batteries", "Batteries", "150 batteries", 0.99, "en_US", true});
    store->AddPayment("org.skyvexer.game.150batteries");
    host::RunLoop::Main().RunUntilIdle();
    store.reset();
    host::RunLoop::SetMain(nullptr);
  }
  ASSERT_EQ(e2e::UnfinishedPurchases(Data()), 1u);

  e2e::ScriptedRun run =
      Start(e2e::StartToTheHomePage() + e2e::Tap(5500, 240, 160) + e2e::BuyThePackOf150(6500), 11500,
            {{5200, "told"}, {9300, "page"}, {10200, "refused"}});
  ASSERT_EQ(run.status, 0) << run.log;
  ASSERT_TRUE(e2e::PicturesOfTheScreen(run, e2e::kDeviceClasses[0], 3)) << run.log;
  EXPECT_EQ(
      e2e::Occurrences(run.log,
                       "the player is told (text 302): \"Your saved game cannot hold more purchases, so "
                       "this one can never be added. The store keeps it as not delivered.\""),
      1u)
      << run.log;
  EXPECT_LT(Brightness(run.pictures[0]), 60.0) << "the purchase kept with the store is not told";
  run.pictures.erase(run.pictures.begin());
  EXPECT_EQ(e2e::Occurrences(run.log,
                             "the save holds no more purchases; the store keeps it, and no later start "
                             "can credit it"),
            1u)
      << run.log;
  EXPECT_EQ(e2e::Occurrences(run.log,
                             "the purchase of 150 batteries cannot start: the save holds no more "
                             "purchases"),
            1u)
      << run.log;
  EXPECT_EQ(e2e::Occurrences(run.log, "purchase credited"), 0u) << run.log;
  EXPECT_GT(Brightness(run.pictures[0]), 60.0) << "the battery page is not showing";
  EXPECT_LT(Brightness(run.pictures[1]), 60.0) << "no notice";
  EXPECT_EQ(e2e::UnfinishedPurchases(Data()), 1u) << "finished with nothing credited, or a payment taken";
  const savefile::Settings after = DecodedSettings(Save());
  EXPECT_EQ(after.batteries, 500);
  EXPECT_EQ(after.credited.size(), full.credited.size());
}

// The ad removal, bought with the sign at the home page's right (the free application's, in place 3
// s after the page came), ends with a notice over the page that the ads are removed, and the sign is
// gone; a tap closes the notice.
TEST_F(PurchaseIdentity, TheAdRemovalEndsWithANotice) {
  const std::string script = e2e::StartToTheHomePage() + e2e::Tap(9000, 435, 140) + e2e::Tap(11000, 240, 20);
  const e2e::ScriptedRun run = Start(script, 12500, {{8800, "home"}, {10200, "removed"}, {11800, "closed"}});
  ASSERT_EQ(run.status, 0) << run.log;
  ASSERT_TRUE(e2e::PicturesOfTheScreen(run, e2e::kDeviceClasses[0], 3)) << run.log;
  ASSERT_EQ(e2e::Occurrences(run.log, "ad removal purchase started"), 1u) << run.log;
  EXPECT_EQ(e2e::Occurrences(run.log, "the ad removal is recorded"), 1u) << run.log;
  EXPECT_GT(Brightness(run.pictures[0]), 60.0) << "the home page is not showing";
  EXPECT_LT(Brightness(run.pictures[1]), 60.0) << "the ad removal ended with no notice";
  EXPECT_GT(Brightness(run.pictures[2]), 60.0) << "the notice did not close";
  EXPECT_EQ(e2e::UnfinishedPurchases(Data()), 0u);
}

}  // namespace
