// VLPublisherOpenRequest, VLPublisherMetadataRequest and VLTimeInGame.
#include "vuz/Velmora/SDK/VLPublisherOpenRequest.h"

#include <cmath>
#include <map>
#include <mutex>

#include "host/core/RunLoop.h"
#include "host/core/UserDefaults.h"
#include "host/net/UrlCache.h"
#include "host/ui/ApplicationNotices.h"
#include "vuz/Velmora/SDK/SlotUDID.h"
#include "vuz/Velmora/SDK/VLCommon.h"
#include "vuz/Velmora/SDK/VLURLCache.h"

namespace {

// Installs the process-wide URL cache once, when the open request class is first used (on the
// main thread, like every use of the class).
bool gClassInitialized = false;

void InitializeOpenRequestClass() {
  if (gClassInitialized) return;
  gClassInitialized = true;
  auto cache = std::make_shared<VLURLCache>(1048576, 10485760, VLURLCache::defaultCachePath());
  host::net::SetSharedUrlCache(cache);
}

// Precache loads run by themselves, without a delegate: each holds its connection until the
// reply has landed in the shared URL cache.
struct PrecacheLoad {
  std::unique_ptr<host::net::HttpClient> client;
  std::shared_ptr<host::net::HttpTask> task;
};
std::map<uint64_t, std::unique_ptr<PrecacheLoad>>& PrecacheLoads() {
  static std::map<uint64_t, std::unique_ptr<PrecacheLoad>> loads;
  return loads;
}
uint64_t gNextPrecache = 1;

// The most one precached page or picture may hold: an offer's page and its pictures.
constexpr uint64_t kMaxPrecacheBytes = 4 * 1024 * 1024;

void StartPrecacheLoad(const std::string& url) {
  host::net::HttpRequest request(url);
  request.maxBodyBytes = kMaxPrecacheBytes;
  request.cachePolicy = host::net::CachePolicy::kReturnCacheDataElseLoad;
  request.timeoutSeconds = VLAPIRequest::kTimeoutSeconds;
  const uint64_t id = gNextPrecache++;
  auto load = std::make_unique<PrecacheLoad>();
  load->client = std::make_unique<host::net::HttpClient>(host::RunLoop::Main());
  PrecacheLoad* raw = load.get();
  PrecacheLoads()[id] = std::move(load);
  raw->task = raw->client->Start(
      std::move(request), [id](const host::ErrorPtr&, const host::net::HttpResponse&, const host::Bytes&) {
        // Dropped at the next turn, outside the client's own callback.
        host::RunLoop::Main().Post([id] { PrecacheLoads().erase(id); });
      });
}

}  // namespace

void VLPublisherOpenRequest::ResetPrecacheForTesting() {
  PrecacheLoads().clear();
  gClassInitialized = false;
}

std::shared_ptr<VLPublisherOpenRequest> VLPublisherOpenRequest::requestForApp(const std::string& token,
                                                                              const std::string& secret) {
  InitializeOpenRequestClass();
  return Create<VLPublisherOpenRequest>(token, secret);
}

std::string VLPublisherOpenRequest::urlPath() {
  return velmora::ApiBaseUrl() + "/v3/publisher/open/";
}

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
  params.set("ssum", host::Value(static_cast<int64_t>(std::floor(time.getSumSessionDuration()))));
  return params;
}

void VLPublisherOpenRequest::send() {
  const bool first = !isSent();
  VLAPIRequest::send();
  if (first) VLTimeInGame::getInstance().gameSessionStarted();
}

void VLPublisherOpenRequest::didSucceedWithResponse(const host::Value& payload) {
  auto keep = shared_from_this();
  // 1. Fetch the precache list into the shared URL cache.
  for (const host::Value& entry : payload["precache"].asArray()) {
    if (!entry.isString()) continue;
    const std::string scheme = velmora::SchemeOfUrl(entry.asString());
    if (scheme != "http" && scheme != "https") continue;
    StartPrecacheLoad(entry.asString());
    ++precacheStarted_;
  }
  // 2. The new session.
  const host::Value sessionValue = payload["session"];
  if (sessionValue.isString()) setSession(sessionValue.asString());
  // 3. The delegate.
  if (delegate()) delegate()->requestDidSucceedWithResponse(*this, payload);
  // 4, 5.
  VLTimeInGame::getInstance().resetCounters();
  finish();
}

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
constexpr const char* kSessionCountKey = "VLSessionCount";
constexpr const char* kSessionDurationKey = "VLSessionDuration";
}  // namespace

VLTimeInGame& VLTimeInGame::getInstance() {
  static VLTimeInGame* instance = new VLTimeInGame();
  return *instance;
}

void VLTimeInGame::SetClockForTesting(std::shared_ptr<host::Clock> clock) {
  getInstance().clock_ = std::move(clock);
}

double VLTimeInGame::now() const {
  return (clock_ ? clock_->NowMs() : host::Clock::Real()->NowMs()) / 1000.0;
}

void VLTimeInGame::gameSessionStarted() {
  sessionStartTime_ = now();
  auto& center = host::NotificationCenter::Default();
  if (backgroundToken_ == 0) {
    backgroundToken_ = center.AddObserver(host::ui::kApplicationDidEnterBackground, nullptr,
                                          [this](const host::Notification&) { gameSessionStopped(); });
  }
  if (terminateToken_ == 0) {
    terminateToken_ = center.AddObserver(host::ui::kApplicationWillTerminate, nullptr,
                                         [this](const host::Notification&) { gameSessionStopped(); });
  }
  auto& defaults = host::UserDefaults::Standard();
  defaults.setInteger(defaults.integerForKey(kSessionCountKey) + 1, kSessionCountKey);
  defaults.synchronize();
}

void VLTimeInGame::gameSessionStopped() {
  if (sessionStartTime_ == 0) return;
  auto& defaults = host::UserDefaults::Standard();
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

double VLTimeInGame::getSumSessionDuration() const {
  return host::UserDefaults::Standard().doubleForKey(kSessionDurationKey) + getCurrentSessionDuration();
}

int64_t VLTimeInGame::getCountSessions() const {
  return host::UserDefaults::Standard().integerForKey(kSessionCountKey);
}

void VLTimeInGame::resetCounters() {
  auto& defaults = host::UserDefaults::Standard();
  defaults.setDouble(0, kSessionDurationKey);
  defaults.setInteger(1, kSessionCountKey);
  defaults.synchronize();
}

void VLTimeInGame::gameSessionRestart() {
  sessionStartTime_ = 0;
  auto& defaults = host::UserDefaults::Standard();
  defaults.setDouble(0, kSessionDurationKey);
  defaults.setInteger(0, kSessionCountKey);
  defaults.synchronize();
}

void VLTimeInGame::ResetForTesting() {
  auto& center = host::NotificationCenter::Default();
  if (backgroundToken_) center.RemoveObserver(backgroundToken_);
  if (terminateToken_) center.RemoveObserver(terminateToken_);
  backgroundToken_ = terminateToken_ = 0;
  sessionStartTime_ = 0;
  clock_.reset();
}
