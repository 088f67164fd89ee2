// EndingMark: the end mark itself (Ending.h), lock-free so that a signal's handler may set it.
// Ending.cpp sets and reads it; the tests' library (EndingForTesting.cpp, host_core_testing) takes
// it away again between tests. Nothing else includes it: the program only begins the end.
#pragma once

#include <atomic>

namespace host::ending {

extern std::atomic<bool> gMark;
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace host::ending
