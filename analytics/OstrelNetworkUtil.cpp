// OstrelReachability and OstrelNetworkUtil over the host's reachability provider.
#include "analytics/OstrelNetworkUtil.h"

#include <arpa/inet.h>

#include "analytics/OstrelUtil.h"
#include "host/core/Settings.h"

// ---------------------------------------------------------------------------------------------
// OstrelReachability

std::unique_ptr<OstrelReachability> OstrelReachability::ostrelReachabilityWithHostName(
    const std::string& host) {
  // An empty name gives null rather than a target, because an empty host_ is how the default route
  // is asked for.
  if (host.empty()) return nullptr;
  return std::unique_ptr<OstrelReachability>(new OstrelReachability(host, host));
}

std::string OstrelReachability::ostrelMakeAddressKey(uint32_t networkOrderAddress) {
  const auto* b = reinterpret_cast<const uint8_t*>(&networkOrderAddress);
  return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
         std::to_string(b[3]);
}

std::unique_ptr<OstrelReachability> OstrelReachability::ostrelReachabilityWithAddress(
    const std::string& ipv4) {
  in_addr address{};
  // inet_pton returns 1 only for a well-formed dotted address, so host names, empty text and IPv6
  // end here. The key is then rebuilt from the parsed bytes, not copied from the argument.
  if (inet_pton(AF_INET, ipv4.c_str(), &address) != 1) return nullptr;
  std::string key = ostrelMakeAddressKey(address.s_addr);
  return std::unique_ptr<OstrelReachability>(new OstrelReachability(key, key));
}

std::unique_ptr<OstrelReachability> OstrelReachability::ostrelReachabilityForInternetConnection() {
  // 0.0.0.0 stands for the default route.
  return std::unique_ptr<OstrelReachability>(new OstrelReachability("InternetConnection", ""));
}

std::unique_ptr<OstrelReachability> OstrelReachability::ostrelReachabilityForLocalWiFi() {
  // ostrelNetworkStatusForFlags compares the key with this exact text to pick the link-local rule,
  // so the two literals must stay the same.
  return std::unique_ptr<OstrelReachability>(new OstrelReachability("LocalWiFiConnection", "169.254.0.0"));
}

// The observer captures a bare this; left registered, it could post a change on behalf of a
// destroyed object.
OstrelReachability::~OstrelReachability() {
  ostrelStopNotifier();
}

std::string OstrelReachability::key() const {
  std::lock_guard<std::mutex> lock(mu_);
  return key_;
}

bool OstrelReachability::ostrelStartNotifier() {
  auto provider = host::net::ReachabilityProvider::Current();
  if (!provider) return false;
  std::lock_guard<std::mutex> lock(mu_);
  // A second start keeps the observer already registered and reports success, so one change isn't
  // posted twice.
  if (observer_ != 0) return true;
  provider_ = provider;
  // This object goes out as the notification's sender; updateNetworkStatus recognises its own
  // target by that pointer.
  observer_ =
      provider->AddObserver([this] { host::NotificationCenter::Default().Post(kChangedNotification, this); });
  return observer_ != 0;
}

void OstrelReachability::ostrelStopNotifier() {
  std::lock_guard<std::mutex> lock(mu_);
  // Removal goes to the provider that issued the id, since Current() may return another one by
  // now. Clearing both fields makes a repeated stop, the destructor's included, do nothing.
  if (provider_ && observer_ != 0) provider_->RemoveObserver(observer_);
  observer_ = 0;
  provider_.reset();
}

// Asks the current provider afresh on each call, so it works without a started notifier. The
// result is either 0 or 0x20002 (reachable and direct); having no provider counts as unreachable.
uint32_t OstrelReachability::ostrelReachabilityFlags() const {
  auto provider = host::net::ReachabilityProvider::Current();
  if (!provider) return 0;
  auto status = provider->StatusForHost(host_);
  if (status == host::net::ReachabilityStatus::kNotReachable) return 0;
  return kReachable | kIsDirect;
}

