// Stopping threads at crash time; see QFThreadStop.h.
#include "analytics/crash/async/QFThreadStop.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "analytics/crash/async/QFCrashAsync.h"

namespace {

// Stops the process's other threads with a signal so that their registers can be read, then lets
// them go. The signal handler must be prepared first; after that the calls go list, stop, read
// contexts, resume. A stop gives each other thread a slot and signals it; the handler copies that
// thread's context into the slot, reports through the slot's state and sleeps until the generation
// counter moves. Both sides meet through atomics and futexes, and one stop at a time holds the
// shared tables.
enum SlotState : int { kIdle = 0, kRequested = 1, kCopying = 2, kStopped = 3, kResumed = 4, kAbandoned = 5 };

struct Slot {
  std::atomic<pid_t> tid;
  std::atomic<int> state;
  // The value of g_generation when the stop was requested; the thread stays parked while the two
  // are equal.
  int generation;
  // Written by the stopped thread while the state is kCopying, and handed to the writer once it is
  // kStopped.
  ucontext_t context;
};

Slot g_slots[QFCRASH_MAX_THREADS];
std::atomic<int> g_slot_count{0};
std::atomic<int> g_generation{0};
std::atomic<bool> g_busy{false};
// 0 until the handler is installed, which also keeps a stop from sending anything.
std::atomic<int> g_signal{0};

// The kernel sleeps only if the word still holds expected, so a change made just before the call
// is not missed. Callers loop and read the word again after each return.
int FutexWait(std::atomic<int>* word, int expected, const struct timespec* timeout) {
  return qfcrash_async_futex_wait(reinterpret_cast<int*>(word), expected, timeout);
}

void FutexWake(std::atomic<int>* word) { qfcrash_async_futex_wake(reinterpret_cast<int*>(word)); }

// Monotonic time, so setting the wall clock does not stretch or cut a deadline.
int64_t NowNanoseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// 1500000000 becomes 1 second and 500000000 nanoseconds, since tv_nsec must stay below one second.
struct timespec Timespec(int64_t nanoseconds) {
  return {static_cast<time_t>(nanoseconds / 1000000000), static_cast<long>(nanoseconds % 1000000000)};
}

// The value of a hexadecimal field of a /proc status text ("SigBlk:\t0000000000000000"), or 0.
uint64_t HexField(const char* text, long size, const char* name) {
  const size_t length = qfcrash_async_strlen(name);
  for (long at = 0; at < size;) {
    // A name counts only at the start of a line, so the same text further along a line is not
    // taken for the field.
    if ((at == 0 || text[at - 1] == '\n') && at + static_cast<long>(length) <= size &&
        qfcrash_async_strncmp(text + at, name, length) == 0) {
      uint64_t value = 0;
      for (long i = at + static_cast<long>(length); i < size && text[i] != '\n'; ++i) {
        const char c = text[i];
        // Each digit shifts the value by four bits: "1a" gives 1, then 1 * 16 + 10 = 26. Other
        // characters are passed over.
        if (c >= '0' && c <= '9') value = value << 4 | static_cast<uint64_t>(c - '0');
        if (c >= 'a' && c <= 'f') value = value << 4 | static_cast<uint64_t>(c - 'a' + 10);
      }
      return value;
    }
    ++at;
  }
  return 0;
}

}  // namespace

// The signal is taken or can still be: it is not blocked, or it is blocked but no longer pending,
// because the thread is inside its handler (which blocks it while it runs) and about to answer.
// A thread stopped (by a signal or a tracer), ending, or whose status cannot be read cannot.
bool qfcrash_async_thread_can_answer(pid_t tid, int signal) {
  // The path is built by hand because snprintf is not async-signal-safe. It needs at most 16 + 15
  // + 8 = 39 bytes of the 64.
  char path[64] = "/proc/self/task/";
  size_t at = qfcrash_async_strlen(path);
  char digits[16];
  int n = 0;
  // Digits come out lowest first: 123 is stored as 3, 2, 1 and then copied backwards.
  for (pid_t t = tid; t > 0 && n < 15; t /= 10) digits[n++] = static_cast<char>('0' + t % 10);
  while (n > 0) path[at++] = digits[--n];
  const char tail[] = "/status";
  // sizeof counts the terminator, so this copy also ends the path.
  for (size_t i = 0; i < sizeof tail; ++i) path[at++] = tail[i];
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[4096];
  long size = 0;
  for (;;) {
    const ssize_t got = read(fd, text + size, sizeof text - static_cast<size_t>(size));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    size += got;
    if (size == static_cast<long>(sizeof text)) break;
  }
  close(fd);
  for (long i = 0; i + 7 < size; ++i) {
    if ((i == 0 || text[i - 1] == '\n') && qfcrash_async_strncmp(text + i, "State:\t", 7) == 0) {
      const char state = text[i + 7];
      if (state == 'T' || state == 't' || state == 'Z' || state == 'X') return false;
      break;
    }
  }
  // Signal n is bit n - 1 of the masks: signal 1 is bit 0, signal 41 is bit 40.
  const uint64_t bit = uint64_t{1} << (signal - 1);
  if ((HexField(text, size, "SigBlk:\t") & bit) == 0) return true;
  // SigPnd lists signals pending for this one thread, which is where tgkill puts them.
  return (HexField(text, size, "SigPnd:\t") & bit) == 0;
}

