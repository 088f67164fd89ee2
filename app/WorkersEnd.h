// WorkersEnd: the program's threads end before what they use, and the end is prompt whatever
// the network and the disk do. main() makes one before anything starts a thread; whichever way
// the run is left (a start that fails, SIGINT or SIGTERM, the window's close, the input
// script's quit, the end of the run), End() stops, in order, the worker threads the program
// started (the analytics agent's queue, the two-player session's monitor, the ad client's disk
// queue, the social client's cache queues, the system accounts' queue, the audio device's
// opener), all by one deadline: what a worker has not started by then is dropped (what it would
// have written is kept on disk, or made again, by a later start: the agent's sessions and
// reports, the clients' caches), and a worker whose task is still running then (a write the disk
// holds up) is left to finish it. The workers that ended did so before the exit handlers free
// the folders, the settings and the other process-wide objects they read; when one was left,
// the process ends there instead, without its exit handlers (its output flushed), so that the
// task left finds everything it reads as it was. Stands on the clients and the host services it
// stops.
#pragma once

#include <optional>

#include "host/core/NotificationCenter.h"

namespace app {

// How long the workers and the posts in flight get in all once the application has terminated
// (what it saves at its end is saved by then).
inline constexpr double kEndWaitSeconds = 0.5;

// Gives up the name look-ups still waited on, then stops the workers named above by
// `deadlineMs` on the real clock; each that was never started is left alone (none is made now).
// Later calls to what they served still return, doing their work on the caller's thread or not
// at all. True when every worker has ended; safe to call more than once.
bool StopWorkers(double deadlineMs);

class WorkersEnd {
 public:
  // From the moment the application terminates (however the run ends: a signal, the window's
  // close, the script's quit, the game's own way out), nothing waits on a name look-up, so that
  // a two-player monitor the game stops then is not held up by one.
  WorkersEnd();
  // Stops the workers as End() does when End() was not called, without ending the process.
  ~WorkersEnd();
  WorkersEnd(const WorkersEnd&) = delete;
  WorkersEnd& operator=(const WorkersEnd&) = delete;

  // The end's time starts (the first call counts): kEndWaitSeconds from now.
  void Begin();
  // What is left of the end's time, in seconds (all of it before Begin()).
  double SecondsLeft() const;
  // Stops the workers by the end's deadline (begun now if not yet) and returns `status`, or,
  // when a worker was left running or the GL driver's start still runs (host/gl/GlDriver.h),
  // ends the process here with `status` (output flushed, and the leak check run in sanitizer
  // builds, since the exit handlers that run it do not).
  int End(int status);

 private:
  double DeadlineMs();
  std::optional<double> deadlineMs_;
  bool ended_ = false;
  host::NotificationCenter::ObserverToken terminating_ = 0;
};

}  // namespace app
