// AppAnalytics: the engine's side of the analytics agent. The application delegate starts the
// session and reports uncaught exceptions through it, and the OS_ event functions
// (AppAnalyticsBridge.h) send the game shell's events through it. The program installs the agent
// at start-up (app/); until then, and after Install(nullptr), every call goes nowhere. Stands on
// host::Value.
#pragma once

#include <memory>
#include <string>

#include "host/core/Value.h"

class AppAnalytics {
 public:
  // An exception being reported with an error.
  struct Exception {
    std::string name;
    std::string reason;
  };

  virtual ~AppAnalytics() = default;

  virtual void StartSession(const std::string& key) = 0;
  virtual void LogEvent(const std::string& name) = 0;
  virtual void LogEvent(const std::string& name, const host::ValueDictionary& parameters, bool timed) = 0;
  virtual void LogTimedEvent(const std::string& name) = 0;
  virtual void EndTimedEvent(const std::string& name, const host::ValueDictionary& parameters) = 0;
  // `exception` may be null.
  virtual void LogError(const std::string& errorId, const std::string& message,
                        const Exception* exception) = 0;
  // Gives what the agent queued and is sending at most `seconds` to finish (at termination and
  // after an uncaught exception); whatever is left stays stored.
  virtual void WaitForPendingWork(double seconds) { (void)seconds; }

  // The installed agent (null: none; calls go nowhere).
  static void Install(std::shared_ptr<AppAnalytics> analytics);
  // The installed agent, or one that drops every call.
  static AppAnalytics& Current();
};
