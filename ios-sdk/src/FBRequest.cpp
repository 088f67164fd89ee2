// FBRequest: constructors, the class constructors of common calls, query serialization and the
// log description.
#include "ios-sdk/src/FBRequest.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "ios-sdk/src/FBLogger.h"
#include "ios-sdk/src/FBRequestConnection.h"
#include "ios-sdk/src/FBSession.h"
#include "ios-sdk/src/FBUtility.h"

namespace fbsdk {

// Describes one API call and turns it into a query string or log text. The constructors all go
// through Make, which fills in the defaults; the ones for common calls add a path and parameters
// and take the active session if it is open. Nothing is sent until a connection receives the
// request, which startWithCompletionHandler arranges. The ordered parameter list is shared by
// these steps: serializeURL writes its text values, while images and raw bytes are left for the
// request body.
FBParameters::FBParameters(std::initializer_list<Entry> entries) {
  for (const Entry& e : entries) set(e.first, e.second);
}

void FBParameters::set(const std::string& key, FBParameterValue value) {
  for (Entry& e : entries_) {
    if (e.first == key) {
      e.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(key, std::move(value));
}

// The pointer refers to an element of the entry list, so a later set or erase can make it invalid.
const FBParameterValue* FBParameters::find(const std::string& key) const {
  for (const Entry& e : entries_)
    if (e.first == key) return &e.second;
  return nullptr;
}

std::string FBParameters::string(const std::string& key) const {
  const FBParameterValue* v = find(key);
  return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v) : std::string();
}

void FBParameters::erase(const std::string& key) {
  entries_.erase(
      std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == key; }),
      entries_.end());
}

FBRequestPtr FBRequest::Make(FBSessionPtr session, const std::string& graphPath,
                             const std::string& restMethod, const FBParameters& parameters,
                             const std::string& HTTPMethod) {
  // The constructor is private, so std::make_shared cannot be used. Because every request is owned
  // by a shared_ptr from here on, startWithCompletionHandler can call shared_from_this.
  FBRequestPtr request(new FBRequest());
  request->session_ = std::move(session);
  request->graphPath_ = graphPath;
  request->restMethod_ = restMethod;
  request->HTTPMethod_ = HTTPMethod.empty() ? "GET" : HTTPMethod;
  // The migration bundle goes in before the caller's parameters, so it comes first in the query
  // and a caller who passes the same key replaces its value.
  request->parameters_.set("migration_bundle", std::string(kFBSDKMigrationBundle));
  for (const auto& [key, value] : parameters) request->parameters_.set(key, value);
  return request;
}

FBRequestPtr FBRequest::init() {
  return Make(nullptr, {}, {}, {}, "GET");
}

FBRequestPtr FBRequest::initWithSession(FBSessionPtr session, const std::string& graphPath) {
  return Make(std::move(session), graphPath, {}, {}, "GET");
}

FBRequestPtr FBRequest::initWithSession(FBSessionPtr session, const std::string& graphPath,
                                        const FBParameters& parameters, const std::string& HTTPMethod) {
  return Make(std::move(session), graphPath, {}, parameters, HTTPMethod);
}

FBRequestPtr FBRequest::initForPostWithSession(FBSessionPtr session, const std::string& graphPath,
                                               FBGraphObjectPtr graphObject) {
  FBRequestPtr request = Make(std::move(session), graphPath, {}, {}, "POST");
  request->setGraphObject(std::move(graphObject));
  return request;
}

FBRequestPtr FBRequest::initWithSessionRestMethod(FBSessionPtr session, const std::string& restMethod,
                                                  const FBParameters& parameters,
                                                  const std::string& HTTPMethod) {
  return Make(std::move(session), {}, restMethod, parameters, HTTPMethod);
}

// The method changes even when the object is null. A caller who wants another method has to set it
// after this call.
void FBRequest::setGraphObject(FBGraphObjectPtr object) {
  graphObject_ = std::move(object);
  HTTPMethod_ = "POST";
}

FBRequestPtr FBRequest::requestForMe() {
  return initWithSession(FBSession::activeSessionIfOpen(), "me");
}

FBRequestPtr FBRequest::requestForMyFriends() {
  return initWithSession(FBSession::activeSessionIfOpen(), "me/friends",
                         FBParameters{{"fields", std::string("id,name,username,first_name,last_name")}},
                         "GET");
}

FBRequestPtr FBRequest::requestForUploadPhoto(FBImagePtr photo) {
  return initWithSession(FBSession::activeSessionIfOpen(), "me/photos",
                         FBParameters{{"picture", std::move(photo)}}, "POST");
}

FBRequestPtr FBRequest::requestForGraphPath(const std::string& graphPath) {
  return initWithSession(FBSession::activeSessionIfOpen(), graphPath);
}

FBRequestPtr FBRequest::requestForPostWithGraphPath(const std::string& graphPath,
                                                    FBGraphObjectPtr graphObject) {
  return initForPostWithSession(FBSession::activeSessionIfOpen(), graphPath, std::move(graphObject));
}

FBRequestPtr FBRequest::requestForPostStatusUpdate(const std::string& message) {
  // A null place and an empty tag list leave both keys out, so the message is posted alone.
  return requestForPostStatusUpdate(message, FBGraphValue(), {});
}

