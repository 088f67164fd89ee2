// VLURLLoader, the sub-content request and the purchase record.
#include "vuz/Velmora/SDK/VLURLLoader.h"

#include <vector>

#include "host/core/NotificationCenter.h"
#include "host/core/RunLoop.h"
#include "host/services/UrlOpener.h"
#include "vuz/Velmora/SDK/VLCommon.h"

namespace {
// The set owns its loaders: open() adds a strong reference, so a loader lives on even if the
// caller drops its pointer, until invalidate() erases it. Being in the set also marks a loader as
// still active.
std::set<std::shared_ptr<VLURLLoader>>& Loaders() {
  static std::set<std::shared_ptr<VLURLLoader>> loaders;
  return loaders;
}
}  // namespace

std::shared_ptr<VLURLLoader> VLURLLoader::Make() {
  return std::shared_ptr<VLURLLoader>(new VLURLLoader());
}

std::shared_ptr<VLURLLoader> VLURLLoader::openDeviceURL(const std::string& url) {
  auto loader = Make();
  loader->setTargetURL(url);
  loader->open();
  return loader;
}

const std::set<std::shared_ptr<VLURLLoader>>& VLURLLoader::allLoaders() {
  return Loaders();
}

// The matches are copied out first because invalidate() erases from the set, which would break a
// loop still walking it. A null delegate matches the loaders that have none.
void VLURLLoader::invalidateAllLoadersWithDelegate(const VLURLLoaderDelegate* delegate) {
  std::vector<std::shared_ptr<VLURLLoader>> matching;
  for (const auto& loader : Loaders()) {
    if (loader->delegate_ == delegate) matching.push_back(loader);
  }
  for (const auto& loader : matching) loader->invalidate();
}

void VLURLLoader::ResetForTesting() {
  auto loaders = Loaders();
  for (const auto& loader : loaders) loader->stopConnection();
  Loaders().clear();
}

VLURLLoader::~VLURLLoader() {
  if (connection_) connection_->Cancel();
}

// Moving client_ out leaves it null, so a second call posts nothing. The shared pointer keeps the
// lambda copyable, which a captured unique pointer would not.
void VLURLLoader::stopConnection() {
  if (connection_) connection_->Cancel();
  connection_.reset();
  // The client goes at the next turn, never inside its own callback.
  if (client_)
    host::RunLoop::Main().Post([client = std::shared_ptr<host::net::HttpClient>(std::move(client_))] {});
}

void VLURLLoader::open() {
  if (targetURL_.empty()) return;
  velmora::VLLog("opening url %s", targetURL_.c_str());
  totalRedirects_ = 0;
  stopConnection();
  auto self = shared_from_this();
  Loaders().insert(self);
  // The first request goes through the same checks as every redirect, as the connection
  // would ask before sending it; they run at the next turn, like the connection's callbacks.
  host::RunLoop::Main().Post([weak = std::weak_ptr<VLURLLoader>(self), url = targetURL_] {
    // The weak pointer and the set lookup cover the gap before this turn: a loader invalidated
    // meanwhile sends nothing.
    auto loader = weak.lock();
    if (!loader || !Loaders().count(loader)) return;
    if (!loader->willSendRequest(url)) return;
    host::net::HttpRequest request(url);
    request.maxRedirects = 100;  // counted here
    request.maxBodyBytes = kMaxPageBytes;
    loader->client_ = std::make_unique<host::net::HttpClient>(host::RunLoop::Main());
    loader->connection_ = loader->client_->Start(std::move(request), loader.get());
  });
}

// False means finish() has already run and the loader is done, so callers must send nothing more.
// The first request counts too: with a limit of 3, the first request and one redirect pass, and
// the second redirect ends the load. Reaching the limit goes through finish(), not fail(), with
// the URL just recorded.
bool VLURLLoader::willSendRequest(const std::string& url) {
  targetURL_ = url;
  if (velmora::HostMatchesSuffix(velmora::HostOfUrl(url), velmora::StoreHostSuffix())) {
    velmora::VLLog("detected app store URL: %s", url.c_str());
    finish();
    return false;
  }
  ++totalRedirects_;
  if (totalRedirects_ < kMaxRedirects) return true;
  velmora::VLLog("max redirects with URL %s", url.c_str());
  finish();
  return false;
}

