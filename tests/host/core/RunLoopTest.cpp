#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/core/Ending.h"
#include "host/core/EndingForTesting.h"
#include "host/core/Log.h"
#include "host/core/RunLoop.h"

namespace host {
namespace {

class ManualRunLoopTest : public ::testing::Test {
 protected:
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(1000.0);
  RunLoop loop_{clock_};
  // (label, clock time) of every timer that fired.
  std::vector<std::pair<std::string, double>> fired_;

  std::function<void()> Record(std::string label) {
    return [this, label] { fired_.emplace_back(label, clock_->NowMs()); };
  }
};

using Fired = std::vector<std::pair<std::string, double>>;

TEST_F(ManualRunLoopTest, AdvanceFiresEachTimerAtItsOwnDueTimeInOrder) {
  loop_.AddTimer(30, Record("c"));
  loop_.AddTimer(10, Record("a"));
  loop_.AddTimer(20, Record("b1"));
  loop_.AddTimer(20, Record("b2"));  // same due time: creation order
  loop_.AddTimer(50, Record("late"));
  loop_.Advance(30);
  EXPECT_EQ(fired_, (Fired{{"a", 1010}, {"b1", 1020}, {"b2", 1020}, {"c", 1030}}));
  EXPECT_EQ(clock_->NowMs(), 1030);
  loop_.Advance(20);
  EXPECT_EQ(fired_.back(), (std::pair<std::string, double>{"late", 1050}));
}

TEST_F(ManualRunLoopTest, RepeatingTimerFiresEveryIntervalUntilCancelled) {
  auto id = loop_.AddRepeatingTimer(10, Record("tick"));
  loop_.Advance(35);
  EXPECT_EQ(fired_, (Fired{{"tick", 1010}, {"tick", 1020}, {"tick", 1030}}));
  EXPECT_TRUE(loop_.HasTimer(id));
  EXPECT_TRUE(loop_.CancelTimer(id));
  EXPECT_FALSE(loop_.HasTimer(id));
  EXPECT_FALSE(loop_.CancelTimer(id));
  loop_.Advance(100);
  EXPECT_EQ(fired_.size(), 3u);
}

TEST_F(ManualRunLoopTest, RepeatingTimerSkipsMissedPeriods) {
  loop_.AddRepeatingTimer(10, Record("tick"));
  clock_->AdvanceMs(35);  // time moved without the loop turning
  loop_.RunUntilIdle();
  EXPECT_EQ(fired_, (Fired{{"tick", 1035}}));
  loop_.Advance(5);  // the next period stays on the original grid: 1040
  EXPECT_EQ(fired_, (Fired{{"tick", 1035}, {"tick", 1040}}));
}

TEST_F(ManualRunLoopTest, CallbacksMayCancelTimers) {
  RunLoop::TimerId self = 0, victim = 0;
  int ticks = 0;
  self = loop_.AddRepeatingTimer(10, [&] {
    if (++ticks == 3) {
      EXPECT_TRUE(loop_.CancelTimer(self));
    }
  });
  loop_.AddTimer(5, [&] { EXPECT_TRUE(loop_.CancelTimer(victim)); });
  victim = loop_.AddTimer(5, Record("victim"));
  RunLoop::TimerId oneShot = 0;
  oneShot = loop_.AddTimer(7, [&] {
    EXPECT_FALSE(loop_.HasTimer(oneShot));
    EXPECT_FALSE(loop_.CancelTimer(oneShot));
  });
  loop_.Advance(100);
  EXPECT_EQ(ticks, 3);
  EXPECT_TRUE(fired_.empty());
  EXPECT_FALSE(loop_.CancelTimer(12345));
}

TEST_F(ManualRunLoopTest, TimersAddedDuringCallbacksFireAtTheirOwnTime) {
  loop_.AddTimer(10, [&] {
    fired_.emplace_back("first", clock_->NowMs());
    loop_.AddTimer(5, Record("added+5"));
    loop_.AddTimer(0, Record("added+0"));
    loop_.AddTimer(50, Record("beyond"));
  });
  loop_.Advance(20);
  EXPECT_EQ(fired_, (Fired{{"first", 1010}, {"added+0", 1010}, {"added+5", 1015}}));
}

TEST_F(ManualRunLoopTest, ZeroIntervalRepeatingTimerCannotStallTheLoop) {
  int ticks = 0;
  loop_.AddRepeatingTimer(0, [&] { ++ticks; });
  loop_.RunUntilIdle();
  EXPECT_EQ(ticks, 0);
  loop_.Advance(1);
  EXPECT_EQ(ticks, 10);
}

TEST_F(ManualRunLoopTest, RunUntilIdleRunsPostedTasksAndDueTimersWithoutMovingTime) {
  std::vector<std::string> order;
  loop_.AddTimer(0, [&] { order.push_back("timer"); });
  loop_.AddTimer(1, [&] { order.push_back("future"); });
  loop_.Post([&] {
    order.push_back("task1");
    loop_.Post([&] { order.push_back("nested"); });
  });
  loop_.Post([&] { order.push_back("task2"); });
  loop_.RunUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"task1", "task2", "timer", "nested"}));
  EXPECT_EQ(clock_->NowMs(), 1000);
}

