// The exception server on signals: a fault the callback handles, one it leaves to the
// previous handler, one of another thread, and deregistration.
#include "analytics/crash/OstrelQFCrashMachExceptionServer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "analytics/crash/OstrelQFCrashReporter.h"
#include "analytics/crash/async/QFCrashAsync.h"

namespace {

struct Seen {
  std::atomic<int> calls{0};
  std::atomic<int> type{0};
  std::atomic<uint64_t> address{0};
  std::atomic<pid_t> thread{0};
  bool handle = true;
  void* page = nullptr;
};

bool Callback(pid_t task, pid_t thread, int type, const int64_t* codes, size_t count, void* context) {
  auto* seen = static_cast<Seen*>(context);
  EXPECT_EQ(task, getpid());
  EXPECT_EQ(count, 2u);
  seen->calls.fetch_add(1);
  seen->type.store(type);
  seen->address.store(static_cast<uint64_t>(codes[1]));
  seen->thread.store(thread);
  if (!seen->handle) return false;
  // Handled: the page is mapped and the instruction runs again.
  mprotect(seen->page, 4096, PROT_READ | PROT_WRITE);
  return true;
}

void* g_previous_page = nullptr;
std::atomic<int> g_previous_calls{0};

void PreviousHandler(int, siginfo_t*, void*) {
  g_previous_calls.fetch_add(1);
  mprotect(g_previous_page, 4096, PROT_READ | PROT_WRITE);
}

class ExceptionServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sigaction(SIGSEGV, nullptr, &saved_);
    page_ = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page_, MAP_FAILED);
    g_previous_page = page_;
    g_previous_calls.store(0);
    struct sigaction previous;
    std::memset(&previous, 0, sizeof previous);
    previous.sa_sigaction = PreviousHandler;
    previous.sa_flags = SA_SIGINFO;
    sigemptyset(&previous.sa_mask);
    sigaction(SIGSEGV, &previous, nullptr);
  }
  void TearDown() override {
    sigaction(SIGSEGV, &saved_, nullptr);
    munmap(page_, 4096);
  }
  void Touch() { *static_cast<volatile int*>(page_) = 42; }

  struct sigaction saved_;
  void* page_ = nullptr;
};

TEST_F(ExceptionServerTest, HandledFaultResumesTheThread) {
  Seen seen;
  seen.page = page_;
  OstrelQFCrashMachExceptionServer server;
  host::ErrorPtr error;
  ASSERT_TRUE(server.registerHandlerForTask(getpid(), 0, Callback, &seen, &error)) << error->description();
  EXPECT_THROW(server.registerHandlerForTask(getpid(), 0, Callback, &seen), OstrelQFCrashReporterExceptionError);
  Touch();
  EXPECT_EQ(*static_cast<int*>(page_), 42);
  EXPECT_EQ(seen.calls.load(), 1);
  EXPECT_EQ(seen.type.load(), SIGSEGV);
  EXPECT_EQ(seen.address.load(), reinterpret_cast<uint64_t>(page_));
  EXPECT_EQ(seen.thread.load(), qfcrash_async_gettid());
  EXPECT_EQ(g_previous_calls.load(), 0);
  EXPECT_TRUE(server.deregisterHandlerAndReturnError(&error));
}

TEST_F(ExceptionServerTest, UnhandledFaultReachesThePreviousHandler) {
  Seen seen;
  seen.handle = false;
  seen.page = page_;
  OstrelQFCrashMachExceptionServer server;
  ASSERT_TRUE(server.registerHandlerForTask(getpid(), 0, Callback, &seen));
  Touch();
  EXPECT_EQ(seen.calls.load(), 1);
  EXPECT_EQ(g_previous_calls.load(), 1);
  EXPECT_EQ(*static_cast<int*>(page_), 42);
  EXPECT_TRUE(server.deregisterHandlerAndReturnError());
}

TEST_F(ExceptionServerTest, AnotherThreadsFaultGoesStraightToThePreviousHandler) {
  Seen seen;
  seen.page = page_;
  OstrelQFCrashMachExceptionServer server;
  // Registered for a thread that does not fault.
  ASSERT_TRUE(server.registerHandlerForTask(getpid(), getpid() + 1000000, Callback, &seen));
  Touch();
  EXPECT_EQ(seen.calls.load(), 0);
  EXPECT_EQ(g_previous_calls.load(), 1);
  EXPECT_TRUE(server.deregisterHandlerAndReturnError());
}

TEST_F(ExceptionServerTest, DeregisteringRestoresThePreviousActions) {
  Seen seen;
  seen.page = page_;
  OstrelQFCrashMachExceptionServer server;
  EXPECT_THROW(server.deregisterHandlerAndReturnError(), OstrelQFCrashReporterExceptionError);
  ASSERT_TRUE(server.registerHandlerForTask(getpid(), 0, Callback, &seen));
  struct sigaction during;
  sigaction(SIGSEGV, nullptr, &during);
  EXPECT_NE(during.sa_sigaction, PreviousHandler);
  EXPECT_TRUE(server.deregisterHandlerAndReturnError());
  struct sigaction after;
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(after.sa_sigaction, PreviousHandler);
  // A fault now goes to the previous handler alone.
  Touch();
  EXPECT_EQ(seen.calls.load(), 0);
  EXPECT_EQ(g_previous_calls.load(), 1);
  // The server can be registered again once deregistered.
  ASSERT_TRUE(server.registerHandlerForTask(getpid(), 0, Callback, &seen));
  EXPECT_TRUE(server.deregisterHandlerAndReturnError());
}

}  // namespace