bool VLURLLoader::WillRedirect(host::net::HttpTask& task, host::net::HttpRequest& next,
                               const host::net::HttpResponse&) {
  // Ending the load drops the set's reference, which may be the last; this one keeps the object
  // alive until the method returns.
  auto keep = shared_from_this();
  if (willSendRequest(next.url)) return true;
  task.Cancel();
  return false;
}

void VLURLLoader::DidReceiveResponse(host::net::HttpTask& task, const host::net::HttpResponse& response) {
  auto keep = shared_from_this();
  task.Cancel();  // no body is read
  // A 204 finishes, while a 304 or 404 fails.
  if (response.status > 299) {
    velmora::VLLog("failing with URL %s", targetURL_.c_str());
    fail();
  } else {
    velmora::VLLog("finishing with URL %s", targetURL_.c_str());
    finish();
  }
}

void VLURLLoader::DidFail(host::net::HttpTask&, const host::ErrorPtr& error) {
  auto keep = shared_from_this();
  velmora::VLLog("failing with error: %s", error ? error->localizedDescription().c_str() : "");
  fail();
}

void VLURLLoader::finish() {
  auto keep = shared_from_this();
  // Only web pages and the store's links leave the game.
  const std::string scheme = host::services::UrlOpener::SchemeOf(targetURL_);
  // A store link passes by its host whatever its scheme; any other URL needs http or https.
  const bool allowed = scheme == "http" || scheme == "https" ||
                       velmora::HostMatchesSuffix(velmora::HostOfUrl(targetURL_), velmora::StoreHostSuffix());
  if (!allowed || !host::services::UrlOpener::Current()->CanOpen(targetURL_)) {
    fail();
    return;
  }
  VLURLLoaderDelegate* delegate = delegate_;
  // The delegate must be told before invalidate(), which clears delegate_.
  if (delegate) delegate->loaderFinished(*this);
  invalidate();
  if (opensFinalURLOnDevice_) host::services::UrlOpener::Current()->Open(targetURL_);
}

void VLURLLoader::fail() {
  auto keep = shared_from_this();
  if (delegate_) delegate_->loaderFailed(*this);
  invalidate();
}

void VLURLLoader::invalidate() {
  auto keep = shared_from_this();
  delegate_ = nullptr;
  stopConnection();
  // Only the call that really removes the loader posts. The posted reference delays destruction to
  // a later turn, so the destructor does not run inside a callback of its own connection.
  if (Loaders().erase(keep) > 0) host::RunLoop::Main().Post([keep] {});
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<VLPublisherSubContentRequest> VLPublisherSubContentRequest::requestForApp(
    const std::string& token, const std::string& secret) {
  return Create<VLPublisherSubContentRequest>(token, secret);
}

std::string VLPublisherSubContentRequest::URL() {
  // The path is built on first use, and later calls return the same string.
  if (!url_) url_ = urlPath();
  return *url_;
}

std::string VLPurchase::stringForResolution(int resolution) {
  switch (resolution) {
    case 0:
      return "buy";
    case 1:
      return "cancel";
    case 3:
      return "failure";
    // Any unlisted code lands here, 2 included.
    default:
      return "error";
  }
}

// The resolution travels as text one level down: 1 is posted as "response" holding "resolution" =
// "cancel", beside the "callback" value.
void VLPurchase::reportResolution(int resolution) const {
  host::ValueDictionary info{
      {"callback", host::Value(callback)},
      {"response",
       host::Value(host::ValueDictionary{{"resolution", host::Value(stringForResolution(resolution))}})}};
  host::NotificationCenter::Default().Post(kVLContentViewVLCallbackNotification, nullptr, std::move(info));
}
