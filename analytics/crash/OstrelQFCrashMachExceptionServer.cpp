// The exception server on signals; see OstrelQFCrashMachExceptionServer.h.
#include "analytics/crash/OstrelQFCrashMachExceptionServer.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

#include "analytics/crash/OstrelQFCrashReporter.h"
#include "analytics/crash/async/QFCrashAsync.h"
#include "host/core/SignalStack.h"

namespace {

// The faults taken over, in place of the bad access, bad instruction, arithmetic and
// breakpoint exceptions.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
constexpr int kSignalCount = 5;
constexpr int kMaxPending = 64;

enum Answer : int { kWaiting = 0, kHandled = 1, kNotHandled = 5 };

// One fault waiting for the server's answer.
struct Pending {
  std::atomic<int> used;
  std::atomic<int> answer;
};

// What goes through the pipe: a fault, or the stop message (slot -1).
struct Request {
  int slot;
  int signal;
  int code;
  pid_t thread;
  uint64_t address;
};

}  // namespace

struct OstrelQFCrashExceptionServerContext {
  pid_t task = 0;
  pid_t thread = 0;
  std::atomic<pid_t> serverThread{0};
  OstrelQFCrashMachExceptionCallback callback = nullptr;
  void* context = nullptr;
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  bool initialized = false;
  int initResult = 0;
  std::atomic<bool> stopRequested{false};
  bool stopped = false;
  int stopResult = 0;
  int pipe[2] = {-1, -1};
  // The previous actions, and which of them are in place of ours.
  struct sigaction previous[kSignalCount];
  std::atomic<bool> installed{false};
  Pending pending[kMaxPending];
};

namespace {

std::atomic<OstrelQFCrashExceptionServerContext*> g_server{nullptr};

int IndexOf(int signal) {
  for (int i = 0; i < kSignalCount; ++i) {
    if (kSignals[i] == signal) return i;
  }
  return -1;
}

// Puts the saved actions back (once).
int RestorePrevious(OstrelQFCrashExceptionServerContext* ctx) {
  if (!ctx->installed.exchange(false)) return 0;
  int result = 0;
  for (int i = 0; i < kSignalCount; ++i) {
    if (sigaction(kSignals[i], &ctx->previous[i], nullptr) != 0) result = errno;
  }
  return result;
}

// Runs the saved action for a fault nobody handled: its function, or the default action.
void RunPrevious(const struct sigaction& previous, int signal, siginfo_t* info, void* uap) {
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction != nullptr) previous.sa_sigaction(signal, info, uap);
    return;
  }
  if (previous.sa_handler == SIG_IGN) return;
  if (previous.sa_handler == SIG_DFL) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigaction(signal, &action, nullptr);
    raise(signal);
    return;
  }
  previous.sa_handler(signal);
}

// Whether the signal was sent (kill, sigqueue, tgkill, raise: a code of zero or below) rather
// than raised by the kernel for a fault of the thread itself (a positive code).
bool SentFromOutside(const siginfo_t* info) {
  return info == nullptr || info->si_code <= 0;
}

void FaultHandler(int signal, siginfo_t* info, void* uap) {
  int saved_errno = errno;
  OstrelQFCrashExceptionServerContext* ctx = g_server.load();
  int index = IndexOf(signal);
  if (ctx == nullptr || index < 0) {
    errno = saved_errno;
    return;
  }
  const struct sigaction previous = ctx->previous[index];
  const pid_t self = qfcrash_async_gettid();
  if (SentFromOutside(info) || (ctx->thread != 0 && ctx->thread != self) ||
      ctx->serverThread.load() == self) {
    // A signal sent from outside is no exception, and another thread's fault (or the server's
    // own, which it cannot answer) is not ours: straight to the saved action, as it came.
    RunPrevious(previous, signal, info, uap);
    errno = saved_errno;
    return;
  }
  int slot = -1;
  for (int i = 0; i < kMaxPending && slot < 0; ++i) {
    int expected = 0;
    if (ctx->pending[i].used.compare_exchange_strong(expected, 1)) slot = i;
  }
  int answer = kNotHandled;
  if (slot >= 0) {
    Pending& pending = ctx->pending[slot];
    pending.answer.store(kWaiting);
    Request request = {slot, signal, info->si_code, self, reinterpret_cast<uint64_t>(info->si_addr)};
    if (qfcrash_async_writen(ctx->pipe[1], &request, sizeof request) == sizeof request) {
      while (pending.answer.load() == kWaiting)
        qfcrash_async_futex_wait(reinterpret_cast<int*>(&pending.answer), kWaiting, nullptr);
      answer = pending.answer.load();
    }
    pending.used.store(0);
  }
  // Handled: return and run the instruction again. Otherwise the saved action takes over.
  if (answer != kHandled) RunPrevious(previous, signal, info, uap);
  errno = saved_errno;
}

void Answer(OstrelQFCrashExceptionServerContext* ctx, int slot, int answer) {
  if (slot < 0 || slot >= kMaxPending) return;
  ctx->pending[slot].answer.store(answer);
  qfcrash_async_futex_wake(reinterpret_cast<int*>(&ctx->pending[slot].answer));
}

