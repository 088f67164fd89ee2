// A purchase is the player's once its batteries are in the save, and only then is it finished with
// the store. The player has 500 batteries and buys the pack of 150 in a start whose save fails one
// way: the save cannot be read at that start (chmod 000, the program run unprivileged), its writes
// find the disk full (ENOSPC, through the preloaded DiskFaults library), or the program is killed
// right after the save that holds the purchase is renamed into place, before the store hears of it.
// The next normal start shows 650 batteries, saved, with the purchase credited once and finished, and
// tells the player so over its home page: what arrived and the count now, until a tap (the killed
// start credited it and could tell no one: its notice waited in Documents).
// The start that cannot read the save tells the player so on the home page (a notice the next start
// does not show), and the starts whose save fails tell the player that the purchase comes again.
// The ad removal, bought on a full disk, is recorded the same way by the next start. Runs are
// headless on virtual time with the default bundle; the pictures are kept in the test's build
// folder. Beside them: a purchase waiting for the save outlives the store's state put back from a
// backup under the run, a purchase no offer prices stays with the store, a store that cannot keep its
// state takes no purchase (so nothing is paid twice), and the battery page shows what arrived.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/gameplay/GameApp.h"
#include "game/gameplay/SaveCodec.h"
#include "host/core/Clock.h"
#include "host/core/RunLoop.h"
#include "host/services/Store.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/e2e/SaveRecords.h"
#include "tests/e2e/StopPoints.h"
#include "tests/e2e/StoreRecords.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"

namespace {

namespace fs = std::filesystem;

using e2e::Picture;
using e2e::RunAs;

constexpr int kBatteries = 500;
constexpr int kPack = 150;
constexpr const char* kCredited = "purchase credited 150 batteries";
constexpr const char* kProgressNotice = "the player is told that this run's progress is not saved";

// The line that says the player is told text `text` in `words` (line breaks as "\n").
std::string Told(int text, const std::string& words) {
  return "the player is told (text " + std::to_string(text) + "): \"" + words + "\"";
}
constexpr const char* kToldAnything = "the player is told (text ";

// How the save fails in the start that buys.
enum class Fault { kCannotBeRead, kDiskFull, kKilledBeforeTheFinish };
struct Row {
  const char* name;
  Fault fault;
};
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

// The player's save: 500 batteries, on a first run (the loading screen leads to the intro, as it
// does with the defaults of a start that cannot read the save).
host::Bytes PlayersSave() {
  savefile::Settings s;
  s.batteries = kBatteries;
  return savefile::EncodeSettings(s);
}

// How bright a picture is: the mean of its colour channels (0 to 255).
double Brightness(const Picture& p) {
  double sum = 0;
  for (size_t i = 0; i < p.rgba.size(); i += 4) sum += (p.rgba[i] + p.rgba[i + 1] + p.rgba[i + 2]) / 3.0;
  return p.rgba.empty() ? 0 : sum / (p.rgba.size() / 4);
}

// The starts of one test, on one data folder; their pictures and files are named after `name`.
class PurchaseRuns {
 protected:
  explicit PurchaseRuns(std::string name) : name_(std::move(name)) {}
  // The data folder of the row's starts (RunScript's, by the prefix of its files).
  fs::path Data() const { return dir.path() / (name_ + "-data"); }
  fs::path Save() const { return Data() / "Documents" / "save59.rms"; }
  fs::path Shots() const { return fs::path(SKYVEXER_E2E_SHOTS) / "purchase"; }

  // The store's transactions not finished yet, as its file holds them.
  size_t Unfinished() { return e2e::UnfinishedPurchases(Data()); }
  savefile::Settings Saved() {
    std::ifstream in(Save(), std::ios::binary);
    const host::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    savefile::Settings s;
    std::string error;
    EXPECT_TRUE(savefile::DecodeSettings(bytes, s, error)) << error;
    return s;
  }
  // A start of the program on the data folder (unprivileged when the test is the superuser), until
  // endMs of the script's clock; its pictures are named after the row. Prepare makes it ready for
  // the test to start itself.
  e2e::ScriptedStart Prepare(const std::string& script, int endMs, const std::vector<e2e::Shot>& shots,
                             const std::vector<std::string>& env = {},
                             const std::string& settings = e2e::StoreCatalogue()) {
    return e2e::PrepareScript(e2e::kDeviceClasses[0], testsupport::DefaultBundle(), dir.path(), script,
                              settings, endMs, shots, Shots(), name_ + "-", true, env, RunAs::kUnprivileged);
  }
  e2e::ScriptedRun Start(const std::string& script, int endMs, const std::vector<e2e::Shot>& shots,
                         const std::vector<std::string>& env = {},
                         const std::string& settings = e2e::StoreCatalogue()) {
    const e2e::ScriptedStart start = Prepare(script, endMs, shots, env, settings);
    return e2e::Finished(start, e2e::RunProgram(start.program, start.log));
  }
  fs::path StoreFolder() const { return Data() / "Library" / "Application Support" / "Store"; }
  // A purchase of `product` the store took while the program was away (its save failed, or another
  // program bought it and was killed before its save): paid, not finished.
  void PayWhileAway(const std::string& product) {
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>(std::make_shared<host::ManualClock>()));
    auto store = host::services::Store::Create(StoreFolder().string());
    store->AddProduct({product, "Batteries", "Batteries", 0.99, "en_US", true});
    store->AddPayment(product);
    host::RunLoop::Main().RunUntilIdle();
    store.reset();
    host::RunLoop::SetMain(nullptr);
  }
  void WriteSave(const savefile::Settings& s) {
    fs::create_directories(Data() / "Documents");
    e2e::WriteFile(Save(), savefile::EncodeSettings(s));
  }
  // The player's save with 500 batteries in the data folder.
  void WritePlayersSave() {
    fs::create_directories(Data() / "Documents");
    const host::Bytes save = PlayersSave();
    std::ofstream(Save(), std::ios::binary)
        .write(reinterpret_cast<const char*>(save.data()), static_cast<std::streamsize>(save.size()));
  }

