// OstrelServiceAgent: the real analytics agent behind the facade: network status, heartbeat
// and file cache at start, sessions on the agent core's queue, reports stored and posted.
// The program installs it at start-up. Stands on OstrelImpl, OstrelSession and the services.
#pragma once

#include "analytics/OstrelAgent.h"

class OstrelServiceAgent : public OstrelAgent {
 public:
  void StartServices(const std::string& key) override;
  void SetupCurrentSession(const std::string& key) override;
  IOstrelSession* CurrentSession() override;
  void RestartNumbering() override;
  bool WaitUntilIdle(double seconds) override;
  bool Stop(double deadlineMs) override;
  void RunAfterQueued(std::function<void()> fn) override;

  // Drops every process-wide piece of the agent after running what is queued (tests only;
  // call on the main thread before the main run loop is replaced).
  static void ResetForTesting();
};
