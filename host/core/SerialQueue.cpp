// SerialQueue: a task deque and condition variable shared with the worker thread. The state is
// shared, not owned by the queue object, so a queue destroyed by one of its own tasks can let
// its worker finish on its own instead of joining itself.
#include "host/core/SerialQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "host/core/Threads.h"

namespace host {

struct SerialQueue::State {
  std::string label;
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
  bool ended = false;  // the worker has left: nothing runs on the queue any more
  std::thread worker;
  std::thread::id workerId;

  static void Work(const std::shared_ptr<State>& state) {
    std::unique_lock<std::mutex> lock(state->mu);
    for (;;) {
      state->cv.wait(lock, [&] { return state->stopping || !state->tasks.empty(); });
      if (state->tasks.empty()) {  // stopping and drained
        state->ended = true;
        return;
      }
      std::function<void()> task = std::move(state->tasks.front());
      state->tasks.pop_front();
      lock.unlock();
      if (task) task();
      task = nullptr;  // release captures before taking the lock again
      lock.lock();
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

bool SerialQueue::stopped() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->ended;
}

const std::string& SerialQueue::label() const {
  return state_->label;
}

void SerialQueue::Async(std::function<void()> fn) {
  Push(std::move(fn));
}

bool SerialQueue::Push(std::function<void()>&& fn) {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    // Nothing would run it once the worker has left.
    if (state_->ended) return false;
    state_->tasks.push_back(std::move(fn));
  }
  state_->cv.notify_one();
  return true;
}

void SerialQueue::Sync(const std::function<void()>& fn) {
  if (IsCurrent()) {
    if (fn) fn();
    return;
  }
  std::mutex doneMu;
  std::condition_variable doneCv;
  bool done = false;
  const bool queued = Push([&] {
    if (fn) fn();
    std::lock_guard<std::mutex> lock(doneMu);
    done = true;
    doneCv.notify_one();
  });
  if (!queued) {
    // Stopped: nothing else runs on the queue, so the caller's thread stands in for it.
    if (fn) fn();
    return;
  }
  std::unique_lock<std::mutex> lock(doneMu);
  doneCv.wait(lock, [&] { return done; });
}

bool SerialQueue::IsCurrent() const {
  // workerId is written before the worker can run a task and never changes afterwards.
  return std::this_thread::get_id() == state_->workerId;
}

}  // namespace host
