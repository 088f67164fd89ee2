// OstrelSession: one recorded application session (start and end, pauses, counted and logged
// events, errors, location, user attributes) and OstrelEvent, one logged event. The session
// archives itself to the current-session file so that a session cut short is found at the
// next start and reported as crashed; finished sessions wait, already encoded as report
// records, in the saved-sessions file until the sender takes them. Every instance method runs
// on the agent's serial queue (OstrelImpl). Stands on OstrelProtocolData, OstrelUtil,
// OstrelAutoIncrement, host::Archive and the crash reporter seam.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "analytics/IOstrelSession.h"
#include "analytics/OstrelProtocolData.h"
#include "host/core/StoreFile.h"
#include "host/core/Value.h"

class OstrelEvent {
 public:
  OstrelEvent() = default;
  explicit OstrelEvent(std::string name, bool timed = false, host::ValueDictionary parameters = {});

  void updateParameters(const host::ValueDictionary& parameters);
  bool isUnterminated() const { return timed && !ended; }
  int32_t duration() const;
  int32_t startOffsetFromSessionStart(OstrelDate sessionStart) const;
  // The event record of the report (Part of the session record).
  host::Bytes dataRelativeToSessionStart(OstrelDate sessionStart) const;

  host::Value Encode() const;
  // Nothing when the archive entry is not an event.
  static std::optional<OstrelEvent> Decode(const host::Value& value);

  std::string name;
  OstrelDate started;
  OstrelDate ended;
  bool timed = false;
  bool automaticallyEnded = false;
  host::ValueDictionary parameters;
  int64_t eventLogId = 0;
};

// One stored error: number, date, identifier, message, exception text, type, crash data.
struct OstrelErrorRecord {
  int32_t number = 0;
  OstrelDate date;
  std::string identifier;
  std::string message;
  std::string exceptionText;
  int32_t type = 0;
  host::Bytes crashData;
};

class OstrelSession : public IOstrelSession {
 public:
  static int32_t MAX_EVENT_PARAMETERS;
  static int32_t MAX_EVENT_COUNTS;
  static int32_t MAX_EVENT_LOG_COUNT;
  static int32_t MAX_ERRORS;
  static int32_t MAX_SESSIONS;

  // An entry of a report: a stored record, or a live session whose record is taken now.
  using ReportEntry = std::variant<host::Bytes, std::shared_ptr<OstrelSession>>;

  // Class operations.
  // Null when the program is ending: a session starts only while it runs, and what a start reads
  // (the session an earlier run left, its crash log, the bundle's version) is then left for the
  // next start. It gives up before its first read, or once the earlier run's session is saved.
  static std::shared_ptr<OstrelSession> sessionWithApiKey(const std::string& key, OstrelDate startTime);
  static void setupCurrentSessionWithKey(const std::optional<std::string>& key);
  static IOstrelSession* currentSession();
  // The saved session records; none when the file is missing, damaged (set aside) or cannot be
  // read now (left as it is: addToSavedSessions then refuses to write over it). *outcome says
  // which.
  static std::vector<host::Bytes> savedSessions(host::ReadOutcome* outcome = nullptr);
  static bool setSavedSessions(const std::vector<host::Bytes>& sessions);
  static bool addToSavedSessions(OstrelSession& session);
  static std::vector<host::Bytes>& removeOldSessionsIfNecessary(std::vector<host::Bytes>& sessions);
  static void setMaxSessions(int32_t max);
  static std::string sessionsFilePath();
  static std::string currentSessionFilePath();
  static std::string initialTimestampFilePath();
  static std::string oldInitialTimestampFilePathUptilAgentVersion109();
  static void removeCurrentSessionFile();
  static double reduceLocationPrecision(double value);
  static std::string getAgentVersion() { return "114"; }
  // The stable hash of a key that names the agent's files.
  static uint32_t StringHash(const std::string& text);
  // Puts the limits, the holder and the page-view time back (tests only).
  static void ResetForTesting();

