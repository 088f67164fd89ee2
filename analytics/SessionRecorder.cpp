// SessionRecorder: the session kept in memory.
#include "analytics/SessionRecorder.h"

void SessionRecorder::StartSession(const std::string& key) {
  if (m_bStarted) return;
  m_bStarted = true;
  m_sKey = key;
}

void SessionRecorder::LogEvent(const std::string& name, const host::ValueDictionary& parameters, bool timed) {
  m_events.push_back({name, parameters, timed, false, {}});
}

void SessionRecorder::EndTimedEvent(const std::string& name, const host::ValueDictionary& parameters) {
  for (auto it = m_events.rbegin(); it != m_events.rend(); ++it) {
    if (it->timed && !it->ended && it->name == name) {
      it->ended = true;
      it->endParameters = parameters;
      return;
    }
  }
}

void SessionRecorder::LogError(const std::string& errorId, const std::string& message,
                               const OstrelException* exception) {
  Error error{errorId, message, std::nullopt};
  if (exception != nullptr) error.exception = *exception;
  m_errors.push_back(std::move(error));
}
