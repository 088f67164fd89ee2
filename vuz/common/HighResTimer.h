// HighResTimer: the engine's millisecond clock. The frame loop measures the time between updates
// with it, the frame-rate meter its frame times, and the Desktop (GetTimeMillisec) the work of a
// frame for the view's frame timer. It reads the main run loop's clock (host::RunLoop), so a test
// that installs a run loop with a manual clock controls every time the engine measures.
#pragma once

#include <cstdint>

namespace VUZ::Profiling {

class HighResTimer {
 public:
  // The clock in whole milliseconds as an unsigned 32-bit number; it wraps silently at 2^32,
  // so callers only take differences (unsigned subtraction).
  static uint32_t GetCurrentTimeMS();
  // Returns once the clock reads at least `ms` milliseconds after `sinceMs` and gives that
  // reading. A real clock is spun on; a manual clock, which would never move by itself, is
  // moved forward to that time.
  static uint32_t WaitUntilElapsed(uint32_t sinceMs, uint32_t ms);
};

}  // namespace VUZ::Profiling
