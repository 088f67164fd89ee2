// OstrelImpl: the agent core. One process-wide object that owns the running session and the
// serial queue "com.Ostrel.Analytics.Session"; it implements the session operations as a
// queueing proxy, so every session-directed call of the facade runs later, in call order, on
// the queue. Reads from inside the queue don't wait for it. Also OstrelSharedData, the keeper
// of one identifier in the user defaults. Stands on host::SerialQueue and OstrelSession.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "analytics/IOstrelSession.h"
#include "analytics/OstrelProtocolData.h"
#include "host/core/SerialQueue.h"

class OstrelSession;

class OstrelImpl : public IOstrelSession {
 public:
  static constexpr const char* kQueueLabel = "com.Ostrel.Analytics.Session";
  // The platform's invalid background-task identifier.
  static constexpr unsigned kInvalidBackgroundTask = 0;

  static OstrelImpl& instance();
  // The core when one was made, else null (makes none).
  static OstrelImpl* existing();
  // Runs what is queued, then drops the core and its session (tests only).
  static void ResetForTesting();

  static unsigned registerBackgoundTask();
  static void unregisterBackgoundTask(unsigned task);

  void setupForApiKey(const std::optional<std::string>& key);
  void discardCurrentSession();
  void resetStartDate();

  std::optional<std::string> apiKey() const;
  void setApiKey(const std::optional<std::string>& key);
  OstrelDate startTime() const;
  void setStartTime(OstrelDate date);
  host::SerialQueue& queue() { return *queue_; }
  // The running session; touched only from the queue.
  std::shared_ptr<OstrelSession> session() const { return session_; }
  void setSession(std::shared_ptr<OstrelSession> session) { session_ = std::move(session); }
  // This host cannot keep the program running in the background.
  bool isBackgroundSupported() const { return false; }

  // Reads of the held session (zero or absent with none); from the queue they read at once.
  double latitude();
  double longitude();
  double accuracy();
  int32_t gender();
  OstrelDate age();
  int32_t pageViewCount();

  // Queues a restart of the event and error numbering behind what is already queued.
  void QueueCounterReset();
  // Waits until the queue and the posts in flight are done, at most `seconds`, turning the main
  // run loop only while the agent's posts are in flight (their events come there), so that nothing
  // else of the loop runs on the wait's time; true when everything finished. Called at exit, on the
  // main thread.
  bool WaitUntilIdle(double seconds);
  // Runs what is queued, then ends the queue's worker; later work units are dropped and reads
  // run on the caller's thread. Called at the program's end, on the main thread. What has not
  // started when `deadlineMs` passes on the real clock is dropped; false when a unit was still
  // running then (its worker left to finish it).
  bool Stop(double deadlineMs);

  // IOstrelSession: each call is queued for the held session.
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

  OstrelImpl();
  ~OstrelImpl() override;

 private:
  // Queues fn(session) for the session held when it runs.
  template <typename Fn>
  void Forward(Fn fn);
  template <typename T>
  T Read(std::function<T(const OstrelSession&)> fn, T none);

  mutable std::mutex mu_;  // apiKey_ and startTime_
  std::optional<std::string> apiKey_;
  OstrelDate startTime_;
  std::shared_ptr<OstrelSession> session_;
  std::unique_ptr<host::SerialQueue> queue_;
};

class OstrelSharedData {
 public:
  static constexpr const char* kKey = "com.ostrel.appclouduser";
  static OstrelSharedData& instance();
  void storeAppCloudUserID(const std::string& id);
  std::optional<std::string> storedAppCloudUserID();
};
