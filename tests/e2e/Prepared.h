// What the rows of an end-to-end table start from, made by the program once for all of them (a
// theme downloaded and installed, a player's data after their first launches, the pictures the
// rows are compared with): a folder that a preparation fills and the rows read and copy from.
// Under ctest the preparation is a test of its own, Prepare.<name>, the fixture that each row of
// the table requires (tests/e2e/CMakeLists.txt): it makes the folder afresh for the ctest run
// under $SKYVEXER_E2E_PREPARED, where the rows find it; rows of one run and of runs side by side
// each read a whole folder, never one in the making or going. Without ctest (the variable unset),
// the first row of a process that needs it makes it in a temporary folder of the process.
// Stands on GoogleTest (a preparation's failures are its test's) and POSIX file locks.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>

#include "tests/support/TempDir.h"

namespace e2e {

class Prepared {
 public:
  // Fills the folder it is given; its gtest failures (fatal or not) mean it did not succeed.
  using Make = std::function<void(const std::filesystem::path& folder)>;

  // The preparation's own test: makes the folder afresh and, once it succeeded, names it as the
  // one the rows find. Without ctest, makes the process's own, as a row would.
  static void MakeForRows(const std::string& name, const Make& make) {
    const char* shared = std::getenv(kVariable);
    if (shared == nullptr || shared[0] == '\0') {
      Prepared own(name, make);
      return;
    }
    namespace fs = std::filesystem;
    const fs::path root = shared;
    std::error_code ec;
    fs::create_directories(root, ec);
    ASSERT_FALSE(ec) << root << ": " << ec.message();
    // A folder of this run's own, named into place by a link once whole.
    const std::string folder = name + "." + std::to_string(getpid());
    fs::remove_all(root / folder, ec);
    ASSERT_TRUE(fs::create_directories(root / folder, ec)) << root / folder << ": " << ec.message();
    make(root / folder);
    if (::testing::Test::HasFailure()) {
      fs::remove_all(root / folder, ec);
      return;
    }
    const fs::path link = root / (name + ".link." + std::to_string(getpid()));
    fs::remove(link, ec);
    fs::create_symlink(folder, link, ec);
    ASSERT_FALSE(ec) << link << ": " << ec.message();
    fs::rename(link, root / name, ec);
    ASSERT_FALSE(ec) << root / name << ": " << ec.message();
    // The folders of earlier runs go, but none that a row still reads.
    for (const auto& entry : fs::directory_iterator(root, ec)) {
      const std::string other = entry.path().filename().string();
      if (other == folder || other.rfind(name + ".", 0) != 0 || !entry.is_directory(ec) ||
          entry.is_symlink(ec))
        continue;
      const int fd = open(entry.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) continue;
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) fs::remove_all(entry.path(), ec);
      close(fd);
    }
  }

  // A row's hold on the folder: found (under ctest) or made (without), and kept whole for as long
  // as this lives. On failure the row has failed: ok() is false.
  Prepared(const std::string& name, const Make& make) {
    const char* shared = std::getenv(kVariable);
    if (shared != nullptr && shared[0] != '\0') {
      Find(std::filesystem::path(shared), name);
    } else {
      MakeOwn(name, make);
    }
  }
  ~Prepared() {
    if (fd_ >= 0) close(fd_);
  }
  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& part) const { return path_ / part; }

 private:
  static constexpr const char* kVariable = "SKYVEXER_E2E_PREPARED";

  void Find(const std::filesystem::path& root, const std::string& name) {
    namespace fs = std::filesystem;
    // The link may be named over between the look and the lock: the folder is the row's once it
    // is locked while the link still names it.
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::error_code ec;
      const fs::path folder = fs::read_symlink(root / name, ec);
      if (ec) {
        ADD_FAILURE() << "no preparation " << name << " in " << root << " (its test, Prepare." << name
                      << ", makes it; ctest runs it before the rows that need it)";
        return;
      }
      const int fd = open((root / folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) continue;
      if (flock(fd, LOCK_SH) == 0 && fs::read_symlink(root / name, ec) == folder && !ec &&
          fs::exists(root / folder, ec)) {
        fd_ = fd;
        path_ = root / folder;
        return;
      }
      close(fd);
    }
    ADD_FAILURE() << "the preparation " << name << " in " << root << " kept changing";
  }

  // The process's own folder of each preparation, made by the first row that needs it.
  struct Own {
    testsupport::TempDir dir;
    bool made = false;
  };
  void MakeOwn(const std::string& name, const Make& make) {
    static std::map<std::string, std::unique_ptr<Own>> made;
    auto& own = made[name];
    if (!own) {
      own = std::make_unique<Own>();
      const int failedBefore = FailedParts();
      make(own->dir.path());
      own->made = FailedParts() == failedBefore;
    }
    if (!own->made) {
      ADD_FAILURE() << "the preparation " << name << " failed earlier in this process";
      return;
    }
    path_ = own->dir.path();
  }

  // The failures the running test has had so far.
  static int FailedParts() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) return 0;
    int failed = 0;
    for (int i = 0; i < test->result()->total_part_count(); ++i)
      failed += test->result()->GetTestPartResult(i).failed() ? 1 : 0;
    return failed;
  }

  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace e2e
