// SerialQueue: one worker thread running tasks one at a time in submission order. Clients use
// it for background work (file writes, parsing) and hop back to the RunLoop with Post.
// Sync on the queue's own thread runs inline, so nested Sync cannot deadlock. The destructor
// runs the tasks still queued, then joins the worker. The worker runs with an alternate signal
// stack (SignalStack), so a task that overflows its stack still reaches the fatal-signal
// handlers. Stands on std::thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace host {

class SerialQueue {
 public:
  explicit SerialQueue(std::string label = {});
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  const std::string& label() const;

  // Queues fn and returns at once.
  void Async(std::function<void()> fn);
  // Runs fn on the queue after everything queued before it and waits for it to finish; on the
  // queue's own thread fn runs at once.
  void Sync(const std::function<void()>& fn);
  // True while called from the queue's worker thread.
  bool IsCurrent() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace host
