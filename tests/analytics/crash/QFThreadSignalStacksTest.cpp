// Alternate stacks handed to running threads by signal: bare threads get one that stays after
// the handler returns and that their own handlers run on; a thread's own stack is kept; a
// thread that blocks the signal is waited for only so long, one slow to run until it answers;
// stacks of ended threads go back.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "analytics/crash/QFThreadSignalStacks.h"
#include "analytics/crash/async/QFCrashAsync.h"
#include "host/core/SignalStack.h"

namespace {

std::atomic<uintptr_t> g_handlerLocal{0};
void RecordHandlerStack(int) {
  volatile char local = 0;
  g_handlerLocal.store(reinterpret_cast<uintptr_t>(&local));
}

// A thread that starts without an alternate stack (or with one of its own, or with every signal
// blocked), waits for the pass, then looks at what it has.
struct Waiter {
  enum Kind { kBare, kOwnStack, kBlocking };

  explicit Waiter(Kind kind) : kind(kind), own(kind == kOwnStack ? 32 * 1024 : 0) {
    thread = std::thread([this] { Run(); });
    while (!ready.load()) std::this_thread::yield();
  }
  void Finish() {
    go.store(true);
    thread.join();
  }

  void Run() {
    stack_t start{};
    if (this->kind == kOwnStack) {
      start.ss_sp = own.data();
      start.ss_size = own.size();
    } else {
      start.ss_flags = SS_DISABLE;
    }
    sigaltstack(&start, nullptr);
    if (this->kind == kBlocking) {
      sigset_t all;
      sigfillset(&all);
      pthread_sigmask(SIG_BLOCK, &all, nullptr);
    }
    ready.store(true);
    while (!go.load()) std::this_thread::yield();
    sigaltstack(nullptr, &after);
    if (!(after.ss_flags & SS_DISABLE) && this->kind != kBlocking) {
      raise(SIGUSR2);
      handlerLocal = g_handlerLocal.load();
    }
    if (this->kind == kOwnStack) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
    }
  }

  Kind kind;
  std::vector<char> own;
  std::atomic<bool> ready{false}, go{false};
  stack_t after{};
  uintptr_t handlerLocal = 0;
  std::thread thread;
};

TEST(QFThreadSignalStacksTest, RunningThreadsGetStacksThatOutliveTheHandlerAndGoBackWhenTheyEnd) {
  struct sigaction action{}, previous{};
  action.sa_handler = RecordHandlerStack;
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);

  const int inUseBefore = qfcrash_nasync_thread_signal_stacks_in_use();
  int inUse = 0;
  {
    Waiter bare1(Waiter::kBare), bare2(Waiter::kBare), own(Waiter::kOwnStack), blocking(Waiter::kBlocking);
    // Other bare threads of the test program, if any, take one too.
    EXPECT_GE(qfcrash_nasync_thread_signal_stacks_install(), 2);
    inUse = qfcrash_nasync_thread_signal_stacks_in_use();
    EXPECT_GE(inUse, inUseBefore + 2);
    // The calling thread has one too (host's own).
    EXPECT_TRUE(host::ThreadHasSignalStack());
    for (Waiter* w : {&bare1, &bare2, &own, &blocking}) w->Finish();

    for (Waiter* w : {&bare1, &bare2}) {
      ASSERT_FALSE(w->after.ss_flags & SS_DISABLE);
      EXPECT_EQ(w->after.ss_size, host::kThreadSignalStackSize);
      const auto low = reinterpret_cast<uintptr_t>(w->after.ss_sp);
      EXPECT_GE(w->handlerLocal, low);
      EXPECT_LT(w->handlerLocal, low + host::kThreadSignalStackSize);
    }
    EXPECT_NE(bare1.after.ss_sp, bare2.after.ss_sp);
    EXPECT_EQ(own.after.ss_sp, own.own.data());
    EXPECT_TRUE(blocking.after.ss_flags & SS_DISABLE);
  }
  sigaction(SIGUSR2, &previous, nullptr);

  // The two threads have ended: the next pass takes their stacks back.
  qfcrash_nasync_thread_signal_stacks_install();
  EXPECT_EQ(qfcrash_nasync_thread_signal_stacks_in_use(), inUse - 2);
}

// A thread that cannot run for a while (here held in vfork until its child ends, 300 ms, three
// times the first wait; on a loaded machine, waiting for a CPU) but does not block the signal is
// waited for, and counted in the pass.
TEST(QFThreadSignalStacksTest, AThreadSlowToRunIsWaitedFor) {
  std::atomic<bool> held{false}, go{false};
  stack_t after{};
  std::thread thread([&] {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    // The child shares this thread's memory and stack: it only stores, sleeps and ends.
    static const struct timespec kHeld = {0, 300 * 1000 * 1000};
    const pid_t child = vfork();
    if (child == 0) {
      held.store(true);
      syscall(SYS_nanosleep, &kHeld, nullptr);
      _exit(0);
    }
    if (child > 0) waitpid(child, nullptr, 0);
    while (!go.load()) std::this_thread::yield();
    sigaltstack(nullptr, &after);
  });
  while (!held.load()) std::this_thread::yield();
  const int before = qfcrash_nasync_thread_signal_stacks_in_use();
  EXPECT_GE(qfcrash_nasync_thread_signal_stacks_install(), 1)
      << "the pass ended before the held thread answered";
  EXPECT_GE(qfcrash_nasync_thread_signal_stacks_in_use(), before + 1);
  go.store(true);
  thread.join();
  EXPECT_FALSE(after.ss_flags & SS_DISABLE);
  EXPECT_EQ(after.ss_size, host::kThreadSignalStackSize);
  qfcrash_nasync_thread_signal_stacks_install();
  EXPECT_EQ(qfcrash_nasync_thread_signal_stacks_in_use(), before) << "the ended thread's stack was kept";
}

}  // namespace
