// VLPublisherOpenRequest, VLPublisherMetadataRequest and VLTimeInGame.
#include "vuz/Velmora/SDK/VLPublisherOpenRequest.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <vector>

#include "host/core/RunLoop.h"
#include "host/core/UserDefaults.h"
#include "host/net/HttpClient.h"
#include "host/net/MemoryUrlCache.h"
#include "host/net/UrlCache.h"
#include "host/ui/ApplicationNotices.h"
#include "vuz/Velmora/SDK/SlotUDID.h"
#include "vuz/Velmora/SDK/VLCommon.h"
#include "vuz/Velmora/SDK/VLURLCache.h"

namespace {

// Installs the process-wide URL cache once, when the open request class is first used (on the
// main thread, like every use of the class).
bool gClassInitialized = false;

// The flag needs no lock because of the main-thread rule. Later calls leave the shared cache
// alone, even if other code has replaced it since.
void InitializeOpenRequestClass() {
  if (gClassInitialized) return;
  gClassInitialized = true;
  auto cache = std::make_shared<VLURLCache>(1048576, 10485760, VLURLCache::defaultCachePath());
  host::net::SetSharedUrlCache(cache);
}

// The largest response worth precaching: what the shared URL cache would keep (nothing when
// there is no cache), never more than kMaxPrecacheBytes.
uint64_t PrecacheBodyLimit() {
  // Starts from the upper bound, so a cache of a type not recognised below keeps the full
  // kMaxPrecacheBytes. A recognised cache can only lower the result: a MemoryUrlCache with a
  // capacity of 1000 gives 1000, provided the bound is larger.
  const std::shared_ptr<host::net::UrlCache> cache = host::net::SharedUrlCache();
  uint64_t kept = VLPublisherOpenRequest::kMaxPrecacheBytes;
  if (!cache) {
    // A zero limit makes didSucceedWithResponse drop the whole list instead of loading data nobody
    // would keep.
    kept = 0;
  } else if (const auto* own = dynamic_cast<const VLURLCache*>(cache.get())) {
    kept = own->largestStoredBodyBytes();
  } else if (const auto* memory = dynamic_cast<const host::net::MemoryUrlCache*>(cache.get())) {
    kept = memory->capacity();
  }
  return std::min<uint64_t>(kept, VLPublisherOpenRequest::kMaxPrecacheBytes);
}

// The precache queue: entries of open replies wait here and load a few at a time, without a
// delegate of their own, on one client that goes away when the queue is empty. The responses
// land in the shared URL cache; nothing else is done with them, and a failed load is forgotten.
class PrecacheQueue final : public host::net::HttpDelegate {
 public:
  static PrecacheQueue& Instance() {
    // Never deleted, so the queue outlives every callback posted with its raw pointer and no
    // destructor runs at exit.
    static PrecacheQueue* queue = new PrecacheQueue();
    return *queue;
  }

  size_t pending() const { return waiting_.size() + running_.size(); }
  uint64_t bytesReceived() const { return bytes_; }

  // Takes url to load later; false when kMaxPrecacheEntries already wait or run.
  bool Add(const std::string& url) {
    // Running loads count towards the limit too. Nothing is started here, so the caller must
    // follow up with Pump, and equal URLs are not merged: adding one twice takes two places.
    if (pending() >= VLPublisherOpenRequest::kMaxPrecacheEntries) return false;
    waiting_.push_back(url);
    return true;
  }

