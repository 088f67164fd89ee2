// SessionRecorder: the session kept in memory.
#include "analytics/SessionRecorder.h"

// Collects one session's events and errors in memory, in the order they arrive. The first setup
// fixes the key and later ones are ignored, while recording itself does not check that setup has
// run. A timed event is added open and closed by a later call with its name.
void SessionRecorder::SetupCurrentSession(const std::string& key) {
  if (m_bStarted) return;
  m_bStarted = true;
  m_sKey = key;
}

void SessionRecorder::recordEvent(const std::string& name, const host::ValueDictionary& parameters,
                                  bool timed) {
  m_events.push_back({name, parameters, timed, false, {}});
}

void SessionRecorder::endTimedEvent(const std::string& name, const host::ValueDictionary& parameters) {
  // Searching from the newest entry closes the latest open event of that name; without a match
  // nothing changes.
  for (auto it = m_events.rbegin(); it != m_events.rend(); ++it) {
    if (it->timed && !it->ended && it->name == name) {
      it->ended = true;
      it->endParameters = parameters;
      return;
    }
  }
}

void SessionRecorder::recordError(const std::string& errorId, const std::string& message,
                                  const std::optional<OstrelException>& exception, const host::Bytes&) {
  m_errors.push_back({errorId, message, exception});
}

void SessionRecorder::recordError(const std::string& errorId, const std::string& message,
                                  const host::ErrorPtr& error, const host::Bytes&) {
  std::optional<OstrelException> exception;
  // A null error leaves the exception unset, but the entry is still recorded.
  if (error) exception = OstrelException{error->domain(), error->localizedDescription()};
  m_errors.push_back({errorId, message, exception});
}

void SessionRecorder::recordError(const std::string& errorId, const std::string& message,
                                  const std::string& exceptionString, int32_t,
                                  const std::optional<host::Bytes>&) {
  m_errors.push_back({errorId, message, OstrelException{exceptionString, {}}});
}