  testsupport::TempDir dir;
  std::string name_;
};

class PurchaseSave : public PurchaseRuns, public ::testing::TestWithParam<Row> {
 protected:
  PurchaseSave() : PurchaseRuns(GetParam().name) {}
};

TEST_P(PurchaseSave, ThePackOf150IsCreditedOnceByTheNextNormalStart) {
  const Fault fault = GetParam().fault;
  fs::create_directories(Data() / "Documents");
  {
    const host::Bytes save = PlayersSave();
    std::ofstream(Save(), std::ios::binary)
        .write(reinterpret_cast<const char*>(save.data()), static_cast<std::streamsize>(save.size()));
  }
  const fs::path mark = dir.path() / "faults.txt";

  // The start that buys. The home page shows from 5 s on; the start that cannot read the save shows
  // its notice there first, which a tap closes.
  std::string script = e2e::StartToTheHomePage();
  int buyAt = 5500;
  std::vector<std::string> env;
  std::vector<e2e::Shot> shots;
  switch (fault) {
    case Fault::kCannotBeRead:
      ASSERT_EQ(chmod(Save().c_str(), 0), 0);
      shots.push_back({5200, "home"});
      script += e2e::Tap(5500, 240, 160);
      buyAt = 7000;
      break;
    case Fault::kDiskFull:
      env = {std::string("LD_PRELOAD=") + SKYVEXER_DISK_FAULTS, "ASAN_OPTIONS=verify_asan_link_order=0",
             "SKYVEXER_TEST_NO_SPACE=save59.rms", "SKYVEXER_TEST_DISK_FAULT_MARK=" + mark.string()};
      break;
    case Fault::kKilledBeforeTheFinish:
      // Killed at the save that follows the store's record of the purchase.
      env = {std::string("LD_PRELOAD=") + SKYVEXER_DISK_FAULTS, "ASAN_OPTIONS=verify_asan_link_order=0",
             "SKYVEXER_TEST_KILL_AFTER_RENAME=save59.rms", "SKYVEXER_TEST_KILL_AFTER_RENAME_OF=state.plist",
             "SKYVEXER_TEST_DISK_FAULT_MARK=" + mark.string()};
      break;
  }
  script += e2e::BuyThePackOf150(buyAt);
  if (fault != Fault::kKilledBeforeTheFinish) shots.push_back({buyAt + 3700, "not-saved"});
  const e2e::ScriptedRun buying = Start(script, buyAt + 4500, shots, env);
  if (fault == Fault::kCannotBeRead) {
    ASSERT_EQ(chmod(Save().c_str(), 0600), 0);
  }

  if (fault == Fault::kKilledBeforeTheFinish) {
    ASSERT_EQ(buying.status, -1) << "the start was not killed\n" << buying.log;
    EXPECT_EQ(e2e::ReadFile(mark), "save59.rms\n");
    // The save holds the purchase; the store never heard that it was kept.
    EXPECT_EQ(Saved().batteries, kBatteries + kPack);
    EXPECT_EQ(Saved().credited.size(), 1u);
    EXPECT_EQ(e2e::Occurrences(buying.log, kCredited), 0u) << "killed before its line";
  } else {
    ASSERT_EQ(buying.status, 0) << buying.log;
    ASSERT_TRUE(e2e::PicturesOfTheScreen(buying, e2e::kDeviceClasses[0], shots.size())) << buying.log;
    EXPECT_EQ(e2e::Occurrences(buying.log, kCredited), 0u) << buying.log;
    EXPECT_EQ(e2e::Occurrences(buying.log, "purchase of 150 batteries not saved"), 1u) << buying.log;
    EXPECT_EQ(Saved().batteries, kBatteries) << "the save was written after all";
    EXPECT_TRUE(Saved().credited.empty());
    // The purchase's notice: the screen under it dimmed.
    EXPECT_LT(Brightness(buying.pictures.back()), 60.0);
    if (fault == Fault::kDiskFull) {
      EXPECT_NE(e2e::ReadFile(mark).find("save59.rms"), std::string::npos) << "no write found the disk full";
    } else {
      // The player was told once, on the home page, that this run's progress is not saved.
      EXPECT_EQ(e2e::Occurrences(buying.log, kProgressNotice), 1u) << buying.log;
      EXPECT_LT(Brightness(buying.pictures.front()), 60.0) << "no notice over the home page";
    }
  }
  EXPECT_EQ(Unfinished(), 1u) << "the purchase was finished before its batteries were saved";

  // The next normal start: the store delivers the purchase again, at the loading screen. The home
  // page tells what arrived until a tap (at 6 s).
  const e2e::ScriptedRun next = Start(e2e::StartToTheHomePage() + e2e::Tap(6000, 240, 160), 7200,
                                      {{5700, "next-home"}, {6700, "next-tapped"}});
  ASSERT_EQ(next.status, 0) << next.log;
  ASSERT_TRUE(e2e::PicturesOfTheScreen(next, e2e::kDeviceClasses[0], 2)) << next.log;
  EXPECT_EQ(Saved().batteries, kBatteries + kPack);
  EXPECT_EQ(Unfinished(), 0u) << "the purchase is still with the store";
  EXPECT_EQ(e2e::Occurrences(buying.log + next.log, kCredited),
            fault == Fault::kKilledBeforeTheFinish ? 0u : 1u)
      << next.log;
  if (fault == Fault::kKilledBeforeTheFinish) {
    EXPECT_EQ(e2e::Occurrences(next.log, "already credited"), 1u) << next.log;
  }
  EXPECT_EQ(e2e::Occurrences(next.log, kProgressNotice), 0u) << "the notice came again";
  // Credited by the start that was killed, or arrived at this one: told over the home page, once (the
  // killed start kept its notice before the save that credited it).
  EXPECT_EQ(e2e::Occurrences(next.log, kToldAnything), 1u) << next.log;
  EXPECT_EQ(e2e::Occurrences(next.log,
                             Told(299, "Thank you! 150 batteries are yours.\\nYou now have 650 batteries.")),
            1u)
      << "the purchase is not told over the home page\n"
      << next.log;
  EXPECT_LT(Brightness(next.pictures.front()), 60.0) << "no notice over the home page";
  EXPECT_GT(Brightness(next.pictures.back()), 60.0) << "the notice stayed after a tap";
}

