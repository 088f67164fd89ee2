// FBInsights: buffering, flushing, uploading and persisting app events.
#include "ios-sdk/src/FBInsights.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <sstream>
#include <thread>

#include "host/core/AtomicFile.h"
#include "host/core/Log.h"
#include "host/core/NotificationCenter.h"
#include "host/core/Paths.h"
#include "host/core/StoreFile.h"
#include "ios-sdk/src/FBAccessTokenData.h"
#include "ios-sdk/src/FBError.h"
#include "ios-sdk/src/FBLogger.h"
#include "ios-sdk/src/FBRequest.h"
#include "ios-sdk/src/FBRequestConnection.h"
#include "ios-sdk/src/FBSession.h"
#include "ios-sdk/src/FBSettings.h"
#include "ios-sdk/src/FBTKJSON.h"
#include "ios-sdk/src/FBUtility.h"

namespace fbsdk {

namespace {

// Limit for accumulated and in-flight events together, per session state. It also caps how many
// events are taken back from the persisted file.
constexpr size_t kMaxBufferedEvents = 1000;
// Compared with "greater than", so the 501st accumulated event asks for a flush, not the 500th.
constexpr size_t kFlushThreshold = 500;
// 300,000 ms, so the flush timer runs every five minutes.
constexpr double kFlushIntervalMs = 300.0 * 1000.0;
// 86,400,000 ms, one day between resets of the attribution status.
constexpr double kAttributionRecheckMs = 86400.0 * 1000.0;

// Guards creating and dropping the shared instance. It is a plain mutex, so nothing run while it
// is held may call singleton().
std::mutex gSingletonMutex;
// Never destroyed at exit: its timers live on the main run loop, which may go first. Work that
// outlives a call holds it weakly, so a reset in tests leaves nothing that reaches a freed one.
std::shared_ptr<FBInsights>* gSingleton = new std::shared_ptr<FBInsights>();

bool OnMainThread() {
  return host::RunLoop::Main().IsCurrent();
}

// The calling thread's id as text. constructTimerKey adds it to the key, which ties a timed event
// to the thread that started it.
std::string ThreadDescription() {
  std::ostringstream out;
  out << std::this_thread::get_id();
  return out.str();
}

}  // namespace

// --- FBSessionInsightsState ---

void FBSessionInsightsState::addEvent(const host::ValueDictionary& event, bool isImplicit) {
  std::lock_guard<std::mutex> lock(mutex_);
  // When the buffer is full the new event is dropped and counted, and the older ones are kept.
  // With 400 events in flight and 600 accumulated the sum is 1000, so the next one is only counted
  // as skipped.
  if (accumulatedEvents_.size() + inFlightEvents_.size() < kMaxBufferedEvents) {
    accumulatedEvents_.push_back(
        host::ValueDictionary{{"event", host::Value(event)}, {"isImplicit", host::Value(isImplicit)}});
  } else {
    ++numSkippedEventsDueToFullBuffer;
  }
}

// Counts only events not yet moved in flight, which is what the flush threshold is measured
// against. It takes the state's lock, so the caller must not hold it already.
size_t FBSessionInsightsState::getAccumulatedEventCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return accumulatedEvents_.size();
}

void FBSessionInsightsState::abandonEvents() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The count is taken before the lists are emptied. It is added to earlier losses and goes out
  // with a later upload as num_abandoned_events.
  numAbandonedDueToSessionChange += static_cast<int32_t>(accumulatedEvents_.size() + inFlightEvents_.size());
  accumulatedEvents_.clear();
  inFlightEvents_.clear();
}

void FBSessionInsightsState::clearInFlightAndStats() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Accumulated events are left alone: they were logged after the flush had moved the earlier ones
  // in flight, so they were not part of that upload.
  inFlightEvents_.clear();
  numSkippedEventsDueToFullBuffer = 0;
  numAbandonedDueToSessionChange = 0;
}

// Takes no lock itself; flushOnMainQueue calls it while holding the state's mutex. The filter
// shapes only the JSON and leaves the in-flight list unchanged. The result is empty when no event
// passes the filter.
std::optional<std::string> FBSessionInsightsState::jsonEncodeInFlightEvents(
    bool includeImplicitEvents) const {
  host::ValueArray events;
  for (const host::ValueDictionary& wrapper : inFlightEvents_) {
    if (!includeImplicitEvents && wrapper.get("isImplicit").boolValue()) continue;
    // Only the inner event is sent. The isImplicit mark stays behind in the wrapper.
    events.push_back(wrapper.get("event"));
  }
  if (events.empty()) return std::nullopt;
  return FBUtility::simpleJSONEncode(host::Value(std::move(events)));
}

// --- FBInsights: class side ---

FBInsights& FBInsights::singleton() {
  std::lock_guard<std::mutex> lock(gSingletonMutex);
  if (!*gSingleton) {
    // start() is a separate step because weak_from_this gives a usable pointer only once a
    // shared_ptr owns the object, which is not yet so inside the constructor.
    gSingleton->reset(new FBInsights());
    (*gSingleton)->start();
  }
  return **gSingleton;
}

