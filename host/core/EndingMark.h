// EndingMark: the end mark itself and the mark that the end is taken (Ending.h), lock-free so that
// a signal's handler may set them.
// Ending.cpp sets and reads it; the tests' library (EndingForTesting.cpp, host_core_testing) takes
// it away again between tests. Nothing else includes it: the program only begins the end.
#pragma once

#include <atomic>
#include <thread>

namespace host::ending {

extern std::atomic<bool> gMark;
// The end is taken (TakeTheEnd): the end's own work reads again, on the thread that took it.
extern std::atomic<bool> gTaken;
static_assert(std::atomic<bool>::is_always_lock_free);
// The thread that took the end (none before).
extern std::atomic<std::thread::id> gTakenBy;

}  // namespace host::ending
