#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/core/Clock.h"
#include "host/core/Log.h"
#include "host/core/SerialQueue.h"

namespace host {
namespace {

TEST(SerialQueueTest, RunsTasksOneAtATimeInOrder) {
  SerialQueue queue("order");
  EXPECT_EQ(queue.label(), "order");
  std::vector<int> order;  // touched only on the queue
  std::atomic<int> running{0};
  bool overlapped = false;
  for (int i = 0; i < 200; ++i) {
    queue.Async([&, i] {
      if (running.fetch_add(1) != 0) overlapped = true;
      order.push_back(i);
      running.fetch_sub(1);
    });
  }
  std::vector<int> seen;
  queue.Sync([&] { seen = order; });
  ASSERT_EQ(seen.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_FALSE(overlapped);
}

TEST(SerialQueueTest, TasksFromManyThreadsAllRun) {
  SerialQueue queue;
  int count = 0;  // touched only on the queue
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) queue.Async([&] { ++count; });
    });
  }
  for (auto& t : threads) t.join();
  int total = 0;
  queue.Sync([&] { total = count; });
  EXPECT_EQ(total, 400);
}

TEST(SerialQueueTest, IsCurrentOnlyOnTheWorker) {
  SerialQueue queue;
  SerialQueue other;
  EXPECT_FALSE(queue.IsCurrent());
  bool onQueue = false, onOther = true;
  queue.Sync([&] {
    onQueue = queue.IsCurrent();
    onOther = other.IsCurrent();
  });
  EXPECT_TRUE(onQueue);
  EXPECT_FALSE(onOther);
}

TEST(SerialQueueTest, NestedSyncRunsInlineInsteadOfDeadlocking) {
  SerialQueue queue;
  SerialQueue second;
  std::vector<std::string> steps;
  queue.Sync([&] {
    steps.push_back("outer");
    queue.Sync([&] { steps.push_back("inner"); });
    second.Sync([&] { queue.Async([&] { steps.push_back("async from second"); }); });
    steps.push_back("after inner");
  });
  queue.Sync([] {});
  EXPECT_EQ(steps, (std::vector<std::string>{"outer", "inner", "after inner", "async from second"}));
}

