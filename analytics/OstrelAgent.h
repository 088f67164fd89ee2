// OstrelAgent: what stands behind the Ostrel facade: the analytics client that records and
// sends the session. SessionRecorder is the in-memory one. Stands on host::Value.
#pragma once

#include <string>

#include "analytics/Ostrel.h"
#include "host/core/Value.h"

class OstrelAgent {
 public:
  virtual ~OstrelAgent() = default;
  virtual void StartSession(const std::string& key) = 0;
  virtual void LogEvent(const std::string& name, const host::ValueDictionary& parameters, bool timed) = 0;
  virtual void EndTimedEvent(const std::string& name, const host::ValueDictionary& parameters) = 0;
  virtual void LogError(const std::string& errorId, const std::string& message,
                        const OstrelException* exception) = 0;
};
