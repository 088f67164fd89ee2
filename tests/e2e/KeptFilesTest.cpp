// Files the program keeps for itself, read back by the real program at a start. The versions list a
// theme download keeps ("theme.txt") is read whole at the largest size the download takes: at a
// first launch it keeps the theme in use, nothing set aside. The kept copy of the configuration
// ("setup.txt" in Documents) is read by the one rule of the stores: what is no copy of ours in its
// place (a FIFO, a folder, bytes that do not decipher) neither stalls the start nor hides the
// bundle's copy; it is set aside with one log line and the bundle's copy configures the run. One
// that cannot be read now stays as it is, one line says so, and the bundle's copy serves. Runs are
// headless on virtual time with the default bundle and no configuration host.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "game/gameplay/SaveCodec.h"
#include "host/core/PropertyList.h"
#include "host/core/Value.h"
#include "tests/e2e/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"
#include "tools/mkbundle/Bundle.h"

namespace {

namespace fs = std::filesystem;

// A start: the loading screen (which reads the saves and the configuration), then the end, which
// saves.
constexpr int kStartMs = 1200;

// Lines of a log that hold every one of `parts`.
int LinesWith(const std::string& log, std::initializer_list<std::string> parts) {
  int n = 0;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    bool all = true;
    for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
    n += all;
  }
  return n;
}
// The names in a folder that hold `part`.
std::vector<std::string> NamesWith(const fs::path& folder, const std::string& part) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(part) != std::string::npos) names.push_back(name);
  }
  return names;
}

// A start of the program on the data folder `dir / (prefix + "data")`.
e2e::ScriptedRun Start(const fs::path& dir, const std::string& prefix,
                       e2e::RunAs who = e2e::RunAs::kTestsUser) {
  return e2e::RunScript(e2e::kDeviceClasses[0], testsupport::DefaultBundle(), dir, "", "", kStartMs, {},
                        dir / "shots", prefix, true, {}, who);
}

// Theme 1 installed and in use in `documents` (its four packs as the theme server serves them and
// the record of their passed check), at a first launch (the launch count 0).
void InstallThemeOneForAFirstLaunch(const fs::path& documents) {
  fs::create_directories(documents);
  std::string record;
  for (const char* name : {"1_bg.bin", "1_effects.bin", "1_iphone_textures.bin", "1_slide.bin"}) {
    fs::copy_file(testsupport::ThemeOneBundle() / mkbundle::kThemeServerFolder / name, documents / name);
    const std::string bytes = e2e::ReadFile(documents / name);
    const uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    record += std::string(name) + " " + std::to_string(bytes.size()) + " " + std::to_string(crc) + "\n";
  }
  std::ofstream(documents / "1_checked.txt", std::ios::binary) << record;
  savefile::Update update;
  update.launchNumber = 0;
  update.skin = 1;
  e2e::WriteFile(documents / "saveUpdate.rms", savefile::EncodeUpdate(update));
}
// Theme 1's five files in `documents`, each with its size and CRC-32.
std::map<std::string, std::string> ThemeOneFiles(const fs::path& documents) {
  std::map<std::string, std::string> files;
  for (const std::string& name : NamesWith(documents, "1_")) {
    const std::string bytes = e2e::ReadFile(documents / name);
    const uLong crc =
        crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    files[name] = std::to_string(bytes.size()) + " bytes, CRC-32 " + std::to_string(crc);
  }
  return files;
}
// What the start left in the update file.
savefile::Update SavedUpdate(const fs::path& documents) {
  const std::string saved = e2e::ReadFile(documents / "saveUpdate.rms");
  savefile::Update after;
  std::string error;
  EXPECT_TRUE(savefile::DecodeUpdate(host::Bytes(saved.begin(), saved.end()), after, error)) << error;
  return after;
}

