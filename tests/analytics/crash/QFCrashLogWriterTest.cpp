// The crash log writer on its own: field order and header bytes, images the loader added
// after the list was last brought up to date, the signal section's names, and a whole log from
// a thread whose stack changes while it is written.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "analytics/crash/OstrelQFCrashReport.h"
#include "analytics/crash/async/QFCrashLogWriter.h"
#include "analytics/crash/async/QFFrameCursor.h"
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
  // Opens an empty log file in the test's folder into file, with a log's byte limit; returns
  // its path.
  std::string OpenLog(qfcrash_async_file* file) {
    const std::string path = dir_.str() + "/log";
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0) << path;
    qfcrash_async_file_init(file, fd, QFCRASH_LOG_MAX_BYTES);
    return path;
  }
  static siginfo_t Signal(int signal, int code, void* address) {
    siginfo_t info = {};
    info.si_signo = signal;
    info.si_code = code;
    info.si_addr = address;
    return info;
  }
  // Writes a log of the calling thread with the given signal and returns its bytes.
  host::Bytes Write(int signal, int code, void* address) {
    qfcrash_async_file file;
    const std::string path = OpenLog(&file);
    const siginfo_t info = Signal(signal, code, address);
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
  qfcrash_async_file file;
  const std::string path = OpenLog(&file);
  ASSERT_GE(file.fd, 0);
  const siginfo_t info = Signal(SIGSEGV, SEGV_MAPERR, nullptr);
  EXPECT_EQ(qfcrash_log_writer_write_curthread(&writer_, &images_, &file, &info), QFCRASH_ESUCCESS);
  struct stat st;
  ASSERT_EQ(fstat(file.fd, &st), 0);
  EXPECT_EQ(file.buflen, 0u);
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), file.total_bytes);
  ASSERT_TRUE(qfcrash_async_file_close(&file));
  host::Bytes bytes;
  ASSERT_FALSE(host::ReadFile(path, bytes));
  host::ErrorPtr error;
  EXPECT_TRUE(OstrelQFCrashReport::initWithData(bytes, &error)) << (error ? error->description() : "");
}

// Return addresses into functions of known names, for stacks of a test's own making. The tags
// keep the callers' bodies apart, so that no two of them are folded into one.
__attribute__((noinline)) uint64_t ReturnAddress(int tag) {
  asm volatile("" : : "r"(tag));
  return reinterpret_cast<uint64_t>(__builtin_return_address(0));
}
__attribute__((noinline)) uint64_t CalledFromShortName() {
  const uint64_t at = ReturnAddress(1);
  asm volatile("" ::: "memory");  // the call is no tail call: its return address stays inside
  return at;
}
__attribute__((noinline)) uint64_t CalledFromAFunctionWhoseNameIsMuchLongerThanTheShortOne() {
  const uint64_t at = ReturnAddress(2);
  asm volatile("" ::: "memory");
  return at;
}
__attribute__((noinline)) void CrashedHere() {
  asm volatile("" ::: "memory");
}

// A thread stack that changes from one walk to the next, read through the writer's stack
// memory: the frame records from `top` up are answered from a chain of its own, which becomes
// another on each walk (every walk begins by reading the record at top): one short-named frame,
// then two long-named ones, then one short-named again. Every other read goes to this process.
struct ChangingStack {
  std::atomic<uint64_t> top{0};
  int walks = 0;
  uint64_t short_return = CalledFromShortName();
  uint64_t long_return = CalledFromAFunctionWhoseNameIsMuchLongerThanTheShortOne();
  qfcrash_async_memory memory = {Read, this};

  static int Read(void* ctx, uint64_t address, void* dest, size_t len) {
    auto* self = static_cast<ChangingStack*>(ctx);
    const uint64_t top = self->top.load();
    uint64_t words[6];
    if (address < top || address >= top + sizeof words)
      return qfcrash_async_self_memory.read(qfcrash_async_self_memory.ctx, address, dest, len);
    if (address == top) ++self->walks;
    const uint64_t shorter[6] = {top + 16, self->short_return, 0, 0, 0, 0};
    const uint64_t longer[6] = {top + 16, self->long_return, top + 32, self->long_return, 0, 0};
    memcpy(words, self->walks % 2 == 1 ? shorter : longer, sizeof words);
    if (address + len > top + sizeof words) return QFCRASH_EACCESS;
    memcpy(dest, reinterpret_cast<const uint8_t*>(words) + (address - top), len);
    return QFCRASH_ESUCCESS;
  }
};

// The live report's own thread: the context the writer takes is this function's, at the call.
__attribute__((noinline)) int WriteThisThread(ChangingStack* stack, qfcrash_log_writer* writer,
                                              qfcrash_image_list* images, qfcrash_async_file* file,
                                              const siginfo_t* info) {
  stack->top.store(reinterpret_cast<uint64_t>(__builtin_frame_address(0)));
  const int result = qfcrash_log_writer_write_curthread(writer, images, file, info);
  asm volatile("" ::: "memory");
  return result;
}

// Another thread, held in this function (no calls, so its frame pointer stays this frame's)
// until release is set.
__attribute__((noinline)) void ParkHere(ChangingStack* stack, int* ready, int* release) {
  stack->top.store(reinterpret_cast<uint64_t>(__builtin_frame_address(0)));
  __atomic_store_n(ready, 1, __ATOMIC_SEQ_CST);
  while (__atomic_load_n(release, __ATOMIC_SEQ_CST) == 0) asm volatile("" ::: "memory");
}