void FBInsights::resetForTesting() {
  std::shared_ptr<FBInsights> old;
  {
    std::lock_guard<std::mutex> lock(gSingletonMutex);
    old = std::exchange(*gSingleton, nullptr);
  }
  old.reset();  // outside the lock: its destructor may reach the run loop
}

FBInsights::FBInsights() {
  // Implicit events with these names are passed on by logImplicitEvent even without a client token
  // or an open session.
  eventsNotRequiringToken_ = {"fb_share_sheet_launch", "fb_share_sheet_dismiss", "fb_permissions_ui_launch",
                              "fb_permissions_ui_dismiss"};
}

void FBInsights::start() {
  std::weak_ptr<FBInsights> weak = weak_from_this();
  // The loop is remembered so that the destructor can tell whether the timer ids still belong to
  // the current main loop.
  timerLoop_ = &host::RunLoop::Main();
  flushTimer_ = timerLoop_->AddRepeatingTimer(kFlushIntervalMs, [weak] {
    if (auto self = weak.lock()) self->flushTimerFired();
  });
  attributionIDRecheckTimer_ = timerLoop_->AddRepeatingTimer(kAttributionRecheckMs, [weak] {
    if (auto self = weak.lock()) self->attributionIDRecheckTimerFired();
  });
  host::NotificationCenter& center = host::NotificationCenter::Default();
  // The observers capture a weak pointer, so being registered does not keep the instance alive.
  // Their tokens are kept for removal in the destructor.
  observers_.push_back(center.AddObserver(kFBApplicationWillResignActiveNotification, nullptr,
                                          [weak](const host::Notification&) {
                                            if (auto self = weak.lock())
                                              self->applicationMovingFromActiveState();
                                          }));
  observers_.push_back(
      center.AddObserver(kFBApplicationWillTerminateNotification, nullptr, [weak](const host::Notification&) {
        if (auto self = weak.lock()) self->applicationTerminating();
      }));
  observers_.push_back(center.AddObserver(kFBApplicationDidBecomeActiveNotification, nullptr,
                                          [weak](const host::Notification&) {
                                            if (auto self = weak.lock()) self->applicationDidBecomeActive();
                                          }));
}

FBInsights::~FBInsights() {
  for (uint64_t token : observers_) host::NotificationCenter::Default().RemoveObserver(token);
  // The ids mean something only to the loop that issued them. If the main loop has been replaced
  // since, the stored pointer is compared but not used.
  if (timerLoop_ == &host::RunLoop::Main()) {
    timerLoop_->CancelTimer(flushTimer_);
    timerLoop_->CancelTimer(attributionIDRecheckTimer_);
  }
}

std::optional<std::string> FBInsights::appVersion() {
  FBInsights& s = singleton();
  std::lock_guard<std::mutex> lock(s.mutex_);
  return s.appVersion_;
}

void FBInsights::setAppVersion(std::optional<std::string> version) {
  FBInsights& s = singleton();
  std::lock_guard<std::mutex> lock(s.mutex_);
  s.appVersion_ = std::move(version);
}

FBInsightsFlushBehavior FBInsights::flushBehavior() {
  return static_cast<FBInsightsFlushBehavior>(singleton().flushBehavior_.load());
}

void FBInsights::setFlushBehavior(FBInsightsFlushBehavior behavior) {
  singleton().flushBehavior_ = behavior;
}

void FBInsights::flush() {
  singleton().instanceFlush(FlushReasonExplicit);
}

void FBInsights::logEvent(const std::string& eventName) {
  // 1.0 is the default value, and instanceLogEvent leaves it out of the event.
  logEvent(eventName, 1.0, {}, nullptr);
}
void FBInsights::logEvent(const std::string& eventName, double valueToSum) {
  logEvent(eventName, valueToSum, {}, nullptr);
}
void FBInsights::logEvent(const std::string& eventName, const Parameters& parameters) {
  logEvent(eventName, 1.0, parameters, nullptr);
}
void FBInsights::logEvent(const std::string& eventName, double valueToSum, const Parameters& parameters) {
  logEvent(eventName, valueToSum, parameters, nullptr);
}
void FBInsights::logEvent(const std::string& eventName, double valueToSum, const Parameters& parameters,
                          const FBSessionPtr& session) {
  singleton().instanceLogEvent(eventName, valueToSum, parameters, false, session);
}

void FBInsights::logImplicitEvent(const std::string& eventName, double valueToSum,
                                  const Parameters& parameters, const FBSessionPtr& session) {
  // One of three things is enough: a client token, an open session passed in, or, when no session
  // was passed, an open active one. A closed session passed in is not made up for by the active
  // session. Otherwise the event is dropped without a message, unless its name is on the exempt
  // list.
  const bool allowed = FBSettings::clientToken().has_value() || (session && session->isOpen()) ||
                       (!session && FBSession::activeSessionIfOpen());
  FBInsights& s = singleton();
  if (allowed || s.eventsNotRequiringToken_.count(eventName))
    s.instanceLogEvent(eventName, valueToSum, parameters, true, session);
}

