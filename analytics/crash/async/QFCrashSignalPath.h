// The crash-time path of the reporter: the fatal-signal handler (the first faulting thread runs
// the registered callback while any other faulting thread waits, then resets the six fatal
// signals and raises the signal again) and the reporter's callback, which
// writes the crash log to its fixed file. Async-signal-safe. Set up by
// OstrelQFCrashSignalHandler and OstrelQFCrashReporter.
#pragma once

#include <limits.h>
#include <signal.h>
#include <ucontext.h>

#include "analytics/crash/async/QFCrashLogWriter.h"
#include "analytics/crash/async/QFImageList.h"

// The fatal signals, in the order they are registered.
constexpr int QFCRASH_FATAL_SIGNAL_COUNT = 6;
extern const int qfcrash_fatal_signals[QFCRASH_FATAL_SIGNAL_COUNT];

// Callback the fatal-signal handler runs: signal, its information, the thread context, context.
typedef void (*qfcrash_signal_callback)(int signal, siginfo_t* info, ucontext_t* uap, void* context);

// Stores the callback the handler runs (before the handler is installed).
void qfcrash_signal_path_set_callback(qfcrash_signal_callback callback, void* context);
// The fatal-signal handler installed for every fatal signal.
void qfcrash_fatal_signal_handler(int signal, siginfo_t* info, void* uap);

// What the reporter's callback needs at crash time, filled in when the reporter is enabled.
struct qfcrash_crash_context {
  qfcrash_log_writer writer;
  qfcrash_image_list* images;
  char path[PATH_MAX];  // the crash log file
  void (*user_callback)(siginfo_t* info, ucontext_t* uap, void* context);
  void* user_context;
  // Set while a crash log left by an earlier run is there and this run has neither kept it
  // elsewhere (purged it once the agent saved it) nor set it aside, read or not: a crash then
  // writes no log rather than write over that one.
  volatile sig_atomic_t keep_waiting_log;
};

// The reporter's callback: writes the crash log (the calling thread as crashed) to the path in
// crash_context (a qfcrash_crash_context), then runs the user's callback.
void qfcrash_signal_handler_callback(int signal, siginfo_t* info, ucontext_t* uap, void* crash_context);