FBRequestPtr FBRequest::requestForPostStatusUpdate(const std::string& message, const FBGraphValue& place,
                                                   const std::vector<FBGraphValue>& tags) {
  FBParameters params{{"message", message}};
  if (!place.isNull()) params.set("place", FBUtility::stringFBIDFromObject(place));
  if (!tags.empty()) {
    std::string joined;
    for (const FBGraphValue& tag : tags) {
      // The IDs are joined with commas, so two tags with the IDs 12 and 34 give 12,34.
      if (!joined.empty()) joined += ",";
      joined += FBUtility::stringFBIDFromObject(tag);
    }
    params.set("tags", joined);
  }
  return initWithSession(FBSession::activeSessionIfOpen(), "me/feed", params, "POST");
}

FBRequestPtr FBRequest::requestWithGraphPath(const std::string& graphPath, const FBParameters& parameters,
                                             const std::string& HTTPMethod) {
  return initWithSession(FBSession::activeSessionIfOpen(), graphPath, parameters, HTTPMethod);
}

FBRequestPtr FBRequest::requestForPlacesSearchAtCoordinate(double latitude, double longitude,
                                                           int radiusInMeters, int resultsLimit,
                                                           const std::string& searchText) {
  char center[64];
  // Each number is written with six decimals, so 47.6 and -122.3 give 47.600000,-122.300000.
  // Longer text would be cut at the buffer's end, but real coordinates need far less than 64
  // bytes.
  snprintf(center, sizeof center, "%lf,%lf", latitude, longitude);
  FBParameters params{{"type", std::string("place")},
                      {"limit", std::to_string(resultsLimit)},
                      {"center", std::string(center)},
                      {"distance", std::to_string(radiusInMeters)}};
  if (!searchText.empty()) params.set("q", searchText);
  return initWithSession(FBSession::activeSessionIfOpen(), "search", params, "GET");
}

FBRequestConnectionPtr FBRequest::startWithCompletionHandler(FBRequestHandler handler) {
  FBRequestConnectionPtr connection = FBRequestConnection::init();
  // The connection gets its own reference to the request, so the caller may drop the request at
  // once. It has to be added before the start, because the connection refuses additions
  // afterwards.
  connection->addRequest(shared_from_this(), std::move(handler));
  connection->start();
  return connection;
}

std::string FBRequest::serializeURL(const std::string& baseUrl, const FBParameters& params) {
  return serializeURL(baseUrl, params, "GET");
}

std::string FBRequest::serializeURL(const std::string& baseUrl, const FBParameters& params,
                                    const std::string& httpMethod) {
  // A base that already has a query is continued: me?fields=id with limit 5 gives
  // me?fields=id&limit=5, while plain me gives me?limit=5. The separator is written even if no
  // text parameter follows.
  const char* separator = baseUrl.find('?') != std::string::npos ? "&" : "?";
  std::string pairs;
  for (const auto& [key, value] : params) {
    if (!std::holds_alternative<std::string>(value)) {
      // Images and raw bytes cannot go in a query. With other methods they are expected to travel
      // in the multipart body, so leaving them out here is normal, but with GET it is logged as a
      // developer error.
      if (httpMethod == "GET")
        FBLogger::singleShotLogEntry(FBLoggingBehaviorDeveloperErrors, "can not use GET to upload a file");
      continue;
    }
    if (!pairs.empty()) pairs += "&";
    pairs += key + "=" + FBUtility::stringByURLEncodingString(std::get<std::string>(value));
  }
  return baseUrl + separator + pairs;
}

std::string FBRequest::description() const {
  char address[32];
  snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  char sessionAddress[32];
  snprintf(sessionAddress, sizeof sessionAddress, "%p", static_cast<const void*>(session_.get()));
  std::string out = "<FBRequest: " + std::string(address) + ", session: " + sessionAddress;
  if (!graphPath_.empty()) out += ", graphPath: " + graphPath_;
  if (graphObject_) {
    out += ", graphObject: " + graphObject_->toValue().description();
    const std::string id = graphObject_->stringForKey("id");
    if (!id.empty()) out += " (id=" + id + ")";
  }
  if (!restMethod_.empty()) out += ", restMethod: " + restMethod_;
  if (!HTTPMethod_.empty()) out += ", HTTPMethod: " + HTTPMethod_;
  std::string params;
  for (const auto& [key, value] : parameters_) {
    // Images and raw bytes appear as a short placeholder, so their content does not fill the log.
    std::string shown = std::holds_alternative<std::string>(value)  ? std::get<std::string>(value)
                        : std::holds_alternative<FBImagePtr>(value) ? "<image>"
                                                                    : "<data>";
    // The token parameter is masked by its key, which works even if the token was not registered
    // with the logger. The redact call at the end handles registered strings that turn up
    // elsewhere in the text, such as in the path.
    if (key == "access_token") shown = kFBAccessTokenReplacement;
    params += key + " = " + shown + "; ";
  }
  return FBLogger::redact(out + ", parameters: {" + params + "}>");
}

}  // namespace fbsdk
