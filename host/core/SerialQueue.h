// SerialQueue: one worker thread running tasks one at a time in submission order. Clients use
// it for background work (file writes, parsing) and hop back to the RunLoop with Post.
// Sync on the queue's own thread runs inline, so nested Sync cannot deadlock. The destructor
// runs the tasks still queued, then joins the worker; Stop does the same for a queue that lives
// on (a process-wide one, at the program's end). The worker runs with an alternate signal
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

  // Runs what is queued (and what those tasks queue in turn), then ends the worker and waits for
  // it; from one of the queue's own tasks it does not wait (the worker ends once that task and
  // the rest have run). Afterwards Async drops its task and Sync runs its function at once on
  // the calling thread: nothing runs on the queue any more. Idempotent.
  void Stop();
  // True once the worker has ended (after Stop).
  bool stopped() const;

 private:
  struct State;
  // Queues fn unless the worker has ended; false (and fn dropped) when it has.
  bool Push(std::function<void()>&& fn);
  std::shared_ptr<State> state_;
};

}  // namespace host
