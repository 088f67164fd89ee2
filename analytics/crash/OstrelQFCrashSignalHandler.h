// OstrelQFCrashSignalHandler: installs the fatal-signal handlers (SIGABRT, SIGBUS, SIGFPE,
// SIGILL, SIGSEGV, SIGTRAP, in that order) to run on a 64 KiB alternate stack. Registration
// happens once per process. Used by OstrelQFCrashReporter; the handler itself is in
// async/QFCrashSignalPath.cpp.
#pragma once

#include "analytics/crash/async/QFCrashSignalPath.h"
#include "host/core/Error.h"

class OstrelQFCrashSignalHandler {
 public:
  // The process-wide handler, created on first use (creation clears the registration).
  static OstrelQFCrashSignalHandler& sharedHandler();

  // Installs the alternate stack and the six handlers, which then run callback with context.
  // Raises OstrelQFCrashReporterExceptionError when called a second time in the process.
  bool registerHandlerWithCallback(qfcrash_signal_callback callback, void* context, host::ErrorPtr* error = nullptr);
  // Installs the fatal-signal handler for one signal (SA_ONSTACK | SA_SIGINFO, empty mask).
  bool registerHandlerForSignal(int signal, host::ErrorPtr* error = nullptr);

  // Whether a registration happened in this process.
  static bool registered();

 private:
  OstrelQFCrashSignalHandler();
  stack_t sigstk_;
};
