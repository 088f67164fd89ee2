// A second program on a data folder whose first program still runs, let in because the folder's lock
// file was removed by hand or the whole folder put back from a backup: what the second saves survives
// the first's end. The first rechecks its lock before it saves (and takes it again, saying so), and
// no save of its writes over a file it did not read: it merges with what the second wrote, so the
// purchase the second made stays, once, with its batteries. Runs are headless on virtual time with
// the default bundle.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>

#include "game/gameplay/SaveCodec.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/e2e/StoreRecords.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kPrefix = "player-";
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

class SecondProgram : public ::testing::TestWithParam<FolderChange> {
 protected:
  fs::path Data() const { return dir.path() / (std::string(kPrefix) + "data"); }
  fs::path Shots() const { return fs::path(SKYVEXER_E2E_SHOTS) / "second-program"; }
  e2e::ScriptedRun Start(const std::string& script, int endMs) {
    return e2e::RunScript(e2e::kDeviceClasses[0], testsupport::DefaultBundle(), dir.path(), script,
                          e2e::StoreCatalogue(), endMs, {}, Shots(), kPrefix);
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

}  // namespace