void FBInsights::logPurchase(double amount, const std::string& currency) {
  logPurchase(amount, currency, {}, nullptr);
}
void FBInsights::logPurchase(double amount, const std::string& currency, const Parameters& parameters) {
  logPurchase(amount, currency, parameters, nullptr);
}
void FBInsights::logPurchase(double amount, const std::string& currency, const Parameters& parameters,
                             const FBSessionPtr& session) {
  Parameters params = parameters;
  // Set after copying the caller's parameters, so the currency argument takes the place of an
  // "fb_currency" among them.
  params.set("fb_currency", host::Value(currency));
  logEvent("fb_mobile_purchase", amount, params, session);
  // Purchases do not wait for the timer or the threshold. In explicit-only mode the event stays
  // buffered until the app calls flush().
  if (flushBehavior() != FBInsightsFlushBehaviorExplicitOnly)
    singleton().instanceFlush(FlushReasonEagerlyFlushingEvent);
}

void FBInsights::startTimedEvent(const std::string& eventName) {
  startTimedEvent(eventName, {}, {});
}

void FBInsights::startTimedEvent(const std::string& eventName, const Parameters& parameters,
                                 const std::string& timerID) {
  FBInsights& s = singleton();
  host::ValueDictionary record{{"startTime", host::Value(unixTimeNow())}};
  if (!parameters.empty()) record.set("parameters", host::Value(parameters));
  const std::string key = constructTimerKey(eventName, timerID);
  bool started = false;
  {
    std::lock_guard<std::mutex> lock(s.timedMutex_);
    // A second start with the same key keeps the first start time and parameters, and is reported
    // as a developer error.
    started = s.incompleteTimedEvents_.count(key) != 0;
    if (!started) s.incompleteTimedEvents_[key] = record;
  }
  // Reported after timedMutex_ is released, because the notification may run observers that start
  // or log timed events themselves.
  if (started)
    logAndNotify("Timed event for '" + eventName + "' has already been started with timerID '" + timerID +
                 "' on this thread");
}

void FBInsights::logTimedEvent(const std::string& eventName) {
  logTimedEvent(eventName, {}, {}, nullptr);
}

void FBInsights::logTimedEvent(const std::string& eventName, const Parameters& parameters,
                               const std::string& timerID, const FBSessionPtr& session) {
  FBInsights& s = singleton();
  const std::string key = constructTimerKey(eventName, timerID);
  std::optional<host::ValueDictionary> record;
  {
    std::lock_guard<std::mutex> lock(s.timedMutex_);
    auto it = s.incompleteTimedEvents_.find(key);
    if (it != s.incompleteTimedEvents_.end()) {
      // The record is taken out under the lock, so one start yields at most one logged event. A
      // second call with the same key finds nothing and is reported.
      record = it->second;
      s.incompleteTimedEvents_.erase(it);
    }
  }
  if (!record) {
    logAndNotify("Timed event for '" + eventName + "' and timerID '" + timerID +
                 "' has not yet been started on this thread");
    return;
  }
  Parameters params = record->get("parameters").asDictionary();
  // The parameters given now are laid over those given at the start, so on a shared name the later
  // value wins.
  for (const auto& [k, v] : parameters) params.set(k, v);
  params.set("_isTimedEvent", host::Value("1"));
  // Both times were rounded to whole numbers before the subtraction. A start at 100.4 and an end
  // at 102.6 become 100 and 103, which logs 3 rather than 2.2.
  const double elapsed = static_cast<double>(unixTimeNow() - record->get("startTime").intValue());
  s.instanceLogEvent(eventName, elapsed, params, false, session);
}

void FBInsights::logConversionPixel(const std::optional<std::string>& pixelID, double value) {
  logConversionPixel(pixelID, value, nullptr);
}

void FBInsights::logConversionPixel(const std::optional<std::string>& pixelID, double value,
                                    const FBSessionPtr& session) {
  // Without a pixel id nothing is logged and no flush is asked for, only the error is reported.
  if (!pixelID) {
    logAndNotify("Conversion Pixel ID cannot be nil");
    return;
  }
  // The value travels twice, as a parameter and as the value to sum. A value of 1.0 is therefore
  // still visible in the parameter although instanceLogEvent omits it from the sum.
  Parameters params{{"fb_offsite_pixel_id", host::Value(*pixelID)},
                    {"fb_offsite_pixel_value", host::Value(value)}};
  logEvent("fb_log_offsite_pixel", value, params, session);
  if (flushBehavior() != FBInsightsFlushBehaviorExplicitOnly)
    singleton().instanceFlush(FlushReasonEagerlyFlushingEvent);
}

