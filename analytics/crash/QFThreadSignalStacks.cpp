// Alternate signal stacks handed out by signal; see QFThreadSignalStacks.h. The handler uses
// system calls only (sigaltstack, mmap, mprotect, futex), as any signal handler must.
#include "analytics/crash/QFThreadSignalStacks.h"

#include <errno.h>
#include <signal.h>
#include <sys/mman.h>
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

constexpr size_t kStackSize = host::kThreadSignalStackSize;

// One stack of the table: the thread that holds it (0 when free) and its mapping (a guard page,
// then the stack), kept across owners until the thread that held it is gone.
struct Slot {
  std::atomic<pid_t> tid{0};
  std::atomic<void*> mapping{nullptr};
};
Slot g_slots[QFCRASH_MAX_THREADS];
size_t g_page = 0;
std::atomic<int> g_signal{0};
// Answers of the threads signalled in the current pass.
std::atomic<int> g_answers{0};
std::mutex g_pass;

// Runs on the signalled thread: takes the slot its id already holds (its previous holder with
// that id has ended, ids being unique among live threads) or a free one, maps it when needed
// and installs it.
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
      void* mapping = slot->mapping.load();
      if (mapping == nullptr) {
        mapping = mmap(nullptr, g_page + kStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                       -1, 0);
        if (mapping != MAP_FAILED && mprotect(mapping, g_page, PROT_NONE) != 0) {
          munmap(mapping, g_page + kStackSize);
          mapping = MAP_FAILED;
        }
        if (mapping == MAP_FAILED) mapping = nullptr;
        slot->mapping.store(mapping);
      }
      stack_t stack;
      stack.ss_sp = mapping != nullptr ? static_cast<char*>(mapping) + g_page : nullptr;
      stack.ss_size = kStackSize;
      stack.ss_flags = 0;
      // The return from this handler restores the alternate stack saved in its context, so the
      // stack goes there as well as in force now.
      if (mapping == nullptr || sigaltstack(&stack, nullptr) != 0)
        slot->tid.store(0);
      else
        static_cast<ucontext_t*>(uap)->uc_stack = stack;
    }
  }
  g_answers.fetch_add(1);
  qfcrash_async_futex_wake(reinterpret_cast<int*>(&g_answers));
  errno = saved_errno;
}

bool Prepare() {
  if (g_signal.load() != 0) return true;
  // The next real-time signal after the one that stops threads for a crash log.
  const int signal = SIGRTMIN + 8;
  if (signal > SIGRTMAX) return false;
  g_page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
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
    if (void* mapping = slot.mapping.exchange(nullptr)) munmap(mapping, g_page + kStackSize);
    slot.tid.store(0);
  }

  const int before = qfcrash_nasync_thread_signal_stacks_in_use();
  const pid_t self = qfcrash_async_gettid();
  const pid_t pid = getpid();
  g_answers.store(0);
  int sent = 0;
  for (int i = 0; i < set.count; ++i) {
    if (set.tids[i] == self) continue;
    if (syscall(SYS_tgkill, pid, set.tids[i], g_signal.load()) == 0) ++sent;
  }
  // Waits for the answers, 100 ms at most in all: a thread that blocks the signal stays without.
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_nsec += 100 * 1000 * 1000;
  if (deadline.tv_nsec >= 1000 * 1000 * 1000) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000 * 1000 * 1000;
  }
  for (;;) {
    const int answers = g_answers.load();
    if (answers >= sent) break;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    timespec left = {deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
    if (left.tv_nsec < 0) {
      left.tv_sec -= 1;
      left.tv_nsec += 1000 * 1000 * 1000;
    }
    if (left.tv_sec < 0) break;
    qfcrash_async_futex_wait(reinterpret_cast<int*>(&g_answers), answers, &left);
  }
  return qfcrash_nasync_thread_signal_stacks_in_use() - before;
}

int qfcrash_nasync_thread_signal_stacks_in_use() {
  int n = 0;
  for (const Slot& slot : g_slots) n += slot.tid.load() != 0 ? 1 : 0;
  return n;
}
