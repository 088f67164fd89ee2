// RunLoop: the main thread's event loop. It runs one-shot and repeating timers, tasks posted
// from any thread, and read/write watches on file descriptors (poll); as it is destroyed it first
// runs the end calls of those that hold it (the HTTP client). The frame timer, the HTTP client,
// sockets and every completion handler run here. With a ManualClock the loop never sleeps: tests
// move time with Advance(ms). Stands on Clock and Ending.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "host/core/Clock.h"

namespace host {

class RunLoop {
 public:
  using TimerId = uint64_t;  // 0 is never a valid id
  using WatchId = uint64_t;
  // A lane: a part of the loop's work that can be turned alone (the program's end turns only the
  // work it waits for, and the rest of the loop's work waits). Work added while a LaneScope is
  // open on the adding thread belongs to its lane, and so does work added by the callbacks of that
  // lane's work; everything else is in lane 0, which RunOnce and the others turn with the rest.
  using Lane = uint64_t;
  static Lane NewLane();
  class LaneScope {
   public:
    explicit LaneScope(Lane lane);
    ~LaneScope();
    LaneScope(const LaneScope&) = delete;
    LaneScope& operator=(const LaneScope&) = delete;

   private:
    Lane previous_;
  };
  enum WatchEvents : unsigned { kRead = 1u, kWrite = 2u };

  explicit RunLoop(std::shared_ptr<Clock> clock = Clock::Real());
  ~RunLoop();
  RunLoop(const RunLoop&) = delete;
  RunLoop& operator=(const RunLoop&) = delete;

  // The loop of the main thread (created on first use with the real clock).
  static RunLoop& Main();
  // Replaces the main loop (tests install one with a ManualClock); null restores a fresh one.
  static void SetMain(std::shared_ptr<RunLoop> loop);

  Clock& clock() const { return *clock_; }
  double NowMs() const { return clock_->NowMs(); }

  // Timers fire on the loop's thread no earlier than their due time. A repeating timer is
  // re-armed by its interval from its previous due time (no drift; missed periods are
  // skipped, not fired in a burst). Cancelling an unknown or fired id is harmless; a callback
  // may cancel its own or any other timer, and may add new ones.
  TimerId AddTimer(double delayMs, std::function<void()> fn);
  TimerId AddRepeatingTimer(double intervalMs, std::function<void()> fn);
  bool CancelTimer(TimerId id);
  bool HasTimer(TimerId id) const;

  // Thread-safe: runs fn on the loop's thread at its next turn, in posting order.
  void Post(std::function<void()> fn);

  // Calls fn(events) on the loop's thread when fd is readable/writable. The watch stays until
  // removed; UpdateWatch changes the event mask.
  WatchId AddWatch(int fd, unsigned events, std::function<void(unsigned events)> fn);
  void UpdateWatch(WatchId id, unsigned events);
  void RemoveWatch(WatchId id);

  // Calls fn on the destroying thread when the loop is destroyed, before its timers, watches and
  // posted tasks go: an object that holds the loop by reference (an HTTP client) lets go of it
  // there, while the loop is whole, and touches it no more. Calls run in the order they were added;
  // one may remove another that has not run yet. Removing one that ran already is harmless.
  using EndCallId = uint64_t;
  EndCallId AddEndCall(std::function<void()> fn);
  void RemoveEndCall(EndCallId id);

  // The program's end comes before everything queued: once the program is told to end
  // (host/core/Ending.h: a signal, the window's close) and until the end is taken, the loop runs
  // none of its work (a posted task, a timer, a watch's call), of any lane, before `take`, which
  // it calls once, on its own thread, in place of the next piece of work. What was queued before
  // stays queued: once `take` has stopped the loop (Stop()), the turn runs nothing more, and what
  // it had not run waits for a later turn (the program's end turns only the lanes it waits for, and
  // drops the rest with the loop). Without a taker (the default) the end changes nothing here.
  void SetEndTaker(std::function<void()> take);

  // Runs one turn: posted tasks, due timers, and fd events waiting at most maxWaitMs
  // (0: do not block). Returns true if anything ran.
  bool RunOnce(double maxWaitMs);
  // One turn of `lane`'s work alone (its posted tasks, due timers and fd events, waiting at most
  // maxWaitMs); the loop's other work stays as it is. Returns true if anything ran.
  bool RunOnceOf(Lane lane, double maxWaitMs);
  // Runs until nothing is ready now: posted tasks and timers due at the current time (fd
  // watches are polled without blocking). Does not advance a manual clock.
  void RunUntilIdle();
  // Runs until pred() is true or limitMs of clock time have passed; returns pred(). With a
  // manual clock, time jumps to the next timer when nothing else is ready.
  bool RunUntil(const std::function<bool()>& pred, double limitMs);
  // Moves a manual clock forward by ms, firing every timer that falls due in order, each at
  // its own due time; with the real clock it runs the loop for ms.
  void Advance(double ms);
  // Runs until Stop() is called.
  void Run();
  void Stop();

  bool IsCurrent() const;  // true on the loop's thread (the thread that created it)

 private:
  struct Impl;
  std::shared_ptr<Clock> clock_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
