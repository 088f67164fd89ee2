/*
 * Exercises Paths against real folders on disk: each folder getter builds its path from a data
 * root and creates the folder when called, while the bundle path is only reported. Each test that
 * touches the disk works in its own TempDir, and the tests of the defaults change environment
 * variables through a scoped guard that restores them. The current instance is process-wide state,
 * so the test that replaces it puts the old one back.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "tests/support/TempDir.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// The mask drops the file type bits that st_mode also carries, so a private folder compares equal
// to plain 0700.
mode_t ModeOf(const std::string& p) {
  struct stat st;
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Sets or clears an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied into a string before the variable changes, because setenv or unsetenv may invalidate
    // the pointer getenv returned. An empty optional means the variable was unset, which differs
    // from set but empty.
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Not copied: the name must outlive the guard, as the string literals passed here do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(PathsTest, FoldersComeFromTheDataRootAndAreCreatedPrivateOnFirstUse) {
  testsupport::TempDir dir;
  const std::string root = (dir / "data").string();
  Paths paths(root, "/opt/bundle");
  EXPECT_FALSE(fs::exists(root)) << "nothing is created before it is asked for";

  struct Case {
    const char* name;
    std::string (Paths::*get)();
    std::string expected;
  };
  const Case cases[] = {
      {"documents", &Paths::documents, root + "/Documents"},
      {"caches", &Paths::caches, root + "/Library/Caches"},
      {"application support", &Paths::applicationSupport, root + "/Library/Application Support"},
      {"preferences", &Paths::preferences, root + "/Library/Preferences"},
      {"pasteboards", &Paths::pasteboards, root + "/Pasteboards"},
      {"temp", &Paths::temp, root + "/tmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // This call creates the folder, so it has to come before the checks on disk.
    EXPECT_EQ((paths.*c.get)(), c.expected);
    EXPECT_TRUE(fs::is_directory(c.expected));
    EXPECT_EQ(ModeOf(c.expected), 0700u);
  }
  EXPECT_EQ(ModeOf(root), 0700u);
  // An intermediate folder, made on the way to Library/Caches, must be as private as the leaf.
  EXPECT_EQ(ModeOf(root + "/Library"), 0700u);
  EXPECT_EQ(paths.bundle(), "/opt/bundle");
  EXPECT_EQ(paths.bundleFile("fonts/big.fnt"), "/opt/bundle/fonts/big.fnt");
  EXPECT_FALSE(fs::exists("/opt/bundle")) << "the bundle is never created";
}

TEST(PathsTest, ConfigureReplacesOnlyTheFoldersGiven) {
  testsupport::TempDir dir;
  Paths paths((dir / "a").string(), "/b1");
  Paths::Folders f;
  f.documents = (dir / "docs").string();
  f.bundle = "/b2";
  paths.Configure(f);
  EXPECT_EQ(paths.documents(), (dir / "docs").string());
  EXPECT_EQ(paths.caches(), (dir / "a/Library/Caches").string());
  EXPECT_EQ(paths.bundle(), "/b2");

  // A new root also drops the documents folder set on its own above: documents moves from docs to
  // c/Documents.
  paths.Configure((dir / "c").string());
  EXPECT_EQ(paths.documents(), (dir / "c/Documents").string());
  EXPECT_EQ(paths.bundle(), "/b2") << "an empty bundle keeps the one configured";
}

TEST(PathsTest, DefaultsFollowTheEnvironment) {
  {
    ScopedEnv xdg("XDG_DATA_HOME", "/x/data");
    EXPECT_EQ(Paths::DefaultDataRoot(), "/x/data/skyvexer");
  }
  {
    ScopedEnv xdg("XDG_DATA_HOME", nullptr);
    ScopedEnv home("HOME", "/home/pilot");
    EXPECT_EQ(Paths::DefaultDataRoot(), "/home/pilot/.local/share/skyvexer");
  }
  {
    ScopedEnv bundle("SKYVEXER_BUNDLE", "/srv/bundle");
    EXPECT_EQ(Paths::DefaultBundle(), "/srv/bundle");
  }
  ScopedEnv bundle("SKYVEXER_BUNDLE", nullptr);
  EXPECT_EQ(fs::path(Paths::DefaultBundle()).filename(), "bundle");
}

TEST(PathsTest, TestsInstallTheirOwnCurrentInstance) {
  testsupport::TempDir dir;
  auto mine = std::make_shared<Paths>(dir.str(), "/bundle");
  // SetCurrent hands back the instance it replaces, which is kept for restoring below.
  std::shared_ptr<Paths> old = Paths::SetCurrent(mine);
  EXPECT_EQ(&Paths::Current(), mine.get());
  EXPECT_EQ(Paths::Current().documents(), dir.str() + "/Documents");
  Paths::SetCurrent(old);
  EXPECT_NE(&Paths::Current(), mine.get());
}

TEST(PathsTest, AFileInTheWayIsReportedNotHidden) {
  testsupport::TempDir dir;
  std::ofstream(dir / "root") << "not a folder";
  ErrorPtr err = MakeFolders((dir / "root" / "Documents").string());
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->code(), ENOTDIR);

  CaptureLog log;
  Paths paths((dir / "root").string(), "/bundle");
  // The getter still returns the path when the folder cannot be made; the failure shows only as
  // one logged error.
  EXPECT_EQ(paths.documents(), (dir / "root/Documents").string());
  EXPECT_EQ(log.Count(LogLevel::kError), 1u);
  EXPECT_NE(MakeFolders(""), nullptr);
}

}  // namespace
}  // namespace host
