// Fatal-signal registration; see OstrelQFCrashSignalHandler.h.
#include "analytics/crash/OstrelQFCrashSignalHandler.h"

#include <errno.h>
#include <string.h>

#include <cstdlib>

#include "analytics/crash/OstrelQFCrashReporter.h"
#include "host/core/Log.h"

namespace {
constexpr size_t kAlternateStackSize = 65536;
bool g_registered = false;
}  // namespace

OstrelQFCrashSignalHandler& OstrelQFCrashSignalHandler::sharedHandler() {
  // Built once, under the thread-safe initialization of a function static, and never deleted, so
  // the alternate stack it owns stays mapped for signals that arrive while the process exits.
  static OstrelQFCrashSignalHandler* shared = [] {
    g_registered = false;
    qfcrash_signal_path_set_callback(nullptr, nullptr);
    return new OstrelQFCrashSignalHandler();
  }();
  return *shared;
}

OstrelQFCrashSignalHandler::OstrelQFCrashSignalHandler() {
  sigstk_.ss_sp = malloc(kAlternateStackSize);
  sigstk_.ss_size = kAlternateStackSize;
  sigstk_.ss_flags = 0;
}

bool OstrelQFCrashSignalHandler::registered() { return g_registered; }

bool OstrelQFCrashSignalHandler::registerHandlerWithCallback(qfcrash_signal_callback callback, void* context,
                                                             host::ErrorPtr* error) {
  if (g_registered) throw OstrelQFCrashReporterExceptionError("Signal handler has already been registered");
  // Set before the steps that can fail, so a registration that returned false counts too and a
  // further call raises.
  g_registered = true;
  // The callback is stored before the first handler goes in, so a signal arriving between two
  // registrations already finds it.
  qfcrash_signal_path_set_callback(callback, context);

  if (sigstk_.ss_sp == nullptr || sigaltstack(&sigstk_, nullptr) != 0) {
    // With no stack memory sigaltstack is not called and errno says nothing about it, hence
    // ENOMEM.
    int err = sigstk_.ss_sp == nullptr ? ENOMEM : errno;
    if (error) *error = OstrelQFCrashReporterMakePosixError("Could not initialize alternative signal stack", err);
    return false;
  }
  for (int signal : qfcrash_fatal_signals) {
    // Stops at the first failure; handlers installed before it stay in place.
    if (!registerHandlerForSignal(signal, error)) return false;
  }
  return true;
}

bool OstrelQFCrashSignalHandler::registerHandlerForSignal(int signal, host::ErrorPtr* error) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_sigaction = qfcrash_fatal_signal_handler;
  // Without SA_ONSTACK the handler would run on the faulting thread's own stack, which has no room
  // left after an overflow.
  action.sa_flags = SA_ONSTACK | SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  if (sigaction(signal, &action, nullptr) != 0) {
    // Kept at once, as building the error and logging may change errno.
    int err = errno;
    host::ErrorPtr failure = OstrelQFCrashReporterMakePosixError("Failed to register signal handler", err);
    host::Log::Errorf("QFCrashSignalHandler", "Signal registration for %s failed: %s", strsignal(signal),
                      strerror(err));
    if (error) *error = failure;
    return false;
  }
  return true;
}
