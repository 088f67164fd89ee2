// A player with progress taps Quick play, and the next start keeps it. For each board quick play
// makes (3, 4 and 5 kinds in play), the program is run twice on one data folder: the first start
// plays a quick-play round and quits (which saves the settings with the round's board), the second
// start reads them. Whatever board quick play made, the
// second start sets nothing aside, logs nothing as ignored, and keeps the batteries and the best
// records, which it writes again when it quits. The player's files are written by the game's own
// writer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/gameplay/SaveCodec.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBatteries = 4321;

// The player's progress: batteries and a record in every mode, past the first run.
savefile::Settings Progress() {
  savefile::Settings s;
  s.batteries = kBatteries;
  s.firstRun = false;
  // (survival and zen keep their longest round: far longer than the rounds played here)
  s.best[0] = {52000, 600.0f, false};
  s.best[1] = {23456, 60.0f, true};
  s.best[2] = {15010, 48.25f, true};
  s.best[3] = {99999, 1800.5f, false};
  return s;
}

host::Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return host::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A little-endian int32 of the settings file at `offset`, read without the game's reader.
int32_t FieldAt(const host::Bytes& bytes, size_t offset) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(bytes.at(offset + i)) << (8 * i);
  return static_cast<int32_t>(v);
}
constexpr size_t kRowsAt = 1700;
constexpr size_t kColoursAt = 1704;
constexpr size_t kBatteriesAt = 1727;

// No match server's host can be reached: the limited broadcast address, to which no socket
// connects without asking for it, stands for it. Quick play is then a single-player round.
constexpr const char* kSettings = "multiplayer.reachability_host = 255.255.255.255\n";

// A moment of the tap on Quick play after the home page shows, and the board it makes (the engine's
// sequence of numbers runs on with the frames, so another moment deals another board): races or
// zen rounds of 3 rows and 4 kinds in play, 5 rows and 3 kinds, 5 rows and 5 kinds. The test says
// so when a moment no longer makes its board.
struct Board {
  int quickPlayMs;
  int kinds;
};

class QuickPlaySave : public ::testing::TestWithParam<Board> {
 protected:
  fs::path Documents() const { return dir / "data" / "Documents"; }
  // A start that taps Quick play `quickPlayMs` after the home page shows (and so at another
  // moment of the engine's number sequence, for another board), plays the round a few seconds
  // and quits; or, without a tap, a start that shows the home page and quits. Both use the data
  // folder dir/data, and write nothing outside dir.
  e2e::ScriptedRun Start(int quickPlayMs) {
    std::string script = e2e::StartToTheHomePage();
    if (quickPlayMs >= 0) script += e2e::Tap(5500 + quickPlayMs, 290, 90);
    return e2e::RunScript(e2e::kDeviceClasses[0], testsupport::DefaultBundle(), dir.path(), script, kSettings,
                          quickPlayMs >= 0 ? 8000 + quickPlayMs : 6500, {}, dir / "shots", "");
  }
  testsupport::TempDir dir;
};

TEST_P(QuickPlaySave, TheNextStartKeepsTheBatteriesAndRecordsOfTheBoardQuickPlayMakes) {
  const int ms = GetParam().quickPlayMs;
  fs::create_directories(Documents());
  std::ofstream(Documents() / "save59.rms", std::ios::binary) << std::string(
      reinterpret_cast<const char*>(savefile::EncodeSettings(Progress()).data()), savefile::kSettingsSize);

  const e2e::ScriptedRun first = Start(ms);
  ASSERT_EQ(first.status, 0) << first.log;
  const host::Bytes played = ReadBytes(Documents() / "save59.rms");
  ASSERT_EQ(played.size(), static_cast<size_t>(savefile::kSettingsSize));
  EXPECT_EQ(FieldAt(played, kBatteriesAt), kBatteries);
  const int rows = FieldAt(played, kRowsAt);
  const int kinds = FieldAt(played, kColoursAt);
  EXPECT_EQ(kinds, GetParam().kinds) << "the tap no longer makes the board of this row (" << rows << " rows)";

  const e2e::ScriptedRun second = Start(-1);
  ASSERT_EQ(second.status, 0) << second.log;
  EXPECT_EQ(second.log.find("ignored"), std::string::npos) << second.log;
  for (const auto& entry : fs::directory_iterator(Documents()))
    EXPECT_EQ(entry.path().string().find(".corrupt"), std::string::npos) << entry.path();
  // What the second start wrote when it quit is what it read (its menu lays its background out
  // on a board of its own: the rows and kinds are the menu's).
  savefile::Settings kept;
  std::string error;
  ASSERT_TRUE(savefile::DecodeSettings(ReadBytes(Documents() / "save59.rms"), kept, error)) << error;
  EXPECT_EQ(kept.batteries, kBatteries) << "(" << rows << " rows, " << kinds << " kinds)";
  for (int mode = 0; mode < 4; ++mode) {
    EXPECT_EQ(kept.best[mode].bestScore, Progress().best[mode].bestScore) << "mode " << mode;
    EXPECT_EQ(kept.best[mode].bestTime, Progress().best[mode].bestTime) << "mode " << mode;
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, QuickPlaySave, ::testing::Values(Board{90, 4}, Board{240, 3}, Board{360, 5}),
                         [](const ::testing::TestParamInfo<Board>& info) {
                           return "TapAt" + std::to_string(info.param.quickPlayMs) + "ms";
                         });

}  // namespace
