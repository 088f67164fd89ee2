// The crash-time signal path; see QFCrashSignalPath.h.
#include "analytics/crash/async/QFCrashSignalPath.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>

const int qfcrash_fatal_signals[QFCRASH_FATAL_SIGNAL_COUNT] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP};

namespace {
std::atomic<qfcrash_signal_callback> g_callback{nullptr};
std::atomic<void*> g_context{nullptr};
// The thread writing the crash log; another thread faulting meanwhile waits for the end.
std::atomic<int> g_handling{0};
}  // namespace

void qfcrash_signal_path_set_callback(qfcrash_signal_callback callback, void* context) {
  g_context.store(context);
  g_callback.store(callback);
}

void qfcrash_fatal_signal_handler(int signal, siginfo_t* info, void* uap) {
  // Two threads crashing at once would write one file together: the second waits until the
  // first ends the process.
  const int self = qfcrash_async_gettid();
  int expected = 0;
  if (!g_handling.compare_exchange_strong(expected, self) && expected != self) {
    for (;;) qfcrash_async_futex_wait(reinterpret_cast<int*>(&g_handling), expected, nullptr);
  }
  // A second fault inside the handler ends the process.
  struct sigaction action;
  qfcrash_async_memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int fatal : qfcrash_fatal_signals) sigaction(fatal, &action, nullptr);

  if (qfcrash_signal_callback callback = g_callback.load())
    callback(signal, info, static_cast<ucontext_t*>(uap), g_context.load());

  // The default action now ends the process.
  raise(signal);
}

void qfcrash_signal_handler_callback(int, siginfo_t* info, ucontext_t* uap, void* crash_context) {
  auto* context = static_cast<qfcrash_crash_context*>(crash_context);
  int fd = open(context->path, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  qfcrash_async_file file;
  qfcrash_async_file_init(&file, fd, QFCRASH_LOG_MAX_BYTES);
  qfcrash_log_writer_write(&context->writer, qfcrash_async_gettid(), context->images, &file, info, uap);
  qfcrash_log_writer_close(&context->writer);
  qfcrash_async_file_flush(&file);
  qfcrash_async_file_close(&file);
  if (context->user_callback != nullptr) context->user_callback(info, uap, context->user_context);
}
