// One program per data folder: the lock of a folder is held by one holder at a time (another one,
// in this process or a child, finds it in use), goes with its holder's descriptor (a child that
// execs keeps none of it), and a lock file that cannot be made, or something else in its place,
// is refused with the path and the reason.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "host/core/FolderLock.h"
#include "host/core/Log.h"
#include "tests/support/PermissionsBind.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace host {
namespace {

namespace fs = std::filesystem;

bool InUse(const ErrorPtr& error) {
  return error != nullptr && error->domain() == kFolderLockErrorDomain && error->code() == kFolderInUse;
}

TEST(FolderLock, OneHolderAtATimeAndTheNextOnceItLetsGo) {
  testsupport::TempDir dir;
  auto first = std::make_unique<FolderLock>();
  ASSERT_EQ(first->Take(dir.str()), nullptr);
  EXPECT_TRUE(first->held());
  EXPECT_TRUE(first->unlocked().empty()) << first->unlocked();
  EXPECT_TRUE(fs::is_regular_file(dir / kFolderLockName));
  {
    FolderLock second;
    const ErrorPtr error = second.Take(dir.str());
    EXPECT_TRUE(InUse(error)) << (error ? error->description() : "the second holder took the lock too");
    EXPECT_FALSE(second.held());
  }
  // Another folder is another lock.
  testsupport::TempDir other;
  FolderLock elsewhere;
  EXPECT_EQ(elsewhere.Take(other.str()), nullptr);
  // Let go: the next one takes it, the lock file left behind holding nothing.
  first.reset();
  FolderLock next;
  EXPECT_EQ(next.Take(dir.str()), nullptr);
}

// A child that execs (the URL opener's, say) takes no copy of the lock along: once its holder lets
// it go, the folder is free while the child still runs.
TEST(FolderLock, AChildThatExecsKeepsNoneOfIt) {
  testsupport::TempDir dir;
  pid_t child = 0;
  {
    FolderLock lock;
    ASSERT_EQ(lock.Take(dir.str()), nullptr);
    char sleep[] = "/bin/sleep";
    char seconds[] = "600";
    char* argv[] = {sleep, seconds, nullptr};
    ASSERT_EQ(posix_spawn(&child, sleep, nullptr, nullptr, argv, environ), 0);
  }
  FolderLock next;
  const ErrorPtr error = next.Take(dir.str());
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(error, nullptr) << "the child that exec'ed kept the lock: " << error->description();
}

// What stands where the lock file goes, and what Take says of it.
struct InThePlace {
  const char* name;
  void (*make)(const fs::path& lockFile);
  const char* says;  // the end of the error's description
};
const InThePlace kInThePlace[] = {
    {"AFolder", [](const fs::path& p) { fs::create_directory(p); }, ": Is a directory"},
    {"AFifo", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
     ": something other than a file is there"},
    {"ALink", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "elsewhere", p); },
     ": Too many levels of symbolic links"},
};
class FolderLockInThePlace : public ::testing::TestWithParam<InThePlace> {};

TEST_P(FolderLockInThePlace, IsRefusedNamingTheLockFile) {
  testsupport::TempDir dir;
  const fs::path lockFile = dir / kFolderLockName;
  GetParam().make(lockFile);
  FolderLock lock;
  const ErrorPtr error = lock.Take(dir.str());
  ASSERT_NE(error, nullptr) << "the lock was taken over " << GetParam().name;
  EXPECT_EQ(error->localizedDescription(),
            "cannot make its lock file " + lockFile.string() + GetParam().says);
  EXPECT_FALSE(lock.held());
  // Nothing was made where a link leads.
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

INSTANTIATE_TEST_SUITE_P(Places, FolderLockInThePlace, ::testing::ValuesIn(kInThePlace),
                         [](const ::testing::TestParamInfo<InThePlace>& info) {
                           return std::string(info.param.name);
                         });

// A folder that takes no file has no lock to give; a lock file already there is taken all the
// same (reading is all a lock needs).
TEST(FolderLock, AFolderThatTakesNoFileGivesALockOnlyWhereTheFileIsThere) {
  // Permissions bind this thread as they bind every user but the superuser (CI runs as it).
  testsupport::PermissionsBind bind;
  ASSERT_TRUE(bind.binds()) << "the superuser's capabilities could not be set aside";
  testsupport::TempDir dir;
  const fs::path empty = dir / "empty";
  const fs::path kept = dir / "kept";
  fs::create_directories(empty);
  fs::create_directories(kept);
  std::ofstream(kept / kFolderLockName).close();
  for (const fs::path& folder : {empty, kept})
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  FolderLock none;
  const ErrorPtr error = none.Take(empty.string());
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->localizedDescription(),
            "cannot make its lock file " + (empty / kFolderLockName).string() + ": Permission denied");
  FolderLock taken;
  EXPECT_EQ(taken.Take(kept.string()), nullptr);
  for (const fs::path& folder : {empty, kept}) fs::permissions(folder, fs::perms::owner_all);
}

