// OstrelQFCrashMachExceptionServer: catches faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP)
// of the process or of one thread before their previous handlers see them. Registering saves
// the previous actions and starts a server thread; the signal handler sends each fault through
// a pipe to that thread, which restores the previous actions and runs the callback. A fault
// the callback handles resumes the thread; otherwise the saved action runs. Only a fault the
// thread raised itself counts: a signal sent by kill, sigqueue or tgkill goes to the saved
// action without reaching the callback. Deregistering stops the server and puts the saved
// actions back. Part of the reporter's interface; the reporter's own capture path does not
// start it.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "host/core/Error.h"

struct OstrelQFCrashExceptionServerContext;

// Receives the process id, the faulting thread's id, the signal number as exception type, the
// codes (signal code, fault address) and their count, and the context; returns whether it
// handled the fault.
typedef bool (*OstrelQFCrashMachExceptionCallback)(pid_t task, pid_t thread, int exceptionType,
                                                   const int64_t* codes, size_t codeCount, void* context);

class OstrelQFCrashMachExceptionServer {
 public:
  OstrelQFCrashMachExceptionServer() = default;
  ~OstrelQFCrashMachExceptionServer();
  OstrelQFCrashMachExceptionServer(const OstrelQFCrashMachExceptionServer&) = delete;
  OstrelQFCrashMachExceptionServer& operator=(const OstrelQFCrashMachExceptionServer&) = delete;

  // thread 0 takes the faults of every thread; a thread id (gettid) only that thread's. Raises
  // OstrelQFCrashReporterExceptionError when a handler is registered already ("Register called
  // twice!"). Only one server is registered in the process at a time.
  bool registerHandlerForTask(pid_t task, pid_t thread, OstrelQFCrashMachExceptionCallback callback,
                              void* context, host::ErrorPtr* error = nullptr);
  // Stops the server and restores the previous actions; raises when none is registered
  // ("No handler registered!").
  bool deregisterHandlerAndReturnError(host::ErrorPtr* error = nullptr);

 private:
  OstrelQFCrashExceptionServerContext* serverContext_ = nullptr;
};
