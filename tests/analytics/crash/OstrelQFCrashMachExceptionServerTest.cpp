// The exception server on signals: a fault the callback handles, one it leaves to the
// previous handler, one of another thread, signals sent from outside the thread, and
// deregistration.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "analytics/crash/OstrelQFCrashMachExceptionServer.h"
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
std::atomic<int> g_previous_code{0};

void PreviousHandler(int, siginfo_t* info, void*) {
  g_previous_calls.fetch_add(1);
  g_previous_code.store(info->si_code);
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
  EXPECT_THROW(server.registerHandlerForTask(getpid(), 0, Callback, &seen),
               OstrelQFCrashReporterExceptionError);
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

// How a SIGSEGV reaches the child: its own fault, or sent by another process or thread.
enum class Sender { kFault, kKillFromProcess, kQueueFromProcess, kTgkillFromThread };

// Another process sends the signal to this one and ends; the handler has run once it is reaped.
void SendFromProcess(bool queue) {
  const pid_t target = getpid();
  const pid_t sender = fork();
  if (sender == 0) {
    if (queue) {
      union sigval value;
      value.sival_int = 7;
      _exit(sigqueue(target, SIGSEGV, value) == 0 ? 0 : 1);
    }
    _exit(kill(target, SIGSEGV) == 0 ? 0 : 1);
  }
  int status = 0;
  while (waitpid(sender, &status, 0) < 0 && errno == EINTR) {
  }
}

// Runs in the forked child: registers a server whose callback handles every fault, has the
// signal arrive, and prints what the callback and the previous handler saw (the child gets
// that far after its own fault only when the callback's answer resumed it).
int SignalInChild(Sender how, bool defaultPrevious, void* page) {
  struct rlimit noCore = {0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  if (defaultPrevious) signal(SIGSEGV, SIG_DFL);
  Seen seen;
  seen.page = page;
  // The server thread starts with SIGSEGV blocked, so a signal for the whole process lands on
  // this thread.
  sigset_t segv;
  sigemptyset(&segv);
  sigaddset(&segv, SIGSEGV);
  pthread_sigmask(SIG_BLOCK, &segv, nullptr);
  OstrelQFCrashMachExceptionServer server;
  if (!server.registerHandlerForTask(getpid(), 0, Callback, &seen)) return 2;
  pthread_sigmask(SIG_UNBLOCK, &segv, nullptr);
  switch (how) {
    case Sender::kFault:
      *static_cast<volatile int*>(page) = 42;
      break;
    case Sender::kKillFromProcess:
    case Sender::kQueueFromProcess:
      SendFromProcess(how == Sender::kQueueFromProcess);
      break;
    case Sender::kTgkillFromThread: {
      const pid_t self = qfcrash_async_gettid();
      std::thread([self] { syscall(SYS_tgkill, getpid(), self, SIGSEGV); }).join();
      break;
    }
  }
  server.deregisterHandlerAndReturnError();
  fprintf(stderr, "callback %d, previous %d (code %d)\n", seen.calls.load(), g_previous_calls.load(),
          g_previous_code.load());
  return 0;
}

// Only the thread's own fault is an exception. A signal sent from outside (kill and sigqueue
// from another process, tgkill from another thread) never reaches the callback, which would
// handle it; it goes to the previous handler as it came, and with the default action as the
// previous one it ends the process.
TEST_F(ExceptionServerTest, SignalsSentFromOutsideGoToThePreviousHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    Sender how;
    bool defaultPrevious;
    int killedBy;        // the child ends by this signal, or 0: it exits and prints
    const char* report;  // what the child prints
  } cases[] = {
      {"own fault", Sender::kFault, false, 0, "callback 1, previous 0 \\(code 0\\)"},
      {"kill", Sender::kKillFromProcess, false, 0, "callback 0, previous 1 \\(code 0\\)"},
      {"sigqueue", Sender::kQueueFromProcess, false, 0, "callback 0, previous 1 \\(code -1\\)"},
      {"tgkill", Sender::kTgkillFromThread, false, 0, "callback 0, previous 1 \\(code -6\\)"},
      {"kill, default action", Sender::kKillFromProcess, true, SIGSEGV, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto ended = [&c](int status) {
      if (c.killedBy != 0) return WIFSIGNALED(status) && WTERMSIG(status) == c.killedBy;
      return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };
    EXPECT_EXIT(_exit(SignalInChild(c.how, c.defaultPrevious, page_)), ended, c.report);
  }
}

}  // namespace