std::string FBInsights::constructTimerKey(const std::string& eventName, const std::string& timerID) {
  // Event "load" with timer id "a" on thread 7 gives "load|a|7". The same event can thus be timed
  // several times at once under different ids or on different threads, but it must be logged on
  // the thread that started it.
  return eventName + "|" + timerID + "|" + ThreadDescription();
}

int64_t FBInsights::unixTimeNow() {
  return static_cast<int64_t>(std::llround(FBUtility::now()));
}

// Reports a problem in two ways without throwing: as a developer-error log entry and as a
// notification carrying the error's domain, code and message. Callers should hold no lock that an
// observer could need.
void FBInsights::logAndNotify(const std::string& message) {
  host::ErrorPtr error = FBMakeError(FBErrorInsights, {{FBErrorInsightsReasonKey, host::Value(message)},
                                                       {host::Error::kDescriptionKey, host::Value(message)}});
  FBLogger::singleShotLogEntry(FBLoggingBehaviorDeveloperErrors, message);
  host::NotificationCenter::Default().Post(
      FBInsightsLoggingResultNotification, nullptr,
      host::ValueDictionary{{"domain", host::Value(error->domain())},
                            {"code", host::Value(error->code())},
                            {FBErrorInsightsReasonKey, host::Value(message)}});
}

std::string FBInsights::persistenceFilePath() {
  return host::Paths::Current().documents() + "/" + kFBInsightsPersistedFileName;
}

std::optional<host::ValueDictionary> FBInsights::retrievePersistedInsightsData() {
  const std::string path = persistenceFilePath();
  host::Bytes bytes;
  host::ErrorPtr error;
  // A damaged file is set aside and treated as no data. A missing or currently unreadable one also
  // gives no data, but is left as it is.
  switch (host::ReadStoreFile(path, bytes, kFBInsightsMaxPersistedFileBytes, kFBLogTag, &error)) {
    case host::ReadOutcome::kRead:
      break;
    case host::ReadOutcome::kDamaged:
      host::SetAsideDamaged(path, error->description(), kFBLogTag);
      return std::nullopt;
    case host::ReadOutcome::kMissing:
    case host::ReadOutcome::kCannotReadNow:  // held for the run and said once: no data now
      return std::nullopt;
  }
  std::optional<host::Value> value = FBUtility::simpleJSONDecode(std::string(bytes.begin(), bytes.end()));
  // Bytes that were read but are not a JSON object count as damage too, so the same content is not
  // tried again at the next activation.
  if (!value || !value->isDictionary()) {
    host::SetAsideDamaged(path, "not an object of persisted events", kFBLogTag);
    return std::nullopt;
  }
  // Only well-formed entries are taken; counters are clamped to what an int holds.
  host::ValueArray events;
  for (const host::Value& wrapper : (*value)["events"].asArray()) {
    // Each wrapper is rebuilt with just its two known keys. An entry whose "event" is not a
    // dictionary is skipped without rejecting the rest of the file.
    if (!wrapper.isDictionary() || !wrapper["event"].isDictionary()) continue;
    events.emplace_back(host::ValueDictionary{
        {"event", wrapper["event"]}, {"isImplicit", host::Value(wrapper["isImplicit"].boolValue())}});
    if (events.size() >= kMaxBufferedEvents) break;
  }
  auto counter = [&](const char* key) {
    // -5 becomes 0 and 5000000000 becomes 2147483647, so the later cast to int32_t in
    // updateInsightsStateWithPersistedData cannot change the value.
    return host::Value(std::clamp<int64_t>((*value)[key].intValue(), 0, INT32_MAX));
  };
  FBLogger::singleShotLogEntryFormat(FBLoggingBehaviorInsights, "FBInsights Persist: Read %zu events",
                                     events.size());
  return host::ValueDictionary{{"numAbandoned", counter("numAbandoned")},
                               {"numSkipped", counter("numSkipped")},
                               {"events", host::Value(std::move(events))}};
}

void FBInsights::clearPersistedInsightsData() {
  FBLogger::singleShotLogEntry(FBLoggingBehaviorInsights, "FBInsights Persist: Clearing");
  host::RemoveFile(persistenceFilePath());
}

// Only writes a warning; the caller carries on whatever the thread.
void FBInsights::ensureOnMainThread() {
  if (!OnMainThread())
    host::Log::Warningf(kFBLogTag, "FBConditionalLog: %s",
                        "*** This method expected to be called on the main thread.");
}

// --- FBInsights: instance side ---

FBSessionPtr FBInsights::lastSessionLoggedTo() {
  // Returns a copy of the pointer, which keeps the session alive after the lock is gone. Must not
  // be called with mutex_ held, since that mutex is not recursive.
  std::lock_guard<std::mutex> lock(mutex_);
  return lastSessionLoggedTo_;
}