int OstrelReachability::ostrelNetworkStatusForFlags(uint32_t flags) const {
  if ((flags & kReachable) == 0) return kNotReachable;
  // Once kReachable is set, the link-local target looks at kIsDirect alone: 0x20002 gives Wi-Fi,
  // 0x2 gives not reachable, and the cellular bit isn't consulted.
  if (key() == "LocalWiFiConnection") return (flags & kIsDirect) != 0 ? kReachableViaWiFi : kNotReachable;
  if ((flags & kIsWWAN) != 0) return kReachableViaWWAN;
  // Drops kReachable, kIsLocalAddress and kIsDirect and keeps the bits that qualify the
  // connection. The 0x20002 from ostrelReachabilityFlags leaves 0 and ends as Wi-Fi.
  uint32_t m = flags & ~0x30002u;
  // 5 is kTransientConnection plus kConnectionRequired with nothing else; it must be caught before
  // the transient test below, which would call it Wi-Fi.
  if (m == 5) return kNotReachable;
  if ((flags & kTransientConnection) != 0) return kReachableViaWiFi;
  if (m == 0) return kReachableViaWiFi;
  return (flags & kConnectionRequired) != 0 ? kReachableViaWiFi : kNotReachable;
}

int OstrelReachability::ostrelCurrentReachabilityStatus() const {
  return ostrelNetworkStatusForFlags(ostrelReachabilityFlags());
}

bool OstrelReachability::isOstrelConnectionRequired() const {
  // ostrelReachabilityFlags sets no connection bits, so this query and the two after it answer
  // false at present.
  return (ostrelReachabilityFlags() & kConnectionRequired) != 0;
}

bool OstrelReachability::isOstrelConnectionOnDemand() const {
  uint32_t f = ostrelReachabilityFlags();
  return (f & kConnectionRequired) != 0 && (f & (kConnectionOnTraffic | kConnectionOnDemand)) != 0;
}

bool OstrelReachability::isOstrelUserInterventionRequired() const {
  uint32_t f = ostrelReachabilityFlags();
  return (f & kConnectionRequired) != 0 && (f & kInterventionRequired) != 0;
}

// ---------------------------------------------------------------------------------------------
// OstrelNetworkUtil

namespace {

// Before initNetworkReachability runs, the network counts as reachable although the status code is
// still 0.
struct NetState {
  // Recursive, so a change notification delivered on a thread that already holds the lock can take
  // it again in updateNetworkStatus.
  std::recursive_mutex mu;
  bool setup = false;
  bool reachable = true;
  int status = 0;
  std::unique_ptr<OstrelReachability> target;
  host::NotificationCenter::ObserverToken observer = 0;
  bool endpointsLoaded = false;
  std::string serverURL, adServerUrl, adLogServerUrl, appCloudServerUrl;
};

// Allocated once and never freed, so calls made while static objects are being destroyed still
// find it.
NetState& N() {
  static NetState* state = new NetState();
  return *state;
}

// Only the address is used, as a sender identity; the value is never read.
const int kNotificationTag = 0;

void LoadEndpoints() {
  // Called with the lock held.
  if (N().endpointsLoaded) return;
  // The settings are read once, at the first get or set of an endpoint. Later changes to them
  // aren't seen until ResetForTesting clears endpointsLoaded.
  host::Settings& settings = host::Settings::Current();
  N().serverURL = settings.Get(OstrelNetworkUtil::kSecureReportUrlSetting);
  N().adServerUrl = settings.Get(OstrelNetworkUtil::kAdServerUrlSetting);
  N().adLogServerUrl = settings.Get(OstrelNetworkUtil::kAdLogServerUrlSetting);
  N().appCloudServerUrl = settings.Get(OstrelNetworkUtil::kAppCloudServerUrlSetting);
  N().endpointsLoaded = true;
}

// Call with the lock held. Turns the target's status into the code networkStatus() returns: Wi-Fi
// 1 becomes 2, cellular 2 becomes 3, anything else becomes 0 and unreachable.
void ApplyStatus(int status) {
  if (status == OstrelReachability::kReachableViaWWAN) {
    N().reachable = true;
    N().status = 3;
  } else if (status == OstrelReachability::kReachableViaWiFi) {
    N().reachable = true;
    N().status = 2;
  } else {
    N().reachable = false;
    N().status = 0;
  }
}

std::string Get(std::string NetState::*field) {
  std::lock_guard<std::recursive_mutex> lock(N().mu);
  LoadEndpoints();
  return N().*field;
}

void Set(std::string NetState::*field, const std::string& url) {
  OstrelUtil::Guard([&] {
    std::lock_guard<std::recursive_mutex> lock(N().mu);
    // Loading comes before the assignment; otherwise the first later read would load the settings
    // over the URL set here.
    LoadEndpoints();
    if (N().*field != url) N().*field = url;
  });
}

}  // namespace

