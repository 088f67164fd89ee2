// A library an end-to-end test preloads into the program (LD_PRELOAD) to put chosen files on a
// slow disk, as a bundle or a data folder on a network file system or a busy disk is: every read
// of a file whose path begins with one of the prefixes in $SKYVEXER_TEST_SLOW_READS_UNDER (separated
// by ':'; read, pread, readv, preadv, fread and their 64-bit names) first waits
// $SKYVEXER_TEST_SLOW_READ_MS milliseconds (200 by default), then reads as usual. Each slowed read
// appends "<milliseconds since the epoch> <thread id> <path>" as a line to
// $SKYVEXER_TEST_SLOW_READS_MARK when that is set, so a test sees which reads were slowed, when they
// began and on which thread (the main thread's id is the process's). The start of the GL driver for
// the off-screen display (eglInitialize) and the making of its context (eglCreateContext), neither
// slowed, are marked the same way with the paths "[gl-display]" and "[gl-context]", so that a test
// sees whether the start made a context after it was told to end.
// $SKYVEXER_TEST_SLOW_READS_SIGTERM_AT, when set, tells the start to end at an exact step: as the
// main thread's first marked event whose path ends in it begins (or, for "EARLIER>LATER", the first
// ending in LATER once one ending in EARLIER has begun, and for "EARLIER>LATER#N" the Nth; the
// driver's start and its moves between cores count on whichever thread runs them; "~" before it:
// another thread's event, not the main thread's; "[load]": as the library itself is loaded, before
// any static object of the program's or of the libraries' it uses is made, with only the program's
// pre-initialisers run), the library marks "[sigterm]" and sends the process SIGTERM, then lets the
// event go on. What the mark holds after that line began after
// the end was asked; the program's standard error gets the line SKYVEXER_SLOW_READS_SIGTERM_LINE at
// the same moment. Each open of a slow file for reading (open, openat, fopen and their 64-bit names)
// is marked too, with the path "[open]<path>": a read of a file that begins; and so is each
// connection the program begins (connect), on any thread, with the path "[connect]<address>" (an
// IP address and port, or a local socket's path).
// The GL driver can be made slow as well, as it is on a loaded machine: every change of a thread's
// cores (pthread_setaffinity_np, sched_setaffinity: the driver of some processors moves its
// starting thread to each core in turn, and each move waits for that core) first waits
// $SKYVEXER_TEST_AFFINITY_WAIT_MS milliseconds, marked "[affinity]"; the driver's start first waits
// $SKYVEXER_TEST_DRIVER_START_MS (so that a driver that moves no thread is slow too), and the
// destruction of a context (eglDestroyContext, which joins the driver's threads), marked
// "[gl-context-destroyed]", waits $SKYVEXER_TEST_DRIVER_END_MS (each 0 by default).
// The end of the process is marked too: "[exit-handlers]" as its exit handlers run (the library's
// own run among them; a process that ends without them, by _exit, marks nothing), and
// "[exit-handlers-under-the-driver-start]" instead when they run while the driver's start is still
// under way on another thread, which they would unload and free things under.
// The program itself has no such door; without the variables nothing is slowed.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/e2e/Preloaded.h"

// The line the library puts into the program's log as it sends SIGTERM.
#define SKYVEXER_SLOW_READS_SIGTERM_LINE "[e2e] the slow disk sent SIGTERM here"