// The ad removal is a promise the same way: bought while "saveUpdateV121.rms" finds the disk full,
// it is not granted, the notice says it comes again, and the store keeps it; the next normal start
// records the paid application and finishes it.
class AdRemovalSave : public PurchaseRuns, public ::testing::Test {
 protected:
  AdRemovalSave() : PurchaseRuns("AdRemovalDiskFull") {}
  // The application type "saveUpdateV121.rms" holds (0 without a readable one).
  int SavedAppType() {
    const std::string file = e2e::ReadFile(Data() / "Documents" / "saveUpdateV121.rms");
    const host::Bytes bytes(file.begin(), file.end());
    int type = 0;
    std::string error;
    return savefile::DecodePurchase(bytes, type, error) ? type : 0;
  }
};

TEST_F(AdRemovalSave, IsRecordedByTheNextNormalStartWhenItsSaveFindsTheDiskFull) {
  const fs::path mark = dir.path() / "faults.txt";
  // On the home page, the sign at its right (the free application's, in place 3 s after the page
  // came) starts the purchase.
  const std::string script = e2e::StartToTheHomePage() + e2e::Tap(9000, 435, 140);
  const e2e::ScriptedRun buying =
      Start(script, 12500, {{11500, "not-saved"}},
            {std::string("LD_PRELOAD=") + SKYVEXER_DISK_FAULTS, "ASAN_OPTIONS=verify_asan_link_order=0",
             "SKYVEXER_TEST_NO_SPACE=saveUpdateV121.rms", "SKYVEXER_TEST_DISK_FAULT_MARK=" + mark.string()});
  ASSERT_EQ(buying.status, 0) << buying.log;
  ASSERT_EQ(e2e::Occurrences(buying.log, "ad removal purchase started"), 1u) << buying.log;
  EXPECT_NE(e2e::ReadFile(mark).find("saveUpdateV121.rms"), std::string::npos)
      << "no write found the disk full";
  EXPECT_EQ(e2e::Occurrences(buying.log, "the ad removal could not be saved"), 1u) << buying.log;
  ASSERT_TRUE(e2e::PicturesOfTheScreen(buying, e2e::kDeviceClasses[0], 1)) << buying.log;
  EXPECT_LT(Brightness(buying.pictures.back()), 60.0) << "no notice that the purchase comes again";
  EXPECT_NE(SavedAppType(), GameApp::APP_TYPE_PAID);
  EXPECT_EQ(Unfinished(), 1u) << "the ad removal was finished before it was saved";

  const e2e::ScriptedRun next = Start(e2e::StartToTheHomePage(), 6500, {});
  ASSERT_EQ(next.status, 0) << next.log;
  EXPECT_EQ(SavedAppType(), GameApp::APP_TYPE_PAID);
  EXPECT_EQ(Unfinished(), 0u) << "the ad removal is still with the store";
}

const Row kRows[] = {{"SaveCannotBeRead", Fault::kCannotBeRead},
                     {"DiskFull", Fault::kDiskFull},
                     {"KilledBeforeTheFinish", Fault::kKilledBeforeTheFinish}};
INSTANTIATE_TEST_SUITE_P(Faults, PurchaseSave, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A purchase the store delivers again whose pack the start does not sell (neither its configuration
// nor the store's catalogue lists the pack of 250) is paid for: it is not finished with nothing
// credited. Each start says so in one line and leaves it with the store, and the player's batteries
// stay as they were. The first start tells the player so over its home page (text 315), until a tap;
// the second says no more of it.
class UnpricedPurchase : public PurchaseRuns, public ::testing::Test {
 protected:
  UnpricedPurchase() : PurchaseRuns("UnpricedPurchase") {}
};

TEST_F(UnpricedPurchase, StaysWithTheStoreStartAfterStart) {
  const std::string pack = "org.skyvexer.game.250batteries";
  {
    // The store's own record of the purchase: paid, not finished.
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>(std::make_shared<host::ManualClock>()));
    auto store = host::services::Store::Create(StoreFolder().string());
    store->AddProduct({pack, "Batteries", "250 batteries", 2.99, "en_US", true});
    store->AddPayment(pack);
    host::RunLoop::Main().RunUntilIdle();
    const size_t unfinished = store->UnfinishedTransactions().size();
    store.reset();
    host::RunLoop::SetMain(nullptr);
    ASSERT_EQ(unfinished, 1u);
  }
  ASSERT_EQ(e2e::StoreCatalogue().find(pack), std::string::npos);
  const std::string told =
      Told(315,
           "This purchase is not sold by the game now. The store keeps it, and its batteries arrive at a "
           "start that sells it.");
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(testing::Message() << "start " << start);
    const e2e::ScriptedRun run = Start(e2e::StartToTheHomePage() + e2e::Tap(6000, 240, 160), 7200,
                                       {{5700, start == 1 ? "told" : "not-told-again"}, {6700, "home"}});
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(e2e::PicturesOfTheScreen(run, e2e::kDeviceClasses[0], 2)) << run.log;
    EXPECT_EQ(e2e::Occurrences(run.log, kToldAnything), start == 1 ? 1u : 0u) << run.log;
    EXPECT_EQ(e2e::Occurrences(run.log, told), start == 1 ? 1u : 0u) << "not told in its words\n" << run.log;
    if (start == 1) {
      EXPECT_LT(Brightness(run.pictures[0]), 60.0) << "no notice over the home page";
    } else {
      EXPECT_GT(Brightness(run.pictures[0]), 60.0) << "a notice over the home page";
    }
    EXPECT_GT(Brightness(run.pictures[1]), 60.0) << "the notice stayed after a tap";
    EXPECT_EQ(e2e::Occurrences(run.log, "a purchase of " + pack + " is priced by no offer of this start"), 1u)
        << run.log;
    EXPECT_EQ(e2e::Occurrences(run.log, "purchase credited"), 0u) << run.log;
    EXPECT_EQ(Unfinished(), 1u) << "the purchase was finished with nothing credited\n" << run.log;
    EXPECT_EQ(Saved().batteries, savefile::Settings{}.batteries);
  }
}