  // Starts waiting loads while fewer than kMaxPrecacheLoadsAtOnce run; lets the client go when
  // nothing is left. Never called from inside the client's own callbacks.
  void Pump() {
    // Fills the free slots in arrival order: with two slots free and five URLs waiting, two start
    // and three stay queued.
    while (running_.size() < VLPublisherOpenRequest::kMaxPrecacheLoadsAtOnce && !waiting_.empty()) {
      host::net::HttpRequest request(std::move(waiting_.front()));
      waiting_.pop_front();
      // An entry that is already cached is answered from the cache, so repeated open replies don't
      // download it again.
      request.cachePolicy = host::net::CachePolicy::kReturnCacheDataElseLoad;
      request.timeoutSeconds = VLAPIRequest::kTimeoutSeconds;
      // Read anew for each load, because the shared cache may have been replaced since the URL was
      // queued.
      request.maxBodyBytes = PrecacheBodyLimit();
      request.urlRule = velmora::ContentUrlRule();
      if (!client_) client_ = std::make_unique<host::net::HttpClient>(host::RunLoop::Main());
      // When Start returns null the URL is already off the queue, so it is dropped and the loop
      // moves on to the next one.
      if (auto task = client_->Start(std::move(request), this)) running_.push_back(std::move(task));
    }
    // Also covers the case where no load could be started, since then no Ended call would come to
    // release the client.
    if (pending() == 0) client_.reset();
  }

  void Reset() {
    // Makes Pump calls already posted by Ended stale, so they can't start loads in the queue's
    // next life.
    ++generation_;
    for (const auto& task : running_) task->Cancel();
    running_.clear();
    waiting_.clear();
    client_.reset();
    bytes_ = 0;
  }

 private:
  // The body is only counted here. Bytes of loads that fail later stay in the total, which goes
  // back to zero only in Reset.
  void DidReceiveData(host::net::HttpTask&, const uint8_t*, size_t size) override { bytes_ += size; }
  void DidFinish(host::net::HttpTask& task) override { Ended(task); }
  void DidFail(host::net::HttpTask& task, const host::ErrorPtr&) override { Ended(task); }

  void Ended(host::net::HttpTask& task) {
    // Finds the task by address; if it is no longer in the list, nothing is erased. Removal comes
    // first so that the posted Pump sees the free slot.
    running_.erase(
        std::remove_if(running_.begin(), running_.end(),
                       [&](const std::shared_ptr<host::net::HttpTask>& t) { return t.get() == &task; }),
        running_.end());
    // The next loads start at the next turn, outside the client's callback.
    const uint64_t generation = generation_;
    // The generation is captured by value: if it was 3 and Reset has made it 4 by the time this
    // runs, the call does nothing.
    host::RunLoop::Main().Post([this, generation] {
      if (generation == generation_) Pump();
    });
  }

  std::deque<std::string> waiting_;
  std::vector<std::shared_ptr<host::net::HttpTask>> running_;
  std::unique_ptr<host::net::HttpClient> client_;
  uint64_t bytes_ = 0;
  uint64_t generation_ = 0;
};

}  // namespace

// Clearing the flag makes the next requestForApp install a new shared cache; until then the
// current one stays in place.
void VLPublisherOpenRequest::ResetPrecacheForTesting() {
  PrecacheQueue::Instance().Reset();
  gClassInitialized = false;
}

size_t VLPublisherOpenRequest::precachePending() {
  return PrecacheQueue::Instance().pending();
}

uint64_t VLPublisherOpenRequest::precacheBytesReceived() {
  return PrecacheQueue::Instance().bytesReceived();
}

std::shared_ptr<VLPublisherOpenRequest> VLPublisherOpenRequest::requestForApp(const std::string& token,
                                                                              const std::string& secret) {
  // Done before the request exists, so the shared cache is in place by the time a reply brings
  // entries to precache.
  InitializeOpenRequestClass();
  return Create<VLPublisherOpenRequest>(token, secret);
}

std::string VLPublisherOpenRequest::urlPath() {
  return velmora::ApiBaseUrl() + "/v3/publisher/open/";
}

// Optional identifiers are left out when there is no value, not sent empty. The MAC address goes
// in only if the user has not opted out and one can be read.
host::ValueDictionary VLPublisherOpenRequest::additionalParameters() {
  host::ValueDictionary params;
  if (customUDID_) params.set("d_custom", host::Value(*customUDID_));
  const std::string odid = SlotUDID::value();
  if (!odid.empty()) params.set("d_odid", host::Value(odid));
  if (!optOutStatus()) {
    if (auto mac = getMACAddress()) params.set("d_mac", host::Value(*mac));
  }
  VLTimeInGame& time = VLTimeInGame::getInstance();
  params.set("scount", host::Value(time.getCountSessions()));
  // Whole seconds, rounded down: 59.9 is sent as 59. The sum includes the session now running, if
  // there is one.
  params.set("ssum", host::Value(static_cast<int64_t>(std::floor(time.getSumSessionDuration()))));
  return params;
}