const void* OstrelNetworkUtil::NotificationObject() {
  return &kNotificationTag;
}

void OstrelNetworkUtil::initNetworkReachability() {
  std::lock_guard<std::recursive_mutex> lock(N().mu);
  if (N().setup) return;
  // Registered before the target starts, so that its first change already finds a listener. No
  // sender is named here; updateNetworkStatus does the filtering.
  N().observer = host::NotificationCenter::Default().AddObserver(
      OstrelReachability::kChangedNotification, nullptr,
      [](const host::Notification& n) { updateNetworkStatus(n); });
  std::string watched = host::Settings::Current().Get(kWatchedHostSetting);
  N().target = watched.empty() ? OstrelReachability::ostrelReachabilityForInternetConnection()
                               : OstrelReachability::ostrelReachabilityWithHostName(watched);
  if (N().target) N().target->ostrelStartNotifier();
  // The starting status comes from the default route even when a particular host is watched. It is
  // stored without posting the status notification.
  int status =
      OstrelReachability::ostrelReachabilityForInternetConnection()->ostrelCurrentReachabilityStatus();
  OstrelUtil::DebugLog("initial network status [%d] ========= ", status);
  ApplyStatus(status);
  N().setup = true;
}

void OstrelNetworkUtil::updateNetworkStatus(const host::Notification& notification) {
  {
    std::lock_guard<std::recursive_mutex> lock(N().mu);
    const auto* target = static_cast<const OstrelReachability*>(notification.object);
    // The sender is only compared as a pointer until it proves to be the current target, so
    // changes of other targets are dropped before it is dereferenced.
    if (target == nullptr || target != N().target.get()) return;
    int status = target->ostrelCurrentReachabilityStatus();
    OstrelUtil::DebugLog("updated network status [%d] ======== ", status);
    ApplyStatus(status);
  }
  // Posted after the scope above has released its lock, so observers aren't run under it. It goes
  // out for each accepted change, even when the status code stays the same.
  host::NotificationCenter::Default().Post(kOstrelNetworkStatusChangedNotification, NotificationObject());
}

bool OstrelNetworkUtil::isNetworkReachable() {
  std::lock_guard<std::recursive_mutex> lock(N().mu);
  return N().reachable;
}

int OstrelNetworkUtil::networkStatus() {
  std::lock_guard<std::recursive_mutex> lock(N().mu);
  return N().status;
}

std::string OstrelNetworkUtil::serverURL() {
  return Get(&NetState::serverURL);
}
void OstrelNetworkUtil::setServerURL(const std::string& url) {
  Set(&NetState::serverURL, url);
}
std::string OstrelNetworkUtil::adServerUrl() {
  return Get(&NetState::adServerUrl);
}
void OstrelNetworkUtil::setAdServerUrl(const std::string& url) {
  Set(&NetState::adServerUrl, url);
}
std::string OstrelNetworkUtil::adLogServerUrl() {
  return Get(&NetState::adLogServerUrl);
}
void OstrelNetworkUtil::setAdLogServerUrl(const std::string& url) {
  Set(&NetState::adLogServerUrl, url);
}
std::string OstrelNetworkUtil::appCloudServerUrl() {
  return Get(&NetState::appCloudServerUrl);
}
void OstrelNetworkUtil::setAppCloudServerUrl(const std::string& url) {
  Set(&NetState::appCloudServerUrl, url);
}

void OstrelNetworkUtil::setSecureTransportEnabled(bool secure) {
  host::Settings& settings = host::Settings::Current();
  // Replaces whatever report URL was set before, including one given to setServerURL; the ad and
  // app cloud endpoints stay as they are.
  setServerURL(settings.Get(secure ? kSecureReportUrlSetting : kPlainReportUrlSetting));
}

void OstrelNetworkUtil::ResetForTesting() {
  std::lock_guard<std::recursive_mutex> lock(N().mu);
  if (N().observer != 0) host::NotificationCenter::Default().RemoveObserver(N().observer);
  N().observer = 0;
  // Destroying the target also stops its notifier.
  N().target.reset();
  N().setup = false;
  N().reachable = true;
  N().status = 0;
  N().endpointsLoaded = false;
  N().serverURL.clear();
  N().adServerUrl.clear();
  N().adLogServerUrl.clear();
  N().appCloudServerUrl.clear();
}
