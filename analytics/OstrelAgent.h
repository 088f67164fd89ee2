// OstrelAgent: what stands behind the Ostrel facade. The facade keeps the gate, the guard and
// the settings; the agent starts the services, opens sessions and hands out the current
// session handle the facade forwards to. OstrelServiceAgent is the real one (queue, files,
// reports, sender); SessionRecorder keeps everything in memory for tests. Stands on
// IOstrelSession.
#pragma once

#include <functional>
#include <string>

#include "analytics/IOstrelSession.h"

class OstrelAgent {
 public:
  virtual ~OstrelAgent() = default;
  // Network status, heartbeat and file cache, once at startSession.
  virtual void StartServices(const std::string& key) { (void)key; }
  // Registers the current session handle and opens a new session for the key.
  virtual void SetupCurrentSession(const std::string& key) = 0;
  // The handle the facade forwards to; null before the first setup.
  virtual IOstrelSession* CurrentSession() = 0;
  // Restarts event and error numbering after what was asked before.
  virtual void RestartNumbering() {}
  // Waits at most `seconds` for queued work and posts in flight; true when all finished.
  virtual bool WaitUntilIdle(double seconds) {
    (void)seconds;
    return true;
  }
  // Runs what is queued and ends the agent's worker thread (at the program's end); calls made
  // afterwards are dropped. What has not started when `deadlineMs` passes on the real clock is
  // dropped (the sessions and reports it would write are kept for a later start); false when a
  // task was still running then and the worker was left to finish it by itself.
  virtual bool Stop(double deadlineMs) {
    (void)deadlineMs;
    return true;
  }
  // Runs fn after what was asked before (on the agent's worker); at once for an agent without one.
  virtual void RunAfterQueued(std::function<void()> fn) { fn(); }
};
