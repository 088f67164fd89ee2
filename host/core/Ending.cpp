// Ending: the mark (lock-free, so that a signal's handler may set it) and the program's look.
#include "host/core/Ending.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "host/core/EndingForTesting.h"

namespace host {

namespace {

std::atomic<bool> gEnding{false};
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> gEndTaken{false};
std::atomic<void (*)()> gLook{nullptr};

}  // namespace

void BeginEnding() {
  gEnding.store(true);
}

bool IsEnding() {
  return gEnding.load();
}

void TakeTheEnd() {
  gEnding.store(true);
  gEndTaken.store(true);
}

bool IsTheEndTaken() {
  return gEndTaken.load();
}

void SetEndingLook(void (*look)()) {
  gLook.store(look);
}

bool LookForEnding() {
  if (gEnding.load()) return true;
  if (void (*look)() = gLook.load()) look();
  return gEnding.load();
}

bool SleepUnlessEnding(double seconds) {
  using Steady = std::chrono::steady_clock;
  if (!(seconds > 0.0)) return !LookForEnding();
  const auto until =
      Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
  const auto slice =
      std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double, std::milli>(kEndingLookMs));
  for (;;) {
    if (LookForEnding()) return false;
    const auto now = Steady::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(std::min<Steady::duration>(slice, until - now));
  }
}

void ResumeAfterEndingForTesting() {
  gEnding.store(false);
  gEndTaken.store(false);
}

}  // namespace host