// A lock file removed or replaced while its holder runs (by hand, or with the whole folder put back
// from a backup) would let a second holder in. A recheck sees that the folder's lock file is no
// longer the one held and takes the lock of the file there now (made anew when none is there), so
// that a later holder finds the folder in use; while another holds the new file the lock is lost,
// and once that one lets go the next recheck takes it again.
TEST(FolderLock, ARecheckTakesTheLockOfAFileRemovedOrReplacedAgain) {
  testsupport::TempDir dir;
  const fs::path lockFile = dir / kFolderLockName;
  FolderLock lock;
  ASSERT_EQ(lock.Take(dir.str()), nullptr);
  EXPECT_EQ(lock.Recheck(), FolderLock::Standing::kHeld);
  struct Change {
    const char* what;
    void (*make)(const fs::path& lockFile);
  };
  const Change changes[] = {
      {"removed", [](const fs::path& p) { fs::remove(p); }},
      {"replaced by another file",
       [](const fs::path& p) {
         fs::remove(p);
         std::ofstream(p).close();
       }},
      {"its folder put back from a copy",
       [](const fs::path& p) {
         const fs::path folder = p.parent_path();
         const fs::path copy = folder.string() + ".copy";
         fs::copy(folder, copy, fs::copy_options::recursive);
         fs::remove_all(folder);
         fs::rename(copy, folder);
       }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    change.make(lockFile);
    EXPECT_EQ(lock.Recheck(), FolderLock::Standing::kTakenAgain);
    EXPECT_EQ(lock.Recheck(), FolderLock::Standing::kHeld);
    FolderLock second;
    EXPECT_TRUE(InUse(second.Take(dir.str()))) << "a second holder got in after the recheck";
  }
  // Another holder took the new file first: lost until it lets go.
  fs::remove(lockFile);
  auto other = std::make_unique<FolderLock>();
  ASSERT_EQ(other->Take(dir.str()), nullptr);
  EXPECT_EQ(lock.Recheck(), FolderLock::Standing::kLost);
  EXPECT_EQ(lock.Recheck(), FolderLock::Standing::kLost);
  other.reset();
  EXPECT_EQ(lock.Recheck(), FolderLock::Standing::kTakenAgain);
  FolderLock third;
  EXPECT_TRUE(InUse(third.Take(dir.str())));
  FolderLock none;
  EXPECT_EQ(none.Recheck(), FolderLock::Standing::kNone);
}

// The data folder's lock as the save store rechecks it: a loss is said once (again only after the
// lock was taken back), and each time it is taken again.
TEST(FolderLock, TheDataFolderLockSaysALossOnceAndEachTakingAgain) {
  testsupport::TempDir dir;
  FolderLock lock;
  ASSERT_EQ(lock.Take(dir.str()), nullptr);
  EXPECT_EQ(RecheckDataFolderLock(), FolderLock::Standing::kNone) << "no lock set";
  SetDataFolderLock(&lock);
  CaptureLog log;
  fs::remove(dir / kFolderLockName);
  auto other = std::make_unique<FolderLock>();
  ASSERT_EQ(other->Take(dir.str()), nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(RecheckDataFolderLock(), FolderLock::Standing::kLost);
  other.reset();
  EXPECT_EQ(RecheckDataFolderLock(), FolderLock::Standing::kTakenAgain);
  fs::remove(dir / kFolderLockName);
  other = std::make_unique<FolderLock>();
  ASSERT_EQ(other->Take(dir.str()), nullptr);
  EXPECT_EQ(RecheckDataFolderLock(), FolderLock::Standing::kLost);
  SetDataFolderLock(nullptr);
  size_t lost = 0;
  size_t again = 0;
  for (const CaptureLog::Line& line : log.lines()) {
    lost += line.message.find("no longer holds its data folder") != std::string::npos;
    again += line.message.find("its lock is taken again") != std::string::npos;
  }
  EXPECT_EQ(lost, 2u) << log.text();
  EXPECT_EQ(again, 1u) << log.text();
}

}  // namespace
}  // namespace host