TEST_F(ManualRunLoopTest, RunUntilJumpsToTimersAndStopsAtTheLimit) {
  bool done = false;
  loop_.AddTimer(100, Record("early"));
  loop_.AddTimer(500, [&] { done = true; });
  EXPECT_FALSE(loop_.RunUntil([&] { return done; }, 300));
  EXPECT_EQ(clock_->NowMs(), 1300);
  EXPECT_EQ(fired_, (Fired{{"early", 1100}}));
  EXPECT_TRUE(loop_.RunUntil([&] { return done; }, 10000));
  EXPECT_EQ(clock_->NowMs(), 1500);
}

TEST_F(ManualRunLoopTest, RunUntilWaitsForPostsFromOtherThreads) {
  std::atomic<bool> done{false};
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    loop_.Post([&] { done = true; });
  });
  EXPECT_TRUE(loop_.RunUntil([&] { return done.load(); }, 60000));
  worker.join();
  EXPECT_LT(clock_->NowMs(), 61000);
}

TEST(RunLoopTest, PostFromAnotherThreadWakesABlockingLoop) {
  RunLoop loop;
  std::vector<int> order;
  std::thread worker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    loop.Post([&] { order.push_back(1); });
    loop.Post([&] {
      order.push_back(2);
      loop.Stop();
    });
  });
  loop.Run();  // would block for ever without the wake-up
  worker.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(RunLoopTest, RealTimerFiresNoEarlierThanDue) {
  RunLoop loop;
  bool fired = false;
  const double start = loop.NowMs();
  double firedAt = 0;
  loop.AddTimer(15, [&] {
    fired = true;
    firedAt = loop.NowMs();
  });
  EXPECT_TRUE(loop.RunUntil([&] { return fired; }, 10000));
  EXPECT_GE(firedAt - start, 15);
}

TEST(RunLoopTest, RunUntilOnTheRealClockGivesUpAtTheLimit) {
  RunLoop loop;
  const double start = loop.NowMs();
  EXPECT_FALSE(loop.RunUntil([] { return false; }, 10));
  EXPECT_GE(loop.NowMs() - start, 10);
}

class PipeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(fds_), 0); }
  void TearDown() override {
    for (int fd : fds_)
      if (fd >= 0) close(fd);
  }
  int fds_[2] = {-1, -1};
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  RunLoop loop_{clock_};
};

TEST_F(PipeTest, ReadWatchSeesDataUntilRemoved) {
  std::string received;
  int calls = 0;
  auto id = loop_.AddWatch(fds_[0], RunLoop::kRead, [&](unsigned events) {
    ++calls;
    EXPECT_EQ(events, RunLoop::kRead);
    char buf[16];
    ssize_t n = read(fds_[0], buf, sizeof buf);
    if (n > 0) received.append(buf, static_cast<size_t>(n));
  });
  loop_.RunUntilIdle();
  EXPECT_EQ(calls, 0);
  ASSERT_EQ(write(fds_[1], "hello", 5), 5);
  loop_.RunUntilIdle();
  EXPECT_EQ(received, "hello");
  EXPECT_EQ(calls, 1);

  loop_.RemoveWatch(id);
  ASSERT_EQ(write(fds_[1], "x", 1), 1);
  loop_.RunUntilIdle();
  EXPECT_EQ(calls, 1);
}

TEST_F(PipeTest, WriteWatchFollowsItsEventMask) {
  int writable = 0;
  RunLoop::WatchId id = 0;
  id = loop_.AddWatch(fds_[1], RunLoop::kWrite, [&](unsigned events) {
    EXPECT_EQ(events, RunLoop::kWrite);
    ++writable;
    loop_.UpdateWatch(id, 0);  // nothing more to send
  });
  loop_.RunUntilIdle();
  EXPECT_EQ(writable, 1);
  loop_.RunUntilIdle();
  EXPECT_EQ(writable, 1);
  loop_.UpdateWatch(id, RunLoop::kWrite | RunLoop::kRead);
  loop_.RunUntilIdle();
  EXPECT_EQ(writable, 2);
}

TEST_F(PipeTest, RunUntilWaitsForDataFromAnotherThread) {
  bool got = false;
  loop_.AddWatch(fds_[0], RunLoop::kRead, [&](unsigned) {
    char c;
    got = read(fds_[0], &c, 1) == 1;
  });
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(write(fds_[1], "z", 1), 1);
  });
  EXPECT_TRUE(loop_.RunUntil([&] { return got; }, 60000));
  writer.join();
}