namespace {

void StopHandler(int, siginfo_t* info, void* uap) {
  int saved_errno = errno;
  // Only a signal sent to a single thread from inside this process is a stop request; others leave
  // the slots untouched.
  if (info == nullptr || info->si_code != SI_TKILL || info->si_pid != getpid()) {
    errno = saved_errno;
    return;
  }
  const pid_t self = qfcrash_async_gettid();
  const int count = g_slot_count.load();
  for (int i = 0; i < count; ++i) {
    Slot& slot = g_slots[i];
    if (slot.tid.load() != self) continue;
    int expected = kRequested;
    // Taking the request atomically settles the race with a writer giving up: if the slot is
    // already abandoned, the thread returns without stopping.
    if (!slot.state.compare_exchange_strong(expected, kCopying)) break;
    qfcrash_async_memcpy(&slot.context, uap, sizeof(ucontext_t));
    // Stored after the copy, so a writer that sees kStopped finds a complete context.
    slot.state.store(kStopped);
    FutexWake(&slot.state);
    // Wait until the writer moves to the next generation.
    const int generation = slot.generation;
    while (g_generation.load() == generation) FutexWait(&g_generation, generation, nullptr);
    // Only this stop is answered: a writer that stopped waiting for this thread to leave may
    // already have handed the slot to the next one.
    int stopped = kStopped;
    slot.state.compare_exchange_strong(stopped, kResumed);
    FutexWake(&slot.state);
    break;
  }
  errno = saved_errno;
}

// The record layout SYS_getdents64 fills in. Names vary in length, so d_reclen leads to the next
// record.
struct linux_dirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

}  // namespace

bool qfcrash_thread_stop_prepare() {
  if (g_signal.load() != 0) return true;
  // A real-time signal the C library leaves to programs, away from the low ones others take.
  const int signal = SIGRTMIN + 7;
  if (signal > SIGRTMAX) return false;
  struct sigaction action;
  qfcrash_async_memset(&action, 0, sizeof action);
  action.sa_sigaction = StopHandler;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  if (sigaction(signal, &action, nullptr) != 0) return false;
  // Published only once the handler is in place; the default action of a real-time signal would
  // end the process.
  g_signal.store(signal);
  return true;
}

int qfcrash_thread_stop_signal() { return g_signal.load(); }

void qfcrash_async_thread_list(qfcrash_thread_set* set) {
  // The count stays -1 until the whole directory has been read, so after a failure a stop does
  // nothing.
  set->count = -1;
  set->owns_machinery = false;
  int fd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  int count = 0;
  alignas(8) char buffer[4096];
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      close(fd);
      return;
    }
    if (n == 0) break;
    for (long pos = 0; pos < n;) {
      auto* entry = reinterpret_cast<linux_dirent64*>(buffer + pos);
      if (entry->d_reclen == 0) break;
      pos += entry->d_reclen;
      pid_t tid = 0;
      bool digits = entry->d_name[0] != '\0';
      // Entries such as "." and ".." are dropped here; "1234" builds up 1, 12, 123, 1234.
      for (const char* c = entry->d_name; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
          digits = false;
          break;
        }
        tid = tid * 10 + (*c - '0');
      }
      if (!digits || count >= QFCRASH_MAX_THREADS) continue;
      set->tids[count] = tid;
      set->stopped[count] = false;
      // Stays -1 for a thread that is never signalled, such as the caller.
      set->slot[count] = -1;
      ++count;
    }
  }
  close(fd);
  set->count = count;
}