// A purchase is told whatever the run that credited it did. The player has 500 batteries; the pack of
// 150 was paid while the game was away (another program bought it and was killed before its save), so
// the store delivers it at the next start, whose loading screen credits it (650, saved); that start
// ends there, by SIGTERM right after the line that credits it, before any menu. The start after it
// tells what arrived over its home page, once, until a tap.
class CreditedBeforeTheMenu : public PurchaseRuns, public ::testing::Test {
 protected:
  CreditedBeforeTheMenu() : PurchaseRuns("CreditedBeforeTheMenu") {}
};

TEST_F(CreditedBeforeTheMenu, IsToldAtTheNextMenu) {
  WritePlayersSave();
  PayWhileAway("org.skyvexer.game.150batteries");
  ASSERT_EQ(Unfinished(), 1u);
  {
    e2e::StoppingRun crediting(Prepare(e2e::StartToTheHomePage(), 7200, {}), {e2e::Logged(kCredited)},
                               dir.path() / "stops.txt");
    ASSERT_TRUE(crediting.Start());
    ASSERT_EQ(crediting.NextStop(), "");
    const e2e::ScriptedRun ended = crediting.EndBy(SIGTERM);
    ASSERT_EQ(ended.status, 0) << ended.log;
    EXPECT_EQ(e2e::Occurrences(ended.log, kToldAnything), 0u) << "told before any menu\n" << ended.log;
    EXPECT_EQ(Saved().batteries, kBatteries + kPack);
  }
  const e2e::ScriptedRun next =
      Start(e2e::StartToTheHomePage() + e2e::Tap(6000, 240, 160), 7200, {{5700, "told"}, {6700, "home"}});
  ASSERT_EQ(next.status, 0) << next.log;
  ASSERT_TRUE(e2e::PicturesOfTheScreen(next, e2e::kDeviceClasses[0], 2)) << next.log;
  EXPECT_EQ(e2e::Occurrences(next.log, kToldAnything), 1u) << next.log;
  EXPECT_EQ(e2e::Occurrences(next.log,
                             Told(299, "Thank you! 150 batteries are yours.\\nYou now have 650 batteries.")),
            1u)
      << "the purchase credited by the start that ended is not told\n"
      << next.log;
  EXPECT_LT(Brightness(next.pictures[0]), 60.0) << "no notice over the home page";
  EXPECT_GT(Brightness(next.pictures[1]), 60.0) << "the notice stayed after a tap";
  EXPECT_EQ(Saved().batteries, kBatteries + kPack);
  EXPECT_EQ(Saved().credited.size(), 1u);
  EXPECT_EQ(Unfinished(), 0u);
}

// A store that cannot keep its state in a start takes no purchase then, so nothing is paid twice.
// The player has 500 batteries and buys the pack of 150; the program is killed right after the
// save that holds it (650), before the store hears of it, so the store still holds the purchase.
// The next start finds the store's state unreadable (chmod 000, the program run unprivileged) or its
// disk full (ENOSPC for state.plist, through the preloaded DiskFaults library), and the player tries
// the pack 20 times: each try fails with the notice that nothing was charged, and the save keeps
// 650 (a start that took them would count 3,650, and a save naming fewer purchases than it credited
// could pay the first one again at the next start). The start after that finishes the first
// purchase as already credited: 650.
enum class StoreFault { kStateUnreadable, kStateDiskFull };
struct StoreRow {
  const char* name;
  StoreFault fault;
};
void PrintTo(const StoreRow& row, std::ostream* os) {
  *os << row.name;
}

class StoreStateNotKept : public PurchaseRuns, public ::testing::TestWithParam<StoreRow> {
 protected:
  StoreStateNotKept() : PurchaseRuns(std::string("StoreState") + GetParam().name) {}
};

