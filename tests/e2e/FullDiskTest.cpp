// A save written on a full disk, at each step where a full disk fails a write (the preloaded
// DiskFaults library): the creation of its temporary, a write into it, its flush to disk and the
// close of what wrote it. At each, the program's atomic write reports the failure (one log line
// naming the save and the lack of space), the save on disk stays as it was, and nothing of the write
// is left beside it. One short headless start on virtual time with the default bundle for each
// row; the start saves the player's settings at its end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "game/gameplay/SaveCodec.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"

namespace {

namespace fs = std::filesystem;

// A start that passes the loading screen and ends: the game saves at its end.
constexpr int kStartMs = 40 * e2e::kScriptFrameMs;

// The lines of a log that hold every one of `parts`.

struct Row {
  const char* step;  // $SKYVEXER_TEST_NO_SPACE_AT
  const char* what;  // what the atomic write says failed
};
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.step;
}

class FullDisk : public ::testing::TestWithParam<Row> {
 protected:
  testsupport::TempDir dir;
};

TEST_P(FullDisk, TheSaveReportsTheFailureKeepsTheOldFileAndLeavesNothingBehind) {
  const fs::path documents = dir.path() / "run-data" / "Documents";
  const fs::path save = documents / "save59.rms";
  savefile::Settings settings;
  settings.batteries = 4321;
  settings.firstRun = false;
  const host::Bytes bytes = savefile::EncodeSettings(settings);
  fs::create_directories(documents);
  std::ofstream(save, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const std::string before = e2e::ReadFile(save);
  const fs::path mark = dir.path() / "faults.txt";

  const e2e::ScriptedRun run = e2e::RunScript(
      e2e::kDeviceClasses[0], testsupport::DefaultBundle(), dir.path(), "", "", kStartMs, {},
      dir.path() / "shots", "run-", true,
      {std::string("LD_PRELOAD=") + SKYVEXER_DISK_FAULTS, "ASAN_OPTIONS=verify_asan_link_order=0",
       "SKYVEXER_TEST_NO_SPACE=save59.rms", std::string("SKYVEXER_TEST_NO_SPACE_AT=") + GetParam().step,
       "SKYVEXER_TEST_DISK_FAULT_MARK=" + mark.string()});
  ASSERT_EQ(run.status, 0) << run.log;
  ASSERT_NE(e2e::ReadFile(mark).find("save59.rms"), std::string::npos)
      << "no " << GetParam().step << " of the save found the disk full\n"
      << run.log;
  const std::vector<std::string> failed =
      e2e::LinesWith(run.log, {"could not write save59.rms", GetParam().what, "No space left on device"});
  EXPECT_FALSE(failed.empty()) << "the failure was not reported\n" << run.log;
  EXPECT_EQ(e2e::LinesWith(run.log, {"could not write save59.rms"}).size(), failed.size())
      << "a save failed otherwise\n"
      << run.log;
  EXPECT_EQ(e2e::ReadFile(save), before) << "the save changed";
  for (const auto& entry : fs::directory_iterator(documents)) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << "left behind: " << entry.path();
  }
}

const Row kRows[] = {{"create", "cannot create a temporary file for"},
                     {"write", "cannot write"},
                     {"sync", "cannot sync"},
                     {"close", "cannot close"}};
INSTANTIATE_TEST_SUITE_P(Steps, FullDisk, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.step); });

}  // namespace
