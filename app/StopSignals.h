// StopSignals: SIGINT and SIGTERM end the program the way closing its window does. The signal
// handler only writes a byte to a pipe (the one async-signal-safe step); the main run loop
// watches the pipe and calls the program's stop on its own thread, once. A second signal,
// while that stop runs, ends the process at once (the handler is reset as it runs). main()
// makes one at start-up, before anything is slow, so a signal during the launch is kept until
// the loop runs; before that, from the process's first instruction of its own on, the handlers
// taken first (TakeSignalsFirst) keep a signal for it. The handler may also call one
// async-signal-safe function of the program's (so that a main thread waiting on the network stops
// waiting). Stands on host/core's RunLoop.
#pragma once

#include <functional>

#include "host/core/RunLoop.h"

namespace app {

// Takes SIGINT and SIGTERM before anything else runs (the program calls it as its first act, before
// the libraries' and its own static objects are made): a signal that comes before a StopSignals is
// made is kept for it, and `atSignal` (when given; async-signal-safe) is called at once. A second
// signal meanwhile ends the process, and a signal the process was started to ignore stays ignored.
// It needs nothing made, so that the start's first instruction of the program's own may call it.
void TakeSignalsFirst(void (*atSignal)() = nullptr);

class StopSignals {
 public:
  // Installs the handlers. A signal that arrives before Watch() waits in the pipe, and so does one
  // the handlers taken first kept (the process's own dispositions then stay, so that a second
  // signal ends it). The handler calls `atSignal` (when given) after writing to it; it must be
  // async-signal-safe.
  explicit StopSignals(void (*atSignal)() = nullptr);
  // Takes the watch away and puts the previous handlers back.
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // False when the pipe or a handler could not be made (the signals then keep their default).
  bool ok() const { return ok_; }

  // From now on a signal calls stop on loop's thread (once; later signals end the process).
  void Watch(host::RunLoop& loop, std::function<void(int signal)> stop);
  // Calls the watch's stop now, on the calling thread, when a signal has arrived (the loop that
  // would take it is not to run); false when none has.
  bool StopIfSignalled();

 private:
  // The watch's stop for a signal waiting in the pipe; false when none waits.
  bool TakeSignal();

  bool ok_ = false;
  host::RunLoop* loop_ = nullptr;
  host::RunLoop::WatchId watch_ = 0;
  std::function<void(int)> stop_;
  bool stopped_ = false;
};

}  // namespace app
