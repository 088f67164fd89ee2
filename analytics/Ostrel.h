// Ostrel: the analytics agent's facade, class methods only, called from the main thread by the
// application's start-up, its event bridge and its crash handler. Every call goes to the
// installed agent (OstrelAgent); the default agent keeps the session in memory
// (SessionRecorder). Stands on host::Value.
#pragma once

#include <memory>
#include <string>

#include "host/core/Value.h"

class OstrelAgent;

// An exception being reported with an error.
struct OstrelException {
  std::string name;
  std::string reason;
};

class Ostrel {
 public:
  Ostrel() = delete;

  // startSession: starts the analytics session with the application's key.
  static void startSession(const std::string& key);
  // logEvent:, logEvent:withParameters:timed:, logEvent:timed:.
  static void logEvent(const std::string& name);
  static void logEvent(const std::string& name, const host::ValueDictionary& parameters, bool timed);
  static void logEvent(const std::string& name, bool timed);
  // endTimedEvent:withParameters: (empty parameters for none).
  static void endTimedEvent(const std::string& name, const host::ValueDictionary& parameters);
  // logError:message:exception: (exception may be null).
  static void logError(const std::string& errorId, const std::string& message,
                       const OstrelException* exception);

  // The agent the calls go to; null installs a fresh in-memory recorder. Start-up installs the
  // real agent; tests install a recorder and read it.
  static void SetAgent(std::shared_ptr<OstrelAgent> agent);
  static std::shared_ptr<OstrelAgent> Agent();
};
