// OstrelHeartBeater: the agent's periodic tick. startSession starts it with a one-second
// period on the main run loop; each tick posts "OstrelHeartBeatNotification" to the default
// notification center. Stands on host::RunLoop and host::NotificationCenter.
#pragma once

#include <memory>

#include "host/core/RunLoop.h"

class OstrelHeartBeater {
 public:
  static constexpr const char* kNotification = "OstrelHeartBeatNotification";

  // Creates and starts the one instance; later calls return it and ignore the period.
  static OstrelHeartBeater* createAndStartInstance(double periodSeconds);
  static OstrelHeartBeater* instance();
  ~OstrelHeartBeater();

  void start(double periodSeconds);
  void heartBeat();
  double period() const { return period_; }

  // Stops and drops the instance (tests only).
  static void ResetForTesting();

 private:
  host::RunLoop* loop_ = nullptr;
  host::RunLoop::TimerId timer_ = 0;
  double period_ = 0;
};
