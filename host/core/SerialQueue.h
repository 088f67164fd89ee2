// SerialQueue: one worker thread running tasks one at a time in submission order. Clients use
// it for background work (file writes, parsing) and hop back to the RunLoop with Post.
// Sync on the queue's own thread runs inline, so nested Sync cannot deadlock. The destructor
// runs the tasks still queued, then joins the worker; Stop does the same for a queue that lives
// on (a process-wide one, at the program's end). The worker runs with an alternate signal
// stack (SignalStack), so a task that overflows its stack still reaches the fatal-signal
// handlers. At the program's end a queue stops within a deadline (Stop with a clock): what has
// not started by then is dropped, and a task still running is left to its worker. Stands on
// std::thread, Clock and Log.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace host {

class Clock;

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
  // Stop within a deadline (the program's end): runs what is queued until `deadlineMs` on
  // `clock` has passed, then drops the tasks that have not started, with one log line naming
  // the queue and how many (what they would have done is left for a later start), and takes
  // no task any more. True when the worker has ended (and was joined), as a worker inside no task
  // does at once, whatever the deadline (one already past included); false when a task was
  // still running at the deadline (a write the disk holds up, a request the network does): the
  // worker is then left to finish that task and end by itself, and its owner must not free what
  // that task uses. A Sync whose function was dropped, or that comes later, runs it on its own
  // thread as after Stop, but only once the task left running has ended (never beside it). From
  // one of the queue's own tasks it does what Stop() does and answers false.
  bool Stop(double deadlineMs, const Clock& clock);
  // True once the worker has ended (after Stop).
  bool stopped() const;

 private:
  struct State;
  struct Task;
  // Queues the task unless the queue takes no more; false (and the task dropped) when it does.
  bool Push(Task&& task);
  std::shared_ptr<State> state_;
};

}  // namespace host