namespace {

using preloaded::Next;

// Whether `path` lies under one of the slow folders.
bool UnderSlowFolder(const char* path) {
  const char* under = std::getenv("SKYVEXER_TEST_SLOW_READS_UNDER");
  if (under == nullptr || under[0] == '\0' || path == nullptr) return false;
  for (const char* prefix = under; *prefix != '\0';) {
    const char* end = std::strchr(prefix, ':');
    const size_t length = end != nullptr ? static_cast<size_t>(end - prefix) : std::strlen(prefix);
    if (length > 0 && std::strncmp(path, prefix, length) == 0) return true;
    if (end == nullptr) break;
    prefix = end + 1;
  }
  return false;
}

// Whether descriptor `fd` reads a file under one of the slow folders; its path in `path` then.
bool IsSlow(int fd, char (&path)[4096]) {
  if (fd < 0) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  return UnderSlowFolder(path);
}

void Mark(const char* path) {
  const char* mark = std::getenv("SKYVEXER_TEST_SLOW_READS_MARK");
  if (mark == nullptr || mark[0] == '\0') return;
  static const auto open = Next<int (*)(const char*, int, ...)>("open");
  static const auto write = Next<ssize_t (*)(int, const void*, size_t)>("write");
  if (open == nullptr || write == nullptr) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  char line[4200];
  const int length = std::snprintf(line, sizeof line, "%lld %ld %s\n",
                                   static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000,
                                   static_cast<long>(syscall(SYS_gettid)), path);
  if (length <= 0) return;
  const int fd = open(mark, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // One write of the whole line, so that lines of two threads never mix; a line not written is
  // seen by the test as a read not slowed.
  if (write(fd, line, static_cast<size_t>(length)) < 0) {
  }
  close(fd);
}

bool EndsWith(const char* text, const char* end, size_t endLength) {
  const size_t length = std::strlen(text);
  return endLength > 0 && length >= endLength && std::strncmp(text + length - endLength, end, endLength) == 0;
}

// Marks `path` (a read that begins, or the GL context) and, when it is the moment
// $SKYVEXER_TEST_SLOW_READS_SIGTERM_AT names, marks the signal and sends it. The start's steps are
// the main thread's (its id is the process's), but for the driver's start (`onAnyThread`), which
// runs on a thread of its own.
void MarkAndSignal(const char* path, bool onAnyThread = false) {
  Mark(path);
  const char* at = std::getenv("SKYVEXER_TEST_SLOW_READS_SIGTERM_AT");
  if (at == nullptr || at[0] == '\0') return;
  // "~MOMENT": the moment of a thread other than the main one.
  const bool ofAWorker = at[0] == '~';
  if (ofAWorker) ++at;
  const bool onMain = syscall(SYS_gettid) == getpid();
  if (ofAWorker ? onMain : !onMain && !onAnyThread) return;
  static std::atomic<bool> earlierSeen{false};
  static std::atomic<bool> sent{false};
  const char* later = std::strchr(at, '>');
  if (later != nullptr) {
    if (!earlierSeen.load()) {
      if (EndsWith(path, at, static_cast<size_t>(later - at))) earlierSeen.store(true);
      return;
    }
    ++later;
  } else {
    later = at;
  }
  // "LATER#N": the Nth such read, not the first.
  const char* nth = std::strchr(later, '#');
  const size_t laterLength = nth != nullptr ? static_cast<size_t>(nth - later) : std::strlen(later);
  if (!EndsWith(path, later, laterLength)) return;
  static std::atomic<long> seen{0};
  if (nth != nullptr && seen.fetch_add(1) + 1 < std::atol(nth + 1)) return;
  if (sent.exchange(true)) return;
  Mark("[sigterm]");
  // And in the program's log (its standard error), between what it logged before and after.
  static const auto write = Next<ssize_t (*)(int, const void*, size_t)>("write");
  static const char kSent[] = "\n" SKYVEXER_SLOW_READS_SIGTERM_LINE "\n";
  if (write != nullptr && write(2, kSent, sizeof kSent - 1) < 0) {
  }
  kill(getpid(), SIGTERM);
}

// Marks an open of a slow file for reading as "[open]<path>" (a read of a file that begins); never
// refuses it.
bool MarkOpen(const char* path, int flags) {
  if ((flags & O_ACCMODE) != O_RDONLY || (flags & (O_DIRECTORY | O_PATH)) != 0 || !UnderSlowFolder(path))
    return false;
  char line[4200];
  if (std::snprintf(line, sizeof line, "[open]%s", path) > 0) Mark(line);
  return false;
}

// Waits the milliseconds $`variable` says (none when it is not set).
void WaitAsSet(const char* variable) {
  const char* text = std::getenv(variable);
  const long ms = text != nullptr ? std::atol(text) : 0;
  const int saved = errno;
  timespec wait{ms / 1000, (ms % 1000) * 1000000};
  while (ms > 0 && nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
  errno = saved;
}

// Waits before a read of `fd` when it reads a slow file.
void SlowDown(int fd) {
  char path[4096];
  if (!IsSlow(fd, path)) return;
  const int saved = errno;
  const char* text = std::getenv("SKYVEXER_TEST_SLOW_READ_MS");
  const long ms = text != nullptr ? std::atol(text) : 200;
  MarkAndSignal(path);
  timespec wait{ms / 1000, (ms % 1000) * 1000000};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
  errno = saved;
}

// How many of the driver's starts are under way now.
std::atomic<int> gDriverStarts{0};

// "[load]": the signal as the library is loaded, the earliest moment a library can reach (the
// dynamic loader makes the libraries' static objects after the program's pre-initialisers run, and
// before the program's own).
__attribute__((constructor)) void SignalAsTheLibraryIsLoaded() {
  const char* at = std::getenv("SKYVEXER_TEST_SLOW_READS_SIGTERM_AT");
  if (at != nullptr && std::strcmp(at, "[load]") == 0) MarkAndSignal("[load]");
}

// The process's exit handlers run (the library's destructor is one of them).
__attribute__((destructor)) void MarkTheExitHandlers() {
  Mark(gDriverStarts.load() > 0 ? "[exit-handlers-under-the-driver-start]" : "[exit-handlers]");
}

}  // namespace

extern "C" {

#define SKYVEXER_SLOW_READ_LIKE(fn, Params, Args)              \
  ssize_t fn Params {                                          \
    SlowDown(fd);                                              \
    static const auto real = Next<ssize_t(*) Params>(#fn);     \
    return real != nullptr ? real Args : (errno = ENOSYS, -1); \
  }
SKYVEXER_SLOW_READ_LIKE(read, (int fd, void* data, size_t size), (fd, data, size))
SKYVEXER_SLOW_READ_LIKE(pread, (int fd, void* data, size_t size, off_t at), (fd, data, size, at))
SKYVEXER_SLOW_READ_LIKE(pread64, (int fd, void* data, size_t size, off64_t at), (fd, data, size, at))
SKYVEXER_SLOW_READ_LIKE(readv, (int fd, const struct iovec* parts, int count), (fd, parts, count))
SKYVEXER_SLOW_READ_LIKE(preadv, (int fd, const struct iovec* parts, int count, off_t at),
                        (fd, parts, count, at))
SKYVEXER_SLOW_READ_LIKE(preadv64, (int fd, const struct iovec* parts, int count, off64_t at),
                        (fd, parts, count, at))
#undef SKYVEXER_SLOW_READ_LIKE

// The C library's buffered reads fill their buffer inside it, past the reads above.
size_t fread(void* data, size_t size, size_t count, FILE* file) {
  if (file != nullptr) SlowDown(fileno(file));
  static const auto real = Next<size_t (*)(void*, size_t, size_t, FILE*)>("fread");
  return real != nullptr ? real(data, size, count, file) : 0;
}

size_t fread_unlocked(void* data, size_t size, size_t count, FILE* file) {
  if (file != nullptr) SlowDown(fileno(file));
  static const auto real = Next<size_t (*)(void*, size_t, size_t, FILE*)>("fread_unlocked");
  return real != nullptr ? real(data, size, count, file) : 0;
}

SKYVEXER_PRELOADED_OPENS(MarkOpen)

FILE* fopen(const char* path, const char* mode) {
  if (mode != nullptr && mode[0] == 'r' && std::strchr(mode, '+') == nullptr) MarkOpen(path, O_RDONLY);
  static const auto real = Next<FILE* (*)(const char*, const char*)>("fopen");
  return real != nullptr ? real(path, mode) : nullptr;
}

FILE* fopen64(const char* path, const char* mode) {
  if (mode != nullptr && mode[0] == 'r' && std::strchr(mode, '+') == nullptr) MarkOpen(path, O_RDONLY);
  static const auto real = Next<FILE* (*)(const char*, const char*)>("fopen64");
  return real != nullptr ? real(path, mode) : nullptr;
}

// The start of the GL driver for the off-screen display, its slow step.
unsigned eglInitialize(void* display, int* major, int* minor) {
  ++gDriverStarts;
  MarkAndSignal("[gl-display]", true);
  WaitAsSet("SKYVEXER_TEST_DRIVER_START_MS");
  static const auto real = Next<unsigned (*)(void*, int*, int*)>("eglInitialize");
  const unsigned started = real != nullptr ? real(display, major, minor) : 0;
  --gDriverStarts;
  return started;
}

// The off-screen GL context (the program links the EGL library and calls it by name).
void* eglCreateContext(void* display, void* config, void* shareContext, const int* attributes) {
  MarkAndSignal("[gl-context]");
  static const auto real = Next<void* (*)(void*, void*, void*, const int*)>("eglCreateContext");
  return real != nullptr ? real(display, config, shareContext, attributes) : nullptr;
}

unsigned eglDestroyContext(void* display, void* context) {
  Mark("[gl-context-destroyed]");
  WaitAsSet("SKYVEXER_TEST_DRIVER_END_MS");
  static const auto real = Next<unsigned (*)(void*, void*)>("eglDestroyContext");
  return real != nullptr ? real(display, context) : 0;
}

int pthread_setaffinity_np(pthread_t thread, size_t size, const cpu_set_t* cores) {
  MarkAndSignal("[affinity]", true);
  WaitAsSet("SKYVEXER_TEST_AFFINITY_WAIT_MS");
  static const auto real = Next<int (*)(pthread_t, size_t, const cpu_set_t*)>("pthread_setaffinity_np");
  return real != nullptr ? real(thread, size, cores) : ENOSYS;
}

int sched_setaffinity(pid_t pid, size_t size, const cpu_set_t* cores) {
  MarkAndSignal("[affinity]", true);
  WaitAsSet("SKYVEXER_TEST_AFFINITY_WAIT_MS");
  static const auto real = Next<int (*)(pid_t, size_t, const cpu_set_t*)>("sched_setaffinity");
  return real != nullptr ? real(pid, size, cores) : (errno = ENOSYS, -1);
}

// A connection that begins, whatever it is for.
int connect(int fd, const struct sockaddr* address, socklen_t length) {
  char line[200] = "[connect]";
  const size_t at = std::strlen(line);
  if (address != nullptr && address->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
    std::snprintf(line + at, sizeof line - at, "%s:%u", text, ntohs(in->sin_port));
  } else if (address != nullptr && address->sa_family == AF_INET6) {
    const auto* in = reinterpret_cast<const sockaddr_in6*>(address);
    char text[INET6_ADDRSTRLEN] = "";
    inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
    std::snprintf(line + at, sizeof line - at, "[%s]:%u", text, ntohs(in->sin6_port));
  } else if (address != nullptr && address->sa_family == AF_UNIX) {
    std::snprintf(line + at, sizeof line - at, "%s", reinterpret_cast<const sockaddr_un*>(address)->sun_path);
  }
  Mark(line);
  static const auto real = Next<int (*)(int, const struct sockaddr*, socklen_t)>("connect");
  return real != nullptr ? real(fd, address, length) : (errno = ENOSYS, -1);
}

}  // extern "C"
