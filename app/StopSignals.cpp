#include "app/StopSignals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace app {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

// The pipe the handler writes to (read end, write end) and the handlers it replaced; one
// StopSignals at a time.
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[2];
bool g_installed = false;
void (*g_atSignal)() = nullptr;

// The handlers taken first (TakeSignalsFirst): the dispositions the process started with, and the
// first signal that arrived before a StopSignals was made (0: none).
bool g_takenFirst = false;
struct sigaction g_started[2];
volatile sig_atomic_t g_earlySignal = 0;
void (*g_earlyAtSignal)() = nullptr;

void OnEarlySignal(int signal) {
  const int saved = errno;
  if (g_earlySignal == 0) g_earlySignal = signal;
  // The process's own dispositions are back for both: a second signal, of either kind, ends it.
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &g_started[i], nullptr);
  if (g_earlyAtSignal != nullptr) g_earlyAtSignal();
  errno = saved;
}

void OnSignal(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  // A full pipe already holds a stop request; nothing more to say.
  const ssize_t written = write(g_pipe[1], &byte, 1);
  (void)written;
  if (g_atSignal != nullptr) g_atSignal();
  errno = saved;
}

void RestoreHandlers() {
  if (!g_installed) return;
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
  g_installed = false;
}

// The signals' set, blocked while one handler takes over from another.
sigset_t BothSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kSignals) sigaddset(&set, signal);
  return set;
}

}  // namespace

void TakeSignalsFirst(void (*atSignal)()) {
  if (g_takenFirst) return;
  g_earlyAtSignal = atSignal;
  struct sigaction action {};
  action.sa_handler = OnEarlySignal;
  sigemptyset(&action.sa_mask);
  // Reset as it runs, as the later handler is: a second signal ends the process.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (sigaction(kSignals[i], &action, &g_started[i]) != 0) {
      for (size_t j = 0; j < i; ++j) sigaction(kSignals[j], &g_started[j], nullptr);
      return;
    }
    // A signal the program was started to ignore (a background job's SIGINT) stays ignored.
    if (g_started[i].sa_handler == SIG_IGN) sigaction(kSignals[i], &g_started[i], nullptr);
  }
  g_takenFirst = true;
}

StopSignals::StopSignals(void (*atSignal)()) {
  if (g_pipe[0] >= 0) {
    std::fputs("StopSignals: a second instance while one lives\n", stderr);
    std::abort();
  }
  g_atSignal = atSignal;
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return;
  }
  // Neither signal is delivered while the handlers change hands: one that comes meanwhile waits
  // for the handler in place after.
  const sigset_t both = BothSignals();
  sigset_t mask;
  pthread_sigmask(SIG_BLOCK, &both, &mask);
  if (g_takenFirst && g_earlySignal != 0) {
    // A signal came before: it waits in the pipe for the loop, the process's own dispositions are
    // back, and a second signal ends the process, as it would after the handler's first.
    const unsigned char byte = static_cast<unsigned char>(g_earlySignal);
    const ssize_t written = write(g_pipe[1], &byte, 1);
    (void)written;
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &g_started[i], nullptr);
    g_takenFirst = false;
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    ok_ = true;
    return;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // The handler is reset as it runs: a second signal before the loop has taken the first one
  // (a stuck main thread) ends the process.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  bool installed = true;
  for (size_t i = 0; i < std::size(kSignals) && installed; ++i) {
    if (sigaction(kSignals[i], &action, &g_previous[i]) != 0) {
      for (size_t j = 0; j < i; ++j) sigaction(kSignals[j], &g_previous[j], nullptr);
      installed = false;
      break;
    }
    // The handlers taken first stand for the process's own dispositions, which go back at the end.
    if (g_takenFirst) g_previous[i] = g_started[i];
    // A signal the program was started to ignore (a background job's SIGINT) stays ignored.
    if (g_previous[i].sa_handler == SIG_IGN) sigaction(kSignals[i], &g_previous[i], nullptr);
  }
  if (installed) g_takenFirst = false;
  pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  if (!installed) return;
  g_installed = true;
  ok_ = true;
}

StopSignals::~StopSignals() {
  if (loop_ != nullptr && watch_ != 0) loop_->RemoveWatch(watch_);
  RestoreHandlers();
  g_atSignal = nullptr;
  for (int& fd : g_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

void StopSignals::Watch(host::RunLoop& loop, std::function<void(int signal)> stop) {
  if (!ok_ || watch_ != 0) return;
  loop_ = &loop;
  stop_ = std::move(stop);
  watch_ = loop.AddWatch(g_pipe[0], host::RunLoop::kRead, [this](unsigned) { TakeSignal(); });
}

bool StopSignals::StopIfSignalled() {
  return watch_ != 0 && TakeSignal();
}

bool StopSignals::TakeSignal() {
  unsigned char bytes[16];
  int signal = 0;
  ssize_t got = 0;
  while ((got = read(g_pipe[0], bytes, sizeof bytes)) > 0) {
    if (signal == 0) signal = bytes[0];
  }
  if (signal == 0 || stopped_) return false;
  stopped_ = true;
  // From here on either signal ends the process, as it would without this stop.
  RestoreHandlers();
  stop_(signal);
  return true;
}

}  // namespace app
