// Clock: the time source of the run loop and of everything that measures time. The real
// clock reads the monotonic and wall clocks; the manual clock only moves when a test says so.
// Stands on the standard library only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace host {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time in milliseconds (arbitrary origin), for timers and intervals.
  virtual double NowMs() const = 0;
  // Wall-clock time in seconds since 1970-01-01 UTC, for dates.
  virtual double WallSeconds() const = 0;
  // True for a manual clock: the run loop then never sleeps, it advances the clock instead.
  virtual bool IsManual() const { return false; }

  // The process-wide real clock.
  static std::shared_ptr<Clock> Real();
};

// Its reading may be moved on one thread while another reads it.
class ManualClock : public Clock {
 public:
  explicit ManualClock(double startMs = 0.0, double wallSeconds = 1.7e9)
      : nowMs_(startMs), wallStart_(wallSeconds), startMs_(startMs) {}
  double NowMs() const override { return nowMs_.load(); }
  double WallSeconds() const override { return wallStart_ + (nowMs_.load() - startMs_) / 1000.0; }
  bool IsManual() const override { return true; }
  void AdvanceMs(double ms) { nowMs_.fetch_add(ms); }
  void SetMs(double ms) { nowMs_.store(ms); }

 private:
  std::atomic<double> nowMs_;
  double wallStart_;
  double startMs_;
};

}  // namespace host
