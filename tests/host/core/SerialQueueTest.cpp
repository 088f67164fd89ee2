#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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
// that one still run, and the queue reads as stopped once they have.
TEST(SerialQueueTest, StopFromItsOwnTaskLetsTheRestRun) {
  SerialQueue queue;
  std::promise<void> lastRan;
  queue.Async([&] { queue.Stop(); });
  queue.Async([&] { lastRan.set_value(); });
  EXPECT_EQ(lastRan.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!queue.stopped() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(queue.stopped());
}

}  // namespace
}  // namespace host
