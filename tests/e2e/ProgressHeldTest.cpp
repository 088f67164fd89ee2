// A start that cannot read one file of the player's progress (the settings with the records and the
// batteries, the achievements, the versus records or the race ghost: every open of it fails as for
// a process out of descriptors, through the preloaded OpenFails library) tells the player on the
// home page that nothing earned in this game will be saved, and saves none of it: the player plays
// a quick-play round and quits, and every file of the progress (the share lists of the achievements
// too) holds what it held before, while the launch count, which the words do not speak of, is
// counted. The same round in a start that reads every file saves what it changed. Runs are
// headless on virtual time with the default bundle; the player's files are written by the save codec.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "game/gameplay/SaveCodec.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kNotice = "the player is told that this run's progress is not saved";
// The home page from 5 s on; with the notice over it, a tap closes it first. Quick play at 6.5 s,
// its round played until the run ends (and the program saves as it quits).
constexpr int kCloseTheNoticeMs = 5500;
constexpr int kQuickPlayMs = 6500;
constexpr int kEndMs = 11000;

// The player's progress, file by file, as the save codec writes it. The board of 3 rows and 3 kinds
// is none that quick play deals, and a round resets the progress of achievement 37 (four times the
// multiplier without a break).
std::map<std::string, host::Bytes> PlayersProgress() {
  savefile::Settings s;
  s.batteries = 500;
  s.firstRun = false;
  s.rows = 3;
  s.colours = 3;
  s.best[0] = {4321, 88.5f, false};
  s.best[2] = {15020, 47.5f, true};
  savefile::Achievement achievements[savefile::kAchievementRecords];
  for (int n : {3, 9}) achievements[n] = {true, 0};
  achievements[5] = {false, 777};
  achievements[37] = {false, 500};
  const unsigned char facebook[] = {3};
  const unsigned char twitter[] = {9};
  savefile::Record versus[5];
  versus[0].bestScore = 7;
  std::vector<savefile::GhostSample> ghost;
  for (int i = 1; i <= 20; ++i) ghost.push_back({750 * i, 24 * i});
  return {{"save59.rms", savefile::EncodeSettings(s)},
          {"achieve.rms", savefile::EncodeAchievements(achievements)},
          {"achlists.rms", savefile::EncodeShareLists(facebook, 1, twitter, 1)},
          {"saveUpdateV110.rms", savefile::EncodeVersus(versus)},
          {"saveRaceGhost.rms", savefile::EncodeGhost(ghost.data(), static_cast<int>(ghost.size()))}};
}

struct Row {
  const char* name;
  const char* unreadable;  // the file no open of reaches ("" for none)
};
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

class ProgressHeld : public ::testing::TestWithParam<Row> {};

TEST_P(ProgressHeld, NothingOfTheProgressIsSavedWhileAFileOfItCannotBeRead) {
  const Row& row = GetParam();
  const bool held = row.unreadable[0] != '\0';
  testsupport::TempDir dir;
  const fs::path documents = dir.path() / "run-data" / "Documents";
  fs::create_directories(documents);
  const std::map<std::string, host::Bytes> progress = PlayersProgress();
  for (const auto& [name, bytes] : progress) e2e::WriteFile(documents / name, bytes);
  savefile::Update update;
  update.launchNumber = 4;
  e2e::WriteFile(documents / "saveUpdate.rms", savefile::EncodeUpdate(update));

  std::string script = e2e::StartToTheHomePage();
  if (held) script += e2e::Tap(kCloseTheNoticeMs, 290, 90);
  script += e2e::Tap(kQuickPlayMs, 290, 90);
  const fs::path mark = dir.path() / "failed-opens.txt";
  std::vector<std::string> env;
  if (held) {
    env = {std::string("LD_PRELOAD=") + SKYVEXER_OPEN_FAILS, "ASAN_OPTIONS=verify_asan_link_order=0",
           std::string("SKYVEXER_TEST_FAIL_OPEN=") + row.unreadable,
           "SKYVEXER_TEST_FAIL_OPEN_MARK=" + mark.string()};
  }
  // No match server's host can be reached: quick play is a round of one player.
  const e2e::ScriptedRun run =
      e2e::RunScript(e2e::kDeviceClasses[0], testsupport::DefaultBundle(), dir.path(), script,
                     "multiplayer.reachability_host = 255.255.255.255\n", kEndMs, {}, dir.path() / "shots",
                     "run-", true, env);
  ASSERT_EQ(run.status, 0) << run.log;

  // The launch count is saved either way.
  savefile::Update after;
  std::string error;
  const std::string saved = e2e::ReadFile(documents / "saveUpdate.rms");
  ASSERT_TRUE(savefile::DecodeUpdate(host::Bytes(saved.begin(), saved.end()), after, error)) << error;
  EXPECT_EQ(after.launchNumber, update.launchNumber + 1);
  if (held) {
    EXPECT_NE(e2e::ReadFile(mark).find(row.unreadable), std::string::npos)
        << "the preloaded library failed no open";
    EXPECT_EQ(e2e::Occurrences(run.log, kNotice), 1u) << run.log;
    for (const auto& [name, bytes] : progress) {
      EXPECT_TRUE(e2e::ReadFile(documents / name) == std::string(bytes.begin(), bytes.end()))
          << name << " was saved while " << row.unreadable << " could not be read";
    }
  } else {
    // The round changed the board of the settings and the achievements' progress, and both were
    // saved: what the starts above hold back is there to save.
    EXPECT_EQ(e2e::Occurrences(run.log, kNotice), 0u) << run.log;
    for (const char* name : {"save59.rms", "achieve.rms"}) {
      const host::Bytes& before = progress.at(name);
      EXPECT_FALSE(e2e::ReadFile(documents / name) == std::string(before.begin(), before.end())) << name;
    }
  }
  for (const auto& entry : fs::directory_iterator(documents))
    EXPECT_EQ(entry.path().string().find(".corrupt"), std::string::npos) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Rows, ProgressHeld,
                         ::testing::Values(Row{"EveryFileRead", ""}, Row{"Settings", "save59.rms"},
                                           Row{"Achievements", "achieve.rms"},
                                           Row{"VersusRecords", "saveUpdateV110.rms"},
                                           Row{"RaceGhost", "saveRaceGhost.rms"}),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
