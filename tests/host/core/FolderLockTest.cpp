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
  if (geteuid() == 0) GTEST_SKIP() << "the superuser writes into any folder";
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

}  // namespace
}  // namespace host
