// SerialQueue: a task deque and condition variable shared with the worker thread. The state is
// shared, not owned by the queue object, so a queue destroyed by one of its own tasks can let
// its worker finish on its own instead of joining itself, and a worker left running at a
// deadline keeps what it reads.
#include "host/core/SerialQueue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "host/core/Clock.h"
#include "host/core/Log.h"
#include "host/core/Threads.h"

namespace host {

namespace {

constexpr const char* kTag = "queue";
// How often a stop with a deadline looks at its clock while the worker runs.
constexpr std::chrono::milliseconds kDeadlinePoll{5};

}  // namespace

struct SerialQueue::Task {
  std::function<void()> run;
  std::function<void()> dropped;  // called instead of run when the task is dropped, when set
};

struct SerialQueue::State {
  std::string label;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Task> tasks;
  bool stopping = false;
  bool closed = false;  // a deadline passed: no task is taken any more
  bool ended = false;   // the worker has left: nothing runs on the queue any more
  bool running = false; // the worker is inside a task
  std::thread worker;
  std::thread::id workerId;

  static void Work(const std::shared_ptr<State>& state) {
    std::unique_lock<std::mutex> lock(state->mu);
    for (;;) {
      state->cv.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
      if (state->tasks.empty()) {  // stopping and drained
        state->ended = true;
        state->cv.notify_all();
        return;
      }
      Task task = std::move(state->tasks.front());
      state->tasks.pop_front();
      state->running = true;
      lock.unlock();
      if (task.run) task.run();
      task = Task{};  // release captures before taking the lock again
      lock.lock();
      state->running = false;
    }
  }
};

SerialQueue::SerialQueue(std::string label) : state_(std::make_shared<State>()) {
  state_->label = std::move(label);
  std::lock_guard<std::mutex> lock(state_->mu);
  // A task that overflows the worker's stack still reaches the fatal-signal handlers.
  state_->worker = StartThread([state = state_] { State::Work(state); });
  state_->workerId = state_->worker.get_id();
}

SerialQueue::~SerialQueue() {
  Stop();
}

void SerialQueue::Stop() {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->stopping = true;
  }
  state_->cv.notify_all();
  // The worker is joined once; a second Stop (or the destructor after Stop) finds it gone.
  if (!state_->worker.joinable()) return;
  if (IsCurrent()) {
    // Stopped by one of its own tasks: the worker drains the rest once that task returns.
    state_->worker.detach();
  } else {
    state_->worker.join();
  }
}

bool SerialQueue::Stop(double deadlineMs, const Clock& clock) {
  if (IsCurrent()) {
    Stop();
    return false;
  }
  std::unique_lock<std::mutex> lock(state_->mu);
  state_->stopping = true;
  state_->cv.notify_all();
  if (!state_->worker.joinable()) return state_->ended;
  while (!state_->ended && clock.NowMs() < deadlineMs) state_->cv.wait_for(lock, kDeadlinePoll);
  if (!state_->ended) {
    // The deadline has passed: what has not started is dropped here, its captures with it.
    std::deque<Task> dropped = std::move(state_->tasks);
    state_->tasks.clear();
    state_->closed = true;
    lock.unlock();
    if (!dropped.empty()) {
      Log::Warningf(kTag, "'%s': the end came before %zu queued tasks ran; they are dropped",
                    state_->label.c_str(), dropped.size());
    }
    for (Task& task : dropped) {
      if (task.dropped) task.dropped();
    }
    dropped.clear();
    lock.lock();
    // A worker inside no task leaves at once (nothing is queued and none is taken any more): it is
    // not left behind for a deadline that passed while it waited for work.
    if (!state_->running) state_->cv.wait(lock, [&] { return state_->ended; });
  }
  if (state_->ended) {
    lock.unlock();
    state_->worker.join();
    return true;
  }
  lock.unlock();
  Log::Warningf(kTag, "'%s': a task was still running at the end; it is left to finish by itself",
                state_->label.c_str());
  state_->worker.detach();
  return false;
}

bool SerialQueue::stopped() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->ended;
}

const std::string& SerialQueue::label() const {
  return state_->label;
}

void SerialQueue::Async(std::function<void()> fn) {
  Push(Task{std::move(fn), nullptr});
}

bool SerialQueue::Push(Task&& task) {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    // Nothing would run it once the worker has left or the queue was closed at a deadline.
    if (state_->ended || state_->closed) return false;
    state_->tasks.push_back(std::move(task));
  }
  state_->cv.notify_one();
  return true;
}

void SerialQueue::Sync(const std::function<void()>& fn) {
  if (IsCurrent()) {
    if (fn) fn();
    return;
  }
  struct Wait {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    bool dropped = false;
  };
  auto wait = std::make_shared<Wait>();
  auto signal = [wait](bool dropped) {
    std::lock_guard<std::mutex> lock(wait->mu);
    wait->done = true;
    wait->dropped = dropped;
    wait->cv.notify_one();
  };
  const bool queued = Push(Task{[&fn, signal] {
                                  if (fn) fn();
                                  signal(false);
                                },
                                [signal] { signal(true); }});
  bool dropped = !queued;
  if (queued) {
    std::unique_lock<std::mutex> lock(wait->mu);
    wait->cv.wait(lock, [&] { return wait->done; });
    dropped = wait->dropped;
  }
  if (!dropped || !fn) return;
  // Stopped, or dropped at a deadline: nothing else runs on the queue, so the caller's thread
  // stands in for it, once a task left running at a deadline has ended, never beside it.
  {
    std::unique_lock<std::mutex> lock(state_->mu);
    state_->cv.wait(lock, [&] { return state_->ended; });
  }
  fn();
}

bool SerialQueue::IsCurrent() const {
  // workerId is written before the worker can run a task and never changes afterwards.
  return std::this_thread::get_id() == state_->workerId;
}

}  // namespace host
