// OstrelImpl: the agent core's queueing proxy, and OstrelSharedData.
#include "analytics/OstrelImpl.h"

#include <chrono>
#include <thread>

#include "analytics/OstrelAutoIncrement.h"
#include "analytics/OstrelDataSender.h"
#include "analytics/OstrelSession.h"
#include "analytics/OstrelUtil.h"
#include "host/core/Clock.h"
#include "host/core/RunLoop.h"
#include "host/core/UserDefaults.h"

namespace {
std::mutex gImplMu;
// The holder is never freed, so static teardown at exit does not destroy the core or its queue.
std::unique_ptr<OstrelImpl>& ImplSlot() {
  static auto* slot = new std::unique_ptr<OstrelImpl>();
  return *slot;
}
}  // namespace

OstrelImpl& OstrelImpl::instance() {
  std::lock_guard<std::mutex> lock(gImplMu);
  // The constructor runs with gImplMu held. It must not call instance() or existing(), which would
  // lock the same non-recursive mutex again.
  if (!ImplSlot()) ImplSlot() = std::make_unique<OstrelImpl>();
  return *ImplSlot();
}

// Unlike instance(), this makes nothing and returns null while there is no core.
OstrelImpl* OstrelImpl::existing() {
  std::lock_guard<std::mutex> lock(gImplMu);
  return ImplSlot().get();
}

void OstrelImpl::ResetForTesting() {
  OstrelImpl* current;
  {
    // The lock is let go before the queue is waited for. Queued work that calls instance() or
    // existing() needs gImplMu, and holding it through the Sync would deadlock.
    std::lock_guard<std::mutex> lock(gImplMu);
    current = ImplSlot().get();
  }
  // What is queued still runs against this core.
  if (current != nullptr) current->queue_->Sync([] {});
  std::unique_ptr<OstrelImpl> impl;
  {
    std::lock_guard<std::mutex> lock(gImplMu);
    impl = std::move(ImplSlot());
  }
  if (!impl) return;
  // The session is let go on the queue, where the forwarded operations use it, and before the core
  // itself is destroyed.
  impl->queue_->Sync([&] { impl->session_.reset(); });
  impl.reset();
}

OstrelImpl::OstrelImpl() : queue_(std::make_unique<host::SerialQueue>(kQueueLabel)) {
  // The core is made on the main thread; the main run loop, which the queue's work posts to,
  // belongs to that thread, so it is made here if nothing made it yet.
  (void)host::RunLoop::Main();
}

OstrelImpl::~OstrelImpl() {
  // Queued work captures this and uses session_, so the queue is destroyed explicitly first, while
  // the other members still exist.
  queue_.reset();
}

unsigned OstrelImpl::registerBackgoundTask() {
  // No background execution on this host.
  return kInvalidBackgroundTask;
}

void OstrelImpl::unregisterBackgoundTask(unsigned task) {
  (void)task;
}

void OstrelImpl::setupForApiKey(const std::optional<std::string>& key) {
  // The key and the start time change at once on the caller's thread, while the session is swapped
  // later on the queue. For a moment apiKey() can already give the new key while the old session
  // is still in place.
  setApiKey(key);
  setStartTime(OstrelUtil::Now());
  queue_->Async([this, key] {
    // Archiving and replacing happen in one queued task, so operations forwarded before this call
    // reach the old session and those after it the new one. With no key the old session is
    // archived but stays in place.
    if (auto held = session_) held->archiveSession();
    if (key) setSession(OstrelSession::sessionWithApiKey(*key, startTime()));
  });
}

void OstrelImpl::discardCurrentSession() {
  // This acts on the calling thread without queueing, so it has to be called on the queue, where
  // session_ is otherwise used. The callers there hold their own reference, so a session may
  // trigger this from inside one of its methods.
  session_.reset();
}

void OstrelImpl::resetStartDate() {
  setStartTime(OstrelUtil::Now());
}

std::optional<std::string> OstrelImpl::apiKey() const {
  // mu_ guards the key and the start time, which are used from the callers' threads as well as
  // from the queue. The value is returned as a copy, so it stays good after the lock is released.
  std::lock_guard<std::mutex> lock(mu_);
  return apiKey_;
}

void OstrelImpl::setApiKey(const std::optional<std::string>& key) {
  std::lock_guard<std::mutex> lock(mu_);
  apiKey_ = key;
}

OstrelDate OstrelImpl::startTime() const {
  std::lock_guard<std::mutex> lock(mu_);
  return startTime_;
}