// Theme 1 installed and in use at a first launch (the launch count 0), with the versions list of
// the largest size a download keeps, this version last in it: the start finds the theme fits and
// keeps it.
TEST(KeptFiles, AVersionsListAsLargeAsADownloadKeepsKeepsTheThemeInUseAtAFirstLaunch) {
  testsupport::TempDir dir;
  const std::string version = testsupport::DefaultBundleVersion();
  ASSERT_FALSE(version.empty());
  const fs::path documents = dir.path() / "data" / "Documents";
  InstallThemeOneForAFirstLaunch(documents);
  std::string list;
  while (list.size() + version.size() + 1 < savefile::kMaxThemeVersionsBytes) list += "0.1;";
  list.resize(savefile::kMaxThemeVersionsBytes - version.size() - 1, '0');
  list.back() = ';';  // this version a whole entry
  list += version + ";";
  const host::Bytes themeFile = savefile::EncodeThemeText(list);
  ASSERT_EQ(themeFile.size(), savefile::kMaxThemeFileBytes);
  e2e::WriteFile(documents / "theme.txt", themeFile);
  const std::string before = e2e::ReadFile(documents / "theme.txt");

  const e2e::ScriptedRun run = Start(dir.path(), "");
  ASSERT_EQ(run.status, 0) << run.log;
  EXPECT_EQ(LinesWith(run.log, {"theme.txt"}), 0) << run.log;
  EXPECT_EQ(LinesWith(run.log, {"theme 1 removed"}), 0) << run.log;
  EXPECT_TRUE(e2e::ReadFile(documents / "theme.txt") == before) << "theme.txt changed";
  EXPECT_TRUE(NamesWith(documents, ".corrupt").empty());
  EXPECT_EQ(NamesWith(documents, "1_").size(), 5u) << "theme 1's files";
  const savefile::Update after = SavedUpdate(documents);
  EXPECT_EQ(after.skin, 1) << "the theme in use";
  EXPECT_EQ(after.launchNumber, 1);
}

// A versions list at a first launch names this version only by a whole entry, as the theme
// download reads it: the start keeps theme 1 when it does, and otherwise starts on theme 0 without
// theme 1's files (and without the list).
struct VersionsRow {
  const char* name;
  // The list, from this version.
  std::function<std::string(const std::string& version)> list;
  bool kept;
};
void PrintTo(const VersionsRow& row, std::ostream* os) {
  *os << row.name;
}

class VersionsListAtAFirstLaunch : public ::testing::TestWithParam<VersionsRow> {};

TEST_P(VersionsListAtAFirstLaunch, KeepsTheThemeOnlyWhenAWholeEntryNamesThisVersion) {
  const VersionsRow& row = GetParam();
  testsupport::TempDir dir;
  const std::string version = testsupport::DefaultBundleVersion();
  ASSERT_GE(version.size(), 2u);
  const fs::path documents = dir.path() / "data" / "Documents";
  InstallThemeOneForAFirstLaunch(documents);
  const std::map<std::string, std::string> themeOne = ThemeOneFiles(documents);
  ASSERT_EQ(themeOne.size(), 5u);
  const host::Bytes themeFile = savefile::EncodeThemeText(row.list(version));
  ASSERT_FALSE(themeFile.empty());
  e2e::WriteFile(documents / "theme.txt", themeFile);

  const e2e::ScriptedRun run = Start(dir.path(), "");
  ASSERT_EQ(run.status, 0) << run.log;
  EXPECT_TRUE(NamesWith(documents, ".corrupt").empty());
  EXPECT_EQ(LinesWith(run.log, {"theme.txt", "ignored"}), 0) << run.log;
  const savefile::Update after = SavedUpdate(documents);
  EXPECT_EQ(after.launchNumber, 1);
  if (row.kept) {
    EXPECT_EQ(ThemeOneFiles(documents), themeOne) << "theme 1's files\n" << run.log;
    EXPECT_EQ(after.skin, 1) << "the theme in use";
    EXPECT_TRUE(fs::exists(documents / "theme.txt"));
  } else {
    EXPECT_TRUE(ThemeOneFiles(documents).empty()) << "theme 1's files";
    EXPECT_EQ(after.skin, 0) << "the theme in use";
    EXPECT_FALSE(fs::exists(documents / "theme.txt"));
  }
}

