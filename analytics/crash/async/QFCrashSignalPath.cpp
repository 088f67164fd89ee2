// The crash-time signal path; see QFCrashSignalPath.h.
#include "analytics/crash/async/QFCrashSignalPath.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

const int qfcrash_fatal_signals[QFCRASH_FATAL_SIGNAL_COUNT] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP};

namespace {
std::atomic<qfcrash_signal_callback> g_callback{nullptr};
std::atomic<void*> g_context{nullptr};
// The thread that owns the crash log (0 until a thread faults); another thread faulting
// meanwhile waits for the end.
std::atomic<int> g_handling{0};

void ResetFatalSignalsToDefault() {
  struct sigaction action;
  qfcrash_async_memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int fatal : qfcrash_fatal_signals) sigaction(fatal, &action, nullptr);
}

}  // namespace

void qfcrash_signal_path_set_callback(qfcrash_signal_callback callback, void* context) {
  g_context.store(context);
  g_callback.store(callback);
}

void qfcrash_fatal_signal_handler(int signal, siginfo_t* info, void* uap) {
  // The first thread to fault owns the crash log. The handlers stay in place while it writes,
  // so any other thread that faults meanwhile (or once the writer resumes it) lands here and
  // waits for the owner to end the process, instead of ending it half-way through the log.
  const int self = qfcrash_async_gettid();
  int owner = 0;
  if (!g_handling.compare_exchange_strong(owner, self)) {
    if (owner != self) {
      for (;;) qfcrash_async_futex_wait(reinterpret_cast<int*>(&g_handling), owner, nullptr);
    }
    // The owner faulted inside its own handler: the default action ends the process.
    ResetFatalSignalsToDefault();
    raise(signal);
    return;
  }

  if (qfcrash_signal_callback callback = g_callback.load())
    callback(signal, info, static_cast<ucontext_t*>(uap), g_context.load());

  // The log is complete: the default action now ends the process (raised again, or the faulting
  // instruction runs again once the handler returns).
  ResetFatalSignalsToDefault();
  raise(signal);
}

void qfcrash_signal_handler_callback(int, siginfo_t* info, ucontext_t* uap, void* crash_context) {
  auto* context = static_cast<qfcrash_crash_context*>(crash_context);
  const int keep = context->keep_waiting_log ? O_EXCL : O_TRUNC;
  int fd = open(context->path, O_RDWR | O_CREAT | keep | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  qfcrash_async_file file;
  qfcrash_async_file_init(&file, fd, QFCRASH_LOG_MAX_BYTES);
  qfcrash_log_writer_write(&context->writer, qfcrash_async_gettid(), context->images, &file, info, uap);
  qfcrash_log_writer_close(&context->writer);
  qfcrash_async_file_flush(&file);
  qfcrash_async_file_close(&file);
  if (context->user_callback != nullptr) context->user_callback(info, uap, context->user_context);
}