TEST_F(PipeTest, WatchOnAClosedDescriptorIsReportedOnceAndDisabled) {
  CaptureLog log;
  int calls = 0;
  loop_.AddWatch(fds_[0], RunLoop::kRead, [&](unsigned) { ++calls; });
  close(fds_[0]);
  fds_[0] = -1;
  loop_.RunUntilIdle();  // must return: a closed descriptor would otherwise be ready for ever
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(log.Contains("no longer open", "RunLoop"));
  EXPECT_EQ(loop_.AddWatch(-1, RunLoop::kRead, [](unsigned) {}), 0u);
}

// A loop's end calls run as it is destroyed, in the order they were added, while its timers and
// watches are still there to be cancelled and removed, and before its posted tasks go; one removed
// (before the end, or by an earlier end call) does not run.
TEST_F(PipeTest, EndCallsRunAsTheLoopGoesWhileItIsWhole) {
  std::vector<std::string> seen;
  struct Captured {
    std::vector<std::string>* seen;
    ~Captured() { seen->push_back("posted task released"); }
  };
  auto owned = std::make_unique<RunLoop>(clock_);
  RunLoop* loop = owned.get();
  const RunLoop::TimerId timer = loop->AddTimer(1000, [] {});
  const RunLoop::WatchId watch = loop->AddWatch(fds_[0], RunLoop::kRead, [](unsigned) {});
  loop->Post([captured = std::shared_ptr<Captured>(new Captured{&seen})] {});
  RunLoop::EndCallId second = 0;
  loop->AddEndCall([&] {
    seen.push_back("first");
    if (loop->CancelTimer(timer)) seen.push_back("timer cancelled");
    loop->RemoveWatch(watch);
    loop->RemoveEndCall(second);
  });
  second = loop->AddEndCall([&] { seen.push_back("removed by the first"); });
  const RunLoop::EndCallId removed = loop->AddEndCall([&] { seen.push_back("removed before the end"); });
  loop->AddEndCall([&] { seen.push_back("last"); });
  loop->RemoveEndCall(removed);
  owned.reset();
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "timer cancelled", "last", "posted task released"}));
}

TEST(RunLoopTest, IsCurrentOnlyOnTheCreatingThread) {
  RunLoop loop;
  EXPECT_TRUE(loop.IsCurrent());
  bool other = true;
  std::thread([&] { other = loop.IsCurrent(); }).join();
  EXPECT_FALSE(other);
}

