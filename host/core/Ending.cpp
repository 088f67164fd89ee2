// Ending: the mark (lock-free, so that a signal's handler may set it) and the program's look.
#include "host/core/Ending.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "host/core/EndingMark.h"

namespace host {

std::atomic<bool> ending::gMark{false};
std::atomic<bool> ending::gTaken{false};
std::atomic<std::thread::id> ending::gTakenBy{std::thread::id()};

namespace {

std::atomic<void (*)()> gLook{nullptr};

}  // namespace

void BeginEnding() {
  ending::gMark.store(true);
}

bool IsEnding() {
  return ending::gMark.load();
}

void TakeTheEnd() {
  ending::gMark.store(true);
  std::thread::id none;
  // Succeeds only while no thread is recorded, so a later caller cannot replace the first taker.
  ending::gTakenBy.compare_exchange_strong(none, std::this_thread::get_id());
  // Stored after the id, so a thread that sees the end taken also sees who took it.
  ending::gTaken.store(true);
}

bool IsTheEndTaken() {
  return ending::gTaken.load();
}

bool TookTheEnd() {
  return ending::gTaken.load() && ending::gTakenBy.load() == std::this_thread::get_id();
}

void SetEndingLook(void (*look)()) {
  gLook.store(look);
}

bool LookForEnding() {
  // Once the mark is set the look is not called again.
  if (ending::gMark.load()) return true;
  if (void (*look)() = gLook.load()) look();
  return ending::gMark.load();
}

bool SleepUnlessEnding(double seconds) {
  using Steady = std::chrono::steady_clock;
  // Written as a negation so that NaN lands here too; zero, negative and NaN durations look once
  // and do not sleep.
  if (!(seconds > 0.0)) return !LookForEnding();
  const auto until =
      Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
  const auto slice =
      std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double, std::milli>(kEndingLookMs));
  for (;;) {
    if (LookForEnding()) return false;
    const auto now = Steady::now();
    if (now >= until) return true;
    // The last slice is cut to the time left: 25 ms is slept as about 10, 10 and 5, with a look
    // before each slice and one more before returning true.
    std::this_thread::sleep_for(std::min<Steady::duration>(slice, until - now));
  }
}

}  // namespace host
