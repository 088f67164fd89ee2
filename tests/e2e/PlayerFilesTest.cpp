// How a start of the program treats the files it keeps, as a player may leave them: user defaults
// holding a value the program could not write back (its own file with a bit flipped), a save file
// and the defaults kept as symbolic links to another folder, what a writer killed in an earlier run
// left in the analytics agent's folder, pasteboard files that cannot be opened, and a save whose
// open a signal interrupted. Each test is one short headless start (to the end of the loading
// screen) on virtual time with the default bundle, checked by its exit status, its log and the
// files it leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "game/gameplay/SaveCodec.h"
#include "host/core/PropertyList.h"
#include "host/core/UserDefaults.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/support/MisreadPlists.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"
#include "tests/support/UnwritablePlists.h"

namespace {

namespace fs = std::filesystem;

// A start that passes the loading screen (13 frames) and ends: the game saves at its exit.
constexpr int kShortStartMs = 40 * e2e::kScriptFrameMs;
constexpr const char* kSettingsFile = "save59.rms";

// The lines of a log that hold every one of `parts`.

// The player's settings: batteries and records past the first run.
savefile::Settings PlayersSettings() {
  savefile::Settings s;
  s.batteries = 4321;
  s.firstRun = false;
  s.best[0] = {52000, 600.0f, false};
  return s;
}

class PlayerFilesTest : public ::testing::Test {
 protected:
  // The run's data folder (RunScript's, for the prefix "run-").
  fs::path Data() const { return dir.path() / "run-data"; }
  fs::path Documents() const { return Data() / "Documents"; }
  fs::path Defaults() const {
    return Data() / "Library" / "Preferences" / host::UserDefaults::kStandardFileName;
  }

  // One short start on the data folder; its log.
  std::string Start(const std::vector<std::string>& env = {}) {
    const e2e::ScriptedRun run =
        e2e::RunScript(e2e::kDeviceClasses[0], testsupport::DefaultBundle(), dir.path(), "", "",
                       kShortStartMs, {}, dir.path() / "shots", "run-", true, env);
    EXPECT_EQ(run.status, 0) << run.log;
    return run.log;
  }

  // The environment that makes the opens of `names` fail with errno `code` (the first `times` of
  // them, or all when 0), marking each failed open in the file `mark`.
  std::vector<std::string> FailedOpens(const std::string& names, int code, int times, const fs::path& mark) {
    std::vector<std::string> env = {
        std::string("LD_PRELOAD=") + SKYVEXER_OPEN_FAILS, "ASAN_OPTIONS=verify_asan_link_order=0",
        "SKYVEXER_TEST_FAIL_OPEN=" + names, "SKYVEXER_TEST_FAIL_OPEN_ERRNO=" + std::to_string(code),
        "SKYVEXER_TEST_FAIL_OPEN_MARK=" + mark.string()};
    if (times > 0) env.push_back("SKYVEXER_TEST_FAIL_OPEN_TIMES=" + std::to_string(times));
    return env;
  }

  // The defaults file `damaged` was set aside whole, with one line naming it, and the start saved
  // without complaint.
  void ExpectSetAsideWhole(const std::string& log, const std::vector<uint8_t>& damaged) {
    const std::vector<std::string> naming = e2e::LinesWith(log, {Defaults().string()});
    ASSERT_EQ(naming.size(), 1u) << log;
    EXPECT_NE(naming[0].find(Defaults().string() + " is damaged"), std::string::npos) << naming[0];
    EXPECT_NE(naming[0].find("kept as " + Defaults().string() + ".corrupt"), std::string::npos) << naming[0];
    EXPECT_TRUE(e2e::LinesWith(log, {"cannot save"}).empty()) << log;
    EXPECT_EQ(e2e::ReadFile(Defaults().string() + ".corrupt"), std::string(damaged.begin(), damaged.end()));
  }

