// SessionRecorder: the in-memory analytics agent. It keeps the session key, every event (timed
// ones until they end) and every error, for tests and for the program until a sending agent is
// installed. Stands on OstrelAgent.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analytics/OstrelAgent.h"

class SessionRecorder : public OstrelAgent {
 public:
  struct Event {
    std::string name;
    host::ValueDictionary parameters;
    bool timed = false;
    bool ended = false;  // timed events: endTimedEvent was called
    host::ValueDictionary endParameters;
  };
  struct Error {
    std::string errorId;
    std::string message;
    std::optional<OstrelException> exception;
  };

  // The first key starts the session; later calls keep it.
  void StartSession(const std::string& key) override;
  void LogEvent(const std::string& name, const host::ValueDictionary& parameters, bool timed) override;
  // Ends the most recent open timed event of that name; other calls are ignored.
  void EndTimedEvent(const std::string& name, const host::ValueDictionary& parameters) override;
  void LogError(const std::string& errorId, const std::string& message,
                const OstrelException* exception) override;

  bool started() const { return m_bStarted; }
  const std::string& key() const { return m_sKey; }
  const std::vector<Event>& events() const { return m_events; }
  const std::vector<Error>& errors() const { return m_errors; }

 private:
  bool m_bStarted = false;
  std::string m_sKey;
  std::vector<Event> m_events;
  std::vector<Error> m_errors;
};
