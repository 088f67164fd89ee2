// VLAPIRequest: registry, session, signed parameters, sending and the reply envelope.
#include "vuz/Velmora/SDK/VLAPIRequest.h"

#include <mutex>
#include <vector>

#include "host/core/Device.h"
#include "host/core/Pasteboard.h"
#include "host/core/RunLoop.h"
#include "host/core/UserDefaults.h"
#include "vuz/Velmora/SDK/JSON/TKJsonParser.h"
#include "vuz/Velmora/SDK/SlotUDID.h"
#include "vuz/Velmora/SDK/VLCommon.h"
#include "vuz/Velmora/SDK/VLEmbeddedBitmaps.h"
#include "vuz/Velmora/SDK/VLStringUtil.h"

namespace {

// Carries a signed GET from creation to the delegate's callback. Creation puts the request in the
// registry, whose shared pointer keeps it alive; sending builds the URL once and starts the
// transfer, whose callbacks collect the status and body. The finished body is parsed and judged,
// and either outcome tells the delegate first and then finishes the request, which takes it out of
// the registry. Because a delegate may cancel from inside a callback, the callbacks hold their own
// reference while they run. The session string is shared by all requests and guarded by a mutex.
std::set<std::shared_ptr<VLAPIRequest>>& Registry() {
  static std::set<std::shared_ptr<VLAPIRequest>> registry;
  return registry;
}

std::mutex gSessionMutex;
std::optional<std::string> gSession;

}  // namespace

VLAPIRequest::VLAPIRequest(std::string token, std::string secret)
    : token_(std::move(token)), secret_(std::move(secret)) {
  // Before anything is sent or logged.
  velmora::RegisterSecret(token_);
  // Uses the members, because the parameters were already moved from.
  velmora::RegisterSecret(secret_);
}

VLAPIRequest::~VLAPIRequest() {
  // The connection was given a bare pointer to this object as its delegate, so it is stopped
  // before the object goes away.
  if (connection_) connection_->Cancel();
}

std::shared_ptr<VLAPIRequest> VLAPIRequest::requestForApp(const std::string& token,
                                                          const std::string& secret) {
  return Create<VLAPIRequest>(token, secret);
}

void VLAPIRequest::Register(const std::shared_ptr<VLAPIRequest>& request) {
  // Class start: warm the resolver for the service's hosts, once per process.
  static bool started = false;
  if (!started) {
    started = true;
    VLNetworkUtil::sharedInstance().checkDNSResolutionForURLPath(velmora::ApiBaseUrl());
    VLNetworkUtil::sharedInstance().checkDNSResolutionForURLPath(velmora::MediaBaseUrl());
  }
  Registry().insert(request);
}

const std::set<std::shared_ptr<VLAPIRequest>>& VLAPIRequest::allRequests() {
  return Registry();
}

void VLAPIRequest::cancelAllRequestsWithDelegate(const VLAPIRequestDelegate* delegate) {
  if (delegate == nullptr) return;
  // Cancelling erases from the registry, which would invalidate the iterator of a loop over it, so
  // the matches are collected first.
  std::vector<std::shared_ptr<VLAPIRequest>> matching;
  for (const auto& request : Registry()) {
    if (request->delegate_ == delegate) matching.push_back(request);
  }
  for (const auto& request : matching) request->cancel();
}

// Hash codes are not checked for uniqueness: with duplicates the first in pointer order is
// returned. Requests that were never given a code have 0, so asking for 0 can find them.
std::shared_ptr<VLAPIRequest> VLAPIRequest::requestWithHashCode(int32_t hashCode) {
  for (const auto& request : Registry()) {
    if (request->hashCode_ == hashCode) return request;
  }
  return nullptr;
}

bool VLAPIRequest::cancelRequestWithHashCode(int32_t hashCode) {
  auto request = requestWithHashCode(hashCode);
  if (!request) return false;
  request->cancel();
  return true;
}

std::string VLAPIRequest::base64SignatureWithString(const std::string& text) {
  return VLStringUtil::b64DigestForString(text);
}

std::string VLAPIRequest::session() {
  std::lock_guard<std::mutex> lock(gSessionMutex);
  // An unset value means the pasteboard has not been read yet; an empty string means it was read
  // and held nothing, so it is not read again.
  if (!gSession) {
    auto board = host::Pasteboard::Named(kSessionPasteboard, false);
    gSession = board ? board->string().value_or("") : "";
  }
  return *gSession;
}

