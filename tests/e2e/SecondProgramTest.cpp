// A second program on a data folder whose first program still runs, let in because the folder's lock
// file was removed by hand or the whole folder put back from a backup: what the second saves survives
// the first's end, and a save of the first's that waits on a slow disk's flush meanwhile. The first rechecks
// its lock before it saves (and takes it again, saying so), and no save of its writes over a file it did not
// read: it merges with what the second wrote, so the purchase the second made stays, once, with its
// batteries. Two programs let in so that fill the save's last ledger slot: one purchase is kept, the other
// waits with the store and its buyer is told. Runs are headless on virtual time with the default bundle.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/gameplay/SaveCodec.h"
#include "game/shell/Billing.h"
#include "host/core/PropertyList.h"
#include "host/core/Temporaries.h"
#include "host/core/UserDefaults.h"
#include "host/services/Store.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/e2e/SaveRecords.h"
#include "tests/e2e/StopPoints.h"
#include "tests/e2e/StoreRecords.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPrefix = "player-";
// The line of a notice the player is told, in its words (line breaks as "\n").
std::string Told(int text, const std::string& words) {
  return "the player is told (text " + std::to_string(text) + "): \"" + words + "\"";
}
constexpr const char* kToldAnything = "the player is told (text ";
constexpr const char* kNoRoomWords =
    "Your saved game cannot hold more purchases, so this one can never be added. The store keeps it as not "
    "delivered.";
constexpr int kFirstBatteries = 10;  // the defaults'
constexpr int kPack = 150;

// What happens to the data folder while the first program idles there.
struct FolderChange {
  const char* name;
  void (*make)(const fs::path& data, const fs::path& backup);
};
void PrintTo(const FolderChange& row, std::ostream* os) {
  *os << row.name;
}

// The runs of one test on one data folder, the player's.
class OneFolder {
 protected:
  fs::path Data() const { return dir.path() / (std::string(kPrefix) + "data"); }
  fs::path Shots() const { return fs::path(SKYVEXER_E2E_SHOTS) / "second-program"; }
  // A start on the data folder until endMs of the script's clock; its files are named after
  // `prefix`, and Prepare makes it ready for the test to start itself.
  e2e::ScriptedStart Prepare(const std::string& script, int endMs, const std::vector<e2e::Shot>& shots = {},
                             const std::string& prefix = kPrefix) {
    e2e::ScriptedStart start =
        e2e::PrepareScript(e2e::kDeviceClasses[0], testsupport::DefaultBundle(), dir.path(), script,
                           e2e::StoreCatalogue(), endMs, shots, Shots(), prefix);
    start.program.data = Data();
    return start;
  }
  e2e::ScriptedRun Start(const std::string& script, int endMs, const std::vector<e2e::Shot>& shots = {},
                         const std::string& prefix = kPrefix) {
    const e2e::ScriptedStart start = Prepare(script, endMs, shots, prefix);
    return e2e::Finished(start, e2e::RunProgram(start.program, start.log));
  }
  savefile::Settings Saved() {
    const std::string text = e2e::ReadFile(Data() / "Documents" / "save59.rms");
    savefile::Settings s;
    std::string error;
    EXPECT_TRUE(savefile::DecodeSettings(host::Bytes(text.begin(), text.end()), s, error)) << error;
    return s;
  }

  testsupport::TempDir dir;
};

class SecondProgram : public OneFolder, public ::testing::TestWithParam<FolderChange> {};

