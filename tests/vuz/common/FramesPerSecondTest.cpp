#include <gtest/gtest.h>

#include <memory>

#include "host/core/Clock.h"
#include "host/core/RunLoop.h"
#include "vuz/common/FramesPerSecond.h"
#include "vuz/common/HighResTimer.h"

namespace {

using VUZ::Common::FramesPerSecond;

// The main run loop on a manual clock while a test runs.
class ManualMainLoop {
 public:
  explicit ManualMainLoop(double startMs = 1000.0) : clock_(std::make_shared<host::ManualClock>(startMs)) {
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>(clock_));
  }
  ~ManualMainLoop() { host::RunLoop::SetMain(nullptr); }
  ManualMainLoop(const ManualMainLoop&) = delete;
  ManualMainLoop& operator=(const ManualMainLoop&) = delete;

  host::ManualClock& clock() { return *clock_; }

 private:
  std::shared_ptr<host::ManualClock> clock_;
};
using VUZ::Profiling::HighResTimer;

TEST(HighResTimerTest, ReadsTheMainLoopsClockInWholeWrappingMilliseconds) {
  ManualMainLoop env(1234.9);
  EXPECT_EQ(HighResTimer::GetCurrentTimeMS(), 1234u);
  env.clock().SetMs(4294967296.0 + 7.5);  // past 2^32
  EXPECT_EQ(HighResTimer::GetCurrentTimeMS(), 7u);
}

TEST(FramesPerSecondTest, ReadsThirtyUntilTheFirstWindowCloses) {
  ManualMainLoop env;
  FramesPerSecond meter;
  for (int i = 0; i < 150; ++i) {  // exactly 1500 ms: the window is not over yet
    env.clock().AdvanceMs(10.0);
    meter.Tick();
    EXPECT_EQ(meter.GetTimeDiff(), 10.0);
  }
  EXPECT_EQ(meter.GetValue(), 30.0f);
  env.clock().AdvanceMs(10.0);
  meter.Tick();
  EXPECT_FLOAT_EQ(meter.GetValue(), 100.0f);  // 151 frames in 1510 ms
  EXPECT_EQ(meter.m_nFrames, 0);
  EXPECT_EQ(meter.m_dAccumulated, 0.0);
}

TEST(FramesPerSecondTest, TwoTicksInOneMillisecondMeasureOneMillisecond) {
  ManualMainLoop env;
  FramesPerSecond meter;
  env.clock().AdvanceMs(16.0);
  meter.Tick();
  const double before = env.clock().NowMs();
  meter.Tick();  // no time has passed: the tick waits for the clock
  EXPECT_EQ(meter.GetTimeDiff(), 1.0);
  EXPECT_EQ(env.clock().NowMs(), before + 1.0);
}

// The millisecond clock wraps at 2^32; a frame across the wrap is measured by its real length
// instead of waiting for a clock reading that never comes.
TEST(FramesPerSecondTest, FrameAcrossTheClockWrapMeasuresItsLength) {
  ManualMainLoop env(4294967296.0 - 4.0);
  FramesPerSecond meter;
  env.clock().AdvanceMs(20.0);
  meter.Tick();
  EXPECT_EQ(meter.GetTimeDiff(), 20.0);
}

}  // namespace