void VLPublisherOpenRequest::send() {
  // Read before the base class sends, since that can change the answer. Without it, a repeated
  // send on the same request would count another session.
  const bool first = !isSent();
  VLAPIRequest::send();
  if (first) VLTimeInGame::getInstance().gameSessionStarted();
}

void VLPublisherOpenRequest::didSucceedWithResponse(const host::Value& payload) {
  // The delegate or finish may release the last outside reference; this one keeps the object alive
  // until the method returns.
  auto keep = shared_from_this();
  // 1. Queue the precache list for the shared URL cache: the entries the content rule lets
  // through, as many as the queue takes. The rest is dropped, with one line saying how many.
  const host::Value list = payload["precache"];
  // entries refers into list, which is why list is a named local that lives as long as the loop.
  const host::ValueArray& entries = list.asArray();
  if (!entries.empty()) {
    const host::net::UrlRule rule = velmora::ContentUrlRule();
    const bool cacheKeepsAny = PrecacheBodyLimit() > 0;
    PrecacheQueue& queue = PrecacheQueue::Instance();
    size_t dropped = 0;
    for (const host::Value& entry : entries) {
      // The order matters: the type is checked before asString, and Add comes last because it
      // changes the queue and must see only entries that passed the other tests.
      if (cacheKeepsAny && entry.isString() && rule.Allows(entry.asString()) && queue.Add(entry.asString())) {
        // Counts entries accepted by the queue; they may still be waiting, or fail later.
        ++precacheStarted_;
      } else {
        ++dropped;
      }
    }
    if (dropped > 0) {
      velmora::VLLog(
          "Dropped %zu of %zu precache entries (not on the content host over https, past the %zu that "
          "may wait, or no URL cache to keep them)",
          dropped, entries.size(), kMaxPrecacheEntries);
    }
    queue.Pump();
  }
  // 2. The new session.
  const host::Value sessionValue = payload["session"];
  // Set before the delegate is told, so requests it makes from its callback can use the new
  // session. A missing or non-string value leaves the old one.
  if (sessionValue.isString()) setSession(sessionValue.asString());
  // 3. The delegate.
  if (delegate()) delegate()->requestDidSucceedWithResponse(*this, payload);
  // 4, 5.
  VLTimeInGame::getInstance().resetCounters();
  finish();
}

// The placement must be set before sending, because additionalParameters reads it. Unlike the open
// request's factory, this one doesn't install the URL cache.
std::shared_ptr<VLPublisherMetadataRequest> VLPublisherMetadataRequest::requestForApp(
    const std::string& token, const std::string& secret, const std::string& placement,
    VLAPIRequestDelegate* delegate) {
  auto request = Create<VLPublisherMetadataRequest>(token, secret);
  request->placement_ = placement;
  request->setDelegate(delegate);
  return request;
}

std::string VLPublisherMetadataRequest::urlPath() {
  return velmora::ApiBaseUrl() + "/v3/publisher/content/";
}

host::ValueDictionary VLPublisherMetadataRequest::additionalParameters() {
  return host::ValueDictionary{{"placement_id", host::Value(placement_)}, {"metadata", host::Value("1")}};
}

// ---------------------------------------------------------------------------------------------
// VLTimeInGame

namespace {
// Names of persisted values: renaming one abandons the totals already stored on the device.
constexpr const char* kSessionCountKey = "VLSessionCount";
constexpr const char* kSessionDurationKey = "VLSessionDuration";
}  // namespace

VLTimeInGame& VLTimeInGame::getInstance() {
  // Never deleted, because the notification observers hold its raw pointer.
  static VLTimeInGame* instance = new VLTimeInGame();
  return *instance;
}

