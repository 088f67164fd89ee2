// Stopping the other threads of the process while a crash log is written: the threads are
// listed from /proc/self/task (raw getdents64), each is sent a reserved real-time signal with
// tgkill, and its handler saves its ucontext_t to a preallocated slot and waits on a futex
// until the writer releases it. A thread still silent after 100 ms is skipped when it cannot
// answer (the signal waits blocked, or the thread is stopped or has ended, as its /proc status
// says); one that can, or has taken the signal and is only slow to be scheduled, is waited for
// up to 5 s. Async-signal-safe, once qfcrash_thread_stop_prepare() installed the handler. Used
// by the crash log writer.
#pragma once

#include <stdint.h>
#include <sys/types.h>
#include <ucontext.h>

constexpr int QFCRASH_MAX_THREADS = 512;
// How long every signalled thread gets to answer before the ones that cannot are given up; how
// long the ones that can are waited for (far above any wait for a CPU on a loaded machine, a
// bound only for a thread held in the kernel); how often a silent thread is looked at again.
constexpr int64_t QFCRASH_SILENT_NANOSECONDS = 100LL * 1000 * 1000;
constexpr int64_t QFCRASH_ANSWER_NANOSECONDS = 5LL * 1000 * 1000 * 1000;
constexpr int64_t QFCRASH_RECHECK_NANOSECONDS = 10LL * 1000 * 1000;
// How long a writer that has waited so long for answers sleeps before it looks again.
inline int64_t qfcrash_answer_next_wait(int64_t waited) {
  const int64_t wait =
      waited < QFCRASH_SILENT_NANOSECONDS ? QFCRASH_SILENT_NANOSECONDS - waited : QFCRASH_RECHECK_NANOSECONDS;
  return wait < QFCRASH_ANSWER_NANOSECONDS - waited ? wait : QFCRASH_ANSWER_NANOSECONDS - waited;
}

// Installs the stop signal's handler (once; later calls do nothing). Returns false when the
// handler cannot be installed.
bool qfcrash_thread_stop_prepare();
// The real-time signal used to stop threads, or 0 before qfcrash_thread_stop_prepare().
int qfcrash_thread_stop_signal();

struct qfcrash_thread_set {
  int count;                        // threads listed, -1 when listing failed
  pid_t tids[QFCRASH_MAX_THREADS];  // in the order of the task's list
  bool stopped[QFCRASH_MAX_THREADS];
  int slot[QFCRASH_MAX_THREADS];    // slot holding the thread's context, -1 when none
  bool owns_machinery;              // this set stopped threads and must resume them
};

// Lists the threads of the process into set (count -1 on failure).
void qfcrash_async_thread_list(qfcrash_thread_set* set);
// Stops every listed thread but the caller. When another writer holds the stop machinery
// (or it was never prepared), nothing is stopped.
void qfcrash_async_threads_stop(qfcrash_thread_set* set);
// The context saved by a stopped thread of set, or null.
const ucontext_t* qfcrash_async_thread_context(const qfcrash_thread_set* set, int index);
// Releases the threads stopped by set.
void qfcrash_async_threads_resume(qfcrash_thread_set* set);
// Whether thread tid of this process can still take signal, or has taken it: false when the
// signal waits blocked, or the thread is stopped, ending or gone.
bool qfcrash_async_thread_can_answer(pid_t tid, int signal);