  OstrelSession(std::string apiKey, std::string appVersion, OstrelDate startDate);
  ~OstrelSession() override;

  void resetSessionData();
  void finishSession();
  void archiveSession();
  void endTimedEvents();
  bool saveToDisk();
  void sendSessionsToServerIncludingCurrentSession(bool includeCurrent);
  OstrelDate initialTimestamp();
  int64_t timeIntervalSinceSessionStart(OstrelDate date) const;
  int64_t sessionLength() const;

  // The session record; nothing when it cannot be made.
  std::optional<host::Bytes> data() const;
  // The whole report: envelope, records of the entries, CRC-32.
  host::Bytes dataForSessions(const std::vector<ReportEntry>& entries) const;

  // The keyed archive of the session, and back (nothing for a damaged or later archive).
  host::Value Encode() const;
  static std::shared_ptr<OstrelSession> Decode(const host::Value& archive);

  // IOstrelSession.
  void setLatitude(double latitude, double longitude, float horizontalAccuracy,
                   float verticalAccuracy) override;
  void setEventLoggingEnabled(bool enabled) override;
  void setUserID(const std::optional<std::string>& userID) override;
  void setSessionReportsOnCloseEnabled(bool enabled) override;
  void setSessionReportsOnPauseEnabled(bool enabled) override;
  void setCrashReportingEnabled(bool enabled) override;
  void maybeIncrementPageView() override;
  void setGenderAsString(const std::optional<std::string>& gender) override;
  void setAgeInYears(int32_t age) override;
  void setPushToken(const std::optional<std::string>& token) override;
  void recordEvent(const std::string& name, const host::ValueDictionary& parameters) override;
  void recordEvent(const std::string& name, const host::ValueDictionary& parameters, bool timed) override;
  void endTimedEvent(const std::string& name, const host::ValueDictionary& parameters) override;
  void recordError(const std::string& errorId, const std::string& message,
                   const std::optional<OstrelException>& exception, const host::Bytes& liveReport) override;
  void recordError(const std::string& errorId, const std::string& message, const host::ErrorPtr& error,
                   const host::Bytes& liveReport) override;
  void recordError(const std::string& errorId, const std::string& message, const std::string& exceptionString,
                   int32_t errorType, const std::optional<host::Bytes>& liveReport) override;
  void recordPurchaseItem(const host::Value& item) override;
  void pauseSession() override;
  void resumeSession() override;
  void endSession() override;
  void sendSessionsToServerForCreateSession() override;

  // Fields (plain accessors).
  bool crashed = false;
  std::optional<host::Bytes> crashReportData;
  OstrelDate startTime;
  std::string apiKey;
  double latitude = 0;
  double longitude = 0;
  float accuracy = 0;
  std::string appVersion;
  int32_t pageViewCount = 0;
  OstrelDate endTime;
  host::ValueArray purchaseItems;
  OstrelDate pauseTime;
  int64_t totalPauseIntervalMillis = 0;
  std::map<std::string, int32_t> eventCounts;
  std::vector<OstrelEvent> eventLog;
  bool eventLogComplete = true;
  std::vector<OstrelErrorRecord> errors;
  int32_t totalErrorCount = 0;
  std::string locale;
  std::string timeZone;
  int32_t gender = -1;
  std::optional<std::string> pushToken;
  int32_t serializationVersion = 1;
  std::optional<std::string> userID;
  bool eventLoggingEnabled = true;
  bool sessionReportsOnCloseEnabled = true;
  bool sessionReportsOnPauseEnabled = false;
  bool crashReportingEnabled = false;
  OstrelDate age;
  // Set when this session was handed to the sender as part of a report.
  bool sentToServer = false;
  // Set when the crash log attached to this session still waits to be purged.
  bool holdsPendingCrashLog = false;

 private:
  struct Unsaved {};
  explicit OstrelSession(Unsaved) {}
};