// Passing null goes back to the real clock.
void VLTimeInGame::SetClockForTesting(std::shared_ptr<host::Clock> clock) {
  getInstance().clock_ = std::move(clock);
}

double VLTimeInGame::now() const {
  // Milliseconds to seconds: 2500 becomes 2.5.
  return (clock_ ? clock_->NowMs() : host::Clock::Real()->NowMs()) / 1000.0;
}

void VLTimeInGame::gameSessionStarted() {
  sessionStartTime_ = now();
  auto& center = host::NotificationCenter::Default();
  // A token of 0 means not registered, so starting again without a stop doesn't add a second
  // observer.
  if (backgroundToken_ == 0) {
    backgroundToken_ = center.AddObserver(host::ui::kApplicationDidEnterBackground, nullptr,
                                          [this](const host::Notification&) { gameSessionStopped(); });
  }
  if (terminateToken_ == 0) {
    terminateToken_ = center.AddObserver(host::ui::kApplicationWillTerminate, nullptr,
                                         [this](const host::Notification&) { gameSessionStopped(); });
  }
  auto& defaults = host::UserDefaults::Standard();
  // Counted at the start, so a session that ends without any notification is still included.
  defaults.setInteger(defaults.integerForKey(kSessionCountKey) + 1, kSessionCountKey);
  defaults.synchronize();
}

void VLTimeInGame::gameSessionStopped() {
  // A start time of 0 means no session is running. Going to the background and then terminating
  // calls this twice, and the second call must not write again.
  if (sessionStartTime_ == 0) return;
  auto& defaults = host::UserDefaults::Standard();
  // The sum already contains the stored total, so it replaces the old value. With 100 stored, a
  // start at 50 and the time now 80, it writes 130. This has to precede clearing
  // sessionStartTime_, or the 30 seconds would be lost.
  defaults.setDouble(getSumSessionDuration(), kSessionDurationKey);
  defaults.synchronize();
  auto& center = host::NotificationCenter::Default();
  if (backgroundToken_) center.RemoveObserver(backgroundToken_);
  if (terminateToken_) center.RemoveObserver(terminateToken_);
  backgroundToken_ = terminateToken_ = 0;
  sessionStartTime_ = 0;
}

double VLTimeInGame::getCurrentSessionDuration() const {
  return sessionStartTime_ != 0 ? now() - sessionStartTime_ : 0.0;
}

// Writes nothing, so it can be called at any point in a session without counting time twice.
double VLTimeInGame::getSumSessionDuration() const {
  return host::UserDefaults::Standard().doubleForKey(kSessionDurationKey) + getCurrentSessionDuration();
}

int64_t VLTimeInGame::getCountSessions() const {
  return host::UserDefaults::Standard().integerForKey(kSessionCountKey);
}

void VLTimeInGame::resetCounters() {
  auto& defaults = host::UserDefaults::Standard();
  defaults.setDouble(0, kSessionDurationKey);
  // One, not zero, because the session in progress belongs to the next report. Its start time is
  // left alone too, so its duration still counts from the beginning.
  defaults.setInteger(1, kSessionCountKey);
  defaults.synchronize();
}

// Unlike resetCounters, this also ends the running session without saving its time, and the count
// becomes 0, so the next gameSessionStarted brings it to 1. Observers stay registered; until then
// their calls return early on the zero start time.
void VLTimeInGame::gameSessionRestart() {
  sessionStartTime_ = 0;
  auto& defaults = host::UserDefaults::Standard();
  defaults.setDouble(0, kSessionDurationKey);
  defaults.setInteger(0, kSessionCountKey);
  defaults.synchronize();
}

// Clears only what is in memory; the stored count and duration survive, so a test that needs them
// at zero must reset them separately.
void VLTimeInGame::ResetForTesting() {
  auto& center = host::NotificationCenter::Default();
  if (backgroundToken_) center.RemoveObserver(backgroundToken_);
  if (terminateToken_) center.RemoveObserver(terminateToken_);
  backgroundToken_ = terminateToken_ = 0;
  sessionStartTime_ = 0;
  clock_.reset();
}