FBSessionPtr FBInsights::unaffinitizedSessionFromToken(
    const std::shared_ptr<FBSessionTokenCachingStrategy>& cache) {
  FBSessionPtr session = FBSession::initWithAppID(std::nullopt, std::nullopt, std::nullopt, cache);
  session->clearAffinitizedThread();
  return session;
}

// Picks the session in order: the given or active one if it has an access token, then the app's
// own session built from the client token, then an anonymous one. The last two are made on first
// need and kept, because optionallyAppendAttributionAndAdvertiserIDs recognises them by pointer.
// Takes mutex_, so the caller must not hold it.
FBSessionPtr FBInsights::sessionToFlushTo(const FBSessionPtr& given) {
  FBSessionPtr session = given ? given : FBSession::activeSession();
  if (session && session->accessTokenData()) return session;
  const std::optional<std::string> clientToken = FBSettings::clientToken();
  std::lock_guard<std::mutex> lock(mutex_);
  if (clientToken) {
    if (!appAuthSession_) {
      auto cache = std::make_shared<FBSessionManualTokenCachingStrategy>();
      const std::string token = FBSession::defaultAppID().value_or(std::string()) + "|" + *clientToken;
      // Registered before the token is handed to the cache, so that log entries written from then
      // on show the replacement text instead.
      FBLogger::registerStringToReplace(token, kFBAccessTokenReplacement);
      cache->setAccessToken(token);
      cache->setExpirationDate(FBUtility::now() + 315360000.0);
      appAuthSession_ = unaffinitizedSessionFromToken(cache);
    }
    return appAuthSession_;
  }
  if (!anonymousSession_)
    anonymousSession_ = unaffinitizedSessionFromToken(FBSessionTokenCachingStrategy::nullCacheInstance());
  return anonymousSession_;
}

void FBInsights::instanceLogEvent(const std::string& eventName, double valueToSum,
                                  const Parameters& parameters, bool isImplicitlyLogged,
                                  const FBSessionPtr& session) {
  if (isImplicitlyLogged) {
    // Until the app settings have been fetched, implicit events are buffered, because it is not
    // yet known whether the app wants them. The filter at upload time then decides.
    if (haveFetchedAppSettings_ && !appSupportsImplicitLogging_) return;
  } else if (!FBSettings::clientToken()) {
    // For an explicit event a missing client token is raised as an exception to the caller, before
    // anything is buffered.
    FBRaise(FBInvalidOperationException,
            "FBInsights: Must set a client token with [FBSettings setClientToken] in order to log FBInsights "
            "events.");
  }
  bool failed = false;
  for (const auto& [key, value] : parameters) {
    if (!value.isString() && !value.isNumber()) {
      logAndNotify("The values in the parameters dictionary must be NSStrings or NSNumbers, '" +
                   value.description() + "' is not.");
      // The loop goes on after a bad value so that each one is reported. A single bad value is
      // enough to drop the whole event.
      failed = true;
    }
  }
  if (failed) return;
  host::ValueDictionary event = parameters;
  // These names are set after the caller's parameters are copied, so a parameter called
  // "_eventName" or "_logTime" does not survive.
  event.set("_eventName", host::Value(eventName));
  // The time is taken here, not in the posted part below, so a delay in reaching the main thread
  // does not shift it.
  event.set("_logTime", host::Value(unixTimeNow()));
  if (valueToSum != 1.0) event.set("_valueToSum", host::Value(valueToSum));

  auto finish = [this, event, isImplicitlyLogged, session, weak = weak_from_this()]() mutable {
    // The strong pointer keeps the instance alive for the rest of the lambda, which uses the
    // captured this.
    const std::shared_ptr<FBInsights> keep = weak.lock();
    if (!keep) return;  // reset before a logging thread's event reached the main thread
    FBSessionPtr chosen;
    try {
      // Resolved before mutex_ is taken, because sessionToFlushTo locks it too. The exception is
      // caught here since this part may run from the run loop, where the logging caller could no
      // longer catch it.
      chosen = sessionToFlushTo(session);
    } catch (const FBException& e) {
      logAndNotify(std::string("FBInsights: no session to log to: ") + e.what());
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (appVersion_) event.set("_appVersion", host::Value(*appVersion_));
    if (!lastSessionLoggedTo_) lastSessionLoggedTo_ = chosen;
    // When events start going to another session, what the previous one has buffered is sent off
    // under that session instead of waiting for it to be used again.
    if (lastSessionLoggedTo_ != chosen) {
      flushForSession(FlushReasonSessionChange, lastSessionLoggedTo_);
      lastSessionLoggedTo_ = chosen;
    }
    // Here the state's own lock is taken inside mutex_. Other code must keep that order and not
    // take mutex_ while holding a state's lock.
    chosen->insightsState()->addEvent(event, isImplicitlyLogged);
    bool tookPersisted = false;
    // The exchange lets just one event pick up the stored data after an activation that had no
    // session to give it to.
    if (haveOutstandingPersistedData_.exchange(false))
      tookPersisted = updateInsightsStateWithPersistedData(chosen);
    if (flushBehavior_ != FBInsightsFlushBehaviorExplicitOnly) {
      // The threshold is checked first, and one flush covers both cases, since a flush sends
      // accumulated and restored events together.
      if (chosen->insightsState()->getAccumulatedEventCount() > kFlushThreshold)
        flushForSession(FlushReasonEventThreshold, chosen);
      else if (tookPersisted)
        flushForSession(FlushReasonPersistedEvents, chosen);
    }
  };
  // A session is always resolved on the main thread, so none is bound to a logging thread.
  if (OnMainThread())
    finish();
  else
    host::RunLoop::Main().Post(std::move(finish));
}

void FBInsights::instanceFlush(FBInsightsFlushReason reason) {
  // Before the first event there is no last session, so a flush does nothing.
  if (FBSessionPtr last = lastSessionLoggedTo()) flushForSession(reason, last);
}

void FBInsights::flushForSession(FBInsightsFlushReason reason, const FBSessionPtr& session) {
  std::weak_ptr<FBInsights> weak = weak_from_this();
  // The flush is posted, not run directly, because callers such as flushTimerFired hold mutex_,
  // which flushOnMainQueue needs later on. The lambda holds the session strongly but this instance
  // weakly.
  host::RunLoop::Main().Post([weak, reason, session] {
    if (auto self = weak.lock()) self->flushOnMainQueue(reason, session);
  });
}

void FBInsights::optionallyAppendAttributionAndAdvertiserIDs(host::ValueDictionary& params,
                                                             const FBSessionPtr& session) {
  bool ownSession = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The ids are added only for the two sessions made by sessionToFlushTo, not for a session the
    // user logged in with.
    ownSession = session == appAuthSession_ || session == anonymousSession_;
  }
  if (!ownSession) return;
  // Status 2 is set by flushOnMainQueue when the fetched settings say that attribution is
  // supported.
  if (appSupportsAttributionStatus_ == 2) {
    if (std::optional<std::string> attribution = FBUtility::attributionID())
      params.set("attribution", host::Value(*attribution));
  }
  if (std::optional<std::string> advertiser = FBUtility::advertiserID())
    params.set("advertiser_id", host::Value(*advertiser));
  const int tracking = FBUtility::advertisingTrackingStatus();
  // Status 0 is sent as "1", 2 sends nothing, and any other value is sent as "0".
  if (tracking != 2) params.set("advertiser_tracking_enabled", host::Value(tracking == 0 ? "1" : "0"));
}