void VLAPIRequest::setSession(const std::optional<std::string>& session) {
  // One lock covers the pasteboard write and the copy in memory, so session() cannot read between
  // the two.
  std::lock_guard<std::mutex> lock(gSessionMutex);
  if (session == gSession) return;
  if (auto board = host::Pasteboard::Named(kSessionPasteboard, true)) board->setString(session.value_or(""));
  gSession = session;
}

bool VLAPIRequest::optOutStatus() {
  // A choice that cannot be read now is not taken for "not opted out": the device's address
  // stays unsent this run.
  if (velmora::UserDefaultsCannotBeReadNow()) return true;
  return host::UserDefaults::Standard().boolForKey("VelmoraOptOutStatus");
}

void VLAPIRequest::setOptOutStatus(bool optOut) {
  auto& defaults = host::UserDefaults::Standard();
  defaults.setBool(optOut, "VelmoraOptOutStatus");
  defaults.synchronize();
}

void VLAPIRequest::ResetForTesting() {
  {
    std::lock_guard<std::mutex> lock(gSessionMutex);
    gSession.reset();
  }
  // The copy keeps the requests alive while their connections are cancelled. This path bypasses
  // finish(), and the delegates are not told.
  auto live = Registry();
  for (const auto& request : live) {
    if (request->connection_) request->connection_->Cancel();
  }
  Registry().clear();
}

const host::ValueDictionary& VLAPIRequest::signedParameters() {
  // Kept after the first build, since building again would draw a new nonce and with it a
  // different signature.
  if (signedParameters_) return *signedParameters_;
  const VLEnvironment env = VLCurrentEnvironment();
  const bool landscape = env.statusBarOrientation == 3 || env.statusBarOrientation == 4;
  // The sides are swapped for orientations 3 and 4: a frame of 320 by 480 is then reported as
  // width 480 and height 320.
  const double width = landscape ? env.frameHeight : env.frameWidth;
  const double height = landscape ? env.frameWidth : env.frameHeight;
  const std::string nonce = VLStringUtil::uuid();
  // Session, install id and nonce are each read once, so the values signed are exactly the values
  // sent, even if setSession() runs in between.
  const std::string sessionString = session();
  const std::string gid = VLGID();
  const std::string signature =
      base64SignatureWithString(token_ + ":" + sessionString + ":" + gid + ":" + nonce + ":" + secret_);
  const host::DeviceFacts facts = host::Device::Facts();

  // The subclass's parameters go in first, so a base parameter of the same name replaces them.
  host::ValueDictionary params = additionalParameters();
  params.set("token", host::Value(token_));
  params.set("signature", host::Value(signature));
  params.set("nonce", host::Value(nonce));
  params.set("app", host::Value(env.bundleIdentifier));
  params.set("hardware", host::Value(DeviceHardware()));
  params.set("os", host::Value(facts.systemName + " " + facts.systemVersion));
  params.set("idiom", host::Value(env.idiom.value_or(0)));
  params.set("app_version", host::Value(env.bundleVersion.value_or("NA")));
  params.set("connection", host::Value(VLNetworkStatus()));
  params.set("sdk-ios", host::Value(velmora::kSdkVersion));
  params.set("languages", host::Value(env.language));
  params.set("session", host::Value(sessionString));
  params.set("gid", host::Value(gid));
  params.set("width", host::Value(width));
  params.set("height", host::Value(height));
  params.set("scale", host::Value(env.scale));
  signedParameters_ = std::move(params);
  return *signedParameters_;
}

std::string VLAPIRequest::signedParameterString() {
  return StringFromQueryComponents(signedParameters()).value_or("");
}

std::string VLAPIRequest::URL() {
  // Kept, so the URL that is logged, sent and asked for later is the same text.
  if (!url_) url_ = urlPath() + "?" + signedParameterString();
  return *url_;
}

void VLAPIRequest::startLoad(const std::string& url, host::net::CachePolicy policy) {
  host::net::HttpRequest request(url);
  request.cachePolicy = policy;
  request.timeoutSeconds = kTimeoutSeconds;
  request.maxBodyBytes = kMaxReplyBytes;
  // Every hop stays on the API's own host, over https unless the settings allow plain http.
  request.urlRule = velmora::ApiUrlRule();
  // The client is held as a member so that it outlives this call; a second load replaces it and
  // the connection.
  client_ = std::make_unique<host::net::HttpClient>(host::RunLoop::Main());
  connection_ = client_->Start(std::move(request), this);
}