TEST(SerialQueueTest, DestructorDrainsQueuedTasks) {
  std::atomic<int> ran{0};
  {
    SerialQueue queue;
    queue.Async([] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
    for (int i = 0; i < 50; ++i) queue.Async([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 50);
}

TEST(SerialQueueTest, QueueDestroyedByItsOwnTaskStillDrains) {
  auto queue = std::make_shared<SerialQueue>();
  std::promise<void> laterRan;
  SerialQueue* raw = queue.get();
  // The first task holds the last reference, so the queue is destroyed on its own worker; that
  // must neither deadlock (joining itself) nor drop the task queued behind it.
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  raw->Async([opened] { opened.wait(); });  // holds the worker until everything is queued
  raw->Async([q = std::move(queue)]() mutable { q.reset(); });
  raw->Async([&] { laterRan.set_value(); });
  gate.set_value();
  EXPECT_EQ(laterRan.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

// A queue that lives on (a process-wide one at the program's end) is stopped: what was queued has
// run, and what those tasks queued in turn, when Stop returns and the worker is gone; afterwards a
// task handed to Async is dropped with its captures on the caller's thread, Sync runs its
// function there and then, and a second Stop does nothing.
TEST(SerialQueueTest, StopRunsWhatIsQueuedEndsTheWorkerAndLaterTasksAreNotRun) {
  SerialQueue queue("stopped");
  std::atomic<int> ran{0};
  std::thread::id worker;
  queue.Sync([&] { worker = std::this_thread::get_id(); });
  queue.Async([] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
  for (int i = 0; i < 20; ++i) queue.Async([&] { ++ran; });
  queue.Async([&] { queue.Async([&] { ran += 100; }); });
  EXPECT_FALSE(queue.stopped());
  queue.Stop();
  EXPECT_TRUE(queue.stopped());
  EXPECT_EQ(ran.load(), 120);

  auto held = std::make_shared<int>(0);
  queue.Async([held, &ran] { ++ran; });
  EXPECT_EQ(held.use_count(), 1) << "a dropped task keeps its captures";
  EXPECT_EQ(ran.load(), 120);
  std::thread::id syncedOn;
  queue.Sync([&] { syncedOn = std::this_thread::get_id(); });
  EXPECT_EQ(syncedOn, std::this_thread::get_id());
  EXPECT_NE(syncedOn, worker);
  EXPECT_FALSE(queue.IsCurrent());
  queue.Stop();
}

// Stopped from one of its own tasks, the queue cannot wait for its worker: the tasks behind
// that one still run, and the queue reads as stopped once they have. (The stopping task waits until
// the next is queued: a stop that came first would rightly refuse it.)
TEST(SerialQueueTest, StopFromItsOwnTaskLetsTheRestRun) {
  SerialQueue queue;
  std::promise<void> queued, lastRan;
  queue.Async([&, next = queued.get_future().share()] {
    next.wait();
    queue.Stop();
  });
  queue.Async([&] { lastRan.set_value(); });
  queued.set_value();
  EXPECT_EQ(lastRan.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!queue.stopped() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(queue.stopped());
}

// What a test waits for that comes: far above what a loaded machine needs.
constexpr std::chrono::seconds kArrives{60};

// Waits until the queue reads as stopped, at most kArrives.
bool WaitUntilStopped(const SerialQueue& queue) {
  const auto limit = std::chrono::steady_clock::now() + kArrives;
  while (!queue.stopped() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return queue.stopped();
}

// At the program's end a queue stops within a deadline, whatever its task waits on (a disk that
// holds a write up): a task running when the deadline passes on the queue's clock is left to
// its worker, what has not started is dropped with a line naming the queue and how many, and
// nothing more runs; the task left finishes by itself and the worker ends.
TEST(SerialQueueTest, StopWithADeadlineDropsWhatHasNotStartedAndLeavesTheRunningTask) {
  CaptureLog log;
  ManualClock clock(1000.0);
  SerialQueue queue("disk");
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> ran{0};
  std::atomic<bool> holding{true};
  queue.Async([&started, released, &holding] {
    started.set_value();
    released.wait();
    holding = false;
  });
  auto carried = std::make_shared<int>(0);
  queue.Async([&ran, carried] { ++ran; });
  queue.Async([&ran] { ++ran; });
  ASSERT_EQ(started.get_future().wait_for(kArrives), std::future_status::ready) << "the first task never ran";

  auto stopping = std::async(std::launch::async, [&] { return queue.Stop(1100.0, clock); });
  EXPECT_EQ(stopping.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
      << "Stop gave up before its deadline";
  clock.AdvanceMs(100.0);
  if (stopping.wait_for(kArrives) != std::future_status::ready) {
    // The held task goes, so that the stop, and with it the test, ends.
    release.set_value();
    FAIL() << "Stop had not ended " << kArrives.count()
           << " s after its deadline passed: it waited for the running task";
  }
  EXPECT_FALSE(stopping.get()) << "the running task's worker was joined";
  EXPECT_EQ(carried.use_count(), 1) << "a dropped task keeps its captures";
  EXPECT_TRUE(log.Contains("'disk': the end came before 2 queued tasks ran; they are dropped", "queue"))
      << log.text();
  EXPECT_TRUE(log.Contains("'disk': a task was still running at the end", "queue")) << log.text();
  // Nothing more is taken, and a Sync runs its function on its caller's thread, never beside
  // the task left running: once that has ended.
  queue.Async([&ran] { ran += 100; });
  auto syncing = std::async(std::launch::async, [&] {
    bool beside = true;
    std::thread::id on;
    queue.Sync([&] {
      beside = holding.load();
      on = std::this_thread::get_id();
    });
    return std::make_pair(beside, on == std::this_thread::get_id());
  });
  // The time a Sync that did not wait would take to run beside the task; then the task ends.
  (void)syncing.wait_for(std::chrono::milliseconds(100));
  release.set_value();
  ASSERT_EQ(syncing.wait_for(kArrives), std::future_status::ready)
      << "the Sync never ran once the task left running had ended";
  const auto [beside, onItsCaller] = syncing.get();
  EXPECT_FALSE(beside) << "the Sync's function ran beside the task left running";
  EXPECT_TRUE(onItsCaller);
  EXPECT_TRUE(WaitUntilStopped(queue)) << "the task left running never let its worker end";
  EXPECT_EQ(ran.load(), 0);
  EXPECT_TRUE(queue.Stop(2000.0, clock)) << "a second stop of an ended queue";
}

// Before its deadline a stop runs what is queued, a task that takes its time included, joins the
// worker and drops nothing.
TEST(SerialQueueTest, StopWithADeadlineRunsWhatIsQueuedBeforeIt) {
  CaptureLog log;
  ManualClock clock(1000.0);
  SerialQueue queue("disk");
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> ran{0};
  queue.Async([&ran] { ++ran; });
  queue.Async([&started, released, &ran] {
    started.set_value();
    released.wait();
    ++ran;
  });
  queue.Async([&ran] { ++ran; });
  ASSERT_EQ(started.get_future().wait_for(kArrives), std::future_status::ready)
      << "the second task never ran";
  auto stopping = std::async(std::launch::async, [&] { return queue.Stop(1100.0, clock); });
  release.set_value();
  ASSERT_EQ(stopping.wait_for(kArrives), std::future_status::ready) << "Stop never returned";
  EXPECT_TRUE(stopping.get());
  EXPECT_TRUE(queue.stopped());
  EXPECT_EQ(ran.load(), 3);
  EXPECT_FALSE(log.Contains("dropped")) << log.text();
}

// A worker held where it waits for work: a signal interrupts its wait, and the handler keeps the
// thread until released. It holds no lock of the queue's there and runs no task, but it cannot take
// the queue's lock either, however long the stop leaves it free: a worker slow to wake, as on a
// loaded machine, for as long as the test needs. The handler only touches lock-free atomics and
// sleeps by system call.
std::atomic<bool> g_workerHeld{false};
std::atomic<bool> g_workerReleased{false};
void HoldWorker(int) {
  g_workerHeld.store(true);
  const timespec slice{0, 1000000};
  while (!g_workerReleased.load()) nanosleep(&slice, nullptr);
}

// The scheduler's state of a thread of this process ('R' running, 'S' asleep in a wait, ...), or
// '?' when it cannot be read. Read by system calls into the stack, so that the reading takes no
// lock (an allocator's) a held thread might hold.
char ThreadState(pid_t tid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return '?';
  char text[512];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return '?';
  text[n] = '\0';
  // "tid (name) S ...": the name may hold spaces and parentheses, the state follows the last ")".
  const char* end = strrchr(text, ')');
  return end != nullptr && end[1] == ' ' ? end[2] : '?';
}

// Waits until the thread sleeps in a wait, at most kArrives.
bool WaitUntilAsleep(pid_t tid) {
  const auto limit = std::chrono::steady_clock::now() + kArrives;
  const timespec slice{0, 1000000};
  while (ThreadState(tid) != 'S') {
    if (std::chrono::steady_clock::now() > limit) return false;
    nanosleep(&slice, nullptr);
  }
  return true;
}

// A queue whose worker waits for work ends at a stop whose deadline has passed already (the end
// gave its time to other waits first): the stop waits for the worker to leave, joins it, and no
// line says a task was left running, however slowly the worker wakes. The worker is held in its
// wait (HoldWorker) from before the stop until the stop has answered or sleeps waiting for it, so
// a stop that only looks once whether the worker has ended, in the moment it lets the queue's lock
// go, answers false every time.
TEST(SerialQueueTest, AnIdleQueueEndsAtAStopWhoseDeadlineHasPassed) {
  CaptureLog log;
  ManualClock clock(1000.0);
  SerialQueue queue("idle");
  g_workerHeld = false;
  g_workerReleased = false;
  struct Handler {
    struct sigaction previous {};
    // Whatever ends the test lets the worker go (before the queue joins it).
    ~Handler() {
      g_workerReleased = true;
      sigaction(SIGUSR2, &previous, nullptr);
    }
  } handler;
  struct sigaction action {};
  action.sa_handler = HoldWorker;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR2, &action, &handler.previous), 0);
  pid_t worker = 0;
  queue.Sync([&worker] { worker = static_cast<pid_t>(syscall(SYS_gettid)); });
  // Back from its task, the worker waits for the next one: asleep, holding nothing of the queue's.
  ASSERT_TRUE(WaitUntilAsleep(worker)) << "the worker never went back to waiting for work";
  ASSERT_EQ(syscall(SYS_tgkill, getpid(), worker, SIGUSR2), 0);
  const auto holdLimit = std::chrono::steady_clock::now() + kArrives;
  while (!g_workerHeld.load() && std::chrono::steady_clock::now() < holdLimit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(g_workerHeld.load()) << "the signal never reached the worker";

  std::atomic<pid_t> stopper{0};
  auto stopping = std::async(std::launch::async, [&] {
    stopper = static_cast<pid_t>(syscall(SYS_gettid));
    return queue.Stop(900.0, clock);
  });
  // The worker goes once the stop has answered, or sleeps waiting for the worker.
  const auto limit = std::chrono::steady_clock::now() + kArrives;
  const timespec slice{0, 1000000};
  while (stopping.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
         (stopper.load() == 0 || ThreadState(stopper.load()) != 'S') &&
         std::chrono::steady_clock::now() < limit)
    nanosleep(&slice, nullptr);
  g_workerReleased = true;
  ASSERT_EQ(stopping.wait_for(kArrives), std::future_status::ready) << "Stop never returned";
  EXPECT_TRUE(stopping.get()) << "an idle worker was left behind as if a task were running\n" << log.text();
  EXPECT_TRUE(WaitUntilStopped(queue)) << "the worker never ended";
  EXPECT_FALSE(log.Contains("still running")) << log.text();
}

// A Sync whose task the deadline drops is not left waiting for a worker that takes no more: its
// function runs on its own thread, once the task left running has ended (never beside it).
TEST(SerialQueueTest, ASyncDroppedAtTheDeadlineRunsOnItsCallersThreadAfterTheTaskLeft) {
  SerialQueue queue("disk");
  std::promise<void> started, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> holding{true};
  queue.Async([&started, released, &holding] {
    started.set_value();
    released.wait();
    holding = false;
  });
  ASSERT_EQ(started.get_future().wait_for(kArrives), std::future_status::ready) << "the first task never ran";
  std::promise<std::thread::id> caller;
  auto syncing = std::async(std::launch::async, [&] {
    caller.set_value(std::this_thread::get_id());
    std::thread::id ranOn;
    bool beside = true;
    queue.Sync([&] {
      ranOn = std::this_thread::get_id();
      beside = holding.load();
    });
    return std::make_pair(ranOn, beside);
  });
  const std::thread::id callerId = caller.get_future().get();
  // The deadline has passed already: the stop drops what waits, whether or not the Sync is
  // queued yet.
  auto stopping = std::async(std::launch::async, [&] { return queue.Stop(0.0, *Clock::Real()); });
  if (stopping.wait_for(kArrives) != std::future_status::ready) {
    // The held task goes, so that the stop, and with it the test, ends.
    release.set_value();
    FAIL() << "Stop had not ended " << kArrives.count()
           << " s after its deadline (already passed): it waited for the running task";
  }
  EXPECT_FALSE(stopping.get());
  // The time a Sync that did not wait would take to run beside the task; then the task ends.
  (void)syncing.wait_for(std::chrono::milliseconds(100));
  release.set_value();
  ASSERT_EQ(syncing.wait_for(kArrives), std::future_status::ready) << "the Sync caller was left waiting";
  const auto [ranOn, beside] = syncing.get();
  EXPECT_EQ(ranOn, callerId);
  EXPECT_FALSE(beside) << "the dropped Sync's function ran beside the task left running";
  EXPECT_TRUE(WaitUntilStopped(queue));
}

}  // namespace
}  // namespace host