void FBInsights::flushOnMainQueue(FBInsightsFlushReason reason, const FBSessionPtr& session) {
  if (!session) return;
  std::shared_ptr<FBSessionInsightsState> state = session->insightsState();
  // One upload per session at a time. A flush that arrives while the settings are being fetched is
  // dropped; the one that began the fetch resumes by itself, and events of other sessions stay
  // buffered for a later flush.
  if (state->requestInFlight || appSupportsAttributionStatus_ == 1) return;
  const std::optional<std::string> appID = FBSession::defaultAppID();
  if (!appID) {
    FBLogger::singleShotLogEntry(FBLoggingBehaviorInsights,
                                 "FBInsights: Flushing skipped - no application id.\n");
    return;
  }
  // The status runs from 0 (not known) through 1 (fetch running) to 2 (attribution supported) or 3
  // (not supported, or the fetch failed). The daily timer puts it back to 0.
  if (appSupportsAttributionStatus_ == 0) {
    appSupportsAttributionStatus_ = 1;
    std::weak_ptr<FBInsights> weak = weak_from_this();
    FBUtility::fetchAppSettings(*appID, [weak, reason, session](const FBFetchedAppSettingsPtr& settings,
                                                                const host::ErrorPtr& error) {
      std::shared_ptr<FBInsights> self = weak.lock();
      if (!self) return;  // reset while the fetch ran
      // The status must leave 0 and 1 before flushOnMainQueue is entered again, or that call would
      // fetch anew or return at once.
      self->appSupportsAttributionStatus_ = (!error && settings && settings->supportsAttribution()) ? 2 : 3;
      self->appSupportsImplicitLogging_ = settings && settings->supportsImplicitSdkLogging();
      self->haveFetchedAppSettings_ = true;
      self->flushOnMainQueue(reason, session);
    });
    return;
  }
  std::optional<std::string> json;
  size_t inFlight = 0;
  int32_t skipped = 0, abandoned = 0;
  {
    std::lock_guard<std::mutex> lock(state->mutex());
    auto& accumulated = state->accumulatedEvents();
    // New events go behind those still in flight from an upload that did not get through, so the
    // older ones come first. With 20 left over and 5 new, all 25 are considered for this request.
    state->inFlightEvents().insert(state->inFlightEvents().end(), accumulated.begin(), accumulated.end());
    accumulated.clear();
    if (state->inFlightEvents().empty()) return;
    inFlight = state->inFlightEvents().size();
    // Encoded under the same lock as the move, so the JSON matches the list. Implicit events are
    // included only if the settings allow them.
    json = state->jsonEncodeInFlightEvents(appSupportsImplicitLogging_);
    skipped = state->numSkippedEventsDueToFullBuffer;
    abandoned = state->numAbandonedDueToSessionChange;
  }
  if (!json) {
    FBLogger::singleShotLogEntry(
        FBLoggingBehaviorInsights,
        "FBInsights: Flushing skipped - no events after removing implicitly logged ones.\n");
    return;
  }
  host::ValueDictionary described{{"event", host::Value("CUSTOM_APP_EVENTS")},
                                  {"num_skipped_events", host::Value(std::to_string(skipped))},
                                  {"num_abandoned_events", host::Value(std::to_string(abandoned))}};
  // Called after the state's lock has been released, because it takes mutex_, and the order is
  // mutex_ first, then the state's lock.
  optionallyAppendAttributionAndAdvertiserIDs(described, session);
  FBParameters params;
  params.set("event", std::string("CUSTOM_APP_EVENTS"));
  // The events are passed as bytes, while the other values are turned into text.
  params.set("custom_events_file", host::Bytes(json->begin(), json->end()));
  for (const auto& [key, value] : described)
    if (key != "event") params.set(key, value.asString());
  FBLogger::singleShotLogEntryFormat(
      FBLoggingBehaviorInsights, "FBInsights: Flushing @ %lld, %zu events due to %u - %s\n%s",
      static_cast<long long>(unixTimeNow()), inFlight, static_cast<unsigned>(reason),
      host::Value(described).description().c_str(), json->c_str());
  FBRequestPtr request = FBRequest::initWithSession(session, *appID + "/activities", params, "POST");
  // Set before the request starts, so that a completion arriving early clears the flag instead of
  // having it set again afterwards.
  state->requestInFlight = true;
  std::weak_ptr<FBInsights> weak = weak_from_this();
  request->startWithCompletionHandler([weak, reason, session](const FBRequestConnectionPtr&,
                                                              const FBGraphValue&,
                                                              const host::ErrorPtr& error) {
    if (auto self = weak.lock()) self->handleActivitiesPostCompletion(error, reason, session);
  });
}

