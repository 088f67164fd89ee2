// The crash log writer on its own: field order and header bytes, images the loader added
// after the list was last brought up to date, and the signal section's names.
#include "analytics/crash/async/QFCrashLogWriter.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "analytics/crash/OstrelQFCrashReport.h"
#include "analytics/crash/async/QFThreadStop.h"
#include "host/core/AtomicFile.h"
#include "tests/support/TempDir.h"

namespace {

class QFCrashLogWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qfcrash_nasync_image_list_init(&images_);
    qfcrash_nasync_image_list_update(&images_);
    qfcrash_thread_stop_prepare();
    qfcrash_log_writer_init(&writer_, "com.example.writer", "2.0", false);
  }
  void TearDown() override {
    qfcrash_log_writer_free(&writer_);
    qfcrash_nasync_image_list_free(&images_);
  }
  // Writes a log of the calling thread with the given signal and returns its bytes.
  host::Bytes Write(int signal, int code, void* address) {
    const std::string path = dir_.str() + "/log";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    qfcrash_async_file file;
    qfcrash_async_file_init(&file, fd, QFCRASH_LOG_MAX_BYTES);
    siginfo_t info = {};
    info.si_signo = signal;
    info.si_code = code;
    info.si_addr = address;
    EXPECT_EQ(qfcrash_log_writer_write_curthread(&writer_, &images_, &file, &info), QFCRASH_ESUCCESS);
    EXPECT_TRUE(qfcrash_async_file_close(&file));
    host::Bytes bytes;
    EXPECT_FALSE(host::ReadFile(path, bytes));
    return bytes;
  }

  testsupport::TempDir dir_;
  qfcrash_image_list images_;
  qfcrash_log_writer writer_;
};

// The top-level field numbers in file order.
std::vector<int> TopLevelFields(const host::Bytes& log) {
  std::vector<int> fields;
  size_t pos = 8;
  auto varint = [&](uint64_t* out) {
    *out = 0;
    for (int shift = 0; pos < log.size() && shift < 64; shift += 7) {
      uint8_t b = log[pos++];
      *out |= static_cast<uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return true;
    }
    return false;
  };
  while (pos < log.size()) {
    uint64_t tag, len;
    if (!varint(&tag) || (tag & 7) != 2 || !varint(&len)) break;
    fields.push_back(static_cast<int>(tag >> 3));
    pos += len;
  }
  return fields;
}

TEST_F(QFCrashLogWriterTest, SectionsComeInTheirOrder) {
  host::Bytes log = Write(SIGSEGV, SEGV_MAPERR, reinterpret_cast<void*>(0x10));
  const uint8_t head[] = {0x71, 0x66, 0x63, 0x72, 0x61, 0x73, 0x68, 0x01, 0x4a, 0x02, 0x08, 0x00, 0x0a};
  ASSERT_GE(log.size(), sizeof head);
  EXPECT_TRUE(std::equal(head, head + sizeof head, log.begin()));
  std::vector<int> fields = TopLevelFields(log);
  ASSERT_GE(fields.size(), 8u);
  EXPECT_EQ(std::vector<int>(fields.begin(), fields.begin() + 5), (std::vector<int>{9, 1, 8, 2, 7}));
  EXPECT_EQ(fields.back(), 6);
  // Threads, then images, and no exception section.
  size_t i = 5;
  while (i < fields.size() && fields[i] == 3) ++i;
  EXPECT_GT(i, 5u);
  while (i < fields.size() && fields[i] == 4) ++i;
  EXPECT_EQ(i, fields.size() - 1);

  // With an exception recorded, its section comes before the signal.
  const uint64_t addresses[] = {reinterpret_cast<uint64_t>(&TopLevelFields) + 1};
  qfcrash_log_writer_set_exception(&writer_, "std::logic_error", "bad", addresses, 1);
  fields = TopLevelFields(Write(SIGABRT, SI_TKILL, nullptr));
  ASSERT_GE(fields.size(), 2u);
  EXPECT_EQ(fields[fields.size() - 2], 5);
  EXPECT_EQ(fields.back(), 6);
}

// Resuming the stopped threads is the writer's last step, and a resumed thread may fault at
// once: by then every byte, the closing signal section too, must be in the file, not in the
// output buffer.
TEST_F(QFCrashLogWriterTest, TheLogIsInTheFileWholeWhenTheOtherThreadsRunAgain) {
  const std::string path = dir_.str() + "/log";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  qfcrash_async_file file;
  qfcrash_async_file_init(&file, fd, QFCRASH_LOG_MAX_BYTES);
  siginfo_t info = {};
  info.si_signo = SIGSEGV;
  info.si_code = SEGV_MAPERR;
  EXPECT_EQ(qfcrash_log_writer_write_curthread(&writer_, &images_, &file, &info), QFCRASH_ESUCCESS);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(file.buflen, 0u);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), file.total_bytes);
  ASSERT_TRUE(qfcrash_async_file_close(&file));
  host::Bytes bytes;
  ASSERT_FALSE(host::ReadFile(path, bytes));
  host::ErrorPtr error;
  EXPECT_TRUE(OstrelQFCrashReport::initWithData(bytes, &error)) << (error ? error->description() : "");
}

TEST_F(QFCrashLogWriterTest, SignalNamesAndCodes) {
  const struct {
    int signal, code;
    const char* name;
    const char* codeName;
    uint64_t address;
  } cases[] = {
      {SIGSEGV, SEGV_ACCERR, "SIGSEGV", "SEGV_ACCERR", 0x20},
      {SIGBUS, BUS_ADRERR, "SIGBUS", "BUS_ADRERR", 0x30},
      {SIGABRT, 0, "SIGABRT", "#0", 0},
      {SIGABRT, SI_TKILL, "SIGABRT", "#-6", 0},  // what abort() sends; no fault address
      {SIGFPE, 99, "SIGFPE", "#99", 0x40},
      {77, 1, "#77", "#1", 0},
  };
  for (const auto& c : cases) {
    auto report = OstrelQFCrashReport::initWithData(Write(c.signal, c.code, reinterpret_cast<void*>(0x40)));
    ASSERT_TRUE(report);
    EXPECT_EQ(report->signalInfo()->name(), c.name);
    EXPECT_EQ(report->signalInfo()->code(), c.codeName);
    if (c.address != 0) EXPECT_EQ(report->signalInfo()->address(), 0x40u) << c.name;
    else EXPECT_EQ(report->signalInfo()->address(), 0u) << c.name;
    EXPECT_EQ(report->applicationInfo()->applicationIdentifier(), "com.example.writer");
  }
}

TEST_F(QFCrashLogWriterTest, ImagesLoadedSinceTheListWasFilledComeFromTheLinkMap) {
  void* handle = dlopen("libBrokenLocale.so.1", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto report = OstrelQFCrashReport::initWithData(Write(SIGTRAP, TRAP_BRKPT, nullptr));
  ASSERT_TRUE(report);
  bool found = false;
  for (const auto& image : report->images())
    found = found || image->imageName().find("libBrokenLocale") != std::string::npos;
  EXPECT_TRUE(found);
  dlclose(handle);
}

}  // namespace
