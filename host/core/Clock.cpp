// Clock::Real(): monotonic milliseconds from the steady clock, wall seconds from the system
// clock. One shared instance serves the whole process.
#include "host/core/Clock.h"

#include <chrono>

namespace host {

namespace {

class RealClock : public Clock {
 public:
  double NowMs() const override {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  double WallSeconds() const override {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  }
};

}  // namespace

std::shared_ptr<Clock> Clock::Real() {
  static const std::shared_ptr<Clock> clock = std::make_shared<RealClock>();
  return clock;
}

}  // namespace host
