// SIGINT and SIGTERM reach the program's stop on its run loop, once; the handler also calls the
// program's async-signal-safe function at once, before the loop has turned (the program gives up
// the name look-ups a main thread may be waiting on).
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <memory>

#include "app/StopSignals.h"
#include "host/core/Clock.h"
#include "host/core/RunLoop.h"

namespace {

std::atomic<int> gCalls{0};
void AtSignal() {
  gCalls.fetch_add(1);
}

TEST(StopSignals, ASignalCallsTheProgramsFunctionAtOnceAndItsStopOnTheLoop) {
  gCalls = 0;
  host::RunLoop loop(std::make_shared<host::ManualClock>());
  app::StopSignals signals(&AtSignal);
  ASSERT_TRUE(signals.ok());
  int stoppedBy = 0;
  signals.Watch(loop, [&](int signal) { stoppedBy = signal; });
  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_EQ(gCalls.load(), 1) << "the handler did not call the program's function";
  EXPECT_EQ(stoppedBy, 0) << "the stop ran inside the handler";
  loop.RunUntilIdle();
  EXPECT_EQ(stoppedBy, SIGTERM);
}

}  // namespace