// The last row's list has this version's first character for its length byte and begins with the
// rest of it ("1" then ".2.0;" for 1.2.0): the length byte is no part of the list.
INSTANTIATE_TEST_SUITE_P(
    Rows, VersionsListAtAFirstLaunch,
    ::testing::Values(VersionsRow{"ThisVersionAfterALineBreak",
                                  [](const std::string& v) { return "0.9;\n" + v + ";\n"; }, true},
                      VersionsRow{"ThisVersionInsideAnother",
                                  [](const std::string& v) { return "1" + v + ";"; }, false},
                      VersionsRow{"ThisVersionBehindTheLengthByte",
                                  [](const std::string& v) {
                                    std::string list = v.substr(1) + ";";
                                    while (list.size() + 6 <= static_cast<unsigned char>(v[0]))
                                      list += "0.0.9;";
                                    list.resize(static_cast<unsigned char>(v[0]), '9');
                                    list.back() = ';';
                                    return list;
                                  },
                                  false}),
    [](const ::testing::TestParamInfo<VersionsRow>& info) { return std::string(info.param.name); });

// A "theme.txt" that is no list of ours at a first launch says nothing of the installed theme: it
// is set aside with one log line, and theme 1 stays whole and in use.
struct DamagedListRow {
  const char* name;
  std::function<void(const fs::path& list)> make;
  const char* why;  // what the line that sets it aside says
};
void PrintTo(const DamagedListRow& row, std::ostream* os) {
  *os << row.name;
}

class DamagedVersionsList : public ::testing::TestWithParam<DamagedListRow> {};

TEST_P(DamagedVersionsList, AtAFirstLaunchIsSetAsideAndKeepsTheThemeInUse) {
  const DamagedListRow& row = GetParam();
  testsupport::TempDir dir;
  const fs::path documents = dir.path() / "data" / "Documents";
  InstallThemeOneForAFirstLaunch(documents);
  const std::map<std::string, std::string> themeOne = ThemeOneFiles(documents);
  ASSERT_EQ(themeOne.size(), 5u);
  const fs::path list = documents / "theme.txt";
  row.make(list);
  struct stat before {};
  ASSERT_EQ(lstat(list.c_str(), &before), 0);

  const e2e::ScriptedRun run = Start(dir.path(), "");
  ASSERT_EQ(run.status, 0) << run.log;
  EXPECT_EQ(LinesWith(run.log, {"theme.txt ignored", row.why}), 1) << run.log;
  EXPECT_EQ(LinesWith(run.log, {"theme 1 removed"}), 0) << run.log;
  EXPECT_EQ(ThemeOneFiles(documents), themeOne) << "theme 1's files\n" << run.log;
  const savefile::Update after = SavedUpdate(documents);
  EXPECT_EQ(after.skin, 1) << "the theme in use";
  EXPECT_EQ(after.launchNumber, 1);
  // What stood there is kept as it was.
  struct stat kept {};
  ASSERT_EQ(lstat((documents / "theme.txt.corrupt").c_str(), &kept), 0);
  EXPECT_EQ(kept.st_ino, before.st_ino);
  EXPECT_FALSE(fs::exists(fs::symlink_status(list)));
}

