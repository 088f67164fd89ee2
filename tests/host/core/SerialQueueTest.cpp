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

}  // namespace
}  // namespace host
