// FBRequestConnection: building the HTTP request (single call or batch, multipart body,
// flattening of posted graph objects), starting it (cache identity, token-extension
// piggyback) and completing it (parsing, error checks, session repair, handlers in order).
#include "ios-sdk/src/FBRequestConnection.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "host/net/UrlRule.h"
#include "ios-sdk/src/FBDataDiskCache.h"
#include "ios-sdk/src/FBError.h"
#include "ios-sdk/src/FBRequestBody.h"
#include "ios-sdk/src/FBSession.h"
#include "ios-sdk/src/FBSettings.h"
#include "ios-sdk/src/FBSystemAccountStoreAdapter.h"
#include "ios-sdk/src/FBTKJSON.h"
#include "ios-sdk/src/FBURLConnection.h"
#include "ios-sdk/src/FBUtility.h"

namespace fbsdk {

namespace {

// Sends one or more API requests as a single HTTP call and gives each its own result. Starting
// builds the HTTP request, directly from one request or as a batch with a JSON list, and may add
// requests that extend session tokens. The answer, from the network or the disk cache, is brought
// into a list of results, checked for errors and passed to the handlers or the legacy delegate.
// Requests can be added only before the start, and their order must not change, since results are
// matched to them by position.
constexpr const char* kNonJSONResultKey = "FACEBOOK_NON_JSON_RESULT";

std::string Upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool IsFileParameter(const FBParameterValue& v) {
  return !std::holds_alternative<std::string>(v);
}

std::string ValueText(const host::Value& v) {
  if (v.isString()) return v.asString();
  if (v.isBool()) return v.boolValue() ? "1" : "0";
  return v.description();
}

// The cache-key form of a request URL: every "access_token" value of the query replaced by the
// digest of the token, whether it came from the session or from the caller's parameters.
std::string CacheSafeURL(const std::string& url) {
  const std::string marker = "access_token=";
  const size_t query = url.find('?');
  if (query == std::string::npos) return url;
  const size_t fragment = url.find('#', query);
  // The query ends at the fragment if there is one, and the text from # onwards is copied
  // unchanged at the end.
  const size_t queryEnd = fragment == std::string::npos ? url.size() : fragment;
  std::string out = url.substr(0, query + 1);
  size_t pos = query + 1;
  while (pos <= queryEnd) {
    size_t next = url.find('&', pos);
    if (next == std::string::npos || next > queryEnd) next = queryEnd;
    const std::string pair = url.substr(pos, next - pos);
    // The name has to start the pair, so a longer name that merely ends in access_token is not
    // touched. The value is decoded before it is digested, which gives a token the same key
    // however it was escaped. For me?access_token=T&limit=5 the result is me?access_token=
    // followed by the digest of T and &limit=5.
    if (pair.compare(0, marker.size(), marker) == 0)
      out += marker +
             FBDataDiskCache::tokenDigest(FBUtility::stringByURLDecodingString(pair.substr(marker.size())));
    else
      out += pair;
    if (next < queryEnd) out += '&';
    pos = next + 1;
  }
  out += url.substr(queryEnd);
  return out;
}

}  // namespace

std::string FBRequestMetadata::description() const {
  char buffer[64];
  snprintf(buffer, sizeof buffer, "%p", static_cast<const void*>(this));
  return "<FBRequestMetadata: " + std::string(buffer) + ", batchEntryName: " + batchEntryName +
         ", completionHandler: " + (completionHandler ? "set" : "0x0") +
         ", request: " + (request ? request->description() : std::string("(null)")) + ">";
}

FBRequestConnection::FBRequestConnection(double timeout)
    : timeout_(timeout), logger_(std::make_unique<FBLogger>(FBLoggingBehaviorFBRequests)) {}

FBRequestConnection::~FBRequestConnection() {
  if (connection_) connection_->cancel();
}

FBRequestConnectionPtr FBRequestConnection::init() {
  return initWithTimeout(kDefaultTimeout);
}

FBRequestConnectionPtr FBRequestConnection::initWithTimeout(double timeout) {
  return FBRequestConnectionPtr(new FBRequestConnection(timeout));
}

const std::string& FBRequestConnection::userAgent() {
  static const std::string agent = std::string("FBiOSSDK") + "." + "3.2.0.0";
  return agent;
}

void FBRequestConnection::addRequest(FBRequestPtr request, FBRequestHandler handler,
                                     const std::string& batchEntryName) {
  // Both a start and setUrlRequest leave the created state, so either one closes the list. Token
  // extension requests come through here too, which is why they are added before the start changes
  // the state.
  FBAssert(state_ == kStateCreated, "Requests must be added before starting or cancelling.");
  requests_.push_back(FBRequestMetadata{batchEntryName, std::move(handler), std::move(request)});
}

host::net::HttpRequest FBRequestConnection::urlRequest() {
  host::net::HttpRequest request;
  if (internalUrlRequest_) {
    // A request set by the caller is logged here, without a body size or body text. One built from
    // the list is logged inside requestWithBatch instead.
    internalUrlRequest_->headers.Set("User-Agent", userAgent());
    logRequest(*internalUrlRequest_, 0, nullptr, nullptr);
    request = *internalUrlRequest_;
  } else {
    request = requestWithBatch(timeout_);
  }
  // A Graph or REST call carries an access token in its address and body: every hop stays on
  // the origin it was sent to, over https, and a redirect anywhere else fails the call.
  request.urlRule = host::net::UrlRule::SameOrigin(request.url);
  request.urlRule.allowPlainHttp = false;
  return request;
}

void FBRequestConnection::setUrlRequest(host::net::HttpRequest request) {
  // This may be called again before the start, and the last request wins. Requests added earlier
  // stay in the list: their count still decides how the answer is parsed, and their handlers still
  // receive the results.
  FBAssert(state_ == kStateCreated || state_ == kStateSerialized,
           "Cannot set urlRequest after starting or cancelling.");
  state_ = kStateSerialized;
  internalUrlRequest_ = std::move(request);
}

std::string FBRequestConnection::urlStringForSingleRequest(FBRequest& request, bool forBatch) {
  // These parameters are written into the request itself, not into a copy. requestWithBatch
  // depends on that, because it copies the parameter list afterwards and a single POST then
  // carries them in its body as well.
  request.parameters().set("format", std::string("json"));
  request.parameters().set("sdk", std::string("ios"));
  if (request.session() && request.session()->accessTokenData()) {
    const std::string token = request.session()->accessToken();
    request.parameters().set("access_token", token);
    // The token is registered before the URL that contains it can reach the log.
    FBLogger::registerStringToReplace(token, kFBAccessTokenReplacement);
  }
  std::string base;
  // A REST method name takes precedence over a graph path. Inside a batch the base stays relative,
  // so a REST call starts with method/ and a graph call with its path alone; a single call gets
  // the full base URL in front.
  if (!request.restMethod().empty())
    base = forBatch ? "method/" + request.restMethod() : FBSettings::restBaseURL() + request.restMethod();
  else
    base = forBatch ? request.graphPath() : FBSettings::graphBaseURL() + "/" + request.graphPath();
  return FBRequest::serializeURL(base, request.parameters(), request.HTTPMethod());
}

std::string FBRequestConnection::batchAppID() const {
  // The first session with an app ID decides for the whole batch, and the default app ID is used
  // if there is none. An empty result stops a batch from being built and keeps token extension
  // requests out.
  for (const FBRequestMetadata& m : requests_)
    if (m.request->session() && !m.request->session()->appID().empty()) return m.request->session()->appID();
  return FBSession::defaultAppID().value_or(std::string());
}

bool FBRequestConnection::isOpenGraphActionPath(const std::string& path) {
  // Both forms of the prefix occur: a single call passes its path with a slash put in front, while
  // a batch entry passes its relative URL as it is.
  if (path.rfind("me/", 0) != 0 && path.rfind("/me/", 0) != 0) return false;
  const size_t colon = path.find(':');
  if (colon == std::string::npos || colon <= 3) return false;
  const size_t question = path.find('?');
  // The colon has to come before the query: me/shop:buy is an action path, but me/feed?q=a:b is
  // not. This matters for batch entries, whose path includes the query.
  return question == std::string::npos || colon < question;
}

void FBRequestConnection::processGraphObject(const FBGraphObjectPtr& object, const std::string& path,
                                             const FlattenAction& action) {
  const bool isAction = isOpenGraphActionPath(path);
  // On an action path the top-level key image is passed by value. Objects under other keys are
  // reduced to a reference.
  for (const std::string& key : object->keyEnumerator())
    processGraphObjectPropertyKey(key, object->objectForKey(key), action, isAction && key == "image");
}

void FBRequestConnection::processGraphObjectPropertyKey(const std::string& key, const FBGraphValue& value,
                                                        const FlattenAction& action, bool passByValue) {
  if (value.object()) {
    const FBGraphObjectPtr& object = value.object();
    // By value, an object is spread over keys in brackets: an image with url u and width 5 gives
    // image[url]=u and image[width]=5. The flag is not handed further down, so objects nested
    // inside become references again.
    if (passByValue) {
      for (const std::string& inner : object->keyEnumerator())
        processGraphObjectPropertyKey(key + "[" + inner + "]", object->objectForKey(inner), action, false);
      return;
    }
    // By reference, an object is replaced by its id, or by its url if it has no usable id: a place
    // with the id 5 and a name gives place=5. A numeric id is turned into text first. An object
    // with neither is left out.
    const host::Value id = object->objectForKey("id").value();
    if (id.isString()) {
      action(key, id);
    } else if (id.isNumber() && !id.isBool()) {
      action(key, host::Value(id.description()));
    } else {
      const host::Value url = object->objectForKey("url").value();
      if (!url.isNull()) action(key, url);
    }
    return;
  }
  if (value.array()) {
    // Items get indexed keys, so the list a, b under tags gives tags[0]=a and tags[1]=b. The flag
    // is kept here, and a list of images on an action path therefore gives keys such as
    // image[0][url].
    const std::vector<FBGraphValue> items = value.array()->objectEnumerator();
    for (size_t i = 0; i < items.size(); ++i)
      processGraphObjectPropertyKey(key + "[" + std::to_string(i) + "]", items[i], action, passByValue);
    return;
  }
  const host::Value& plain = value.value();
  if (plain.isString() || plain.isNumber()) {
    action(key, plain);
    return;
  }
  if (plain.isArray()) {
    // A plain array is wrapped and sent through this method again, so that its items get the same
    // indexed keys.
    processGraphObjectPropertyKey(key, FBGraphObject::graphObjectWrappingObject(value), action, passByValue);
  }
  // plain dictionaries and anything else are dropped
}

void FBRequestConnection::appendAttachments(
    const std::vector<std::pair<std::string, FBParameterValue>>& attachments, FBRequestBody& body,
    bool addFormData, FBLogger& logger) {
  // Text values become form parts only for a single POST. In a batch they are already in each
  // entry's relative URL, and the attachment list holds files alone.
  if (addFormData) {
    for (const auto& [key, value] : attachments)
      if (std::holds_alternative<std::string>(value))
        body.appendWithKey(key, std::get<std::string>(value), &logger);
  }
  // Images are written before raw data, whatever order they were set in. A null image is skipped
  // because there is nothing to encode.
  for (const auto& [key, value] : attachments)
    if (std::holds_alternative<FBImagePtr>(value) && std::get<FBImagePtr>(value))
      body.appendWithKey(key, *std::get<FBImagePtr>(value), &logger);
  for (const auto& [key, value] : attachments)
    if (std::holds_alternative<host::Bytes>(value))
      body.appendWithKey(key, std::get<host::Bytes>(value), &logger);
}

void FBRequestConnection::appendJSONRequests(
    FBRequestBody& body, std::vector<std::pair<std::string, FBParameterValue>>& attachments,
    FBLogger& logger) {
  host::ValueArray batch;
  for (const FBRequestMetadata& m : requests_) {
    FBRequest& request = *m.request;
    host::ValueDictionary entry;
    if (!m.batchEntryName.empty()) entry.set("name", host::Value(m.batchEntryName));
    // The relative URL is built first because this also adds the token and the other common
    // parameters to the request. It is used again below to recognise an action path.
    const std::string url = urlStringForSingleRequest(request, true);
    entry.set("relative_url", host::Value(url));
    entry.set("method", host::Value(request.HTTPMethod()));
    if (request.graphObject()) {
      std::string flattened;
      processGraphObject(request.graphObject(), url, [&](const std::string& name, const host::Value& value) {
        // The posted object becomes one form-encoded string: the message hi and a place with the
        // id 5 give message=hi&place=5.
        flattened += (flattened.empty() ? "" : "&") + name + "=" +
                     FBUtility::stringByURLEncodingString(ValueText(value));
      });
      entry.set("body", host::Value(flattened));
    }
    std::string names;
    for (const auto& [key, value] : request.parameters()) {
      if (!IsFileParameter(value)) continue;
      // The number comes from the list shared by the whole batch, so names do not repeat. If the
      // first request has two images and the second has one data value, their attached_files are
      // file0,file1 and file2.
      const std::string name = "file" + std::to_string(attachments.size());
      attachments.emplace_back(name, value);
      names += (names.empty() ? "" : ",") + name;
    }
    if (!names.empty()) entry.set("attached_files", host::Value(names));
    batch.emplace_back(std::move(entry));
  }
  const std::optional<std::string> json = FBTKJSON::write(host::Value(std::move(batch)));
  body.appendWithKey("batch", json.value_or("[]"), &logger);
}

host::net::HttpRequest FBRequestConnection::requestWithBatch(double timeout) {
  FBRequestBody body;
  // Two loggers collect the text so that the log can show body values and attachments separately.
  FBLogger bodyLogger(logger_->loggingBehavior());
  FBLogger attachmentLogger(logger_->loggingBehavior());
  host::net::HttpRequest request;
  request.cachePolicy = host::net::CachePolicy::kReloadIgnoringLocalCacheData;
  request.timeoutSeconds = timeout;
  if (requests_.empty())
    FBRaise(FBInvalidOperationException,
            "FBRequestConnection: Must have at least one request or urlRequest not specified.");
  if (requests_.size() == 1) {
    FBRequest& single = *requests_[0].request;
    // The URL has to be built before the parameters are copied below, because building it adds
    // format, sdk and the access token to them.
    request.url = urlStringForSingleRequest(single, false);
    request.method = Upper(single.HTTPMethod());
    std::vector<std::pair<std::string, FBParameterValue>> attachments(single.parameters().begin(),
                                                                      single.parameters().end());
    // A POST repeats its text parameters as form parts, whereas other methods have them in the URL
    // alone. Files are appended whatever the method is.
    appendAttachments(attachments, body, request.method == "POST", attachmentLogger);
    if (single.graphObject()) {
      processGraphObject(single.graphObject(), "/" + single.graphPath(),
                         [&](const std::string& name, const host::Value& value) {
                           body.appendWithKey(name, ValueText(value), &bodyLogger);
                         });
    }
  } else {
    // The app ID is looked up before anything is written, since a batch cannot be sent without
    // one. A single request does not need it.
    const std::string appID = batchAppID();
    if (appID.empty())
      FBRaise(FBInvalidOperationException,
              "FBRequestConnection: At least one request in a batch must have an open FBSession, or a "
              "default app ID "
              "must be specified.");
    body.appendWithKey("batch_app_id", appID, &bodyLogger);
    std::vector<std::pair<std::string, FBParameterValue>> attachments;
    appendJSONRequests(body, attachments, bodyLogger);
    // The list was filled by appendJSONRequests, so this call has to follow it. Each part carries
    // the file name that its batch entry refers to.
    appendAttachments(attachments, body, false, attachmentLogger);
    request.url = FBSettings::graphBaseURL();
    // The batch as a whole is a POST, whatever the entries use; the method of each entry is in the
    // JSON list.
    request.method = "POST";
  }
  request.body = body.data();
  request.headers.Set("User-Agent", userAgent());
  request.headers.Set("Content-Type", FBRequestBody::mimeContentType());
  logRequest(request, body.data().size(), &bodyLogger, &attachmentLogger);
  return request;
}

void FBRequestConnection::logRequest(const host::net::HttpRequest& request, size_t bodyLength,
                                     FBLogger* bodyLogger, FBLogger* attachmentLogger) {
  if (!logger_->isActive()) return;
  logger_->appendFormat("Request <#%u>:\n", logger_->loggerSerialNumber());
  logger_->appendKey("URL", request.url);
  logger_->appendKey("Method", request.method);
  logger_->appendKey("UserAgent", request.headers.Get("User-Agent").value_or(""));
  logger_->appendKey("MIME", request.headers.Get("Content-Type").value_or(""));
  // Bodies under 1024 bytes get no size line, and 2500 bytes are shown as 2 kB.
  if (bodyLength >= 1024) logger_->appendKey("Body Size", std::to_string(bodyLength / 1024) + " kB");
  if (bodyLogger) logger_->appendKey("Body (w/o attachments)", bodyLogger->contents());
  if (attachmentLogger) logger_->appendKey("Attachments", attachmentLogger->contents());
  logger_->appendString("\n");
  logger_->emitToNSLog();
}

void FBRequestConnection::start() {
  startWithCacheIdentity({}, false);
}

void FBRequestConnection::startWithCacheIdentity(const std::string& cacheIdentity,
                                                 bool skipRoundtripIfCached) {
  // A single request with a delegate takes the legacy route on completion. This is settled first,
  // because token extension requests added below can raise the count above one.
  if (requests_.size() == 1 && requests_[0].request->delegate()) {
    deprecatedRequest_ = requests_[0].request;
    deprecatedRequest_->setState(kFBRequestStateLoading);
  }
  std::optional<host::net::HttpRequest> request;
  std::optional<host::Bytes> cached;
  std::string cacheKey;
  if (!cacheIdentity.empty()) {
    // With a cache identity the HTTP request is built at once, because its URL is part of the
    // cache key. Token extension requests are not added in this case, so they cannot change that
    // URL.
    request = urlRequest();
    cacheKey = "FBRequestCache://" + cacheIdentity + "/" + CacheSafeURL(request->url);
    // Without skipRoundtripIfCached the cache is not read, but the key is still set, so a good
    // answer is stored for later calls.
    if (skipRoundtripIfCached) cached = FBDataDiskCache::sharedCache().dataForURL(cacheKey);
  } else if (!internalUrlRequest_) {
    // A token extension request can turn a single call into a batch, and a batch needs an app ID.
    // Therefore none is added when no app ID is known, nor when the call already contains a REST
    // request.
    const bool anyRest = std::any_of(requests_.begin(), requests_.end(), [](const FBRequestMetadata& m) {
      return !m.request->restMethod().empty();
    });
    if (!anyRest && !batchAppID().empty()) addPiggybackRequests();
  }
  if (!request) request = urlRequest();
  FBAssert(state_ == kStateCreated || state_ == kStateSerialized,
           "Cannot call start again after calling start or cancel.");
  // The state changes only once the HTTP request exists, so a failure to build it leaves the
  // connection unstarted. It has to change before a cached answer is completed, because
  // completeWithResponse insists on the started state.
  state_ = kStateStarted;
  requestStartTime_ = FBUtility::currentTimeInMilliseconds();
  // A cached answer is completed inside this call, so handlers can run before the start returns.
  // The delegate's loading callback is skipped.
  if (cached) {
    isResultFromCache_ = true;
    completeWithResponse(std::nullopt, cached, nullptr);
    return;
  }
  if (deprecatedRequest_ && deprecatedRequest_->delegate() &&
      deprecatedRequest_->delegate()->respondsToRequestLoading())
    deprecatedRequest_->delegate()->requestLoading(*deprecatedRequest_);
  // The download's handler holds a strong reference, so this object stays alive even if the caller
  // drops it. Because connection_ refers to the download in turn, completion and cancel both clear
  // that member to break the cycle.
  FBRequestConnectionPtr self = shared_from_this();
  connection_ = FBURLConnection::initWithRequest(
      *request, false,
      [self, cacheKey](FBURLConnection&, const host::ErrorPtr& error,
                       const std::optional<host::net::HttpResponse>& response,
                       const std::optional<host::Bytes>& data) {
        // An answer is stored only if it has status 200 and data. The key is empty when no cache
        // identity was given.
        if (!cacheKey.empty() && response && response->status == 200 && data)
          FBDataDiskCache::sharedCache().setData(*data, cacheKey);
        self->completeWithResponse(response, data, error);
      });
}

void FBRequestConnection::cancel() {
  // The download's handler may hold the last reference to this object, and cancelling can release
  // it. The local reference keeps the object alive to the end of the method.
  FBRequestConnectionPtr keep = shared_from_this();
  // The member is emptied before the cancel call, so code that runs during it finds no download
  // here.
  if (std::shared_ptr<FBURLConnection> connection = std::move(connection_)) connection->cancel();
  connection_.reset();
  state_ = kStateCancelled;
}

void FBRequestConnection::addPiggybackRequests() {
  // The sessions are gathered first because adding a request changes requests_, which must not
  // happen while it is being looped over. Each session is listed once and so gets at most one
  // extension request here.
  std::vector<FBSessionPtr> sessions;
  for (const FBRequestMetadata& m : requests_) {
    const FBSessionPtr& s = m.request->session();
    if (s && std::find(sessions.begin(), sessions.end(), s) == sessions.end()) sessions.push_back(s);
  }
  for (const FBSessionPtr& session : sessions) {
    // With 49 requests one more is added, which makes 50. From 50 on the loop stops, and the
    // remaining sessions get no extension request in this call.
    if (requests_.size() > 49) return;
    if (session->shouldExtendAccessToken()) addRequestToExtendTokenForSession(session, shared_from_this());
  }
}

void FBRequestConnection::addRequestToExtendTokenForSession(const FBSessionPtr& session,
                                                            const FBRequestConnectionPtr& connection) {
  // The request is added either to a call that is about to start or, from completeWithResults, to
  // a connection of its own. Since it is a REST call, that second connection adds no further
  // extension requests when it starts.
  FBRequestPtr request = FBRequest::initWithSessionRestMethod(session, kExtendTokenRestMethod, {}, "GET");
  std::weak_ptr<FBSession> weak = session;
  connection->addRequest(
      request, [weak](const FBRequestConnectionPtr&, const FBGraphValue& result, const host::ErrorPtr&) {
        // The handler refers to the session weakly and does nothing if the session is gone or the
        // result is not an object.
        FBSessionPtr s = weak.lock();
        if (!s || !result.object()) return;
        const host::Value token = result.object()->objectForKey("access_token").value();
        const host::Value expires = result.object()->objectForKey("expires_at").value();
        // A missing token is accepted, and the session is then refreshed with the new expiry
        // alone. If the token is something other than text, the expiry is missing or zero, or the
        // session has been closed in the meantime, the session is left as it is.
        if (!token.isNull() && !token.isString()) return;
        if (expires.isNull() || expires.intValue() == 0) return;
        if (!s->isOpen()) return;
        s->refreshAccessToken(token.isString() ? std::optional<std::string>(token.asString()) : std::nullopt,
                              static_cast<double>(expires.intValue()));
      });
}

// --- class starters ---

FBRequestConnectionPtr FBRequestConnection::startForMe(FBRequestHandler handler) {
  // Like the starters below, this builds a request on the active session, if one is open, and
  // starts it on a new connection. The returned connection can be used to cancel the call.
  return FBRequest::requestForMe()->startWithCompletionHandler(std::move(handler));
}
FBRequestConnectionPtr FBRequestConnection::startForMyFriends(FBRequestHandler handler) {
  return FBRequest::requestForMyFriends()->startWithCompletionHandler(std::move(handler));
}
FBRequestConnectionPtr FBRequestConnection::startForUploadPhoto(FBImagePtr photo, FBRequestHandler handler) {
  return FBRequest::requestForUploadPhoto(std::move(photo))->startWithCompletionHandler(std::move(handler));
}
FBRequestConnectionPtr FBRequestConnection::startForPostStatusUpdate(const std::string& message,
                                                                     FBRequestHandler handler) {
  return FBRequest::requestForPostStatusUpdate(message)->startWithCompletionHandler(std::move(handler));
}
FBRequestConnectionPtr FBRequestConnection::startForPostStatusUpdate(const std::string& message,
                                                                     const FBGraphValue& place,
                                                                     const std::vector<FBGraphValue>& tags,
                                                                     FBRequestHandler handler) {
  return FBRequest::requestForPostStatusUpdate(message, place, tags)
      ->startWithCompletionHandler(std::move(handler));
}
FBRequestConnectionPtr FBRequestConnection::startForPlacesSearchAtCoordinate(double latitude,
                                                                             double longitude, int radius,
                                                                             int limit,
                                                                             const std::string& searchText,
                                                                             FBRequestHandler handler) {
  return FBRequest::requestForPlacesSearchAtCoordinate(latitude, longitude, radius, limit, searchText)
      ->startWithCompletionHandler(std::move(handler));
}
FBRequestConnectionPtr FBRequestConnection::startWithGraphPath(const std::string& graphPath,
                                                               FBRequestHandler handler) {
  return startWithGraphPath(graphPath, {}, "GET", std::move(handler));
}
FBRequestConnectionPtr FBRequestConnection::startForPostWithGraphPath(const std::string& graphPath,
                                                                      FBGraphObjectPtr object,
                                                                      FBRequestHandler handler) {
  return FBRequest::requestForPostWithGraphPath(graphPath, std::move(object))
      ->startWithCompletionHandler(std::move(handler));
}
FBRequestConnectionPtr FBRequestConnection::startWithGraphPath(const std::string& graphPath,
                                                               const FBParameters& parameters,
                                                               const std::string& HTTPMethod,
                                                               FBRequestHandler handler) {
  return FBRequest::requestWithGraphPath(graphPath, parameters, HTTPMethod)
      ->startWithCompletionHandler(std::move(handler));
}

// --- completion ---

host::Value FBRequestConnection::parseJSONOrOtherwise(const std::string& text, host::ErrorPtr* error) {
  // An error that is already set is kept and nothing is parsed, so a caller that wants parsing
  // must pass an empty one. The pointer itself must not be null.
  if (*error) return {};
  host::ErrorPtr parseError;
  if (std::optional<host::Value> value = FBTKJSON::parse(text, &parseError)) return *value;
  *error = parseError ? parseError : host::Error::Make("TKJSONErrorDomain", 3, "not JSON");
  // Text that is not JSON is put into a dictionary under the marker key, so hello becomes
  // {"FACEBOOK_NON_JSON_RESULT": "hello"}. Writing the wrapper and parsing it back tests whether
  // the text can be held in JSON at all. If it can, the error is cleared; if not, the parse error
  // stays.
  host::ValueDictionary wrapper{{kNonJSONResultKey, host::Value(text)}};
  if (std::optional<std::string> json = FBTKJSON::write(host::Value(std::move(wrapper)))) {
    if (std::optional<host::Value> back = FBTKJSON::parse(*json)) {
      error->reset();
      return *back;
    }
  }
  return {};
}

std::optional<host::ValueArray> FBRequestConnection::parseJSONResponse(const host::Bytes& data,
                                                                       host::ErrorPtr* error,
                                                                       int statusCode) {
  const std::string text(data.begin(), data.end());
  host::Value parsed = parseJSONOrOtherwise(text, error);
  if (*error) return std::nullopt;
  host::ValueArray results;
  if (requests_.size() == 1) {
    // A single answer is given the form of a batch entry, with a code and a body, so the later
    // steps can treat both alike.
    results.emplace_back(host::ValueDictionary{{"code", host::Value(int64_t{statusCode})}, {"body", parsed}});
    return results;
  }
  if (!parsed.isArray()) {
    *error = errorWithCode(FBErrorProtocolMismatch, statusCode, host::Value(), nullptr, {});
    return std::nullopt;
  }
  for (const host::Value& element : parsed.asArray()) {
    // Entries that are not dictionaries, such as null, keep their place so that positions still
    // match the requests.
    if (!element.isDictionary()) {
      results.push_back(element);
      continue;
    }
    host::ValueDictionary copy = element.asDictionary();
    const host::Value body = copy.get("body");
    // The body of a batch entry can itself be JSON text: the string {"id":"5"} becomes a
    // dictionary with that id. A body that can be neither parsed nor wrapped fails the whole
    // answer.
    if (body.isString()) {
      host::Value inner = parseJSONOrOtherwise(body.asString(), error);
      if (*error) return std::nullopt;
      copy.set("body", inner);
    }
    results.emplace_back(std::move(copy));
  }
  return results;
}

FBSessionPtr FBRequestConnection::sharedSessionOfRequests() const {
  FBSessionPtr shared;
  for (const FBRequestMetadata& m : requests_) {
    const FBSessionPtr& s = m.request->session();
    if (!s) continue;
    // Two different sessions mean that there is no shared one. Requests without a session are
    // passed over and do not count as different.
    if (shared && shared != s) return nullptr;
    shared = s;
  }
  return shared;
}

host::ErrorPtr FBRequestConnection::errorWithCode(int64_t code, int statusCode, const host::Value& parsed,
                                                  std::shared_ptr<const host::Error> inner,
                                                  const std::string& message) {
  // The status code is recorded in every case, the parsed JSON and the message only if there are
  // any. The error also gets the session that the requests share, which may be null.
  host::ValueDictionary info{{FBErrorHTTPStatusCodeKey, host::Value(int64_t{statusCode})}};
  if (!parsed.isNull()) info.set(FBErrorParsedJSONResponseKey, parsed);
  if (!message.empty()) info.set(host::Error::kDescriptionKey, host::Value(message));
  return FBMakeError(code, std::move(info), std::move(inner), sharedSessionOfRequests());
}

host::ErrorPtr FBRequestConnection::checkConnectionError(const host::ErrorPtr& error, int statusCode,
                                                         const host::Value& parsed) {
  // Errors of the client's own domain pass unchanged. Any other error is wrapped as an HTTP error
  // with the original inside, even at status 200, and a status outside 200 to 299 is an error by
  // itself.
  if (error && error->domain() == FacebookSDKDomain) return error;
  if (!error && statusCode >= 200 && statusCode <= 299) return nullptr;
  FBLogger::singleShotLogEntryFormat(FBLoggingBehaviorFBRequests, "Error: HTTP status code: %d", statusCode);
  return errorWithCode(FBErrorHTTPError, statusCode, parsed, error, {});
}

host::ErrorPtr FBRequestConnection::errorFromResult(const host::Value& result) {
  if (!result.isDictionary()) return nullptr;
  const host::ValueDictionary& d = result.asDictionary();
  // Error keys on the entry itself are looked at first. Without them the entry's code is judged
  // like an HTTP status, so one request can fail inside a batch that arrived with status 200.
  if (d.contains("error") || d.contains("error_code") || d.contains("error_msg") ||
      d.contains("error_reason"))
    return errorWithCode(FBErrorRequestConnectionApi, 200, result, nullptr, {});
  const host::Value code = d.get("code");
  if (!code.isNull()) {
    const int64_t status = code.intValue();
    // The 64-bit number is limited before it is narrowed to int. Otherwise 4294967496 would
    // typically turn into 200 and count as success; here it becomes 100000, which is an error.
    const int clamped = static_cast<int>(std::clamp<int64_t>(status, -1, 100000));
    return checkConnectionError(nullptr, clamped, result);
  }
  return nullptr;
}

host::ErrorPtr FBRequestConnection::unpackIndividualJSONResponseError(const host::ErrorPtr& error) {
  if (!error) return nullptr;
  const host::Value parsed = error->userInfo().get(FBErrorParsedJSONResponseKey);
  // An error of the whole call can carry the full list of results. For a handler the list is
  // replaced by its first entry, or removed if it is empty. The change is made on a copy, because
  // the same error object is used for the other requests too.
  if (!parsed.isArray()) return error;
  host::ValueDictionary info = error->userInfo();
  info.erase(FBErrorParsedJSONResponseKey);
  if (parsed.size() > 0) info.set(FBErrorParsedJSONResponseKey, parsed.at(0));
  return std::make_shared<host::Error>(error->domain(), error->code(), std::move(info), error->underlying());
}

bool FBRequestConnection::isInsufficientPermissionError(const host::Error* error, size_t index) {
  // Both values start at 0, so an error from which no code is read does not match. The two subcode
  // tests below work the same way.
  int64_t code = 0, subcode = 0;
  FBErrorUtility::fberrorGetCodeValueForError(error, index, &code, &subcode);
  return code == 200;
}

bool FBRequestConnection::isInvalidSessionError(const host::Error* error, size_t index) {
  int64_t code = 0, subcode = 0;
  // The category is derived from the code and subcode, so these have to be read first.
  FBErrorUtility::fberrorGetCodeValueForError(error, index, &code, &subcode);
  return FBErrorUtility::fberrorCategoryFromError(error, code, subcode, nullptr, nullptr) ==
         FBErrorCategoryAuthenticationReopenSession;
}

bool FBRequestConnection::isPasswordChangeError(const host::Error* error, size_t index) {
  int64_t code = 0, subcode = 0;
  FBErrorUtility::fberrorGetCodeValueForError(error, index, &code, &subcode);
  return subcode == 460;
}

bool FBRequestConnection::isExpiredTokenError(const host::Error* error, size_t index) {
  int64_t code = 0, subcode = 0;
  FBErrorUtility::fberrorGetCodeValueForError(error, index, &code, &subcode);
  return subcode == 463;
}

void FBRequestConnection::completeWithResponse(const std::optional<host::net::HttpResponse>& response,
                                               const std::optional<host::Bytes>& data, host::ErrorPtr error) {
  // Handlers may drop the caller's reference, and clearing connection_ can release the one held by
  // the download. The local reference keeps the object alive until the method ends.
  FBRequestConnectionPtr keep = shared_from_this();
  // This check lets an answer be processed only once, and not after a cancel.
  FBAssert(state_ == kStateStarted,
           "Unexpected state " + std::to_string(state_) + " in completeWithResponse");
  state_ = kStateCompleted;
  // A cached answer has no HTTP response and counts as status 200.
  int statusCode = 200;
  if (response) {
    urlResponse_ = response;
    statusCode = response->status;
    // An image is reported as an error before any parsing, as its bytes would otherwise be treated
    // as text. The test looks at the start of the type, so image/png and image/jpeg both match.
    if (!error && response->MimeType().rfind("image", 0) == 0)
      error = errorWithCode(
          FBErrorNonTextMimeTypeReturned, 0, host::Value(), nullptr,
          "Response is a non-text MIME type; endpoints that return images and other binary data "
          "should be fetched using NSURLRequest and NSURLConnection");
  }
  host::ValueArray results;
  if (!error) {
    // Missing data is parsed as empty text. If parsing fails, the list of results stays empty and
    // the error is set.
    if (std::optional<host::ValueArray> parsed =
            parseJSONResponse(data.value_or(host::Bytes{}), &error, statusCode))
      results = std::move(*parsed);
  }
  // A cached answer has data but no response and skips this check. In the other cases a bad status
  // or a foreign error becomes an HTTP error that carries the results parsed so far.
  if (response || !data) error = checkConnectionError(error, statusCode, host::Value(results));
  // Results are matched to requests by position, so a different count makes the whole answer
  // unusable, even if each entry is fine by itself.
  if (!error && results.size() != requests_.size()) {
    FBLogger::singleShotLogEntryFormat(FBLoggingBehaviorFBRequests, "Expected %zu results, got %zu",
                                       requests_.size(), results.size());
    error = errorWithCode(FBErrorProtocolMismatch, statusCode, host::Value(results), nullptr, {});
  }
  // New tokens have to be registered before the response is logged below, because the logged body
  // can contain them.
  registerRefreshedTokens(results);
  if (logger_->isActive()) {
    if (error) {
      logger_->appendFormat("Response <#%u> <Error>:\n%s\n\n", logger_->loggerSerialNumber(),
                            error->localizedDescription().c_str());
    } else {
      logger_->appendFormat("Response <#%u>\nDuration: %u msec\nSize: %zu kB\nResponse Body:\n%s\n\n",
                            logger_->loggerSerialNumber(),
                            FBUtility::currentTimeInMilliseconds() - requestStartTime_,
                            (data ? data->size() : 0) / 1024, host::Value(results).description().c_str());
    }
    logger_->emitToNSLog();
  }
  if (deprecatedRequest_)
    completeDeprecatedWithData(data.value_or(host::Bytes{}), results, error);
  else
    completeWithResults(results, error);
  connection_.reset();
  if (response) urlResponse_ = response;
}

void FBRequestConnection::registerRefreshedTokens(const host::ValueArray& results) {
  // After a failure there can be fewer results than requests, so both counts limit the loop.
  for (size_t i = 0; i < requests_.size() && i < results.size(); ++i) {
    if (requests_[i].request->restMethod() != kExtendTokenRestMethod || !results[i].isDictionary()) continue;
    const host::Value body = results[i]["body"];
    if (!body.isDictionary()) continue;
    const host::Value token = body["access_token"];
    if (token.isString()) FBLogger::registerStringToReplace(token.asString(), kFBAccessTokenReplacement);
  }
}

void FBRequestConnection::completeWithResults(const host::ValueArray& results, const host::ErrorPtr& error) {
  FBRequestConnectionPtr self = shared_from_this();
  // Requests are taken in the order they were added. A handler that has to wait for a system
  // account renewal may still run after those of later requests.
  for (size_t i = 0; i < requests_.size(); ++i) {
    const FBRequestMetadata metadata = requests_[i];
    const host::Value result = i < results.size() ? results[i] : host::Value();
    // An error of the whole call applies to every request. Without one, each result is checked
    // separately, so some handlers can get an error while others get a body.
    const host::ErrorPtr itemError = error ? error : errorFromResult(result);
    const host::ErrorPtr unpacked = unpackIndividualJSONResponseError(itemError);
    FBGraphValue body;
    if (!itemError && result.isDictionary()) body = FBGraphObject::graphObjectWrappingObject(result["body"]);
    // An error of the whole call may carry a list of results, and the position tells the checks
    // which entry belongs to this request. An error made from one result concerns that entry
    // alone, so 0 is used.
    const size_t index = (itemError && itemError == error) ? i : 0;
    FBRequestHandler handler = metadata.completionHandler;
    // The result is bound into this closure so that it can be passed on later, after an
    // asynchronous renewal. It also keeps the connection alive until then, and an empty handler is
    // tolerated.
    auto call = [self, handler, body](const host::ErrorPtr& e) {
      if (handler) handler(self, body, e);
    };
    const FBSessionPtr session = metadata.request->session();
    const bool systemLogin = session && session->loginType() == FBLoginTypeSystemAccount;
    // For a system account login, a permission error of the whole call first triggers a renewal.
    // The handler gets the original error afterwards, whatever the renewal returned, and the
    // session stays open.
    if (systemLogin && error && isInsufficientPermissionError(error.get(), index)) {
      FBSystemAccountStoreAdapter::sharedInstance()->renewSystemAuthorization(
          [call, unpacked](int, const host::ErrorPtr&) { call(unpacked); });
    } else if (session && itemError && isInvalidSessionError(itemError.get(), index)) {
      if (systemLogin) {
        std::shared_ptr<FBSystemAccountStoreAdapter> adapter = FBSystemAccountStoreAdapter::sharedInstance();
        // An expired token can be replaced without showing anything to the user. The steps are a
        // renewal, a request for a new token and a refresh of the session; if either of the first
        // two fails, the session is closed and the handler gets the original error.
        if (isExpiredTokenError(itemError.get(), index) && adapter->canRequestAccessWithoutUI()) {
          adapter->renewSystemAuthorization([adapter, session, call, unpacked](int renewResult,
                                                                               const host::ErrorPtr&) {
            if (renewResult != host::services::SystemAccountStore::kRenewed) {
              session->closeAndClearTokenInformation(unpacked);
              call(unpacked);
              return;
            }
            adapter->requestAccessToFacebookAccountStore(
                session,
                [session, call, unpacked](const std::optional<std::string>& token, const host::ErrorPtr&) {
                  if (token) {
                    // The token comes without an expiry here, so the session gets the distant
                    // future as its date. If it is still open after that, the handler receives an
                    // error that marks the call for retry; nothing is sent again from here.
                    session->refreshAccessToken(*token, kFBDistantFuture);
                    // A blank renewed token closes the session instead: nothing to retry with.
                    call(session->isOpen() ? FBErrorUtility::fberrorForRetry(unpacked) : unpacked);
                  } else {
                    session->closeAndClearTokenInformation(unpacked);
                    call(unpacked);
                  }
                });
          });
        } else if (isPasswordChangeError(itemError.get(), index)) {
          // The flag is set on the shared adapter before the session is closed, so it is already
          // in place if the handler logs in again.
          adapter->setForceBlockingRenew(true);
          session->closeAndClearTokenInformation(unpacked);
          call(unpacked);
        } else {
          // For other session errors the outcome of the renewal does not matter: the session is
          // closed and cleared in any case. This waits until the renewal has finished, and the
          // handler runs last.
          adapter->renewSystemAuthorization([session, call, unpacked](int, const host::ErrorPtr&) {
            session->closeAndClearTokenInformation(unpacked);
            call(unpacked);
          });
        }
      } else {
        // The session is closed before the handler runs, so a handler that looks at it already
        // sees the closed state.
        session->closeAndClearTokenInformation(unpacked);
        call(unpacked);
      }
    } else if (session && session->shouldExtendAccessToken()) {
      // This branch covers tokens that are due for extension although the call did not extend
      // them, for instance because it used a cache identity or contained a REST request. The
      // extension runs on its own connection, and the handler does not wait for it.
      FBRequestConnectionPtr extension = init();
      addRequestToExtendTokenForSession(session, extension);
      extension->start();
      call(unpacked);
    } else {
      call(unpacked);
    }
  }
}

void FBRequestConnection::completeDeprecatedWithData(const host::Bytes& data, const host::ValueArray& results,
                                                     const host::ErrorPtr& error) {
  FBRequest& request = *deprecatedRequest_;
  FBRequestDelegate* delegate = request.delegate();
  // The delegate's request was the only one when the start chose this route, so it is first in the
  // list and its result is entry 0.
  host::Value first = results.empty() ? host::Value() : results[0];
  host::Value result = first.isDictionary() ? first["body"] : first;
  host::ErrorPtr failure = error;
  if (!failure) {
    // A cached answer has no HTTP response, so this callback is left out then, while the one for
    // the raw data is still made.
    if (delegate && delegate->respondsToDidReceiveResponse() && urlResponse_)
      delegate->requestDidReceiveResponse(request, *urlResponse_);
    if (delegate && delegate->respondsToDidLoadRawResponse())
      delegate->requestDidLoadRawResponse(request, data);
    // The raw callbacks come before this check, so a delegate can see the response and the data of
    // a call that then fails with its own error code.
    failure = errorFromResult(first);
    if (!failure) {
      if (delegate && delegate->respondsToDidLoad())
        delegate->requestDidLoad(request, FBGraphObject::graphObjectWrappingObject(result));
      // The state changes after the callback, so the request still counts as loading while the
      // delegate handles the result.
      request.setState(kFBRequestStateComplete);
      return;
    }
  }
  // An error that calls for a new login marks the session as expired and closes it before the
  // delegate is told.
  if (FBErrorUtility::fberrorCategory(failure.get()) == FBErrorCategoryAuthenticationReopenSession) {
    request.setSessionDidExpire(true);
    if (request.session()) request.session()->close();
  }
  // The error is stored first, so a delegate can also read it from the request during the
  // callback.
  request.setError(failure);
  if (delegate && delegate->respondsToDidFailWithError()) delegate->requestDidFailWithError(request, failure);
  request.setState(kFBRequestStateComplete);
}

std::string FBRequestConnection::description() const {
  char address[32];
  snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  std::string out = "<FBRequestConnection: " + std::string(address) + ", " +
                    std::to_string(requests_.size()) + " request(s): (\n";
  // Each request describes itself through its own description method, which masks the access
  // token.
  for (size_t i = 0; i < requests_.size(); ++i) out += (i ? ",\n" : "") + requests_[i].description();
  return out + "\n)>";
}

}  // namespace fbsdk
