/*
 * Checks that EnsureThreadSignalStack gives a bare thread an alternate signal stack and leaves one
 * already installed in place. Such a stack belongs to a single thread, so the work runs in a
 * std::thread that copies what it saw into locals, which are checked after the join.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "host/core/SignalStack.h"

namespace host {
namespace {

// Takes away whatever alternate stack the thread started with (the sanitizers give threads
// their own), so the thread is as bare as one started without help.
void DropSignalStack() {
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  ASSERT_EQ(sigaltstack(&off, nullptr), 0);
}

stack_t CurrentStack() {
  stack_t current{};
  sigaltstack(nullptr, &current);
  return current;
}

std::atomic<uintptr_t> g_handlerLocal{0};
// The address of a local tells which stack the handler ran on.
void RecordHandlerStack(int) {
  volatile char local = 0;
  g_handlerLocal.store(reinterpret_cast<uintptr_t>(&local));
}

bool Mapped(const void* address) {
  // mincore needs a page-aligned start and fails when the page is not mapped. With 4096-byte pages
  // the mask clears the low 12 bits.
  const long page = sysconf(_SC_PAGESIZE);
  unsigned char resident = 0;
  void* start =
      reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) & ~static_cast<uintptr_t>(page - 1));
  return mincore(start, static_cast<size_t>(page), &resident) == 0;
}

TEST(SignalStackTest, ABareThreadGetsAStackItsHandlersRunOnUntilItEnds) {
  struct sigaction action {
  }, previous{};
  action.sa_handler = RecordHandlerStack;
  // Without SA_ONSTACK the handler would run on the thread's ordinary stack.
  action.sa_flags = SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR2, &action, &previous), 0);

  stack_t installed{}, again{};
  bool before = true, ensured = false, ensuredAgain = false;
  uintptr_t handlerLocal = 0;
  std::thread thread([&] {
    DropSignalStack();
    before = ThreadHasSignalStack();
    ensured = EnsureThreadSignalStack();
    installed = CurrentStack();
    ensuredAgain = EnsureThreadSignalStack();
    again = CurrentStack();
    // raise signals the calling thread and returns only after the handler has run, so the load
    // below sees its address.
    raise(SIGUSR2);
    handlerLocal = g_handlerLocal.load();
  });
  thread.join();
  sigaction(SIGUSR2, &previous, nullptr);

  EXPECT_FALSE(before);
  EXPECT_TRUE(ensured);
  EXPECT_TRUE(ensuredAgain);
  EXPECT_FALSE(installed.ss_flags & SS_DISABLE);
  EXPECT_EQ(installed.ss_size, kThreadSignalStackSize);
  EXPECT_EQ(again.ss_sp, installed.ss_sp);  // the second call keeps the first stack
  const auto low = reinterpret_cast<uintptr_t>(installed.ss_sp);
  // The stack covers low up to, but not including, low + kThreadSignalStackSize.
  EXPECT_GE(handlerLocal, low);
  EXPECT_LT(handlerLocal, low + kThreadSignalStackSize);
  // Once the thread has ended its stack is unmapped.
  EXPECT_FALSE(Mapped(installed.ss_sp));
}

TEST(SignalStackTest, AStackSomebodyElseInstalledIsLeftAlone) {
  // Declared outside the thread so that the memory outlives its use as a signal stack.
  std::vector<char> own(64 * 1024);
  stack_t kept{};
  bool ensured = false;
  std::thread thread([&] {
    stack_t mine{};
    mine.ss_sp = own.data();
    mine.ss_size = own.size();
    ASSERT_EQ(sigaltstack(&mine, nullptr), 0);
    ensured = EnsureThreadSignalStack();
    kept = CurrentStack();
    DropSignalStack();  // before the vector goes
  });
  thread.join();
  EXPECT_TRUE(ensured);
  EXPECT_EQ(kept.ss_sp, own.data());
  EXPECT_EQ(kept.ss_size, own.size());
}

}  // namespace
}  // namespace host
