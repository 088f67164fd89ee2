// What a start of the program removes of what lies in its folders: only the marked temporaries
// (".<name>.skyvexer-tmp-XXXXXX") that writers killed in earlier runs left, of files the program
// keeps, in every folder it keeps files in (the store's, the caches', the temporary folder, the
// cloud's, the pasteboards', Documents), whether anything is written there that run or not. The
// player's own files stay whatever their names: hidden backups and drafts in Documents, a file
// marked like a temporary of a file the program does not keep there, files of the form an earlier
// version gave its temporaries, and a link named like a temporary, wherever it leads. Documents is
// swept where it is, also when it is a link to a folder of the player's, and a host service's folder
// that the settings put outside the data folder is swept too. One short headless start
// on virtual time with the default bundle for each row, checked by its log and the files it leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/e2e/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"

namespace {

namespace fs = std::filesystem;

// A start that passes the loading screen (which reads the saves) and ends.
constexpr int kStartMs = 40 * e2e::kScriptFrameMs;

struct Row {
  const char* name;
  bool documentsLinked;  // Documents is a link to a folder of the player's
  // A host service's folder that the settings put outside the data folder (null: none), and the
  // temporary a killed writer left there.
  const char* folderSetting = nullptr;
  const char* leftoverThere = nullptr;
};
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

class Leftovers : public ::testing::TestWithParam<Row> {
 protected:
  fs::path Data() const { return dir.path() / "run-data"; }
  fs::path Documents() const {
    return GetParam().documentsLinked ? dir.path() / "players-folder" : Data() / "Documents";
  }
  testsupport::TempDir dir;
};

TEST_P(Leftovers, AStartRemovesOnlyTheMarkedTemporariesOfTheFilesItKeeps) {
  if (GetParam().documentsLinked) {
    fs::create_directories(Documents());
    fs::create_directories(Data());
    fs::create_directory_symlink(Documents(), Data() / "Documents");
  }
  const fs::path library = Data() / "Library";
  // What killed writers left: one of a save (the save store's), one of the kept configuration, the
  // store's state, an entry of the ad client's cache, the crash reporter's live report, a cloud
  // entry and a pasteboard. None of these files is written by this start.
  const std::vector<fs::path> leftovers = {
      Documents() / ".save59.rms.skyvexer-tmp-Ab12Cd",
      Documents() / ".setup.txt.skyvexer-tmp-Xy98Zq",
      library / "Application Support" / "Store" / ".state.plist.skyvexer-tmp-Q1w2E3",
      library / "Caches" / "VLURLCache" / ".0123abcd.skyvexer-tmp-a1B2c3",
      Data() / "tmp" / ".live_crash_report.skyvexer-tmp-b2C3d4",
      Data() / "Cloud" / "KeyValue" / ".unlocks.kv.skyvexer-tmp-c3D4e5",
      Data() / "Pasteboards" / ".org.skyvexer.board.skyvexer-tmp-d4E5f6",
  };
  // The player's: hidden backups and drafts, a file marked like a temporary of a file the program
  // keeps nowhere, and files of the form an earlier version gave its temporaries.
  const std::vector<fs::path> players = {
      Documents() / ".notes.backup",
      Documents() / ".thesis.draft1",
      Documents() / ".notes.skyvexer-tmp-Ab12Cd",
      Documents() / ".save59.rms.Ab12Cd",
      library / "Caches" / ".cache.db.Ab12Cd",
  };
  // The service's folder the settings name, outside the data folder.
  const Row& row = GetParam();
  std::vector<fs::path> swept = leftovers;
  std::string settings;
  if (row.folderSetting != nullptr) {
    const fs::path folder = dir.path() / "service-folder";
    settings = std::string(row.folderSetting) + " = " + folder.string() + "\n";
    swept.push_back(folder / row.leftoverThere);
  }
  for (const fs::path& path : swept) e2e::WriteFile(path, "half a file");
  for (const fs::path& path : players) e2e::WriteFile(path, "the player's " + path.filename().string());
  // A link named like a temporary, to a file of the player's elsewhere.
  const fs::path elsewhere = dir.path() / "elsewhere" / "precious.txt";
  e2e::WriteFile(elsewhere, "precious");
  const fs::path link = library / "Application Support" / ".state.plist.skyvexer-tmp-Link01";
  fs::create_symlink(elsewhere, link);

  const e2e::ScriptedRun run =
      e2e::RunScript(e2e::kDeviceClasses[0], testsupport::DefaultBundle(), dir.path(), "", settings, kStartMs,
                     {}, dir.path() / "shots", "run-");
  ASSERT_EQ(run.status, 0) << run.log;

  for (const fs::path& path : swept) EXPECT_FALSE(fs::exists(path)) << path << " is still there";
  for (const fs::path& path : players) {
    EXPECT_EQ(e2e::ReadFile(path), "the player's " + path.filename().string())
        << path << " was removed or changed";
  }
  EXPECT_TRUE(fs::is_symlink(link)) << "the link was removed";
  EXPECT_EQ(e2e::ReadFile(elsewhere), "precious");
  if (GetParam().documentsLinked) {
    EXPECT_TRUE(fs::is_symlink(Data() / "Documents")) << "Documents is no longer a link";
    EXPECT_TRUE(fs::exists(Documents() / "save59.rms")) << "the start saved nothing where the link leads";
  }
  // One line says what the start removed, the save's temporary included.
  const std::string removed = "removed " + std::to_string(swept.size()) +
                              " temporary file(s) that writers stopped in an earlier run left";
  EXPECT_EQ(e2e::Occurrences(run.log, removed), 1u) << run.log;
  EXPECT_EQ(e2e::LinesWith(run.log, {"removed ", "temporary file(s)"}).size(), 1u) << run.log;
}

const Row kRows[] = {
    {"DocumentsInPlace", false},
    {"DocumentsKeptAsALink", true},
    {"StoreFolderElsewhere", false, "services.store.folder", ".state.plist.skyvexer-tmp-R4t5Y6"},
    {"GameServiceFolderElsewhere", false, "services.game.folder", ".scores.plist.skyvexer-tmp-T6y7U8"},
    {"CloudFolderElsewhere", false, "services.cloud.folder", ".unlocks.kv.skyvexer-tmp-U8i9O0"},
};
INSTANTIATE_TEST_SUITE_P(Rows, Leftovers, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