void FBInsights::handleActivitiesPostCompletion(const host::ErrorPtr& error, FBInsightsFlushReason,
                                                const FBSessionPtr& session) {
  ensureOnMainThread();
  enum { kSuccess, kServerError, kNoConnectivity } result = kSuccess;
  if (error) {
    // Only status 400 counts as the server refusing the events, and sending them again would not
    // help. Any other error, such as 500 or no status at all, keeps them in flight for another
    // try.
    result =
        error->userInfo().get(FBErrorHTTPStatusCodeKey).intValue() == 400 ? kServerError : kNoConnectivity;
  }
  std::shared_ptr<FBSessionInsightsState> state = session->insightsState();
  // Cleared before the in-flight flag is lowered, so that the next flush cannot pick up events
  // that were already delivered or refused.
  if (result != kNoConnectivity) state->clearInFlightAndStats();
  state->requestInFlight = false;
  if (result == kServerError) logAndNotify(error->localizedDescription());
}

void FBInsights::flushTimerFired() {
  ensureOnMainThread();
  // Held to the end, which is fine because flushForSession only posts. The state's lock is taken
  // inside it, as elsewhere.
  std::lock_guard<std::mutex> lock(mutex_);
  if (flushBehavior_ == FBInsightsFlushBehaviorExplicitOnly || !lastSessionLoggedTo_) return;
  std::shared_ptr<FBSessionInsightsState> state = lastSessionLoggedTo_->insightsState();
  bool any = false;
  {
    std::lock_guard<std::mutex> stateLock(state->mutex());
    // In-flight events count as well: those left from a failed upload are retried by this timer
    // even if nothing new was logged.
    any = !state->inFlightEvents().empty() || !state->accumulatedEvents().empty();
  }
  if (any) flushForSession(FlushReasonTimer, lastSessionLoggedTo_);
}

void FBInsights::attributionIDRecheckTimerFired() {
  // Starts no fetch itself. The next flush finds 0 and asks for the settings again before
  // uploading.
  appSupportsAttributionStatus_ = 0;
}

void FBInsights::applicationMovingFromActiveState() {
  persistDataIfNotInFlight();
}

void FBInsights::applicationTerminating() {
  persistDataIfNotInFlight();
}

void FBInsights::persistDataIfNotInFlight() {
  FBSessionPtr last = lastSessionLoggedTo();
  // While an upload runs its outcome is open. Writing the same events to the file could get them
  // sent a second time after the upload succeeds.
  if (!last || last->insightsState()->requestInFlight) return;
  persistInsightsData(last);
}