void VLAPIRequest::send() {
  // The sent flag is never cleared, so a request goes out at most once, and one cancelled before
  // sending never does.
  if (sent_ || finished_) return;
  sent_ = true;
  const std::string url = URL();
  velmora::VLLog("Sending request: %s", url.c_str());
  startLoad(url, host::net::CachePolicy::kReloadIgnoringLocalCacheData);
}

// Ends the request without a success or failure report to the delegate.
void VLAPIRequest::cancel() {
  velmora::VLLog("%s canceled!", className().c_str());
  finish();
}

// May run more than once for one request: the erase succeeds only the first time, so the delayed
// release is posted once. The reference is taken before the erase because the registry may hold
// the last one.
void VLAPIRequest::finish() {
  if (connection_) connection_->Cancel();
  finished_ = true;
  auto& registry = Registry();
  auto self = shared_from_this();
  if (registry.erase(self) > 0) {
    // The registry's hold ends at the next turn of the loop, never inside a callback of the
    // connection that this request owns.
    host::RunLoop::Main().Post([keep = std::move(self)] {});
  }
}

void VLAPIRequest::DidReceiveResponse(host::net::HttpTask&, const host::net::HttpResponse& response) {
  velmora::VLLog("Request recieved HTTP response: %d", response.status);
  status_ = response.status;
  // Each response starts an empty body, so bytes received under an earlier one do not mix with it.
  connectionData_.clear();
}

void VLAPIRequest::DidReceiveData(host::net::HttpTask&, const uint8_t* data, size_t size) {
  connectionData_.append(reinterpret_cast<const char*>(data), size);
}

void VLAPIRequest::DidFinish(host::net::HttpTask&) {
  velmora::VLLog("Request finished!");
  auto keep = shared_from_this();
  if (delegate_) delegate_->requestDidFinishLoading(*this);
  // The delegate may have cancelled during the call above; the reply is then neither parsed nor
  // reported.
  if (finished_) return;
  TKJsonParser parser;
  auto reply = parser.objectWithString(std::string_view(connectionData_));
  // A body that does not parse is passed on as null, which fails the dictionary check and is
  // reported as a failure.
  processRequestResponse(reply ? *reply : host::Value(), status_);
}

void VLAPIRequest::DidFail(host::net::HttpTask&, const host::ErrorPtr& error) {
  // The error's domain and code say what kind of failure it was; its words are the transfer's own.
  velmora::VLLog("Request failed with error: %s", error ? error->description().c_str() : "");
  auto keep = shared_from_this();
  didFailWithError(error);
  // didFailWithError() already finishes in this class; the repeat does no harm and also ends the
  // request when a subclass overrides that hook without finishing.
  finish();
}

void VLAPIRequest::processRequestResponse(const host::Value& reply, int status) {
  // The status is judged before the body, so a 404 fails even with a well-formed envelope. Status
  // 0 means no response was recorded, and the body alone decides.
  if (status != 0 && (status < 200 || status > 299)) {
    velmora::VLLog("Error response: HTTP status %d", status);
    didFailWithError(VLCreateError(0));
    return;
  }
  if (!reply.isDictionary()) {
    velmora::VLLog("Error response: the reply is not a JSON object");
    didFailWithError(VLCreateError(0));
    return;
  }
  const host::Value error = reply["error"];
  if (!error.isNull()) {
    velmora::VLLog("Error response: %s", error.description().c_str());
    // The delegate gets the same error for a bad status, a malformed reply and a reported error;
    // only the log tells them apart.
    didFailWithError(VLCreateError(0));
    return;
  }
  // A reply such as {"error": null} still succeeds, so delegates and overrides must accept a null
  // payload.
  didSucceedWithResponse(reply["response"]);
}

void VLAPIRequest::didSucceedWithResponse(const host::Value& payload) {
  auto keep = shared_from_this();
  if (delegate_) delegate_->requestDidSucceedWithResponse(*this, payload);
  // Comes after the delegate's call, so the request is still registered and can be found by its
  // hash code during the callback.
  finish();
}

void VLAPIRequest::didFailWithError(const host::ErrorPtr& error) {
  auto keep = shared_from_this();
  if (delegate_) delegate_->requestDidFailWithError(*this, error);
  finish();
}
