// A library an end-to-end test preloads into the program (LD_PRELOAD) to make the GL driver's start
// slow, as it is on a loaded machine: the driver of some processors moves its starting thread to
// each core in turn, and each move waits for that core. Every change of a thread's cores
// (pthread_setaffinity_np, sched_setaffinity) first waits $SKYVEXER_TEST_AFFINITY_WAIT_MS
// milliseconds (400 by default); and, so that a driver that moves no thread starts slowly too,
// the driver's start for the off-screen display (eglInitialize) first waits
// $SKYVEXER_TEST_DRIVER_START_MS (0 by default); the destruction of a context (eglDestroyContext,
// which joins the driver's threads) waits $SKYVEXER_TEST_DRIVER_END_MS (0 by default). Each of
// those events appends
// "<milliseconds since the epoch> <thread id> <event>" to $SKYVEXER_TEST_SLOW_DRIVER_MARK when that
// is set, the event being "[affinity]", "[gl-display]" (the start begins), "[gl-context]" (the
// off-screen context is made) or "[gl-context-destroyed]": a test sees the start under way, and
// what the driver did after the end. The program itself has no such door; without the variables nothing
// waits.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "tests/e2e/Preloaded.h"

namespace {

using preloaded::Next;

void Mark(const char* event) {
  const char* mark = std::getenv("SKYVEXER_TEST_SLOW_DRIVER_MARK");
  if (mark == nullptr || mark[0] == '\0') return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  char line[256];
  const int length = std::snprintf(line, sizeof line, "%lld %ld %s\n",
                                   static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000,
                                   static_cast<long>(syscall(SYS_gettid)), event);
  const int fd = open(mark, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0 || length <= 0) return;
  // One write of the whole line, so that lines of two threads never mix.
  if (write(fd, line, static_cast<size_t>(length)) < 0) {
  }
  close(fd);
}

void Wait(const char* variable, long byDefault) {
  const char* text = std::getenv(variable);
  const long ms = text != nullptr ? std::atol(text) : byDefault;
  const int saved = errno;
  timespec wait{ms / 1000, (ms % 1000) * 1000000};
  while (ms > 0 && nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
  errno = saved;
}

}  // namespace

extern "C" {

int pthread_setaffinity_np(pthread_t thread, size_t size, const cpu_set_t* cores) {
  Mark("[affinity]");
  Wait("SKYVEXER_TEST_AFFINITY_WAIT_MS", 400);
  static const auto real = Next<int (*)(pthread_t, size_t, const cpu_set_t*)>("pthread_setaffinity_np");
  return real != nullptr ? real(thread, size, cores) : ENOSYS;
}

int sched_setaffinity(pid_t pid, size_t size, const cpu_set_t* cores) {
  Mark("[affinity]");
  Wait("SKYVEXER_TEST_AFFINITY_WAIT_MS", 400);
  static const auto real = Next<int (*)(pid_t, size_t, const cpu_set_t*)>("sched_setaffinity");
  return real != nullptr ? real(pid, size, cores) : (errno = ENOSYS, -1);
}

// The start of the GL driver for the off-screen display (the program links the EGL library and
// calls it by name).
unsigned eglInitialize(void* display, int* major, int* minor) {
  Mark("[gl-display]");
  Wait("SKYVEXER_TEST_DRIVER_START_MS", 0);
  static const auto real = Next<unsigned (*)(void*, int*, int*)>("eglInitialize");
  return real != nullptr ? real(display, major, minor) : 0;
}

void* eglCreateContext(void* display, void* config, void* shareContext, const int* attributes) {
  Mark("[gl-context]");
  static const auto real = Next<void* (*)(void*, void*, void*, const int*)>("eglCreateContext");
  return real != nullptr ? real(display, config, shareContext, attributes) : nullptr;
}

unsigned eglDestroyContext(void* display, void* context) {
  Mark("[gl-context-destroyed]");
  Wait("SKYVEXER_TEST_DRIVER_END_MS", 0);
  static const auto real = Next<unsigned (*)(void*, void*)>("eglDestroyContext");
  return real != nullptr ? real(display, context) : 0;
}

}  // extern "C"
