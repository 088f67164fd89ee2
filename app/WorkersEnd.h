// WorkersEnd: the program's threads end before what they use. main() makes one before anything
// starts a thread; whichever way main() is left (a start that fails, SIGINT or SIGTERM, the end
// of the run), its destructor stops and joins, in order, the worker threads the program started
// (the analytics agent's queue, the two-player session's monitor, the ad client's disk queue,
// the social client's cache queues, the system accounts' queue, the audio device's opener), so
// that none is left running while the exit handlers free the folders, the settings and the
// other process-wide objects they read. Stands on the clients and the host services it stops.
#pragma once

namespace app {

// Stops the workers named above; each that was never started is left alone (none is made now).
// Later calls to what they served still return, doing their work on the caller's thread or not
// at all. Safe to call more than once.
void StopWorkers();

class WorkersEnd {
 public:
  WorkersEnd() = default;
  ~WorkersEnd() { StopWorkers(); }
  WorkersEnd(const WorkersEnd&) = delete;
  WorkersEnd& operator=(const WorkersEnd&) = delete;
};

}  // namespace app