void* ServerThread(void* arg) {
  auto* ctx = static_cast<OstrelQFCrashExceptionServerContext*>(arg);
  // Started as a detached POSIX thread, it installs its own alternate signal stack.
  host::EnsureThreadSignalStack();
  ctx->serverThread.store(qfcrash_async_gettid());
  // 1. Take the signals over, keeping the previous actions.
  pthread_mutex_lock(&ctx->mutex);
  int result = 0;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = FaultHandler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < kSignalCount && result == 0; ++i) {
    if (sigaction(kSignals[i], nullptr, &ctx->previous[i]) != 0) result = errno;
  }
  if (result == 0) {
    ctx->installed.store(true);
    for (int i = 0; i < kSignalCount && result == 0; ++i) {
      if (sigaction(kSignals[i], &action, nullptr) != 0) result = errno;
    }
    if (result != 0) RestorePrevious(ctx);
  }
  ctx->initResult = result;
  ctx->initialized = true;
  pthread_cond_signal(&ctx->cond);
  pthread_mutex_unlock(&ctx->mutex);
  if (result != 0) return nullptr;

  // 2. Serve.
  for (;;) {
    Request request;
    size_t got = 0;
    while (got < sizeof request) {
      ssize_t n = read(ctx->pipe[0], reinterpret_cast<char*>(&request) + got, sizeof request - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got < sizeof request) {
      // The pipe failed: give the faults back to their previous handlers and end.
      RestorePrevious(ctx);
      break;
    }
    if (request.slot < 0 && ctx->stopRequested.load()) {
      int restored = RestorePrevious(ctx);
      pthread_mutex_lock(&ctx->mutex);
      ctx->stopResult = restored;
      ctx->stopped = true;
      pthread_cond_signal(&ctx->cond);
      pthread_mutex_unlock(&ctx->mutex);
      return nullptr;
    }
    // A fault: the previous actions are back in place before the callback runs.
    RestorePrevious(ctx);
    const int64_t codes[2] = {request.code, static_cast<int64_t>(request.address)};
    bool handled = ctx->callback(ctx->task, request.thread, request.signal, codes, 2, ctx->context);
    Answer(ctx, request.slot, handled ? kHandled : kNotHandled);
  }
  pthread_mutex_lock(&ctx->mutex);
  ctx->stopped = true;
  pthread_cond_signal(&ctx->cond);
  pthread_mutex_unlock(&ctx->mutex);
  return nullptr;
}

void FreeContext(OstrelQFCrashExceptionServerContext* ctx, bool mutex, bool cond) {
  if (ctx->pipe[0] >= 0) close(ctx->pipe[0]);
  if (ctx->pipe[1] >= 0) close(ctx->pipe[1]);
  if (cond) pthread_cond_destroy(&ctx->cond);
  if (mutex) pthread_mutex_destroy(&ctx->mutex);
  delete ctx;
}

}  // namespace

OstrelQFCrashMachExceptionServer::~OstrelQFCrashMachExceptionServer() {
  if (serverContext_ != nullptr) deregisterHandlerAndReturnError();
}

bool OstrelQFCrashMachExceptionServer::registerHandlerForTask(pid_t task, pid_t thread,
                                                              OstrelQFCrashMachExceptionCallback callback,
                                                              void* context, host::ErrorPtr* error) {
  if (serverContext_ != nullptr || g_server.load() != nullptr)
    throw OstrelQFCrashReporterExceptionError("Register called twice!");
  auto* ctx = new OstrelQFCrashExceptionServerContext;
  ctx->task = task;
  ctx->thread = thread;
  ctx->callback = callback;
  ctx->context = context;
  auto fail = [&](const char* text, int err, bool mutex, bool cond) {
    if (error) *error = OstrelQFCrashReporterMakePosixError(text, err);
    FreeContext(ctx, mutex, cond);
    return false;
  };
  int err = pthread_mutex_init(&ctx->mutex, nullptr);
  if (err != 0) return fail("Mutex initialization failed", err, false, false);
  err = pthread_cond_init(&ctx->cond, nullptr);
  if (err != 0) return fail("Condition initialization failed", err, true, false);
  if (pipe2(ctx->pipe, O_CLOEXEC) != 0)
    return fail("Failed to allocate exception server's port", errno, true, true);

  pthread_attr_t attr;
  err = pthread_attr_init(&attr);
  if (err != 0) return fail("Failed to initialize pthread_attr", err, true, true);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  g_server.store(ctx);
  pthread_t server;
  err = pthread_create(&server, &attr, ServerThread, ctx);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    g_server.store(nullptr);
    return fail("Failed to create exception server thread", err, true, true);
  }
  pthread_mutex_lock(&ctx->mutex);
  while (!ctx->initialized) pthread_cond_wait(&ctx->cond, &ctx->mutex);
  pthread_mutex_unlock(&ctx->mutex);
  if (ctx->initResult != 0) {
    g_server.store(nullptr);
    return fail("Failed to set task exception ports", ctx->initResult, true, true);
  }
  serverContext_ = ctx;
  return true;
}

bool OstrelQFCrashMachExceptionServer::deregisterHandlerAndReturnError(host::ErrorPtr* error) {
  OstrelQFCrashExceptionServerContext* ctx = serverContext_;
  if (ctx == nullptr) throw OstrelQFCrashReporterExceptionError("No handler registered!");
  bool expected = false;
  ctx->stopRequested.compare_exchange_strong(expected, true);
  Request stop = {-1, 0, 0, 0, 0};
  bool ok = true;
  if (qfcrash_async_writen(ctx->pipe[1], &stop, sizeof stop) != sizeof stop) {
    if (error)
      *error = OstrelQFCrashReporterMakePosixError("Failed to send termination message to background thread",
                                                   errno);
    ok = false;
    RestorePrevious(ctx);
  } else {
    pthread_mutex_lock(&ctx->mutex);
    while (!ctx->stopped) pthread_cond_wait(&ctx->cond, &ctx->mutex);
    pthread_mutex_unlock(&ctx->mutex);
    if (ctx->stopResult != 0) {
      if (error)
        *error =
            OstrelQFCrashReporterMakePosixError("Failed to reset mach exception handlers", ctx->stopResult);
      ok = false;
    }
  }
  g_server.store(nullptr);
  serverContext_ = nullptr;
  FreeContext(ctx, true, true);
  return ok;
}
