// A start that finds the share lists of the player's achievements damaged keeps the damaged file
// aside whole, says so in one line, and never writes a part of it back: the lists the start saves
// at its end hold none of what the damaged file held in part. The player's achievements file is
// written by the game's own writer. Property lists that once aborted every start, took its memory
// or were read as other than they are (lengths and counts written as 16-byte integers, a key
// reference past 64 bits, 254 open dictionaries each claiming 65,535 entries), as the preferences or
// as a cloud entry, are set aside whole and every start goes on; preferences whose keys all share
// one hash of the standard library are read and kept. Each row is one start of the program (or
// two), headless on virtual time with the default bundle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "game/gameplay/SaveCodec.h"
#include "host/core/PropertyList.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/support/CollidingKeys.h"
#include "tests/support/HostilePlists.h"
#include "tests/support/MisreadPlists.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"

namespace {

namespace fs = std::filesystem;

// A start that ends after the loading screen (13 frames); it saves at its end.
constexpr int kShortStartMs = 40 * e2e::kScriptFrameMs;

host::Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return host::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
void WriteBytes(const fs::path& path, const host::Bytes& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct DamagedLists {
  const char* name;
  host::Bytes bytes;
};
void PrintTo(const DamagedLists& row, std::ostream* os) {
  *os << row.name;
}

class DamagedShareLists : public ::testing::TestWithParam<DamagedLists> {
 protected:
  testsupport::TempDir dir;
};

TEST_P(DamagedShareLists, AreSetAsideWholeAndNoPartOfThemIsWrittenBack) {
  const DamagedLists& row = GetParam();
  const fs::path documents = dir / "data" / "Documents";
  fs::create_directories(documents);
  // Achievements 3 and 4 earned: their file reads, so the share lists are read after it.
  savefile::Achievement records[savefile::kAchievementRecords];
  records[3] = {true, 0};
  records[4] = {true, 0};
  WriteBytes(documents / "achieve.rms", savefile::EncodeAchievements(records));
  WriteBytes(documents / "achlists.rms", row.bytes);

  const e2e::ScriptedRun run = e2e::RunScript(e2e::kDeviceClasses[0], testsupport::DefaultBundle(),
                                              dir.path(), "", "", kShortStartMs, {}, dir / "shots", "");
  ASSERT_EQ(run.status, 0) << run.log;
  EXPECT_EQ(ReadBytes(documents / "achlists.rms.corrupt"), row.bytes);
  int lines = 0;
  std::istringstream log(run.log);
  for (std::string line; std::getline(log, line);)
    lines += line.find("achlists.rms") != std::string::npos && line.find("kept as") != std::string::npos;
  EXPECT_EQ(lines, 1) << run.log;
  // The lists the start saved are the ones it had: none yet.
  ASSERT_TRUE(fs::exists(documents / "achlists.rms")) << run.log;
  EXPECT_EQ(ReadBytes(documents / "achlists.rms"), savefile::EncodeShareLists(nullptr, 0, nullptr, 0));
}

INSTANTIATE_TEST_SUITE_P(Rows, DamagedShareLists,
                         ::testing::Values(DamagedLists{"CutInsideTheFirstList", {5, 3, 4}},
                                           DamagedLists{"ANumberThatIsNoAchievement", {2, 3, 200, 0}}),
                         [](const ::testing::TestParamInfo<DamagedLists>& info) { return info.param.name; });

// A property list found where the program keeps one: its bytes, where it lies in the data folder,
// and whether the cloud is chosen (Documents/config.cfg 01 00, the cloud's folder in the data folder).
struct DamagedPropertyList {
  const char* name;
  host::Bytes bytes;
  const char* file;
  bool cloud;
};
void PrintTo(const DamagedPropertyList& row, std::ostream* os) {
  *os << row.name;
}

host::Bytes MisreadList(const std::string& name) {
  for (const testsupport::MisreadPlist& list : testsupport::MisreadPlists())
    if (list.name == name) return list.bytes;
  return {};
}

class DamagedPropertyLists : public ::testing::TestWithParam<DamagedPropertyList> {
 protected:
  testsupport::TempDir dir;
};

// The first start sets the file aside whole and goes on with status 0; so does a second start that
// finds the same bytes there again (another device's entry, a backup put back).
TEST_P(DamagedPropertyLists, AreSetAsideWholeAndEveryStartGoesOn) {
  const DamagedPropertyList& row = GetParam();
  ASSERT_FALSE(row.bytes.empty()) << row.name;
  const fs::path data = dir / "data";
  const fs::path file = data / row.file;
  fs::create_directories(data / "Documents");
  if (row.cloud) WriteBytes(data / "Documents" / "config.cfg", {1, 0});
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(testing::Message() << "start " << start);
    fs::create_directories(file.parent_path());
    WriteBytes(file, row.bytes);
    const e2e::ScriptedRun run = e2e::RunScript(e2e::kDeviceClasses[0], testsupport::DefaultBundle(),
                                                dir.path(), "", "", kShortStartMs, {}, dir / "shots", "");
    ASSERT_EQ(run.status, 0) << run.log;
    const fs::path aside =
        start == 1 ? fs::path(file.string() + ".corrupt") : fs::path(file.string() + ".corrupt.1");
    EXPECT_EQ(ReadBytes(aside), row.bytes) << run.log;
    EXPECT_NE(ReadBytes(file), row.bytes) << "left in place\n" << run.log;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DamagedPropertyLists,
    ::testing::Values(DamagedPropertyList{"AKeyWithANulBehindA16ByteLengthAsThePreferences",
                                          MisreadList("a key k\\0 whose length is a 16-byte integer, binary "
                                                      "(aborts a reader that trusts the length)"),
                                          "Library/Preferences/skyvexer.plist", false},
                      DamagedPropertyList{"AKeyWithANulBehindA16ByteLengthAsACloudEntry",
                                          MisreadList("a key k\\0 whose length is a 16-byte integer, binary "
                                                      "(aborts a reader that trusts the length)"),
                                          "Cloud/KeyValue/save59.rms.kv", true},
                      DamagedPropertyList{"TwoToTheFortyValuesBehindA16ByteCountAsThePreferences",
                                          testsupport::WideCountExpandingBinaryPlist(),
                                          "Library/Preferences/skyvexer.plist", false},
                      // Read as {k = 5} by a reader that keeps a reference's low 64 bits.
                      DamagedPropertyList{"AKeyReferencePast64BitsAsThePreferences",
                                          testsupport::hostileplist::DictionaryOfAKeyReferencePast64Bits(),
                                          "Library/Preferences/skyvexer.plist", false},
                      DamagedPropertyList{"AKeyReferencePast64BitsAsACloudEntry",
                                          testsupport::hostileplist::DictionaryOfAKeyReferencePast64Bits(),
                                          "Cloud/KeyValue/save59.rms.kv", true},
                      // Room for the entries claimed would be about 780 MB (the reader's own suite bounds
                      // what it holds while reading these, under the sanitizer's allocation hooks).
                      DamagedPropertyList{
                          "DictionariesOpenAtOnceClaimingFullCountsAsThePreferences",
                          testsupport::hostileplist::NestedDictionariesClaimingFullCounts(254),
                          "Library/Preferences/skyvexer.plist", false}),
    [](const ::testing::TestParamInfo<DamagedPropertyList>& info) { return info.param.name; });

// Preferences whose keys all share one value of the standard library's string hash are the
// player's like any others: the start reads them (nothing is set aside) and saves them back with
// its own count of sessions. (What they cost a read is measured by bench/PropertyListBench.)
TEST(PreferencesOfKeysSharingOneHash, AreReadAndKept) {
  testsupport::TempDir dir;
  const fs::path preferences = dir / "data" / "Library" / "Preferences" / "skyvexer.plist";
  fs::create_directories(preferences.parent_path());
  const std::vector<std::string> keys = testsupport::CollidingKeys(2000);
  host::ValueDictionary entries{{"VLSessionCount", host::Value(41)}};
  for (size_t i = 0; i < keys.size(); ++i) entries.append(keys[i], host::Value(static_cast<int64_t>(i)));
  ASSERT_EQ(host::PropertyList::WriteToFile(preferences.string(), host::Value(entries),
                                            host::PropertyListFormat::Binary),
            nullptr);
  const e2e::ScriptedRun run = e2e::RunScript(e2e::kDeviceClasses[0], testsupport::DefaultBundle(),
                                              dir.path(), "", "", kShortStartMs, {}, dir / "shots", "");
  ASSERT_EQ(run.status, 0) << run.log;
  EXPECT_FALSE(fs::exists(preferences.string() + ".corrupt")) << run.log;
  host::Value saved;
  ASSERT_EQ(host::PropertyList::ReadFromFile(preferences.string(), saved), nullptr);
  EXPECT_EQ(saved["VLSessionCount"].intValue(), 42) << "the start did not read the preferences";
  for (size_t i = 0; i < keys.size(); ++i)
    ASSERT_EQ(saved[keys[i]].intValue(), static_cast<int64_t>(i)) << "key " << i << " not kept";
}

}  // namespace
