#include "app/StopSignals.h"

#include <fcntl.h>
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

}  // namespace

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
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // The handler is reset as it runs: a second signal before the loop has taken the first one
  // (a stuck main thread) ends the process.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (size_t i = 0; i < std::size(kSignals); ++i) {
    if (sigaction(kSignals[i], &action, &g_previous[i]) != 0) {
      for (size_t j = 0; j < i; ++j) sigaction(kSignals[j], &g_previous[j], nullptr);
      return;
    }
    // A signal the program was started to ignore (a background job's SIGINT) stays ignored.
    if (g_previous[i].sa_handler == SIG_IGN) sigaction(kSignals[i], &g_previous[i], nullptr);
  }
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