  testsupport::TempDir dir;
};

// User defaults whose file holds a key the program could not write back ("launchCount" with one
// bit of its 'h' flipped): the start sets the file aside whole, says so in one line, and saves the
// defaults afresh, so the ad identifier made this run is kept.
TEST_F(PlayerFilesTest, DefaultsHoldingAValueTheyCannotWriteBackAreSetAsideAndSavedAfresh) {
  const host::ValueDictionary record = {{"VLSessionCount", host::Value(int64_t{41})},
                                        {"VelmoraGID", host::Value("EgBVvuDjrJEUxt92CxN3HM09op0")}};
  std::vector<uint8_t> damaged;
  for (const testsupport::UnwritablePlist& list : testsupport::UnwritablePlists(record))
    if (list.name == "a key that is not UTF-8, binary") damaged = list.bytes;
  ASSERT_FALSE(damaged.empty());
  e2e::WriteFile(Defaults(), damaged);

  const std::string log = Start();
  ASSERT_NO_FATAL_FAILURE(ExpectSetAsideWhole(log, damaged));
  host::UserDefaults saved(Defaults().string());
  ASSERT_EQ(saved.readOutcome(), host::ReadOutcome::kRead);
  const auto identifier = saved.dictionaryForKey("SlotUDID");
  ASSERT_TRUE(identifier.has_value()) << "the ad identifier was not saved";
  EXPECT_EQ(identifier->get("SlotUDID").stringValue().size(), 40u);
}

// User defaults whose file a lenient reader would read as other than it is (two keys that it merges into
// one, an integer it reads as another number): the start sets the file aside whole with one line,
// never saves back what it would have read, and saves the defaults afresh. One start per row.
struct MisreadRow {
  const char* name;
  const char* list;  // its name among testsupport::MisreadPlists()
};
void PrintTo(const MisreadRow& row, std::ostream* os) {
  *os << row.name;
}
class MisreadDefaults : public PlayerFilesTest, public ::testing::WithParamInterface<MisreadRow> {};

TEST_P(MisreadDefaults, AreSetAsideWholeAndNeverSavedBackAsRead) {
  std::vector<uint8_t> damaged;
  for (const testsupport::MisreadPlist& list : testsupport::MisreadPlists())
    if (list.name == GetParam().list) damaged = list.bytes;
  ASSERT_FALSE(damaged.empty()) << GetParam().list;
  e2e::WriteFile(Defaults(), damaged);

  const std::string log = Start();
  ASSERT_NO_FATAL_FAILURE(ExpectSetAsideWhole(log, damaged));
  host::UserDefaults saved(Defaults().string());
  ASSERT_EQ(saved.readOutcome(), host::ReadOutcome::kRead);
  for (const char* key : {"k", "a", "n"})
    EXPECT_TRUE(saved.objectForKey(key).isNull())
        << key << " saved back as " << saved.objectForKey(key).description();
  EXPECT_TRUE(saved.dictionaryForKey("SlotUDID").has_value()) << "the defaults were not saved afresh";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MisreadDefaults,
    ::testing::Values(MisreadRow{"KeysMergedByLoneUtf16Halves",
                                 "keys k\\uD800 and k\\uDC00, binary (both read as k)"},
                      MisreadRow{"KeysCutAtANul", "keys a\\0x and a\\0y, XML (both read as a)"},
                      MisreadRow{"ABinaryIntegerOutsideInt64", "2^64 + 5 in 16 bytes, binary (read as 5)"},
                      MisreadRow{"AnXmlIntegerOutsideInt64", "18446744073709551615, XML (read as -1)"},
                      MisreadRow{"AnXmlRealOfOtherText", "a real 12ab, XML (read as 12)"},
                      MisreadRow{"AnXmlDateOfNoDay", "a date 2001-02-30, XML (read as March 2)"},
                      MisreadRow{"XmlDataOfOtherText", "data AAE=C, XML (read as 00 01)"},
                      MisreadRow{"KeysThatDifferByALineEnd",
                                 "keys a\\r and a\\n, XML (both read as a\\n, as XML reads a line end)"}),
    [](const ::testing::TestParamInfo<MisreadRow>& info) { return std::string(info.param.name); });

// A player keeps the settings save and the user defaults as symbolic links into another folder (a
// relative link, and an absolute one that ends in a second, relative link): after a start both are
// still links, and what they point at holds what the start saved.
TEST_F(PlayerFilesTest, ASaveAndDefaultsKeptAsLinksStayLinksAndTheirTargetsGetTheSaves) {
  const fs::path other = dir.path() / "other-disk";
  fs::create_directories(other / "prefs");
  fs::create_directories(Documents());
  fs::create_directories(Defaults().parent_path());
  const std::vector<uint8_t> settings = savefile::EncodeSettings(PlayersSettings());
  e2e::WriteFile(other / kSettingsFile, settings);
  fs::create_symlink(fs::path("..") / ".." / "other-disk" / kSettingsFile, Documents() / kSettingsFile);
  ASSERT_EQ(
      host::PropertyList::WriteToFile((other / "prefs" / "skyvexer.plist").string(),
                                      host::Value(host::ValueDictionary{{"VLSessionCount", host::Value(41)}}),
                                      host::PropertyListFormat::Binary),
      nullptr);
  fs::create_symlink("prefs/skyvexer.plist", other / "defaults-link");
  fs::create_symlink(other / "defaults-link", Defaults());
  struct stat before {};
  ASSERT_EQ(stat((other / kSettingsFile).c_str(), &before), 0);

  const std::string log = Start();
  EXPECT_TRUE(e2e::LinesWith(log, {"cannot"}).empty()) << log;
  ASSERT_TRUE(fs::is_symlink(Documents() / kSettingsFile)) << "the save's link was replaced by a file";
  ASSERT_TRUE(fs::is_symlink(Defaults())) << "the defaults' link was replaced by a file";
  EXPECT_EQ(fs::read_symlink(Documents() / kSettingsFile),
            fs::path("..") / ".." / "other-disk" / kSettingsFile);
  EXPECT_EQ(fs::read_symlink(Defaults()), other / "defaults-link");
  // The save was written anew where the link points, with the player's values.
  struct stat after {};
  ASSERT_EQ(stat((other / kSettingsFile).c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "the start saved nothing there";
  savefile::Settings read;
  std::string error;
  const std::string bytes = e2e::ReadFile(other / kSettingsFile);
  ASSERT_TRUE(savefile::DecodeSettings(host::Bytes(bytes.begin(), bytes.end()), read, error)) << error;
  EXPECT_EQ(read.batteries, PlayersSettings().batteries);
  // The defaults count this start's session and keep the ad identifier made in it.
  host::UserDefaults defaults((other / "prefs" / "skyvexer.plist").string());
  ASSERT_EQ(defaults.readOutcome(), host::ReadOutcome::kRead);
  EXPECT_EQ(defaults.integerForKey("VLSessionCount"), 42);
  EXPECT_TRUE(defaults.dictionaryForKey("SlotUDID").has_value());
}

// A writer killed in an earlier run left its temporary in the analytics agent's folder, of a report
// block that is never written again (each has a name of its own): the next start removes it.
TEST_F(PlayerFilesTest, WhatAKilledWriterLeftInTheAnalyticsFolderIsRemovedByTheNextStart) {
  const fs::path agent = Data() / "Library" / "Application Support" / "OstrelFiles";
  const fs::path leftover = agent / ".0C1D5E7A-8F1B-4B6E-9E3A-2F0D6C4B1A99.skyvexer-tmp-Ab12Cd";
  e2e::WriteFile(leftover, std::vector<uint8_t>(4096, 0x5a));
  Start();
  EXPECT_FALSE(fs::exists(leftover)) << "the leftover is still there";
  EXPECT_TRUE(fs::exists(agent / "OstrelSenderIndex.info")) << "the agent wrote nothing in its folder";
}

// Out of descriptors, none of the ad identifier's hundred pasteboard slots can be opened (whether
// there or not): the start runs on, and its pasteboards say so in one line.
TEST_F(PlayerFilesTest, PasteboardsThatCannotBeOpenedAreSaidOnce) {
  std::string slots;
  for (int slot = 0; slot < 100; ++slot)
    slots +=
        (slot == 0 ? "" : ",") + std::string("org.SlotUDID.slot.") + std::to_string(slot) + ".pasteboard";
  const fs::path mark = dir.path() / "failed-opens.txt";
  const std::string log = Start(FailedOpens(slots, EMFILE, 0, mark));
  EXPECT_GE(e2e::LinesWith(e2e::ReadFile(mark), {"org.SlotUDID.slot."}).size(), 100u)
      << "the slots were not all tried";
  const std::vector<std::string> said = e2e::LinesWith(log, {".pasteboard", "cannot be read now"});
  ASSERT_EQ(said.size(), 1u) << log;
  EXPECT_NE(said[0].find("org.SlotUDID.slot.0.pasteboard cannot be read now"), std::string::npos) << said[0];
}

// A signal interrupts the first open of the settings save: the open is tried again, and the start
// reads the player's settings as any other (nothing is held, and the save is written at its end).
TEST_F(PlayerFilesTest, AnOpenThatASignalInterruptedIsTriedAgain) {
  e2e::WriteFile(Documents() / kSettingsFile, savefile::EncodeSettings(PlayersSettings()));
  const fs::path mark = dir.path() / "failed-opens.txt";
  const std::string log = Start(FailedOpens(kSettingsFile, EINTR, 1, mark));
  EXPECT_EQ(e2e::ReadFile(mark), std::string(kSettingsFile) + "\n") << "the open was not interrupted";
  EXPECT_TRUE(e2e::LinesWith(log, {kSettingsFile, "cannot"}).empty()) << log;
  savefile::Settings read;
  std::string error;
  const std::string bytes = e2e::ReadFile(Documents() / kSettingsFile);
  ASSERT_TRUE(savefile::DecodeSettings(host::Bytes(bytes.begin(), bytes.end()), read, error)) << error;
  EXPECT_EQ(read.batteries, PlayersSettings().batteries);
}

}  // namespace