TEST_P(StoreStateNotKept, TakesNoPurchaseSoNothingIsPaidTwice) {
  constexpr int kTries = 20;
  const StoreFault fault = GetParam().fault;
  const fs::path state = StoreFolder() / host::services::Store::kStateFileName;
  const fs::path mark = dir.path() / "faults.txt";
  WritePlayersSave();

  const e2e::ScriptedRun killed =
      Start(e2e::StartToTheHomePage() + e2e::BuyThePackOf150(5500), 10000, {},
            {std::string("LD_PRELOAD=") + SKYVEXER_DISK_FAULTS, "ASAN_OPTIONS=verify_asan_link_order=0",
             "SKYVEXER_TEST_KILL_AFTER_RENAME=save59.rms", "SKYVEXER_TEST_KILL_AFTER_RENAME_OF=state.plist",
             "SKYVEXER_TEST_DISK_FAULT_MARK=" + mark.string()});
  ASSERT_EQ(killed.status, -1) << "the start was not killed\n" << killed.log;
  ASSERT_EQ(Saved().batteries, kBatteries + kPack);
  ASSERT_EQ(Unfinished(), 1u);

  // The home page tells first what the killed start credited; a tap closes it. Then on the battery
  // page the pack is tapped, the notice that follows closed by a tap, and so on.
  std::string script = e2e::StartToTheHomePage() + e2e::Tap(5500, 240, 160) + e2e::BuyThePackOf150(7000);
  for (int i = 1; i < kTries; ++i) script += e2e::BuyThePackOf150Again(10000 + 1200 * i);
  const int lastTry = 10000 + 1200 * (kTries - 1);
  std::vector<std::string> env;
  if (fault == StoreFault::kStateUnreadable) {
    ASSERT_EQ(chmod(state.c_str(), 0), 0);
  } else {
    env = {std::string("LD_PRELOAD=") + SKYVEXER_DISK_FAULTS, "ASAN_OPTIONS=verify_asan_link_order=0",
           "SKYVEXER_TEST_NO_SPACE=state.plist", "SKYVEXER_TEST_DISK_FAULT_MARK=" + mark.string()};
  }
  const e2e::ScriptedRun tries = Start(script, lastTry + 1500, {{lastTry + 700, "refused"}}, env);
  ASSERT_EQ(chmod(state.c_str(), 0600), 0);
  ASSERT_EQ(tries.status, 0) << tries.log;
  ASSERT_TRUE(e2e::PicturesOfTheScreen(tries, e2e::kDeviceClasses[0], 1)) << tries.log;
  if (fault == StoreFault::kStateUnreadable) {
    EXPECT_NE(tries.log.find(state.string() + " cannot be read now"), std::string::npos) << tries.log;
  } else {
    EXPECT_NE(e2e::ReadFile(mark).find("state.plist"), std::string::npos) << "no write found the disk full";
  }
  EXPECT_EQ(e2e::Occurrences(tries.log, "the store cannot keep its records now"), static_cast<size_t>(kTries))
      << tries.log;
  EXPECT_EQ(e2e::Occurrences(tries.log, "purchase credited"), 0u) << tries.log;
  EXPECT_EQ(e2e::Occurrences(tries.log, "the player is told (text 299)"), 1u) << tries.log;
  EXPECT_EQ(Saved().batteries, kBatteries + kPack) << "purchases that no record of the store holds were paid";
  // The last try's failure notice: the page under it dimmed.
  EXPECT_LT(Brightness(tries.pictures.back()), 60.0) << "no failure notice";

  const e2e::ScriptedRun next = Start(e2e::StartToTheHomePage(), 6500, {});
  ASSERT_EQ(next.status, 0) << next.log;
  EXPECT_EQ(e2e::Occurrences(next.log, "purchase credited"), 0u) << "paid twice\n" << next.log;
  EXPECT_EQ(e2e::Occurrences(next.log, "already credited"), 1u) << next.log;
  EXPECT_EQ(Saved().batteries, kBatteries + kPack);
  EXPECT_EQ(Unfinished(), 0u) << "the purchase is still with the store";
}

const StoreRow kStoreRows[] = {{"Unreadable", StoreFault::kStateUnreadable},
                               {"DiskFull", StoreFault::kStateDiskFull}};