TEST_P(SecondProgram, LetInByAFolderChangedUnderTheFirstKeepsItsPurchaseAfterTheFirstEnds) {
  const e2e::ScriptedRun made = Start(e2e::StartToTheHomePage(), 6500);
  ASSERT_EQ(made.status, 0) << made.log;
  ASSERT_EQ(Saved().batteries, kFirstBatteries);
  const fs::path backup = dir.path() / "backup";
  fs::copy(Data(), backup, fs::copy_options::recursive);

  // The first program idles on the folder, on the wall clock's frames.
  e2e::ProgramRun first(testsupport::DefaultBundle(), Data());
  first.settings = dir.path() / (std::string(kPrefix) + "settings.cfg");
  first.device = e2e::kDeviceClasses[0].id;
  first.minFrameMs = 40;
  first.leakSuppressions = dir.path() / "lsan.supp";
  const fs::path firstLog = dir.path() / "first.log";
  const pid_t pid = e2e::SpawnProgram(first, firstLog);
  ASSERT_GT(pid, 0);
  int status = 0;
  // Idle: its start's saves are written (the last of them the purchase state), and it waits for a tap.
  const e2e::Waited waited = e2e::WaitFor(
      pid, [&] { return e2e::Occurrences(e2e::ReadFile(firstLog), "saving >>flie:saveUpdateV121.rms") > 0; },
      &status);
  if (waited != e2e::Waited::kReady) {
    if (waited == e2e::Waited::kHung) e2e::WaitForEnd(pid, &status, firstLog, std::chrono::seconds(0));
    FAIL() << e2e::NotArrived("the first program's saves of its start", e2e::kWaitBudget) << "\n"
           << e2e::ReadFile(firstLog);
  }

  GetParam().make(Data(), backup);
  const e2e::ScriptedRun second = Start(e2e::StartToTheHomePage() + e2e::BuyThePackOf150(5500), 10000);
  EXPECT_EQ(second.status, 0) << second.log;
  EXPECT_EQ(e2e::Occurrences(second.log, "purchase credited 150 batteries"), 1u) << second.log;
  ASSERT_EQ(Saved().batteries, kFirstBatteries + kPack) << second.log;

  // The first ends as a player ends it: its end saves.
  kill(pid, SIGTERM);
  ASSERT_TRUE(e2e::WaitForEnd(pid, &status, firstLog)) << e2e::ReadFile(firstLog);
  const std::string log = e2e::ReadFile(firstLog);
  ASSERT_TRUE(WIFEXITED(status)) << log;
  EXPECT_EQ(WEXITSTATUS(status), 0) << log;
  const savefile::Settings kept = Saved();
  EXPECT_EQ(kept.batteries, kFirstBatteries + kPack) << "the first program's end undid the purchase\n" << log;
  EXPECT_EQ(kept.credited.size(), 1u) << log;
  EXPECT_GE(e2e::Occurrences(log, "save59.rms on disk is not the copy this run last read or wrote"), 1u)
      << log;
  EXPECT_GE(e2e::Occurrences(log, "its lock is taken again"), 1u) << log;
  EXPECT_EQ(e2e::UnfinishedPurchases(Data()), 0u);

  // The next start plays on with the purchase, once.
  const e2e::ScriptedRun next = Start("", 2000);
  ASSERT_EQ(next.status, 0) << next.log;
  EXPECT_EQ(Saved().batteries, kFirstBatteries + kPack) << next.log;
  EXPECT_EQ(Saved().credited.size(), 1u);
}