void MakeListFifo(const fs::path& list) {
  ASSERT_EQ(mkfifo(list.c_str(), 0600), 0);
}
void MakeListFolder(const fs::path& list) {
  fs::create_directory(list);
  std::ofstream(list / "inside") << "x";
}
void MakeListLinkToDevZero(const fs::path& list) {
  fs::create_symlink("/dev/zero", list);
}
// 3 GiB, sparse: no disk is spent on it.
void MakeHugeList(const fs::path& list) {
  std::ofstream(list, std::ios::binary) << "\x06"
                                        << "1.2.0;";
  fs::resize_file(list, 3ull << 30);
}
void MakeListOfAnotherLength(const fs::path& list) {
  host::Bytes bytes = savefile::EncodeThemeText(std::string(testsupport::DefaultBundleVersion()) + ";");
  bytes[0] = static_cast<uint8_t>(bytes[0] + 1);
  e2e::WriteFile(list, bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, DamagedVersionsList,
    ::testing::Values(DamagedListRow{"Fifo", MakeListFifo, "not a regular file"},
                      DamagedListRow{"Folder", MakeListFolder, "not a regular file"},
                      DamagedListRow{"LinkToDevZero", MakeListLinkToDevZero, "not a regular file"},
                      DamagedListRow{"SparseFileOf3GiB", MakeHugeList, "file too large"},
                      DamagedListRow{"LengthByteOfAnotherList", MakeListOfAnotherLength,
                                     "its length byte is not that of its list"}),
    [](const ::testing::TestParamInfo<DamagedListRow>& info) { return std::string(info.param.name); });

// What stands in the kept copy's place, and what the start says of it.
struct SetupRow {
  const char* name;
  std::function<void(const fs::path& copy)> make;
  e2e::RunAs who;
  bool setAside;     // moved to "setup.txt.corrupt" (a damaged copy); otherwise left as it is
  const char* said;  // what the line that names the kept copy says of it
  const char* why;   // and why
};
void PrintTo(const SetupRow& row, std::ostream* os) {
  *os << row.name;
}

class KeptSetupCopy : public ::testing::TestWithParam<SetupRow> {};

TEST_P(KeptSetupCopy, NeitherStallsTheStartNorHidesTheBundlesCopy) {
  const SetupRow& row = GetParam();
  testsupport::TempDir dir;
  const fs::path documents = dir.path() / "data" / "Documents";
  fs::create_directories(documents);
  const fs::path copy = documents / "setup.txt";
  // A run of another user reaches its data folder through the test's own.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  row.make(copy);
  struct stat before {};
  ASSERT_EQ(lstat(copy.c_str(), &before), 0);

  const e2e::ScriptedRun run = Start(dir.path(), "", row.who);
  chmod(copy.c_str(), 0644);
  ASSERT_EQ(run.status, 0) << run.log;
  // One line names the kept copy, and the bundle's copy (theme 0 and its three offers) configures
  // the run.
  EXPECT_EQ(LinesWith(run.log, {"setup.txt", row.said, row.why}), 1) << run.log;
  EXPECT_EQ(LinesWith(run.log, {"setup.txt from the bundle: theme 0, 3 battery offers"}), 1) << run.log;
  const fs::path kept = row.setAside ? documents / "setup.txt.corrupt" : copy;
  struct stat after {};
  ASSERT_EQ(lstat(kept.c_str(), &after), 0) << kept;
  EXPECT_EQ(after.st_ino, before.st_ino) << "what stood there is kept as it was";
  if (row.setAside) {
    EXPECT_FALSE(fs::exists(copy));
  }
}

void MakeFifo(const fs::path& copy) {
  ASSERT_EQ(mkfifo(copy.c_str(), 0600), 0);
}
void MakeFolder(const fs::path& copy) {
  fs::create_directory(copy);
  std::ofstream(copy / "inside") << "x";
}
void MakeGarbage(const fs::path& copy) {
  std::ofstream(copy, std::ios::binary) << std::string(48, 'x');
}
void MakeUnreadable(const fs::path& copy) {
  MakeGarbage(copy);
  ASSERT_EQ(chmod(copy.c_str(), 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, KeptSetupCopy,
                         ::testing::Values(SetupRow{"Fifo", MakeFifo, e2e::RunAs::kTestsUser, true,
                                                    "is damaged", "not a regular file"},
                                           SetupRow{"Folder", MakeFolder, e2e::RunAs::kTestsUser, true,
                                                    "is damaged", "not a regular file"},
                                           SetupRow{"Undecipherable", MakeGarbage, e2e::RunAs::kTestsUser,
                                                    true, "is damaged", "does not decipher"},
                                           SetupRow{"NoPermission", MakeUnreadable, e2e::RunAs::kUnprivileged,
                                                    false, "cannot be read now", "Permission denied"}),
                         [](const ::testing::TestParamInfo<SetupRow>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