void qfcrash_async_threads_stop(qfcrash_thread_set* set) {
  const int signal = g_signal.load();
  if (set->count <= 0 || signal == 0) return;
  bool expected = false;
  // When another stop is under way this one returns without ownership, and its resume then leaves
  // the other's slots alone.
  if (!g_busy.compare_exchange_strong(expected, true)) return;
  set->owns_machinery = true;
  const pid_t self = qfcrash_async_gettid();
  const pid_t pid = getpid();
  const int generation = g_generation.load();
  int slots = 0;
  for (int i = 0; i < set->count; ++i) {
    // The caller must keep running, as it is the one that releases the others.
    if (set->tids[i] == self) continue;
    Slot& slot = g_slots[slots];
    slot.tid.store(set->tids[i]);
    slot.generation = generation;
    slot.state.store(kRequested);
    set->slot[i] = slots++;
  }
  // The slots and their count are published before the first signal, because a handler may run at
  // once and searches only that many slots.
  g_slot_count.store(slots);
  const int64_t start = NowNanoseconds();
  for (int i = 0; i < set->count; ++i) {
    if (set->slot[i] < 0) continue;
    // A failed send, for instance to a thread that has ended, is marked so that the loop below
    // does not wait for it.
    if (syscall(SYS_tgkill, pid, set->tids[i], signal) != 0) g_slots[set->slot[i]].state.store(kAbandoned);
  }
  for (int i = 0; i < set->count; ++i) {
    if (set->slot[i] < 0) continue;
    Slot& slot = g_slots[set->slot[i]];
    for (;;) {
      int state = slot.state.load();
      if (state == kStopped) {
        set->stopped[i] = true;
        break;
      }
      if (state == kAbandoned) break;
      // Measured from one start for the whole set, so many silent threads share a single time
      // limit.
      const int64_t waited = NowNanoseconds() - start;
      if (waited >= QFCRASH_ANSWER_NANOSECONDS) break;
      // Only a thread that has not begun to answer is looked at.
      if (waited >= QFCRASH_SILENT_NANOSECONDS && state == kRequested &&
          !qfcrash_async_thread_can_answer(set->tids[i], signal))
        break;
      const int64_t wait = qfcrash_answer_next_wait(waited);
      struct timespec timeout = Timespec(wait);
      FutexWait(&slot.state, state, &timeout);
    }
  }
}

const ucontext_t* qfcrash_async_thread_context(const qfcrash_thread_set* set, int index) {
  // The context lies in the shared slot, so the pointer is good only until the set is resumed.
  if (index < 0 || index >= set->count || !set->stopped[index] || set->slot[index] < 0) return nullptr;
  return &g_slots[set->slot[index]].context;
}

void qfcrash_async_threads_resume(qfcrash_thread_set* set) {
  if (!set->owns_machinery) return;
  const int slots = g_slot_count.load();
  // A thread that has not answered yet must not stop once the writer is gone.
  for (int i = 0; i < slots; ++i) {
    // A thread that got to kCopying first keeps its slot, then sees the new generation and leaves
    // without parking.
    int expected = kRequested;
    g_slots[i].state.compare_exchange_strong(expected, kAbandoned);
  }
  // Changed before the wake, so a thread just about to sleep on the old value returns at once.
  g_generation.fetch_add(1);
  FutexWake(&g_generation);
  // Let the released threads leave their slots before the slots can be reused.
  const int64_t start = NowNanoseconds();
  for (int i = 0; i < slots; ++i) {
    Slot& slot = g_slots[i];
    for (;;) {
      int state = slot.state.load();
      if (state == kResumed || state == kAbandoned || state == kIdle) break;
      int64_t left = QFCRASH_ANSWER_NANOSECONDS - (NowNanoseconds() - start);
      if (left <= 0) break;
      struct timespec timeout = Timespec(left);
      FutexWait(&slot.state, state, &timeout);
    }
    // No thread has id 0, so a handler that runs late no longer finds this slot.
    slot.tid.store(0);
  }
  g_slot_count.store(0);
  set->owns_machinery = false;
  // Released last, so the next stop finds the slot count and ids already reset.
  g_busy.store(false);
}
