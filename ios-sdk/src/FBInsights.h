// FBInsights: app events. Named events with parameters, purchases, timed events, conversion
// pixels and the client's own implicit events are buffered per session
// (FBSessionInsightsState), uploaded in batches as one Graph POST to "<app id>/activities"
// carrying the events as an attached JSON file, and kept across the application leaving the
// foreground in a JSON file in the documents folder. Problems are logged and posted as a
// notification with an error of code 8. Timers run on the main run loop; the application's
// resign-active, terminate and become-active notifications drive persistence. Stands on
// FBRequest, FBSession, FBSettings, FBUtility, host::NotificationCenter and host atomic files.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/core/ApplicationNotifications.h"
#include "host/core/Error.h"
#include "host/core/RunLoop.h"
#include "host/core/Value.h"

namespace fbsdk {

class FBSession;
using FBSessionPtr = std::shared_ptr<FBSession>;

// The application's lifecycle notifications that drive persistence (posted by the runtime).
inline constexpr const char* kFBApplicationWillResignActiveNotification =
    host::kApplicationWillResignActiveNotification;
inline constexpr const char* kFBApplicationWillTerminateNotification =
    host::kApplicationWillTerminateNotification;
inline constexpr const char* kFBApplicationDidBecomeActiveNotification =
    host::kApplicationDidBecomeActiveNotification;
inline constexpr const char* FBInsightsLoggingResultNotification =
    "com.facebook.sdk:FBInsightsLoggingResultNotification";
// Error of the last FBInsightsLoggingResultNotification (user info "error": its description).
inline constexpr const char* kFBInsightsPersistedFileName = "com-facebook-sdk-InsightsPersistedEvents.json";
// The most the persisted events file holds, written or read: far above what the 1000 events the
// buffer keeps take; events that would encode to more stay in memory.
inline constexpr size_t kFBInsightsMaxPersistedFileBytes = 16u * 1024u * 1024u;

enum FBInsightsFlushBehavior : int {
  FBInsightsFlushBehaviorAuto = 0,
  FBInsightsFlushBehaviorExplicitOnly = 1
};

enum FBInsightsFlushReason : unsigned {
  FlushReasonExplicit = 0,
  FlushReasonTimer = 1,
  FlushReasonSessionChange = 2,
  FlushReasonPersistedEvents = 3,
  FlushReasonEventThreshold = 4,
  FlushReasonEagerlyFlushingEvent = 5,
};

class FBSessionInsightsState {
 public:
  void addEvent(const host::ValueDictionary& event, bool isImplicit);
  size_t getAccumulatedEventCount() const;
  void abandonEvents();
  void clearInFlightAndStats();
  // The JSON text of the in-flight events (implicit ones only when asked); nothing when empty.
  std::optional<std::string> jsonEncodeInFlightEvents(bool includeImplicitEvents) const;

  std::mutex& mutex() const { return mutex_; }
  // Under mutex():
  std::vector<host::ValueDictionary>& accumulatedEvents() { return accumulatedEvents_; }
  std::vector<host::ValueDictionary>& inFlightEvents() { return inFlightEvents_; }
  std::atomic<int32_t> numSkippedEventsDueToFullBuffer{0};
  std::atomic<int32_t> numAbandonedDueToSessionChange{0};
  std::atomic<bool> requestInFlight{false};

 private:
  mutable std::mutex mutex_;
  std::vector<host::ValueDictionary> accumulatedEvents_;
  std::vector<host::ValueDictionary> inFlightEvents_;
};

class FBInsights : public std::enable_shared_from_this<FBInsights> {
 public:
  using Parameters = host::ValueDictionary;

  static FBInsights& singleton();
  // Stops timers and observers and forgets the singleton (tests only). Work it left pending (a
  // posted flush, the settings fetch, an upload) finds it gone and does nothing.
  static void resetForTesting();

  static std::optional<std::string> appVersion();
  static void setAppVersion(std::optional<std::string> version);
  static FBInsightsFlushBehavior flushBehavior();
  static void setFlushBehavior(FBInsightsFlushBehavior behavior);
  static void flush();