INSTANTIATE_TEST_SUITE_P(Faults, StoreStateNotKept, ::testing::ValuesIn(kStoreRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Purchases the store could not finish are each credited once, however many wait and however long:
// a first start; a start whose save cannot be read (chmod 000, the program run unprivileged) buys
// the pack of 150 17 times, none saved, so the store holds all 17 unfinished; then, the save
// readable again, a start whose store folder takes no write (chmod 555) credits each once (10 +
// 17 x 150 = 2,560) but cannot record one finish, and says so for each; then, the folder writable,
// a start finishes all 17 as already credited: still 2,560 (a save keeping the newest 16 keys alone
// paid the oldest again at each such start, up to 5,110).
class UnfinishedPurchases : public PurchaseRuns, public ::testing::Test {
 protected:
  UnfinishedPurchases() : PurchaseRuns("SeventeenUnfinished") {}
};

TEST_F(UnfinishedPurchases, SeventeenWaitingThroughAStoreThatCannotWriteAreEachCreditedOnce) {
  constexpr int kTries = 17;
  constexpr int kDefaultBatteries = 10;
  const e2e::ScriptedRun first = Start(e2e::StartToTheHomePage(), 6500, {});
  ASSERT_EQ(first.status, 0) << first.log;
  ASSERT_EQ(Saved().batteries, kDefaultBatteries);

  // The save unreadable: its notice on the home page first, closed by a tap; then each try taps the
  // pack, and the notice that it comes again is closed by the next tap.
  ASSERT_EQ(chmod(Save().c_str(), 0), 0);
  std::string script = e2e::StartToTheHomePage() + e2e::Tap(5500, 240, 160) + e2e::BuyThePackOf150(7000);
  for (int i = 1; i < kTries; ++i) script += e2e::BuyThePackOf150Again(10000 + 1200 * i);
  const int lastTry = 10000 + 1200 * (kTries - 1);
  const e2e::ScriptedRun buying = Start(script, lastTry + 1500, {});
  ASSERT_EQ(chmod(Save().c_str(), 0600), 0);
  ASSERT_EQ(buying.status, 0) << buying.log;
  EXPECT_EQ(e2e::Occurrences(buying.log, "purchase of 150 batteries not saved"), static_cast<size_t>(kTries))
      << buying.log;
  EXPECT_EQ(e2e::Occurrences(buying.log, kCredited), 0u) << buying.log;
  ASSERT_EQ(Unfinished(), static_cast<size_t>(kTries));
  ASSERT_EQ(Saved().batteries, kDefaultBatteries);

  // The store's folder takes no write: each purchase is credited, once, and its finish not kept.
  ASSERT_EQ(chmod(StoreFolder().c_str(), 0555), 0);
  const e2e::ScriptedRun stuck = Start(e2e::StartToTheHomePage(), 6500, {});
  ASSERT_EQ(chmod(StoreFolder().c_str(), 0700), 0);
  ASSERT_EQ(stuck.status, 0) << stuck.log;
  EXPECT_EQ(e2e::Occurrences(stuck.log, kCredited), static_cast<size_t>(kTries)) << stuck.log;
  EXPECT_EQ(e2e::Occurrences(stuck.log, "cannot save the store's state"), static_cast<size_t>(kTries))
      << stuck.log;
  EXPECT_EQ(e2e::Occurrences(stuck.log, "it delivers it again at the next start, and it is not paid again"),
            static_cast<size_t>(kTries))
      << stuck.log;
  EXPECT_EQ(Saved().batteries, kDefaultBatteries + kTries * kPack);
  EXPECT_EQ(Saved().credited.size(), static_cast<size_t>(kTries));
  EXPECT_EQ(Unfinished(), static_cast<size_t>(kTries)) << "a finish recorded in a folder that takes no write";

  // The folder writable again: each is finished as already credited, nothing paid again.
  const e2e::ScriptedRun next = Start(e2e::StartToTheHomePage(), 6500, {});
  ASSERT_EQ(next.status, 0) << next.log;
  EXPECT_EQ(e2e::Occurrences(next.log, kCredited), 0u) << "paid twice\n" << next.log;
  EXPECT_EQ(e2e::Occurrences(next.log, "already credited"), static_cast<size_t>(kTries)) << next.log;
  EXPECT_EQ(Saved().batteries, kDefaultBatteries + kTries * kPack);
  EXPECT_EQ(Unfinished(), 0u) << "purchases still with the store";
}

// A purchase that waits for the save is not lost when the store's state is put back from a backup
// under the run. The player (500 batteries) buys the pack of 150 in a first start, and the store's
// state is backed up. The next start cannot read the save (chmod 000, the program run unprivileged):
// the player buys the pack, which the store keeps for the next start; the program stopped there,
// the state is copied back from the backup (which knows nothing of that purchase) and the save made
// readable again; then the player buys the pack once more. The store keeps both purchases (a join
// that took the one the backup lacks for finished elsewhere lost it), and the next start credits
// each once: 500 + 3 x 150, nothing left with the store, no purchase named twice. The copy comes
// back the two ways a copy is made: written into the state file in place, and as a new file renamed
// onto it.
enum class PutBack { kInPlace, kRenamed };
struct PutBackRow {
  const char* name;
  PutBack way;
};
void PrintTo(const PutBackRow& row, std::ostream* os) {
  *os << row.name;
}

class StoreStatePutBack : public PurchaseRuns, public ::testing::TestWithParam<PutBackRow> {
 protected:
  StoreStatePutBack() : PurchaseRuns(std::string("StatePutBack") + GetParam().name) {}
};

TEST_P(StoreStatePutBack, LosesNoPurchaseThatWaitsForTheSave) {
  constexpr int kPacks = 3;
  constexpr const char* kNotSaved = "purchase of 150 batteries not saved";
  const fs::path state = StoreFolder() / host::services::Store::kStateFileName;
  WritePlayersSave();
  const e2e::ScriptedRun first = Start(e2e::StartToTheHomePage() + e2e::BuyThePackOf150(5500), 10000, {});
  ASSERT_EQ(first.status, 0) << first.log;
  ASSERT_EQ(e2e::Occurrences(first.log, kCredited), 1u) << first.log;
  ASSERT_EQ(Unfinished(), 0u);
  const std::string backup = e2e::ReadFile(state);
  ASSERT_FALSE(backup.empty());

  // The save's notice on the home page closed by a tap; the pack bought at 10 s, its notice closed
  // and the pack bought again at 11.2 s.
  ASSERT_EQ(chmod(Save().c_str(), 0), 0);
  e2e::StoppingRun buying(Prepare(e2e::StartToTheHomePage() + e2e::Tap(5500, 240, 160) +
                                      e2e::BuyThePackOf150(7000) + e2e::BuyThePackOf150Again(11200),
                                  12500, {{12000, "again-not-saved"}}),
                          {e2e::Logged(kNotSaved)}, dir.path() / "stops.txt");
  ASSERT_TRUE(buying.Start());
  ASSERT_EQ(buying.NextStop(), "");
  ASSERT_EQ(Unfinished(), 1u) << "the store did not keep the purchase";
  struct stat before {};
  ASSERT_EQ(stat(state.c_str(), &before), 0);
  if (GetParam().way == PutBack::kInPlace) {
    e2e::WriteFile(state, backup);
  } else {
    const fs::path copy = StoreFolder() / "state.plist.restoring";
    e2e::WriteFile(copy, backup);
    e2e::GiveFolder(StoreFolder(), RunAs::kUnprivileged);
    fs::rename(copy, state);
  }
  struct stat after {};
  ASSERT_EQ(stat(state.c_str(), &after), 0);
  ASSERT_EQ(after.st_ino == before.st_ino, GetParam().way == PutBack::kInPlace);
  ASSERT_EQ(chmod(Save().c_str(), 0600), 0);
  const e2e::ScriptedRun bought = buying.End();
  ASSERT_EQ(bought.status, 0) << bought.log;
  ASSERT_TRUE(e2e::PicturesOfTheScreen(bought, e2e::kDeviceClasses[0], 1)) << bought.log;
  EXPECT_EQ(e2e::Occurrences(bought.log, kCredited), 0u) << bought.log;
  EXPECT_EQ(e2e::Occurrences(bought.log, kNotSaved), 2u) << bought.log;
  EXPECT_EQ(e2e::Occurrences(bought.log, "is not the state this store last read or wrote"), 1u) << bought.log;
  EXPECT_LT(Brightness(bought.pictures.back()), 60.0) << "no notice that the purchase comes again";
  EXPECT_EQ(Unfinished(), 2u) << "the store dropped a purchase the copy put back lacks\n" << bought.log;

  const e2e::ScriptedRun next = Start(e2e::StartToTheHomePage(), 6500, {});
  ASSERT_EQ(next.status, 0) << next.log;
  EXPECT_EQ(e2e::Occurrences(next.log, kCredited), 2u) << next.log;
  EXPECT_EQ(e2e::Occurrences(next.log, "already credited"), 0u) << next.log;
  const savefile::Settings saved = Saved();
  EXPECT_EQ(saved.batteries, kBatteries + kPacks * kPack);
  std::set<ExampleGame::PurchaseKey> keys;
  for (const auto& p : saved.credited) keys.insert(p.key);
  EXPECT_EQ(saved.credited.size(), static_cast<size_t>(kPacks));
  EXPECT_EQ(keys.size(), saved.credited.size()) << "a purchase named twice";
  EXPECT_EQ(Unfinished(), 0u) << "a purchase still with the store";
}

const PutBackRow kPutBackRows[] = {{"InPlace", PutBack::kInPlace}, {"Renamed", PutBack::kRenamed}};
INSTANTIATE_TEST_SUITE_P(Copies, StoreStatePutBack, ::testing::ValuesIn(kPutBackRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A purchase shows where it was bought: on the battery page the pack of 150 brings the notice
// board saying what arrived and how many batteries the player now has; it stays until a tap (six
// seconds on, it is still there), which closes it, and the page is as before. A failed purchase
// (the pack of 50, scripted to fail) brings the failure notice, whose words differ.
class PurchaseNotice : public PurchaseRuns, public ::testing::Test {
 protected:
  PurchaseNotice() : PurchaseRuns("PurchaseNotice") {}
};

TEST_F(PurchaseNotice, TheBatteryPageShowsWhatArrivedUntilATap) {
  WritePlayersSave();
  // The page from 8 s on; the pack of 150 at 8.5 s, the notice closed at 15 s, the pack of 50 at
  // 16 s.
  const std::string script = e2e::StartToTheHomePage() + e2e::BuyThePackOf150(5500) +
                             e2e::Tap(15000, 240, 20) + e2e::Tap(16000, 290, 90);
  const e2e::ScriptedRun run = Start(
      script, 17500,
      {{8300, "page"}, {9000, "arrived"}, {14800, "still"}, {15600, "closed"}, {16700, "failed"}}, {},
      e2e::StoreCatalogue() + "services.store.product.org.skyvexer.game.50batteries.outcome = failed\n");
  ASSERT_EQ(run.status, 0) << run.log;
  ASSERT_TRUE(e2e::PicturesOfTheScreen(run, e2e::kDeviceClasses[0], 5)) << run.log;
  EXPECT_EQ(e2e::Occurrences(run.log, kCredited), 1u) << run.log;
  EXPECT_EQ(Saved().batteries, kBatteries + kPack);
  const Picture& page = run.pictures[0];
  const Picture& arrived = run.pictures[1];
  const Picture& still = run.pictures[2];
  const Picture& closed = run.pictures[3];
  const Picture& failed = run.pictures[4];
  EXPECT_GT(Brightness(page), 60.0) << "the battery page is not showing";
  EXPECT_LT(Brightness(arrived), 60.0) << "no notice of what arrived";
  EXPECT_LT(Brightness(still), 60.0) << "the notice of what arrived closed by itself";
  EXPECT_GT(Brightness(closed), 60.0) << "the notice did not close";
  EXPECT_LT(Brightness(failed), 60.0) << "no failure notice";
  // The two notices: the same board, other words.
  size_t differ = 0;
  for (size_t i = 0; i < arrived.rgba.size(); i += 4)
    differ += arrived.rgba[i] != failed.rgba[i] || arrived.rgba[i + 1] != failed.rgba[i + 1] ||
              arrived.rgba[i + 2] != failed.rgba[i + 2];
  EXPECT_GT(differ, 500u) << "the notice of what arrived reads as the failure notice";
}

// A purchase that arrives at a start and stays with the store is told over that start's home page,
// once: the store delivers it again at every start, and the later ones say nothing more of it. The
// save names as many purchases as it can hold (no start can credit another), or the count is so near
// its most that the pack of 150 would pass it (a start at which it fits adds it). A notice of the
// first start (until a tap), none at the second.
struct HeldRow {
  const char* name;
  savefile::Settings save;
  int text;
  const char* words;
  const char* line;  // the line of each start that keeps it with the store
};
void PrintTo(const HeldRow& row, std::ostream* os) {
  *os << row.name;
}

class HeldAtAStart : public PurchaseRuns, public ::testing::TestWithParam<HeldRow> {
 protected:
  HeldAtAStart() : PurchaseRuns(std::string("HeldAtAStart") + GetParam().name) {}
};

TEST_P(HeldAtAStart, IsToldOverTheFirstHomePageAndNotAgain) {
  const HeldRow& row = GetParam();
  WriteSave(row.save);
  PayWhileAway("org.skyvexer.game.150batteries");
  ASSERT_EQ(Unfinished(), 1u);
  const std::string told = Told(row.text, row.words);
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(testing::Message() << "start " << start);
    const e2e::ScriptedRun run = Start(e2e::StartToTheHomePage() + e2e::Tap(6000, 240, 160), 7200,
                                       {{5700, start == 1 ? "told" : "not-told-again"}, {6700, "home"}});
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(e2e::PicturesOfTheScreen(run, e2e::kDeviceClasses[0], 2)) << run.log;
    EXPECT_EQ(e2e::Occurrences(run.log, row.line), 1u) << run.log;
    EXPECT_EQ(e2e::Occurrences(run.log, "purchase credited"), 0u) << run.log;
    EXPECT_EQ(Unfinished(), 1u) << "finished with nothing credited\n" << run.log;
    EXPECT_EQ(Saved().batteries, row.save.batteries);
    EXPECT_EQ(Saved().credited.size(), row.save.credited.size());
    if (start == 1) {
      EXPECT_EQ(e2e::Occurrences(run.log, kToldAnything), 1u) << run.log;
      EXPECT_EQ(e2e::Occurrences(run.log, told), 1u) << "not told in its words\n" << run.log;
      EXPECT_LT(Brightness(run.pictures[0]), 60.0) << "no notice over the home page";
    } else {
      EXPECT_EQ(e2e::Occurrences(run.log, kToldAnything), 0u) << "told again\n" << run.log;
      EXPECT_EQ(e2e::Occurrences(run.log, "the player was told of that purchase before (text " +
                                              std::to_string(row.text) + ")"),
                1u)
          << run.log;
      EXPECT_GT(Brightness(run.pictures[0]), 60.0) << "a notice over the home page";
    }
    EXPECT_GT(Brightness(run.pictures[1]), 60.0) << "the notice stayed after a tap";
  }
}

// A save of a first run (the loading screen leads to the intro) with `batteries`, naming `purchases`.
savefile::Settings SaveWith(int32_t batteries, size_t purchases) {
  return e2e::SaveNamingPurchases(batteries, purchases);
}

const HeldRow kHeldRows[] = {
    {"NoRoomToNameIt", SaveWith(500, savefile::kMaxCreditedPurchases), 302,
     "Your saved game cannot hold more purchases, so this one can never be added. The store keeps it as not "
     "delivered.",
     "purchase of 150 batteries not credited: the save holds no more purchases; the store keeps it, and no "
     "later start can credit it"},
    {"PastTheMostTheCountHolds", SaveWith(ExampleGame::MAX_BATTERIES - 100, 0), 314,
     "This purchase would take your batteries past the most the game holds. The store keeps it until it "
     "fits.",
     "purchase of 150 batteries not credited: the count (2147483547) would pass the most it holds; the store "
     "keeps it for a start at which it fits"},
};
INSTANTIATE_TEST_SUITE_P(Saves, HeldAtAStart, ::testing::ValuesIn(kHeldRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A pack whose batteries would take the count past its most (2,147,483,647) is not charged: on the
// battery page the pack of 150, with 100 batteries of room, says so at once over the page; the
// store takes nothing, and the count stays.
class CountNearItsMost : public PurchaseRuns, public ::testing::Test {
 protected:
  CountNearItsMost() : PurchaseRuns("CountNearItsMost") {}
};

TEST_F(CountNearItsMost, APackPastItIsNotCharged) {
  WriteSave(SaveWith(ExampleGame::MAX_BATTERIES - 100, 0));
  const e2e::ScriptedRun run = Start(e2e::StartToTheHomePage() + e2e::BuyThePackOf150(5500), 9500,
                                     {{8300, "page"}, {9000, "refused"}});
  ASSERT_EQ(run.status, 0) << run.log;
  ASSERT_TRUE(e2e::PicturesOfTheScreen(run, e2e::kDeviceClasses[0], 2)) << run.log;
  EXPECT_EQ(e2e::Occurrences(run.log,
                             "the purchase of 150 batteries cannot start: its batteries would take the "
                             "count past the most it holds"),
            1u)
      << run.log;
  EXPECT_EQ(e2e::Occurrences(run.log,
                             Told(310,
                                  "This pack would take your batteries past the most the game can hold, so "
                                  "it cannot be bought. Nothing was charged.")),
            1u)
      << run.log;
  EXPECT_GT(Brightness(run.pictures[0]), 60.0) << "the battery page is not showing";
  EXPECT_LT(Brightness(run.pictures[1]), 60.0) << "no notice over the battery page";
  EXPECT_EQ(Unfinished(), 0u) << "the store took a payment";
  EXPECT_EQ(Saved().batteries, ExampleGame::MAX_BATTERIES - 100);
}

// With payments turned off on the device, a tap on a pack says so at once: the failure notice over
// the page and one log line, no "Purchase in progress" that nothing ends; the store takes nothing.
class PaymentsOff : public PurchaseRuns, public ::testing::Test {
 protected:
  PaymentsOff() : PurchaseRuns("PaymentsOff") {}
};

TEST_F(PaymentsOff, APurchaseThatCannotStartSaysSoAtOnce) {
  WritePlayersSave();
  const e2e::ScriptedRun run = Start(e2e::StartToTheHomePage() + e2e::BuyThePackOf150(5500), 14000,
                                     {{8300, "page"}, {9000, "refused"}, {13500, "closed"}}, {},
                                     e2e::StoreCatalogue() + "services.store.can_make_payments = 0\n");
  ASSERT_EQ(run.status, 0) << run.log;
  ASSERT_TRUE(e2e::PicturesOfTheScreen(run, e2e::kDeviceClasses[0], 3)) << run.log;
  EXPECT_EQ(e2e::Occurrences(run.log, "the purchase of 150 batteries cannot start: payments are turned off"),
            1u)
      << run.log;
  EXPECT_GT(Brightness(run.pictures[0]), 60.0) << "the battery page is not showing";
  EXPECT_LT(Brightness(run.pictures[1]), 60.0) << "no notice";
  EXPECT_GT(Brightness(run.pictures[2]), 60.0) << "the notice stays: a wait that nothing ends";
  EXPECT_EQ(Saved().batteries, kBatteries);
  EXPECT_EQ(Unfinished(), 0u);
}

}  // namespace
