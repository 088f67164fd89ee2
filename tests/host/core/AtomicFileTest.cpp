#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>

#include "host/core/AtomicFile.h"
#include "tests/support/TempDir.h"

namespace host {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

mode_t ModeOf(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

Bytes B(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

class AtomicFileTest : public ::testing::Test {
 protected:
  void TearDown() override { SetAtomicWriteFailureForTesting(AtomicWriteStep::None); }
  testsupport::TempDir dir_;
};

TEST_F(AtomicFileTest, WritesNewAndReplacesWithTheModeAsked) {
  const fs::path path = dir_ / "save.dat";
  for (mode_t mode : {0600, 0644, 0400}) {
    SCOPED_TRACE(mode);
    const std::string text = "content " + std::to_string(mode);
    ASSERT_EQ(WriteFileAtomically(path.string(), B(text), mode), nullptr);
    EXPECT_EQ(Slurp(path), text);
    EXPECT_EQ(ModeOf(path), mode);
  }
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"save.dat"});

  ASSERT_EQ(WriteFileAtomically(path.string(), Bytes{}), nullptr);
  EXPECT_EQ(Slurp(path), "");
  EXPECT_EQ(ModeOf(path), 0600u);
}

TEST_F(AtomicFileTest, FailedWriteKeepsTheOldFileWholeAndLeavesNoTemporary) {
  const fs::path path = dir_ / "records.sav";
  ASSERT_EQ(WriteFileAtomically(path.string(), B("old records")), nullptr);
  for (AtomicWriteStep step :
       {AtomicWriteStep::Create, AtomicWriteStep::Write, AtomicWriteStep::Sync, AtomicWriteStep::Rename}) {
    SCOPED_TRACE(static_cast<int>(step));
    SetAtomicWriteFailureForTesting(step);
    ErrorPtr err = WriteFileAtomically(path.string(), B("new records that never land"));
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(err->domain(), kPosixErrorDomain);
    EXPECT_EQ(err->code(), EIO);
    EXPECT_EQ(Slurp(path), "old records");
    EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"records.sav"});
  }
  SetAtomicWriteFailureForTesting(AtomicWriteStep::None);
  EXPECT_EQ(WriteFileAtomically(path.string(), B("new")), nullptr);
  EXPECT_EQ(Slurp(path), "new");
}

TEST_F(AtomicFileTest, AnInjectedFailureCanBeLimitedToSomePaths) {
  const fs::path kept = dir_ / "index.dat";
  const fs::path failing = dir_ / "block.dat";
  SetAtomicWriteFailureForTesting(AtomicWriteStep::Rename, [](const std::string& path) {
    return path.find("block") != std::string::npos;
  });
  EXPECT_NE(WriteFileAtomically(failing.string(), B("block")), nullptr);
  EXPECT_EQ(WriteFileAtomically(kept.string(), B("index")), nullptr);
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"index.dat"});
  SetAtomicWriteFailureForTesting(AtomicWriteStep::None);
  EXPECT_EQ(WriteFileAtomically(failing.string(), B("block")), nullptr);
}

TEST_F(AtomicFileTest, RealFailuresReportAnErrorAndLeaveNoTemporary) {
  // A folder in the way of the target: the rename fails.
  const fs::path busy = dir_ / "busy";
  fs::create_directory(busy);
  std::ofstream(busy / "inside") << "x";
  ErrorPtr err = WriteFileAtomically(busy.string(), B("data"));
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(Slurp(busy / "inside"), "x");
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"busy"});

  // A missing folder.
  err = WriteFileAtomically((dir_ / "no" / "such" / "file").string(), B("data"));
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->code(), ENOENT);

  // A path naming a folder.
  EXPECT_NE(WriteFileAtomically((dir_ / "busy/").string(), B("data")), nullptr);
  EXPECT_NE(WriteFileAtomically("", B("data")), nullptr);
}

TEST_F(AtomicFileTest, ReadOnlyFolderKeepsTheOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  const fs::path folder = dir_ / "locked";
  fs::create_directory(folder);
  const fs::path path = folder / "f";
  ASSERT_EQ(WriteFileAtomically(path.string(), B("old")), nullptr);
  chmod(folder.c_str(), 0500);
  ErrorPtr err = WriteFileAtomically(path.string(), B("new"));
  chmod(folder.c_str(), 0700);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->code(), EACCES);
  EXPECT_EQ(Slurp(path), "old");
  EXPECT_EQ(Names(folder), std::vector<std::string>{"f"});
}

TEST_F(AtomicFileTest, ReadFileChecksKindAndSize) {
  const fs::path path = dir_ / "ten";
  ASSERT_EQ(WriteFileAtomically(path.string(), B("0123456789")), nullptr);
  ASSERT_EQ(WriteFileAtomically((dir_ / "empty").string(), Bytes{}), nullptr);

  struct Case {
    const char* name;
    fs::path path;
    size_t max;
    int err;  // 0: success
    std::string content;
  };
  const Case cases[] = {
      {"whole file", path, kDefaultMaxReadBytes, 0, "0123456789"},
      {"exactly the limit", path, 10, 0, "0123456789"},
      {"one byte over the limit", path, 9, EFBIG, ""},
      {"empty file", dir_ / "empty", 10, 0, ""},
      {"missing", dir_ / "missing", 10, ENOENT, ""},
      {"a folder", dir_.path(), 10, EISDIR, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out = B("stale");
    ErrorPtr err = ReadFile(c.path.string(), out, c.max);
    if (c.err == 0) {
      ASSERT_EQ(err, nullptr) << err->description();
    } else {
      ASSERT_NE(err, nullptr);
      EXPECT_EQ(err->code(), c.err);
    }
    EXPECT_EQ(std::string(out.begin(), out.end()), c.content);
  }
}

// A FIFO where a file is expected (a save or a record) has no writer: the read refuses it at once
// instead of waiting for one. Should the read wait, the test gives it a writer after a watchdog
// far beyond any machine's load, so the wait fails the test instead of hanging it.
TEST_F(AtomicFileTest, ReadFileRefusesAFifoWithoutWaitingForAWriter) {
  const fs::path fifo = dir_ / "record";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto read = std::async(std::launch::async, [&] {
    Bytes out = B("stale");
    ErrorPtr err = ReadFile(fifo.string(), out, 1024);
    return std::make_pair(err ? err->code() : 0, out.size());
  });
  if (read.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
    ADD_FAILURE() << "the read waits for a writer of the FIFO";
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) close(writer);
  }
  const auto [code, size] = read.get();
  EXPECT_EQ(code, EINVAL);
  EXPECT_EQ(size, 0u);
}

TEST_F(AtomicFileTest, MoveFileAsideNeverOverwritesAnEarlierCopy) {
  const fs::path path = dir_ / "prefs.plist";
  std::vector<std::string> moved;
  for (const char* content : {"first", "second", "third"}) {
    std::ofstream(path) << content;
    std::string to;
    ASSERT_EQ(MoveFileAside(path.string(), &to), nullptr);
    moved.push_back(to);
  }
  EXPECT_EQ(moved, (std::vector<std::string>{path.string() + ".corrupt", path.string() + ".corrupt.1",
                                             path.string() + ".corrupt.2"}));
  EXPECT_EQ(Slurp(moved[0]), "first");
  EXPECT_EQ(Slurp(moved[2]), "third");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_NE(MoveFileAside(path.string()), nullptr);
}

}  // namespace
}  // namespace host