  static void logEvent(const std::string& eventName);
  static void logEvent(const std::string& eventName, double valueToSum);
  static void logEvent(const std::string& eventName, const Parameters& parameters);
  static void logEvent(const std::string& eventName, double valueToSum, const Parameters& parameters);
  static void logEvent(const std::string& eventName, double valueToSum, const Parameters& parameters,
                       const FBSessionPtr& session);
  static void logImplicitEvent(const std::string& eventName, double valueToSum, const Parameters& parameters,
                               const FBSessionPtr& session);
  static void logPurchase(double amount, const std::string& currency);
  static void logPurchase(double amount, const std::string& currency, const Parameters& parameters);
  static void logPurchase(double amount, const std::string& currency, const Parameters& parameters,
                          const FBSessionPtr& session);
  static void startTimedEvent(const std::string& eventName);
  static void startTimedEvent(const std::string& eventName, const Parameters& parameters,
                              const std::string& timerID);
  static void logTimedEvent(const std::string& eventName);
  static void logTimedEvent(const std::string& eventName, const Parameters& parameters,
                            const std::string& timerID, const FBSessionPtr& session);
  static void logConversionPixel(const std::optional<std::string>& pixelID, double value);
  static void logConversionPixel(const std::optional<std::string>& pixelID, double value,
                                 const FBSessionPtr& session);

  static std::string constructTimerKey(const std::string& eventName, const std::string& timerID);
  static int64_t unixTimeNow();
  static void logAndNotify(const std::string& message);
  static std::string persistenceFilePath();
  static std::optional<host::ValueDictionary> retrievePersistedInsightsData();
  static void clearPersistedInsightsData();
  static void ensureOnMainThread();

  // --- instance side ---
  void instanceLogEvent(const std::string& eventName, double valueToSum, const Parameters& parameters,
                        bool isImplicitlyLogged, const FBSessionPtr& session);
  void instanceFlush(FBInsightsFlushReason reason);
  void flushForSession(FBInsightsFlushReason reason, const FBSessionPtr& session);
  void flushOnMainQueue(FBInsightsFlushReason reason, const FBSessionPtr& session);
  FBSessionPtr sessionToFlushTo(const FBSessionPtr& session);
  void handleActivitiesPostCompletion(const host::ErrorPtr& error, FBInsightsFlushReason reason,
                                      const FBSessionPtr& session);
  void flushTimerFired();
  void attributionIDRecheckTimerFired();
  void applicationDidBecomeActive();
  void applicationMovingFromActiveState();
  void applicationTerminating();
  bool updateInsightsStateWithPersistedData(const FBSessionPtr& session);
  void persistDataIfNotInFlight();
  void persistInsightsData(const FBSessionPtr& session);

  FBSessionPtr lastSessionLoggedTo();
  int appSupportsAttributionStatus() const { return appSupportsAttributionStatus_.load(); }
  bool haveOutstandingPersistedData() const { return haveOutstandingPersistedData_.load(); }
  ~FBInsights();

 private:
  FBInsights();
  // Adds the timers and observers, which hold the singleton weakly.
  void start();
  void optionallyAppendAttributionAndAdvertiserIDs(host::ValueDictionary& params,
                                                   const FBSessionPtr& session);
  FBSessionPtr unaffinitizedSessionFromToken(
      const std::shared_ptr<class FBSessionTokenCachingStrategy>& cache);

  std::mutex mutex_;  // the singleton's lock
  std::optional<std::string> appVersion_;
  std::atomic<int> flushBehavior_{FBInsightsFlushBehaviorAuto};
  std::atomic<bool> haveOutstandingPersistedData_{false};
  FBSessionPtr lastSessionLoggedTo_;
  FBSessionPtr anonymousSession_;
  FBSessionPtr appAuthSession_;
  host::RunLoop::TimerId flushTimer_ = 0;
  host::RunLoop::TimerId attributionIDRecheckTimer_ = 0;
  host::RunLoop* timerLoop_ = nullptr;
  std::set<std::string> eventsNotRequiringToken_;
  std::atomic<int> appSupportsAttributionStatus_{0};
  std::atomic<bool> appSupportsImplicitLogging_{false};
  std::atomic<bool> haveFetchedAppSettings_{false};
  std::mutex timedMutex_;
  std::map<std::string, host::ValueDictionary> incompleteTimedEvents_;
  std::vector<uint64_t> observers_;
};

}  // namespace fbsdk
