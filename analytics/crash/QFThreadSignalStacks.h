// Alternate signal stacks for the threads the reporter did not start. A thread that overflows
// its stack can only run the fatal-signal handler on an alternate stack, and sigaltstack only
// acts on the calling thread: the threads started through host's and the engine's helpers get
// one at start (host/core/SignalStack.h); every other thread alive when the reporter is enabled
// or takes a live report is sent a real-time signal whose handler gives it one from a table of
// stacks mapped on demand. The stack of a thread that has ended is unmapped at the next pass.
// Used by OstrelQFCrashReporter.
#pragma once

// Gives every thread of the process that has no alternate signal stack one (the caller too, through
// host's own). Threads are waited for 100 ms; then the ones that cannot answer (the signal waits
// blocked, or the thread has ended) are given up and the others waited for up to 5 s. Returns
// the number of threads that took a stack in this pass, or -1 when the threads could not be
// listed or the signal not installed. Thread-safe; not for signal handlers.
int qfcrash_nasync_thread_signal_stacks_install();

// Stacks of the table in use by threads (ended ones count until the next pass).
int qfcrash_nasync_thread_signal_stacks_in_use();
