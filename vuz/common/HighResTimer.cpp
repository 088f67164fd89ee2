#include "vuz/common/HighResTimer.h"

#include <cmath>

#include "host/core/Clock.h"
#include "host/core/RunLoop.h"

namespace VUZ::Profiling {

namespace {

// The clock's milliseconds reduced to 32 bits; the origin of the clock is arbitrary, so only
// differences carry meaning.
uint32_t Reading(const host::Clock& clock) {
  const double ms = std::floor(clock.NowMs());
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(ms)));
}

}  // namespace

uint32_t HighResTimer::GetCurrentTimeMS() {
  return Reading(host::RunLoop::Main().clock());
}

uint32_t HighResTimer::WaitUntilElapsed(uint32_t sinceMs, uint32_t ms) {
  host::Clock& clock = host::RunLoop::Main().clock();
  uint32_t now = Reading(clock);
  if (now - sinceMs >= ms) return now;
  if (clock.IsManual()) {
    // A manual clock only moves when told to: the wait is the time it moves by.
    if (auto* manual = dynamic_cast<host::ManualClock*>(&clock)) {
      manual->AdvanceMs(static_cast<double>(ms - (now - sinceMs)));
      return Reading(clock);
    }
  }
  while (now - sinceMs < ms) now = Reading(clock);
  return now;
}

}  // namespace VUZ::Profiling
