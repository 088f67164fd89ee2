// SessionRecorder: the in-memory analytics agent. It is its own session handle and keeps the
// session key, every event (timed ones until they end) and every error, for engine and game
// tests; other session operations are accepted and dropped. Stands on OstrelAgent.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "analytics/OstrelAgent.h"

class SessionRecorder : public OstrelAgent, public IOstrelSession {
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

  // OstrelAgent: the first key starts the session; later setups keep it. The recorder takes
  // calls whether or not a session was started.
  void SetupCurrentSession(const std::string& key) override;
  IOstrelSession* CurrentSession() override { return this; }

  // IOstrelSession.
  void recordEvent(const std::string& name, const host::ValueDictionary& parameters) override {
    recordEvent(name, parameters, false);
  }
  void recordEvent(const std::string& name, const host::ValueDictionary& parameters, bool timed) override;
  // Ends the most recent open timed event of that name; other calls are ignored.
  void endTimedEvent(const std::string& name, const host::ValueDictionary& parameters) override;
  void recordError(const std::string& errorId, const std::string& message,
                   const std::optional<OstrelException>& exception, const host::Bytes& liveReport) override;
  void recordError(const std::string& errorId, const std::string& message, const host::ErrorPtr& error,
                   const host::Bytes& liveReport) override;
  void recordError(const std::string& errorId, const std::string& message, const std::string& exceptionString,
                   int32_t errorType, const std::optional<host::Bytes>& liveReport) override;
  void setLatitude(double, double, float, float) override {}
  void setEventLoggingEnabled(bool) override {}
  void setUserID(const std::optional<std::string>&) override {}
  void setSessionReportsOnCloseEnabled(bool) override {}
  void setSessionReportsOnPauseEnabled(bool) override {}
  void setCrashReportingEnabled(bool) override {}
  void maybeIncrementPageView() override {}
  void setGenderAsString(const std::optional<std::string>&) override {}
  void setAgeInYears(int32_t) override {}
  void setPushToken(const std::optional<std::string>&) override {}
  void recordPurchaseItem(const host::Value&) override {}
  void pauseSession() override {}
  void resumeSession() override {}
  void endSession() override {}
  void sendSessionsToServerForCreateSession() override {}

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
