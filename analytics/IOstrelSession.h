// IOstrelSession: the 21 operations of an analytics session. The agent core (OstrelImpl)
// implements them as a queueing proxy, the session model (OstrelSession) records them, and the
// in-memory SessionRecorder keeps them for tests. Stands on host::Value and host::Error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/core/Error.h"
#include "host/core/Value.h"

// An exception being reported with an error.
struct OstrelException {
  std::string name;
  std::string reason;
};

// The facade calls these through the handle its agent gives out. Arguments passed by reference
// last only for the call, so an implementation that queues the work must copy what it needs later.
class IOstrelSession {
 public:
  virtual ~IOstrelSession() = default;
  virtual void setLatitude(double latitude, double longitude, float horizontalAccuracy,
                           float verticalAccuracy) = 0;
  virtual void setEventLoggingEnabled(bool enabled) = 0;
  virtual void setUserID(const std::optional<std::string>& userID) = 0;
  virtual void setSessionReportsOnCloseEnabled(bool enabled) = 0;
  virtual void setSessionReportsOnPauseEnabled(bool enabled) = 0;
  virtual void setCrashReportingEnabled(bool enabled) = 0;
  virtual void maybeIncrementPageView() = 0;
  virtual void setGenderAsString(const std::optional<std::string>& gender) = 0;
  // Reaches each new session even before an age is set, then with the facade's starting value of
  // -1, so an implementation has to accept that.
  virtual void setAgeInYears(int32_t age) = 0;
  virtual void setPushToken(const std::optional<std::string>& token) = 0;
  virtual void recordEvent(const std::string& name, const host::ValueDictionary& parameters) = 0;
  // The facade uses this form for all its logEvent overloads, with false when the caller gives no
  // timing.
  virtual void recordEvent(const std::string& name, const host::ValueDictionary& parameters, bool timed) = 0;
  virtual void endTimedEvent(const std::string& name, const host::ValueDictionary& parameters) = 0;
  // An empty liveReport means that no report was made, either because crash reporting is off or
  // because making it failed.
  virtual void recordError(const std::string& errorId, const std::string& message,
                           const std::optional<OstrelException>& exception,
                           const host::Bytes& liveReport) = 0;
  virtual void recordError(const std::string& errorId, const std::string& message,
                           const host::ErrorPtr& error, const host::Bytes& liveReport) = 0;
  // Here a missing report can be told from an empty one, as liveReport is optional.
  virtual void recordError(const std::string& errorId, const std::string& message,
                           const std::string& exceptionString, int32_t errorType,
                           const std::optional<host::Bytes>& liveReport) = 0;
  virtual void recordPurchaseItem(const host::Value& item) = 0;
  virtual void pauseSession() = 0;
  virtual void resumeSession() = 0;
  virtual void endSession() = 0;
  // Called last when a session is opened, after the kept settings have been passed on.
  virtual void sendSessionsToServerForCreateSession() = 0;
};
