// SIGINT and SIGTERM reach the program's stop on its run loop, once; the handler also calls the
// program's async-signal-safe function at once, before the loop has turned (the program gives up
// the name look-ups a main thread may be waiting on). A second signal ends the process at once,
// whether the loop has not taken the first yet (a stuck main thread) or its stop is running (an
// end that waits on the disk).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <ostream>
#include <string>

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

// A program that takes its end without the loop (told to end during the launch) takes a signal that
// has arrived now, on its own thread, once; with none there, nothing happens.
TEST(StopSignals, AStopTakenWithoutTheLoopRunsForASignalThatHasArrivedOnce) {
  gCalls = 0;
  host::RunLoop loop(std::make_shared<host::ManualClock>());
  app::StopSignals signals(&AtSignal);
  ASSERT_TRUE(signals.ok());
  int stops = 0, stoppedBy = 0;
  signals.Watch(loop, [&](int signal) {
    ++stops;
    stoppedBy = signal;
  });
  EXPECT_FALSE(signals.StopIfSignalled()) << "a stop with no signal";
  EXPECT_EQ(stops, 0);
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_TRUE(signals.StopIfSignalled());
  EXPECT_EQ(stoppedBy, SIGINT);
  EXPECT_FALSE(signals.StopIfSignalled());
  loop.RunUntilIdle();
  EXPECT_EQ(stops, 1) << "the signal's stop ran twice";
}

// The second signal, in a child process: the process ends by that signal's default action.
struct SecondSignal {
  const char* name;
  int signal;
  bool loopTookTheFirst;  // the first reached the stop, which is still running
};
void PrintTo(const SecondSignal& row, std::ostream* os) {
  *os << row.name;
}
class StopSignalsSecond : public ::testing::TestWithParam<SecondSignal> {};

TEST_P(StopSignalsSecond, EndsTheProcessAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const SecondSignal row = GetParam();
  EXPECT_EXIT(
      {
        // A signal this process was started to ignore stays ignored: here it is not.
        signal(row.signal, SIG_DFL);
        host::RunLoop loop(std::make_shared<host::ManualClock>());
        app::StopSignals signals;
        if (!signals.ok()) _exit(3);
        signals.Watch(loop, [&](int) {
          // The stop is running (held by the disk, say): the second signal comes now.
          raise(row.signal);
          _exit(0);
        });
        raise(row.signal);
        if (row.loopTookTheFirst) loop.RunUntilIdle();
        raise(row.signal);
        _exit(0);
      },
      ::testing::KilledBySignal(row.signal), "")
      << "the second " << row.name << " did not end the process";
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalsSecond,
                         ::testing::Values(SecondSignal{"SigtermBeforeTheLoopTookTheFirst", SIGTERM, false},
                                           SecondSignal{"SigintBeforeTheLoopTookTheFirst", SIGINT, false},
                                           SecondSignal{"SigtermWhileTheStopRuns", SIGTERM, true}),
                         [](const ::testing::TestParamInfo<SecondSignal>& info) {
                           return std::string(info.param.name);
                         });

// The handlers taken first (the program's first act): a signal before the StopSignals is made calls
// the program's function at once and waits for the StopSignals, whose loop takes it once it watches;
// a later signal ends the process, as after any first signal. With none before, the StopSignals
// takes the signal over, and a second one then ends the process too. In a child process; its exit
// statuses name a check that failed: 3 no StopSignals, 4 the function did not run at the signal, 5
// the loop's stop did not run for it.
struct TakenFirst {
  const char* name;
  int signal;
  bool beforeTheStopSignals;
};
void PrintTo(const TakenFirst& row, std::ostream* os) {
  *os << row.name;
}
class StopSignalsTakenFirst : public ::testing::TestWithParam<TakenFirst> {};

TEST_P(StopSignalsTakenFirst, KeepTheFirstSignalForTheLoopAndASecondEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const TakenFirst row = GetParam();
  EXPECT_EXIT(
      {
        signal(row.signal, SIG_DFL);
        gCalls = 0;
        app::TakeSignalsFirst(&AtSignal);
        if (row.beforeTheStopSignals) {
          raise(row.signal);
          if (gCalls.load() != 1) _exit(4);
        }
        host::RunLoop loop(std::make_shared<host::ManualClock>());
        app::StopSignals signals(&AtSignal);
        if (!signals.ok()) _exit(3);
        int stoppedBy = 0;
        signals.Watch(loop, [&](int signal) { stoppedBy = signal; });
        if (!row.beforeTheStopSignals) raise(row.signal);
        loop.RunUntilIdle();
        if (stoppedBy != row.signal || gCalls.load() != 1) _exit(5);
        raise(row.signal);
        _exit(0);
      },
      ::testing::KilledBySignal(row.signal), "")
      << "the second " << row.name << " did not end the process";
}

// Two signals before the StopSignals is made: the second, of either kind, ends the process at once.
TEST(StopSignalsTakenFirst, ASecondSignalOfEitherKindBeforeTheStopSignalsEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int second : {SIGTERM, SIGINT}) {
    EXPECT_EXIT(
        {
          signal(SIGINT, SIG_DFL);
          signal(SIGTERM, SIG_DFL);
          app::TakeSignalsFirst(&AtSignal);
          raise(SIGTERM);
          raise(second);
          _exit(0);
        },
        ::testing::KilledBySignal(second), "")
        << "a " << (second == SIGINT ? "SIGINT" : "SIGTERM") << " after a SIGTERM did not end the process";
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalsTakenFirst,
                         ::testing::Values(TakenFirst{"SigtermBeforeTheStopSignals", SIGTERM, true},
                                           TakenFirst{"SigintBeforeTheStopSignals", SIGINT, true},
                                           TakenFirst{"SigtermAfterTheStopSignalsTookOver", SIGTERM, false}),
                         [](const ::testing::TestParamInfo<TakenFirst>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