const FolderChange kFolderChanges[] = {
    // What a player does on being told the folder is in use by another program.
    {"TheLockFileRemoved", [](const fs::path& data, const fs::path&) { fs::remove(data / "skyvexer.lock"); }},
    // The whole folder put back from a backup (moved away, then copied back).
    {"TheFolderPutBackFromABackup",
     [](const fs::path& data, const fs::path& backup) {
       fs::rename(data, data.string() + ".replaced");
       fs::copy(backup, data, fs::copy_options::recursive);
     }},
};
INSTANTIATE_TEST_SUITE_P(Changes, SecondProgram, ::testing::ValuesIn(kFolderChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// A second program on the folder, let in by its lock file removed, buys the pack of 150 while the first
// program's save of its own pack waits on a slow disk's flush of its temporary (the first stops itself in
// that flush). The second's purchase is credited and its store finishes it; then the first's save goes on.
// It names its copy into place only in one step with its compare, so it meets the second's save and
// merges it: the save holds both purchases, once each (610 batteries from 310), both stores finish theirs,
// and the next start plays on with 610.
class SaveThatWaitsOnItsFlush : public OneFolder, public ::testing::Test {};

TEST_F(SaveThatWaitsOnItsFlush, KeepsThePurchaseAnotherProgramSavedMeanwhile) {
  constexpr int kStart = 310;
  {
    savefile::Settings start;
    start.batteries = kStart;
    e2e::WriteFile(Data() / "Documents" / "save59.rms", savefile::EncodeSettings(start));
  }
  const std::string script = e2e::StartToTheHomePage() + e2e::BuyThePackOf150(5500);
  // The first stops at the intro's end (its start's saves are behind it), once its store has recorded
  // its payment, and in the flush of its save's temporary.
  e2e::StoppingRun first(Prepare(script, 10000, {}, "first-"),
                         {e2e::Logged("Intro: Intro Cleanup"),
                          e2e::Renamed(std::string("Store/") + host::services::Store::kStateFileName),
                          e2e::Syncing(std::string("/.save59.rms") + host::kTemporaryMark)},
                         dir.path() / "first-stops.txt");
  ASSERT_TRUE(first.Start());
  for (int stop = 0; stop < 3; ++stop) {
    SCOPED_TRACE("stop " + std::to_string(stop + 1));
    if (stop > 0) first.Go();
    ASSERT_EQ(first.NextStop(), "");
  }
  ASSERT_EQ(Saved().batteries, kStart) << "the first program's save did not wait in its flush";

  // What a player does on being told the folder is in use by another program.
  fs::remove(Data() / "skyvexer.lock");
  // Its store meets the first's payment in the store's state too and delivers it at the start, which
  // its player is told over the home page: a tap closes that notice before the pack is bought.
  const std::string secondScript =
      e2e::StartToTheHomePage() + e2e::Tap(5500, 240, 20) + e2e::BuyThePackOf150(6500);
  const e2e::ScriptedRun second = Start(secondScript, 12000, {}, "second-");
  ASSERT_EQ(second.status, 0) << second.log;
  EXPECT_GE(e2e::Occurrences(second.log, "purchase credited 150 batteries"), 1u) << second.log;
  const savefile::Settings afterSecond = Saved();
  ASSERT_GE(afterSecond.credited.size(), 1u) << second.log;
  ASSERT_EQ(afterSecond.batteries, kStart + kPack * static_cast<int>(afterSecond.credited.size()))
      << second.log;

  const e2e::ScriptedRun run = first.End();
  ASSERT_EQ(run.status, 0) << run.log;
  EXPECT_EQ(e2e::Occurrences(run.log, "purchase credited 150 batteries"), 1u) << run.log;
  const savefile::Settings kept = Saved();
  EXPECT_EQ(kept.batteries, kStart + 2 * kPack)
      << "the first program's save went over the second's, whose store has finished its purchase\n"
      << run.log;
  EXPECT_EQ(kept.credited.size(), 2u) << run.log;
  EXPECT_EQ(e2e::UnfinishedPurchases(Data()), 0u);

  const e2e::ScriptedRun next = Start("", 2000, {}, "next-");
  ASSERT_EQ(next.status, 0) << next.log;
  EXPECT_EQ(Saved().batteries, kStart + 2 * kPack) << next.log;
  EXPECT_EQ(Saved().credited.size(), 2u);
}

// Another program's files named over this program's in the moment between a save's last look and its
// exchange (the program stops itself there): the exchange takes the other's file out of its place, and
// the program meets it.
class NamedBeforeTheExchange : public OneFolder, public ::testing::Test {
 protected:
  // Names `bytes` over `path` as another program names its file into place.
  static void NameOver(const fs::path& path, const host::Bytes& bytes) {
    const fs::path made = path.string() + ".another-program";
    e2e::WriteFile(made, bytes);
    fs::rename(made, path);
  }
};

// The save of another program that holds a paid, finished purchase of 400 (410 batteries) is named over
// this program's save after its last look. The program is killed as it flushes the merge, before its
// second naming: the other's save lies beside the file as a copy to be met, which the next start's
// sweep of leftovers leaves, and the next start meets it: it plays on with 410 batteries and the
// purchase, and the copy is gone.
TEST_F(NamedBeforeTheExchange, AnotherProgramsSaveHeldByARunKilledThenIsMetByTheNextStart) {
  {
    savefile::Settings start;
    start.batteries = kFirstBatteries;
    e2e::WriteFile(Data() / "Documents" / "save59.rms", savefile::EncodeSettings(start));
  }
  savefile::Settings theirs;
  theirs.batteries = kFirstBatteries + 400;
  theirs.firstRun = false;
  theirs.credited.resize(1);
  theirs.credited[0].key.fill(0xa5);
  theirs.credited[0].batteries = 400;
  e2e::StoppingRun first(
      Prepare("", 2000, {}, "killed-"),
      {e2e::Exchanging("/save59.rms"), e2e::Syncing(std::string("/.save59.rms") + host::kTemporaryMark)},
      dir.path() / "killed-stops.txt");
  ASSERT_TRUE(first.Start());
  ASSERT_EQ(first.NextStop(), "");
  NameOver(Data() / "Documents" / "save59.rms", savefile::EncodeSettings(theirs));
  first.Go();
  ASSERT_EQ(first.NextStop(), "");
  first.Kill();
  ASSERT_EQ(Saved().batteries, kFirstBatteries) << "the killed run's merge was named into place";

  const e2e::ScriptedRun next = Start("", 2000, {}, "next-");
  ASSERT_EQ(next.status, 0) << next.log;
  const savefile::Settings kept = Saved();
  EXPECT_EQ(kept.batteries, kFirstBatteries + 400) << "the other program's save was lost with the run\n"
                                                   << next.log;
  EXPECT_EQ(kept.credited.size(), 1u);
  for (const auto& entry : fs::directory_iterator(Data() / "Documents"))
    EXPECT_EQ(host::TargetOfCopyToMeet(entry.path().filename().string()), "") << entry.path();
}

// Two other programs each name their preferences (each with a key of its own) over this program's, one
// at each naming of one of its saves: both keys are kept, and so are the program's own.
TEST_F(NamedBeforeTheExchange, TwoOtherProgramsPreferencesNamedInDuringOneSaveKeepBothKeys) {
  const fs::path prefs = Data() / "Library" / "Preferences" / host::UserDefaults::kStandardFileName;
  fs::create_directories(prefs.parent_path());
  ASSERT_EQ(host::PropertyList::WriteToFile(
                prefs.string(), host::Value(host::ValueDictionary{{"VLSessionCount", host::Value(41)}}),
                host::PropertyListFormat::Binary),
            nullptr);
  const std::string exchange = std::string("/") + host::UserDefaults::kStandardFileName;
  e2e::StoppingRun run(Prepare("", 2000, {}, "prefs-"),
                       {e2e::Exchanging(exchange), e2e::Exchanging(exchange)},
                       dir.path() / "prefs-stops.txt");
  ASSERT_TRUE(run.Start());
  for (const char* key : {"first other's", "second other's"}) {
    SCOPED_TRACE(key);
    ASSERT_EQ(run.NextStop(), "");
    host::Bytes bytes;
    ASSERT_EQ(
        host::PropertyList::Serialize(
            host::Value(host::ValueDictionary{{"VLSessionCount", host::Value(41)}, {key, host::Value(key)}}),
            host::PropertyListFormat::Binary, bytes),
        nullptr);
    NameOver(prefs, bytes);
    run.Go();
  }
  const e2e::ScriptedRun ended = run.End();
  ASSERT_EQ(ended.status, 0) << ended.log;
  host::UserDefaults saved(prefs.string());
  ASSERT_EQ(saved.readOutcome(), host::ReadOutcome::kRead);
  for (const char* key : {"first other's", "second other's"})
    EXPECT_FALSE(saved.objectForKey(key).isNull()) << key << " was lost\n" << ended.log;
  EXPECT_EQ(saved.integerForKey("VLSessionCount"), 42) << "the program's own change was lost";
}

// Two programs on one data folder fill the save's last ledger slot. The save names 43,617 purchases,
// one fewer than it can hold, and 500 batteries. The first program starts and reads the save (each
// program stops itself at the intro's end); the lock file is removed, so that a second program gets
// in, and reads it too; then both buy the pack of 150, and each stops once its store has recorded
// the payment, before its save. One purchase fits: the program that saves first credits it (650
// batteries) and its store finishes it. The other cannot be kept: the merge of its save with the
// file on disk would leave out the purchase of the larger key (the smallest keys stay where a union
// does not fit), so it is held; its store keeps the purchase unfinished, the program that bought it
// tells the player so (not that it comes at the next start), and the next start delivers it again
// and says nothing more of it (its buyer was told), and a pack tapped then does not start: the save
// holds no more purchases. After each step, every purchase a store finished is credited by the save on
// disk, and none is named twice. The rows choose which saves first: the one whose purchase has the
// larger key (the merge would leave out the purchase on disk) or the other (it would leave out its
// own), and whether the first ends, its store having finished its purchase, before the other saves.
struct SaveOrder {
  const char* name;
  bool largerKeyFirst;  // the program whose purchase has the larger key saves first
  bool endsFirst;       // it ends before the other saves
  const char* held;     // the line of the other's save that is held
};
void PrintTo(const SaveOrder& row, std::ostream* os) {
  *os << row.name;
}

class LastLedgerSlot : public OneFolder, public ::testing::TestWithParam<SaveOrder> {
 protected:
  static constexpr int kBatteries = 500;
  static constexpr size_t kNamed = savefile::kMaxCreditedPurchases - 1;

  // Notes the purchases the store's file holds unfinished that were not noted before.
  void NoteMade() {
    for (const host::services::Transaction& t : e2e::UnfinishedTransactions(Data())) {
      if (!Holds(made_, t)) made_.push_back(t);
    }
  }
  static bool Holds(const std::vector<host::services::Transaction>& list,
                    const host::services::Transaction& t) {
    return std::any_of(list.begin(), list.end(),
                       [&](const auto& u) { return host::services::Store::SameTransaction(t, u); });
  }
  static bool Credits(const savefile::Settings& saved, const host::services::Transaction& t) {
    return savefile::HoldsPurchase(saved.credited, shell::PurchaseKeyOf(t));
  }
  // What is wrong with the purchases made so far, as the store's file and the save on disk hold them
  // ("" when nothing): one that the stores finished and the save does not credit, one named twice,
  // batteries that are not those of the purchases the save credits.
  std::string Wrong() {
    const std::vector<host::services::Transaction> unfinished = e2e::UnfinishedTransactions(Data());
    const savefile::Settings saved = Saved();
    std::string wrong;
    int credited = 0;
    for (const host::services::Transaction& t : made_) {
      credited += Credits(saved, t) ? 1 : 0;
      if (!Holds(unfinished, t) && !Credits(saved, t))
        wrong += "purchase " + t.transactionIdentifier + " is finished and the save does not credit it\n";
    }
    std::set<ExampleGame::PurchaseKey> keys;
    for (const auto& p : saved.credited) keys.insert(p.key);
    if (keys.size() != saved.credited.size()) wrong += "the save names a purchase twice\n";
    if (saved.batteries != kBatteries + credited * kPack)
      wrong += "the save counts " + std::to_string(saved.batteries) + " batteries with " +
               std::to_string(credited) + " packs of 150 credited\n";
    return wrong;
  }

  std::vector<host::services::Transaction> made_;
};

TEST_P(LastLedgerSlot, OnePurchaseIsKeptAndTheOtherWaitsWithTheStoreAndTheBuyerIsTold) {
  const SaveOrder order = GetParam();
  {
    const host::Bytes full = savefile::EncodeSettings(e2e::SaveNamingPurchases(kBatteries, kNamed));
    ASSERT_FALSE(full.empty());
    e2e::WriteFile(Data() / "Documents" / "save59.rms", full);
  }
  // Each program stops at the intro's end, having read the save for the last time before its
  // purchase (nothing of it is written until then), once its store has recorded its payment, and
  // after the line of its purchase.
  const std::vector<std::string> stops = {
      e2e::Logged("Intro: Intro Cleanup"),
      e2e::Renamed(std::string("Store/") + host::services::Store::kStateFileName),
      e2e::Logged("billing: purchase")};
  const std::string script = e2e::StartToTheHomePage() + e2e::BuyThePackOf150(5500);
  // The files of each program, and of the next start, are named after the row.
  const std::string row = order.name;
  const std::string names[] = {row + "-first", row + "-second"};
  std::unique_ptr<e2e::StoppingRun> programs[2];
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    programs[i] =
        std::make_unique<e2e::StoppingRun>(Prepare(script, 10000, {{9300, "bought"}}, names[i] + "-"), stops,
                                           dir.path() / (names[i] + "-stops.txt"));
    // What a player does on being told the folder is in use by another program.
    if (i == 1) fs::remove(Data() / "skyvexer.lock");
    ASSERT_TRUE(programs[i]->Start());
    ASSERT_EQ(programs[i]->NextStop(), "");
  }
  ASSERT_EQ(Saved().credited.size(), kNamed);
  // Both pay, one after the other.
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    programs[i]->Go();
    ASSERT_EQ(programs[i]->NextStop(), "");
    NoteMade();
    ASSERT_EQ(made_.size(), static_cast<size_t>(i + 1)) << "the payment is not in the store's file";
  }
  const bool secondLarger = shell::PurchaseKeyOf(made_[0]) < shell::PurchaseKeyOf(made_[1]);
  const int first = order.largerKeyFirst == secondLarger ? 1 : 0;
  e2e::StoppingRun& kept = *programs[first];
  e2e::StoppingRun& keptBack = *programs[1 - first];
  const host::services::Transaction keptPurchase = made_[first];
  const host::services::Transaction keptBackPurchase = made_[1 - first];
  SCOPED_TRACE("the " + names[first] + " program saves first");

  e2e::ScriptedRun keptRun, keptBackRun;
  kept.Go();
  ASSERT_EQ(kept.NextStop(), "");
  EXPECT_TRUE(Credits(Saved(), keptPurchase))
      << "said to be credited, and the save on disk does not credit it";
  EXPECT_EQ(Wrong(), "");
  if (order.endsFirst) {
    keptRun = kept.End();
    const std::vector<host::services::Transaction> waiting = e2e::UnfinishedTransactions(Data());
    EXPECT_TRUE(waiting.size() == 1 && host::services::Store::SameTransaction(waiting[0], keptBackPurchase))
        << "the purchase kept is not finished, or the other is\n"
        << keptRun.log;
    EXPECT_EQ(Wrong(), "");
  }
  keptBack.Go();
  ASSERT_EQ(keptBack.NextStop(), "");
  EXPECT_FALSE(Credits(Saved(), keptBackPurchase));
  EXPECT_EQ(Wrong(), "");
  keptBackRun = keptBack.End();
  EXPECT_EQ(Wrong(), "");
  if (!order.endsFirst) keptRun = kept.End();
  ASSERT_EQ(keptRun.status, 0) << keptRun.log;
  ASSERT_EQ(keptBackRun.status, 0) << keptBackRun.log;

  EXPECT_EQ(Wrong(), "");
  const savefile::Settings saved = Saved();
  EXPECT_EQ(saved.batteries, kBatteries + kPack);
  EXPECT_EQ(saved.credited.size(), kNamed + 1);
  EXPECT_TRUE(Credits(saved, keptPurchase));
  const std::vector<host::services::Transaction> waiting = e2e::UnfinishedTransactions(Data());
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_TRUE(host::services::Store::SameTransaction(waiting[0], keptBackPurchase));
  EXPECT_EQ(e2e::Occurrences(keptRun.log, "purchase credited 150 batteries"), 1u) << keptRun.log;
  EXPECT_EQ(e2e::Occurrences(keptBackRun.log, "purchase credited"), 0u) << keptBackRun.log;
  EXPECT_EQ(e2e::Occurrences(keptBackRun.log, order.held), 1u) << keptBackRun.log;
  // The buyer is told that the save holds no more purchases, not that the purchase comes at the next
  // start: no start can credit it.
  EXPECT_EQ(e2e::Occurrences(keptBackRun.log,
                             "purchase of 150 batteries not credited: the save holds no more purchases"),
            1u)
      << keptBackRun.log;
  EXPECT_EQ(e2e::Occurrences(keptBackRun.log, "purchase of 150 batteries not saved"), 0u) << keptBackRun.log;
  // What each buyer's notice says: what arrived, or that no start adds it.
  EXPECT_EQ(e2e::Occurrences(keptBackRun.log, kToldAnything), 1u) << keptBackRun.log;
  EXPECT_EQ(e2e::Occurrences(keptBackRun.log, Told(302, kNoRoomWords)), 1u)
      << "the buyer whose purchase was kept back is not told that no start adds it\n"
      << keptBackRun.log;
  EXPECT_EQ(e2e::Occurrences(keptRun.log, kToldAnything), 1u) << keptRun.log;
  EXPECT_EQ(e2e::Occurrences(keptRun.log,
                             Told(299, "Thank you! 150 batteries are yours.\\nYou now have 650 batteries.")),
            1u)
      << keptRun.log;
  ASSERT_TRUE(e2e::PicturesOfTheScreen(keptBackRun, e2e::kDeviceClasses[0], 1)) << keptBackRun.log;
  ASSERT_TRUE(e2e::PicturesOfTheScreen(keptRun, e2e::kDeviceClasses[0], 1)) << keptRun.log;
  EXPECT_LT(e2e::Brightness(keptBackRun.pictures[0], 0, 0, 480, 320), 180.0) << "no notice over the shop";
  // The two notices: one board, other words.
  struct Nowhere {
    struct Point {
      double x, y;
    };
    bool contains(const Point&) const { return false; }
  };
  EXPECT_GT(e2e::DifferOutside(keptRun.pictures[0], keptBackRun.pictures[0], Nowhere{}, 1.0), 500u)
      << "the program whose purchase was kept back shows the notice of what arrived";

  // The next start delivers the purchase kept back again: it is not credited, and stays with the
  // store. The pack tapped on the battery page then does not start: the notice says that the save
  // holds no more purchases.
  const e2e::ScriptedRun next = Start(e2e::StartToTheHomePage() + e2e::BuyThePackOf150(5500), 10500,
                                      {{8300, "page"}, {9200, "refused"}}, row + "-next-");
  ASSERT_EQ(next.status, 0) << next.log;
  ASSERT_TRUE(e2e::PicturesOfTheScreen(next, e2e::kDeviceClasses[0], 2)) << next.log;
  EXPECT_EQ(e2e::Occurrences(next.log,
                             "purchase of 150 batteries not credited: the save holds no more purchases; the "
                             "store keeps it, and no later start can credit it"),
            1u)
      << next.log;
  EXPECT_EQ(e2e::Occurrences(next.log,
                             "the purchase of 150 batteries cannot start: the save holds no more purchases"),
            1u)
      << next.log;
  // Its buyer was told as it was kept back: the next start says nothing more of it, and tells only why
  // the pack does not start.
  EXPECT_EQ(e2e::Occurrences(next.log, "the player was told of that purchase before (text 302)"), 1u)
      << next.log;
  EXPECT_EQ(e2e::Occurrences(next.log, kToldAnything), 1u) << next.log;
  EXPECT_EQ(e2e::Occurrences(next.log,
                             Told(303,
                                  "Your saved game cannot hold more purchases, so no more batteries can be "
                                  "bought. Nothing was charged.")),
            1u)
      << next.log;
  EXPECT_GT(e2e::Brightness(next.pictures[0], 0, 0, 480, 320), 180.0) << "the battery page is not showing";
  EXPECT_LT(e2e::Brightness(next.pictures[1], 0, 0, 480, 320), 180.0) << "no notice over the battery page";
  const std::vector<host::services::Transaction> still = e2e::UnfinishedTransactions(Data());
  ASSERT_EQ(still.size(), 1u) << "finished with nothing credited, or a payment taken\n" << next.log;
  EXPECT_TRUE(host::services::Store::SameTransaction(still[0], keptBackPurchase));
  EXPECT_EQ(Wrong(), "");
  EXPECT_EQ(Saved().credited.size(), kNamed + 1);
}

constexpr const char* kHeldForTheDisk =
    "the two copies' purchases do not fit one file: the purchases on disk stay there";
constexpr const char* kHeldForItsOwn =
    "the two copies' purchases do not fit one file: this run's purchases stay with the store";
const SaveOrder kSaveOrders[] = {
    {"TheMergeWouldLeaveOutThePurchaseOnDisk", true, true, kHeldForTheDisk},
    {"TheMergeWouldLeaveOutItsOwnPurchase", false, true, kHeldForItsOwn},
    {"ThePurchaseOnDiskIsNotFinishedYet", true, false, kHeldForTheDisk},
};
INSTANTIATE_TEST_SUITE_P(Orders, LastLedgerSlot, ::testing::ValuesIn(kSaveOrders),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