void OstrelImpl::setStartTime(OstrelDate date) {
  std::lock_guard<std::mutex> lock(mu_);
  startTime_ = date;
}

template <typename Fn>
void OstrelImpl::Forward(Fn fn) {
  // The queue is serial, so operations reach the session in the order they were forwarded. An
  // operation that finds no session when its turn comes is dropped without a sign to the caller.
  queue_->Async([this, fn = std::move(fn)] {
    // Held for the call: the session may drop the core's reference to itself.
    if (auto held = session_) fn(*held);
  });
}

template <typename T>
T OstrelImpl::Read(std::function<T(const OstrelSession&)> fn, T none) {
  T result = none;
  // Capturing by reference works because both branches below finish the read before this function
  // returns.
  auto read = [&] {
    if (session_) result = fn(*session_);
  };
  // On the queue itself a Sync would wait for its own task to end, so the read is done directly.
  // From elsewhere it waits behind the work already queued, so latitude() called after
  // setLatitude() sees the new position. Without a session the caller gets the value passed as
  // none.
  if (queue_->IsCurrent()) {
    read();
  } else {
    queue_->Sync(read);
  }
  return result;
}

double OstrelImpl::latitude() {
  return Read<double>([](const OstrelSession& s) { return s.latitude; }, 0.0);
}
double OstrelImpl::longitude() {
  return Read<double>([](const OstrelSession& s) { return s.longitude; }, 0.0);
}
double OstrelImpl::accuracy() {
  return Read<double>([](const OstrelSession& s) { return static_cast<double>(s.accuracy); }, 0.0);
}
int32_t OstrelImpl::gender() {
  return Read<int32_t>([](const OstrelSession& s) { return s.gender; }, 0);
}
OstrelDate OstrelImpl::age() {
  return Read<OstrelDate>([](const OstrelSession& s) { return s.age; }, std::nullopt);
}
int32_t OstrelImpl::pageViewCount() {
  return Read<int32_t>([](const OstrelSession& s) { return s.pageViewCount; }, 0);
}

void OstrelImpl::QueueCounterReset() {
  // The counters do not belong to a session, so this does not go through Forward, which would skip
  // the reset when there is no session. It still takes its place behind the operations queued
  // earlier.
  queue_->Async([] { OstrelAutoIncrement::instance().resetAll(); });
}

bool OstrelImpl::Stop(double deadlineMs) {
  return queue_->Stop(deadlineMs, *host::Clock::Real());
}

bool OstrelImpl::WaitUntilIdle(double seconds) {
  // The queue cannot wait for itself; a stopped one has nothing left to run.
  if (queue_->IsCurrent()) return false;
  // A false result means the agent was not seen idle: time ran out, or the caller's thread could
  // not drive the transfers.
  if (queue_->stopped()) return true;
  using Steady = std::chrono::steady_clock;
  const auto deadline =
      Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
  host::RunLoop& loop = host::RunLoop::Main();
  // Off the main thread the loop cannot be run: only the queue is waited for.
  const bool onLoop = loop.IsCurrent();
  // Only the agent's own work is waited for: the queue runs on its worker, which needs nothing of
  // the main loop, so the loop is turned only while the agent's posts are in flight, and only their
  // lane (their transfers' events). Whatever else the loop holds (the other clients' transfers,
  // timers and tasks) waits: at the program's end it would run after the end, on the end's time.
  while (Steady::now() < deadline) {
    // The marker is shared because its task may run after this function has timed out and
    // returned.
    auto marker = std::make_shared<std::atomic<bool>>(false);
    // The queue runs tasks in order, so once the marker is set, all work queued before it has
    // finished.
    queue_->Async([marker] { marker->store(true); });
    while (!marker->load() && Steady::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!marker->load()) return false;
    OstrelDataSender* sender = OstrelDataSender::existing();
    // Only now are both halves done: the queue has drained and no report is in flight.
    if (sender == nullptr || sender->RunningCount() == 0) return true;
    if (!onLoop) return false;
    // When the transfers have ended the outer loop goes round again with a new marker, since work
    // may have been queued in the meantime.
    while (sender->RunningCount() > 0 && Steady::now() < deadline)
      loop.RunOnceOf(OstrelDataSender::PostsLane(), 2);
  }
  return false;
}

// Forwarded operations.