TEST(RunLoopTest, SetMainReplacesAndRestoresTheMainLoop) {
  auto clock = std::make_shared<ManualClock>();
  auto loop = std::make_shared<RunLoop>(clock);
  RunLoop::SetMain(loop);
  EXPECT_EQ(&RunLoop::Main(), loop.get());
  EXPECT_TRUE(RunLoop::Main().clock().IsManual());
  RunLoop::SetMain(nullptr);
  EXPECT_NE(&RunLoop::Main(), loop.get());
  EXPECT_FALSE(RunLoop::Main().clock().IsManual());
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// A lane's work turns alone: the loop's other tasks, timers and watches, all ready, wait; what the
// lane's work adds (a timer, a watch, a task posted from another thread in the lane's scope)
// belongs to the lane. The next ordinary turn runs the rest.
TEST(RunLoopLanes, ALaneTurnsAloneWithWhatItsWorkAdds) {
  RunLoop loop(Clock::Real());
  const RunLoop::Lane lane = RunLoop::NewLane();
  int pipes[2][2];
  ASSERT_EQ(pipe(pipes[0]), 0);
  ASSERT_EQ(pipe(pipes[1]), 0);
  for (auto& p : pipes) ASSERT_EQ(write(p[1], "x", 1), 1);
  std::vector<std::string> ran;
  loop.Post([&] { ran.push_back("other task"); });
  loop.AddTimer(0, [&] { ran.push_back("other timer"); });
  const RunLoop::WatchId otherWatch =
      loop.AddWatch(pipes[0][0], RunLoop::kRead, [&](unsigned) { ran.push_back("other watch"); });
  RunLoop::WatchId laneWatch = 0;
  std::thread([&] {
    RunLoop::LaneScope scope(lane);
    loop.Post([&] {
      ran.push_back("lane task");
      loop.AddTimer(0, [&] { ran.push_back("lane timer"); });
      laneWatch = loop.AddWatch(pipes[1][0], RunLoop::kRead, [&](unsigned) {
        ran.push_back("lane watch");
        loop.RemoveWatch(laneWatch);
      });
    });
  }).join();
  for (int turn = 0; turn < 3; ++turn) loop.RunOnceOf(lane, 0);
  EXPECT_EQ(ran, (std::vector<std::string>{"lane task", "lane timer", "lane watch"}));
  ran.clear();
  loop.RunOnce(0);
  EXPECT_EQ(ran, (std::vector<std::string>{"other task", "other timer", "other watch"}));
  loop.RemoveWatch(otherWatch);
  for (auto& p : pipes) {
    close(p[0]);
    close(p[1]);
  }
}

// The program's end comes before everything the loop had queued. Told to end in the middle of a
// turn (a task reading on a slow disk as the signal arrives), the loop runs none of the rest, of any
// lane (the other posted tasks, a due timer, a ready watch), before its end taker; the taker stops
// the loop, and the turn runs nothing more. What was queued stays, in its order: the end's own lane
// turns alone, and, once the end is taken, a turn of the whole loop runs the rest. Without a taker
// the end changes nothing.
TEST(RunLoopEnd, TheEndIsTakenBeforeAnythingQueuedAndWhatWasQueuedStays) {
  struct Resume {
    ~Resume() { ResumeAfterEndingForTesting(); }
  } resume;
  for (const bool withTaker : {true, false}) {
    SCOPED_TRACE(withTaker ? "with a taker" : "without a taker");
    ResumeAfterEndingForTesting();
    RunLoop loop(Clock::Real());
    const RunLoop::Lane lane = RunLoop::NewLane();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    std::vector<std::string> ran;
    if (withTaker) {
      loop.SetEndTaker([&] {
        ran.push_back("the end");
        loop.Stop();
      });
    }
    loop.Post([&] {
      ran.push_back("the task under way");
      BeginEnding();  // the signal arrives as it reads
    });
    loop.Post([&] { ran.push_back("another client's task"); });
    {
      RunLoop::LaneScope scope(lane);
      loop.Post([&] { ran.push_back("the lane's task"); });
    }
    loop.AddTimer(0, [&] { ran.push_back("a frame"); });
    const RunLoop::WatchId watch = loop.AddWatch(fds[0], RunLoop::kRead, [&](unsigned) {
      char c;
      if (read(fds[0], &c, 1) == 1) ran.push_back("an answer");
    });
    if (!withTaker) {
      loop.RunOnce(0);
      EXPECT_EQ(ran, (std::vector<std::string>{"the task under way", "another client's task",
                                               "the lane's task", "a frame", "an answer"}));
    } else {
      // One turn: the end ends it.
      loop.RunOnce(0);
      EXPECT_EQ(ran, (std::vector<std::string>{"the task under way", "the end"}))
          << "work queued before the end ran after it";
      ran.clear();
      loop.RunOnceOf(lane, 0);
      EXPECT_EQ(ran, (std::vector<std::string>{"the lane's task"}));
      ran.clear();
      TakeTheEnd();
      loop.RunOnce(0);
      EXPECT_EQ(ran, (std::vector<std::string>{"another client's task", "a frame", "an answer"}))
          << "what was queued before the end did not stay, in its order";
    }
    loop.RemoveWatch(watch);
    close(fds[0]);
    close(fds[1]);
  }
}

// The end asked while the loop waits (a signal's handler, on whatever thread it runs, marks the end
// and writes to the loop's pipe) is taken before the watch that the same wake-up made ready, and a
// taker that does not stop the loop lets the loop go on with its work. The taker is called once.
TEST(RunLoopEnd, TheEndAskedWhileTheLoopWaitsIsTakenOnceBeforeTheWatchesItWoke) {
  struct Resume {
    ~Resume() { ResumeAfterEndingForTesting(); }
  } resume;
  ResumeAfterEndingForTesting();
  RunLoop loop(Clock::Real());
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::vector<std::string> ran;
  int taken = 0;
  loop.SetEndTaker([&] {
    ++taken;
    ran.push_back("the end");
  });
  const RunLoop::WatchId watch = loop.AddWatch(fds[0], RunLoop::kRead, [&](unsigned) {
    char c;
    if (read(fds[0], &c, 1) == 1) ran.push_back("the signal's byte");
  });
  std::thread signal([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    BeginEnding();
    ASSERT_EQ(write(fds[1], "s", 1), 1);
  });
  const auto woke = [&] { return !ran.empty() && ran.back() == "the signal's byte"; };
  EXPECT_TRUE(loop.RunUntil(woke, 60000)) << "the loop never took the signal's byte";
  signal.join();
  loop.Post([&] { ran.push_back("later work"); });
  loop.RunUntilIdle();
  EXPECT_EQ(ran, (std::vector<std::string>{"the end", "the signal's byte", "later work"}));
  EXPECT_EQ(taken, 1);
  loop.RemoveWatch(watch);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
}  // namespace host