// The symbol names of frames, "" for a frame without one.
std::vector<std::string> SymbolNames(const OstrelQFCrashReportStackFrames& frames) {
  std::vector<std::string> names;
  for (const auto& frame : frames)
    names.push_back(frame->symbolInfo() ? frame->symbolInfo()->symbolName() : "");
  return names;
}

// Each thread's frames are counted and then written, and both passes must meet the same frames:
// a length counted for one stack and bytes written for another lose the whole log. Here every
// walk of the thread meets another stack; the log still decodes, and names the frames of one
// walk, on every path that writes a thread. The uncaught exception's frames come out named too.
TEST_F(QFCrashLogWriterTest, AThreadWhoseStackChangesWhileItIsWrittenLeavesAWholeLog) {
  enum Path { kCrashContext, kCallingThread, kOtherThread };
  const struct {
    Path path;
    const char* name;
    const char* first_frame;  // the function the thread's context is in
  } cases[] = {
      {kCrashContext, "the crashed thread from its context at the fault", "CrashedHere"},
      {kCallingThread, "the live report's calling thread", "WriteThisThread"},
      {kOtherThread, "another thread, stopped", "ParkHere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChangingStack stack;
    qfcrash_log_writer writer;
    ASSERT_EQ(qfcrash_log_writer_init(&writer, "com.example.writer", "2.0", false), QFCRASH_ESUCCESS);
    writer.stack_memory = &stack.memory;
    const uint64_t thrown_at[] = {stack.short_return, stack.long_return};
    qfcrash_log_writer_set_exception(&writer, "std::logic_error", "bad", thrown_at, 2);

    qfcrash_async_file file;
    const std::string path = OpenLog(&file);
    ASSERT_GE(file.fd, 0);
    const siginfo_t info = Signal(SIGSEGV, SEGV_MAPERR, nullptr);
    int result = -1;
    if (c.path == kCrashContext) {
      uint64_t record[2] = {};  // where the context's frame pointer points; the stack answers for it
      stack.top.store(reinterpret_cast<uint64_t>(record));
      ucontext_t context = {};
      context.uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(reinterpret_cast<uint64_t>(&CrashedHere));
      context.uc_mcontext.gregs[REG_RBP] = static_cast<greg_t>(stack.top.load());
      context.uc_mcontext.gregs[REG_RSP] = static_cast<greg_t>(stack.top.load());
      result = qfcrash_log_writer_write(&writer, qfcrash_async_gettid(), &images_, &file, &info, &context);
    } else if (c.path == kCallingThread) {
      result = WriteThisThread(&stack, &writer, &images_, &file, &info);
    } else {
      int ready = 0, release = 0;
      pid_t tid = 0;
      std::thread parked([&] {
        __atomic_store_n(&tid, qfcrash_async_gettid(), __ATOMIC_SEQ_CST);
        ParkHere(&stack, &ready, &release);
      });
      while (__atomic_load_n(&ready, __ATOMIC_SEQ_CST) == 0) std::this_thread::yield();
      result = qfcrash_log_writer_write(&writer, __atomic_load_n(&tid, __ATOMIC_SEQ_CST), &images_, &file,
                                        &info, nullptr);
      __atomic_store_n(&release, 1, __ATOMIC_SEQ_CST);
      parked.join();
    }
    EXPECT_EQ(result, QFCRASH_ESUCCESS);
    EXPECT_TRUE(qfcrash_async_file_close(&file));
    qfcrash_log_writer_free(&writer);

    host::Bytes bytes;
    ASSERT_FALSE(host::ReadFile(path, bytes));
    host::ErrorPtr error;
    auto report = OstrelQFCrashReport::initWithData(bytes, &error);
    EXPECT_TRUE(report) << (error ? error->description() : "");
    if (!report) continue;
    std::shared_ptr<const OstrelQFCrashReportThreadInfo> crashed;
    for (const auto& thread : report->threads())
      if (thread->crashed()) crashed = thread;
    EXPECT_TRUE(crashed);
    if (!crashed) continue;
    // The frames of the one walk taken: the context's own, then the short-named caller.
    std::vector<std::string> names = SymbolNames(crashed->stackFrames());
    EXPECT_EQ(names.size(), 2u) << testing::PrintToString(names);
    if (names.size() != 2) continue;
    EXPECT_NE(names[0].find(c.first_frame), std::string::npos) << names[0];
    EXPECT_NE(names[1].find("CalledFromShortName"), std::string::npos) << names[1];
    EXPECT_EQ(crashed->stackFrames()[1]->instructionPointer(), stack.short_return);
    EXPECT_EQ(crashed->registers().size(), static_cast<size_t>(qfframe_register_count()));
    EXPECT_TRUE(report->exceptionInfo() && report->exceptionInfo()->stackFrames());
    if (!report->exceptionInfo() || !report->exceptionInfo()->stackFrames()) continue;
    names = SymbolNames(*report->exceptionInfo()->stackFrames());
    EXPECT_EQ(names.size(), 2u) << testing::PrintToString(names);
    if (names.size() != 2) continue;
    EXPECT_NE(names[0].find("CalledFromShortName"), std::string::npos) << names[0];
    EXPECT_NE(names[1].find("CalledFromAFunctionWhoseNameIsMuchLongerThanTheShortOne"), std::string::npos)
        << names[1];
  }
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