void OstrelImpl::setLatitude(double latitude, double longitude, float h, float v) {
  // Here and in the operations below, [=] copies the arguments, those taken by reference included.
  // The call runs later on the queue, when the caller's own strings and dictionaries may be gone.
  Forward([=](OstrelSession& s) { s.setLatitude(latitude, longitude, h, v); });
}
void OstrelImpl::setEventLoggingEnabled(bool enabled) {
  Forward([=](OstrelSession& s) { s.setEventLoggingEnabled(enabled); });
}
void OstrelImpl::setUserID(const std::optional<std::string>& userID) {
  Forward([=](OstrelSession& s) { s.setUserID(userID); });
}
void OstrelImpl::setSessionReportsOnCloseEnabled(bool enabled) {
  Forward([=](OstrelSession& s) { s.setSessionReportsOnCloseEnabled(enabled); });
}
void OstrelImpl::setSessionReportsOnPauseEnabled(bool enabled) {
  Forward([=](OstrelSession& s) { s.setSessionReportsOnPauseEnabled(enabled); });
}
void OstrelImpl::setCrashReportingEnabled(bool enabled) {
  Forward([=](OstrelSession& s) { s.setCrashReportingEnabled(enabled); });
}
void OstrelImpl::maybeIncrementPageView() {
  Forward([](OstrelSession& s) { s.maybeIncrementPageView(); });
}
void OstrelImpl::setGenderAsString(const std::optional<std::string>& gender) {
  Forward([=](OstrelSession& s) { s.setGenderAsString(gender); });
}
void OstrelImpl::setAgeInYears(int32_t age) {
  Forward([=](OstrelSession& s) { s.setAgeInYears(age); });
}
void OstrelImpl::setPushToken(const std::optional<std::string>& token) {
  Forward([=](OstrelSession& s) { s.setPushToken(token); });
}
void OstrelImpl::recordEvent(const std::string& name, const host::ValueDictionary& parameters) {
  Forward([=](OstrelSession& s) { s.recordEvent(name, parameters); });
}
void OstrelImpl::recordEvent(const std::string& name, const host::ValueDictionary& parameters, bool timed) {
  Forward([=](OstrelSession& s) { s.recordEvent(name, parameters, timed); });
}
void OstrelImpl::endTimedEvent(const std::string& name, const host::ValueDictionary& parameters) {
  Forward([=](OstrelSession& s) { s.endTimedEvent(name, parameters); });
}
void OstrelImpl::recordError(const std::string& errorId, const std::string& message,
                             const std::optional<OstrelException>& exception, const host::Bytes& liveReport) {
  Forward([=](OstrelSession& s) { s.recordError(errorId, message, exception, liveReport); });
}
void OstrelImpl::recordError(const std::string& errorId, const std::string& message,
                             const host::ErrorPtr& error, const host::Bytes& liveReport) {
  Forward([=](OstrelSession& s) { s.recordError(errorId, message, error, liveReport); });
}
void OstrelImpl::recordError(const std::string& errorId, const std::string& message,
                             const std::string& exceptionString, int32_t errorType,
                             const std::optional<host::Bytes>& liveReport) {
  Forward([=](OstrelSession& s) { s.recordError(errorId, message, exceptionString, errorType, liveReport); });
}
void OstrelImpl::recordPurchaseItem(const host::Value& item) {
  Forward([=](OstrelSession& s) { s.recordPurchaseItem(item); });
}
void OstrelImpl::pauseSession() {
  // The task is registered before queueing, so it also covers the time spent waiting in the queue.
  unsigned task = registerBackgoundTask();
  queue_->Async([this, task] {
    // Forward is not used here because the background task must be given back even when there is
    // no session to pause.
    if (auto held = session_) held->pauseSession();
    unregisterBackgoundTask(task);
  });
}
void OstrelImpl::resumeSession() {
  Forward([](OstrelSession& s) { s.resumeSession(); });
}
void OstrelImpl::endSession() {
  Forward([](OstrelSession& s) { s.endSession(); });
}
void OstrelImpl::sendSessionsToServerForCreateSession() {
  Forward([](OstrelSession& s) { s.sendSessionsToServerForCreateSession(); });
}

// ---------------------------------------------------------------------------------------------
// OstrelSharedData

OstrelSharedData& OstrelSharedData::instance() {
  static OstrelSharedData* data = new OstrelSharedData();
  return *data;
}

void OstrelSharedData::storeAppCloudUserID(const std::string& id) {
  // An empty id removes the stored entry instead of writing an empty string, so passing one is the
  // way to clear the id.
  if (!id.empty()) {
    host::UserDefaults::Standard().setObject(host::Value(id), kKey);
  } else {
    host::UserDefaults::Standard().removeObjectForKey(kKey);
  }
}

std::optional<std::string> OstrelSharedData::storedAppCloudUserID() {
  return host::UserDefaults::Standard().stringForKey(kKey);
}