void FBInsights::persistInsightsData(const FBSessionPtr& session) {
  // The file holds events of an earlier run that could not be read this run: it is not written
  // over, and this run's events stay in memory for the next upload.
  if (host::IsHeld(persistenceFilePath())) return;
  std::shared_ptr<FBSessionInsightsState> state = session->insightsState();
  std::vector<host::ValueDictionary> events;
  int32_t skipped = 0, abandoned = 0;
  {
    std::lock_guard<std::mutex> lock(state->mutex());
    auto& accumulated = state->accumulatedEvents();
    // Both lists are joined, older events first, so the file needs just one list and no note of
    // which events had been tried before.
    state->inFlightEvents().insert(state->inFlightEvents().end(), accumulated.begin(), accumulated.end());
    accumulated.clear();
    FBLogger::singleShotLogEntryFormat(FBLoggingBehaviorInsights, "FBInsights Persist: Writing %zu events",
                                       state->inFlightEvents().size());
    // With no events nothing is written, and the skipped and abandoned counts stay in memory for
    // later.
    if (state->inFlightEvents().empty()) return;
    events = std::move(state->inFlightEvents());
    // A moved-from vector is valid but its content is not specified, so it is emptied explicitly.
    state->inFlightEvents().clear();
    // The counts move to the file together with the events. Leaving them here too would count them
    // twice once the file is read back.
    skipped = state->numSkippedEventsDueToFullBuffer.exchange(0);
    abandoned = state->numAbandonedDueToSessionChange.exchange(0);
  }
  host::ValueArray list;
  for (const host::ValueDictionary& e : events) list.emplace_back(e);
  const host::Value content(host::ValueDictionary{{"numAbandoned", host::Value(int64_t{abandoned})},
                                                  {"numSkipped", host::Value(int64_t{skipped})},
                                                  {"events", host::Value(std::move(list))}});
  std::optional<std::string> json = FBUtility::simpleJSONEncode(content);
  host::ErrorPtr error;
  if (!json) {
    // The same limit is used when reading, so a larger file could not be taken back. This case and
    // a failed encoding follow the same path as a failed write.
    error = host::Error::Make(FacebookSDKDomain, FBErrorInsights, "events could not be encoded");
  } else if (json->size() > kFBInsightsMaxPersistedFileBytes) {
    error =
        host::Error::Make(FacebookSDKDomain, FBErrorInsights,
                          "events of " + std::to_string(json->size()) + " bytes, more than the file holds");
  } else {
    error = host::WriteFileAtomically(persistenceFilePath(), json->data(), json->size());
  }
  if (error) {
    // Nothing is lost: the events go back in flight for the next flush or persist.
    host::Log::Warningf(kFBLogTag, "FBInsights Persist: %s", error->description().c_str());
    std::lock_guard<std::mutex> lock(state->mutex());
    // Put back at the front, ahead of anything added since the lock was released. The counts are
    // added, not assigned, for the same reason.
    state->inFlightEvents().insert(state->inFlightEvents().begin(), events.begin(), events.end());
    state->numSkippedEventsDueToFullBuffer += skipped;
    state->numAbandonedDueToSessionChange += abandoned;
  }
}

void FBInsights::applicationDidBecomeActive() {
  FBSessionPtr last = lastSessionLoggedTo();
  if (!last) {
    // No session is known yet that could take the stored events. The flag leaves the reading to
    // the first event logged, which settles the session.
    haveOutstandingPersistedData_ = true;
    return;
  }
  const bool took = updateInsightsStateWithPersistedData(last);
  if (took && flushBehavior_ != FBInsightsFlushBehaviorExplicitOnly)
    flushForSession(FlushReasonPersistedEvents, last);
}

// Moves the stored events and counts into the session's state. Returns true only if there were
// events, so counts alone do not cause a flush.
bool FBInsights::updateInsightsStateWithPersistedData(const FBSessionPtr& session) {
  std::optional<host::ValueDictionary> data = retrievePersistedInsightsData();
  if (!data) return false;
  // The file is removed once its content is in memory. If it stayed, the next activation would
  // load the same events again.
  clearPersistedInsightsData();
  std::shared_ptr<FBSessionInsightsState> state = session->insightsState();
  const host::ValueArray& events = data->get("events").asArray();
  std::lock_guard<std::mutex> lock(state->mutex());
  state->numAbandonedDueToSessionChange += static_cast<int32_t>(data->get("numAbandoned").intValue());
  state->numSkippedEventsDueToFullBuffer += static_cast<int32_t>(data->get("numSkipped").intValue());
  // These go straight in flight, past the limit in addEvent. One new event plus 1000 restored ones
  // makes 1001, and further events are counted as skipped until the buffer shrinks. They also do
  // not count towards the threshold, which is why callers ask for a flush of their own.
  for (const host::Value& e : events) state->inFlightEvents().push_back(e.asDictionary());
  return !events.empty();
}

}  // namespace fbsdk
