// Alternate signal stacks handed out by signal; see QFThreadSignalStacks.h. The handler uses
// system calls only (sigaltstack, and mmap and mprotect through host::MapSignalStack, futex),
// as any signal handler must.
#include "analytics/crash/QFThreadSignalStacks.h"

#include <errno.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "analytics/crash/async/QFCrashAsync.h"
#include "analytics/crash/async/QFThreadStop.h"
#include "host/core/SignalStack.h"

namespace {

// One stack of the table: the thread that holds it (0 when free) and the stack, kept across
// owners until the thread that held it is gone.
struct Slot {
  std::atomic<pid_t> tid{0};
  std::atomic<void*> stack{nullptr};
};
Slot g_slots[QFCRASH_MAX_THREADS];
std::atomic<int> g_signal{0};
// Answers of the threads signalled in the current pass.
std::atomic<int> g_answers{0};
std::mutex g_pass;

// Runs on the signalled thread: takes the slot its id already holds (its previous holder with
// that id has ended, ids being unique among live threads) or a free one, maps its stack when
// needed and installs it.
void InstallHandler(int, siginfo_t*, void* uap) {
  const int saved_errno = errno;
  stack_t current;
  if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
    const pid_t self = qfcrash_async_gettid();
    Slot* slot = nullptr;
    for (Slot& s : g_slots) {
      if (s.tid.load() == self) {
        slot = &s;
        break;
      }
    }
    for (int i = 0; slot == nullptr && i < QFCRASH_MAX_THREADS; ++i) {
      pid_t free_tid = 0;
      if (g_slots[i].tid.compare_exchange_strong(free_tid, self)) slot = &g_slots[i];
    }
    if (slot != nullptr) {
      if (slot->stack.load() == nullptr) slot->stack.store(host::MapSignalStack());
      stack_t stack;
      stack.ss_sp = slot->stack.load();
      stack.ss_size = host::kThreadSignalStackSize;
      stack.ss_flags = 0;
      // The return from this handler restores the alternate stack saved in its context, so the
      // stack goes there as well as in force now.
      if (stack.ss_sp == nullptr || sigaltstack(&stack, nullptr) != 0)
        slot->tid.store(0);
      else
        static_cast<ucontext_t*>(uap)->uc_stack = stack;
    }
  }
  g_answers.fetch_add(1);
  qfcrash_async_futex_wake(reinterpret_cast<int*>(&g_answers));
  errno = saved_errno;
}

int64_t NowNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

bool Prepare() {
  if (g_signal.load() != 0) return true;
  // The next real-time signal after the one that stops threads for a crash log.
  const int signal = SIGRTMIN + 8;
  if (signal > SIGRTMAX) return false;
  struct sigaction action = {};
  action.sa_sigaction = InstallHandler;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (sigaction(signal, &action, nullptr) != 0) return false;
  g_signal.store(signal);
  return true;
}

bool Listed(const qfcrash_thread_set& set, pid_t tid) {
  for (int i = 0; i < set.count; ++i) {
    if (set.tids[i] == tid) return true;
  }
  return false;
}

}  // namespace

int qfcrash_nasync_thread_signal_stacks_install() {
  std::lock_guard<std::mutex> lock(g_pass);
  host::EnsureThreadSignalStack();
  if (!Prepare()) return -1;
  static qfcrash_thread_set set;
  qfcrash_async_thread_list(&set);
  if (set.count < 0) return -1;

  // Stacks of threads that have ended go back (a thread's stack is only handed out while it
  // is listed, so none of these is in use). A full list may leave live threads out: then
  // nothing is taken back.
  for (Slot& slot : g_slots) {
    if (set.count >= QFCRASH_MAX_THREADS) break;
    const pid_t tid = slot.tid.load();
    if (tid == 0 || Listed(set, tid)) continue;
    host::UnmapSignalStack(slot.stack.exchange(nullptr));
    slot.tid.store(0);
  }

  const int before = qfcrash_nasync_thread_signal_stacks_in_use();
  const pid_t self = qfcrash_async_gettid();
  const pid_t pid = getpid();
  g_answers.store(0);
  static bool signalled[QFCRASH_MAX_THREADS];
  int sent = 0;
  for (int i = 0; i < set.count; ++i) {
    signalled[i] = set.tids[i] != self && syscall(SYS_tgkill, pid, set.tids[i], g_signal.load()) == 0;
    sent += signalled[i] ? 1 : 0;
  }
  // Waits for the answers. After 100 ms, a thread whose signal waits blocked, or that has ended,
  // is not waited for (it stays without, or takes its stack when it unblocks); the others are,
  // up to 5 s, as on a loaded machine they may only be waiting for a CPU.
  const int64_t start = NowNanoseconds();
  int expected = sent;
  for (;;) {
    const int answers = g_answers.load();
    const int64_t waited = NowNanoseconds() - start;
    if (answers >= expected || waited >= QFCRASH_ANSWER_NANOSECONDS) break;
    if (waited >= QFCRASH_SILENT_NANOSECONDS) {
      int unable = 0;
      for (int i = 0; i < set.count; ++i)
        unable += signalled[i] && !qfcrash_async_thread_can_answer(set.tids[i], g_signal.load()) ? 1 : 0;
      expected = sent - unable;
      if (answers >= expected) break;
    }
    const int64_t wait = qfcrash_answer_next_wait(waited);
    timespec timeout = {static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
    qfcrash_async_futex_wait(reinterpret_cast<int*>(&g_answers), answers, &timeout);
  }
  return qfcrash_nasync_thread_signal_stacks_in_use() - before;
}

int qfcrash_nasync_thread_signal_stacks_in_use() {
  int n = 0;
  for (const Slot& slot : g_slots) n += slot.tid.load() != 0 ? 1 : 0;
  return n;
}
