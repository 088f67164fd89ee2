// FBRequestConnection: sends one or more FBRequests as a single HTTP exchange (one plain Graph
// or REST call, or one Graph "batch" POST), piggybacks a token extension when a session asks
// for one, then splits the reply into one result per request, turns failures into errors of
// the client's domain, repairs sessions whose token went bad and calls each handler exactly
// once, in request order. Every Graph call of the client goes through it. Stands on
// FBRequest, FBRequestBody, FBURLConnection, FBLogger, FBSession, FBDataDiskCache, FBTKJSON.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/net/HttpRequest.h"
#include "host/net/HttpResponse.h"
#include "ios-sdk/src/FBLogger.h"
#include "ios-sdk/src/FBRequest.h"

namespace fbsdk {

class FBURLConnection;
class FBRequestBody;

enum FBRequestConnectionState : int32_t {
  kStateCreated = 0,
  kStateSerialized = 1,
  kStateStarted = 2,
  kStateCompleted = 3,
  kStateCancelled = 4,
};

struct FBRequestMetadata {
  std::string batchEntryName;
  FBRequestHandler completionHandler;
  FBRequestPtr request;
  std::string description() const;
};

class FBRequestConnection : public std::enable_shared_from_this<FBRequestConnection> {
 public:
  static constexpr double kDefaultTimeout = 180.0;
  // The REST method of the token-extension request added to a session's traffic.
  static constexpr const char* kExtendTokenRestMethod = "auth.extendSSOAccessToken";

  static FBRequestConnectionPtr init();
  static FBRequestConnectionPtr initWithTimeout(double timeout);
  ~FBRequestConnection();

  // "FBiOSSDK.3.2.0.0".
  static const std::string& userAgent();

  void addRequest(FBRequestPtr request, FBRequestHandler handler, const std::string& batchEntryName = {});
  // The HTTP request that start() sends (built anew on every call unless one was set), held to
  // the origin of its own URL over https at every redirect hop.
  host::net::HttpRequest urlRequest();
  void setUrlRequest(host::net::HttpRequest request);
  void start();
  void startWithCacheIdentity(const std::string& cacheIdentity, bool skipRoundtripIfCached);
  void cancel();

  // --- class starters ---
  static FBRequestConnectionPtr startForMe(FBRequestHandler handler);
  static FBRequestConnectionPtr startForMyFriends(FBRequestHandler handler);
  static FBRequestConnectionPtr startForUploadPhoto(FBImagePtr photo, FBRequestHandler handler);
  static FBRequestConnectionPtr startForPostStatusUpdate(const std::string& message,
                                                         FBRequestHandler handler);
  static FBRequestConnectionPtr startForPostStatusUpdate(const std::string& message,
                                                         const FBGraphValue& place,
                                                         const std::vector<FBGraphValue>& tags,
                                                         FBRequestHandler handler);
  static FBRequestConnectionPtr startForPlacesSearchAtCoordinate(double latitude, double longitude,
                                                                 int radius, int limit,
                                                                 const std::string& searchText,
                                                                 FBRequestHandler handler);
  static FBRequestConnectionPtr startWithGraphPath(const std::string& graphPath, FBRequestHandler handler);
  static FBRequestConnectionPtr startForPostWithGraphPath(const std::string& graphPath,
                                                          FBGraphObjectPtr object, FBRequestHandler handler);
  static FBRequestConnectionPtr startWithGraphPath(const std::string& graphPath,
                                                   const FBParameters& parameters,
                                                   const std::string& HTTPMethod, FBRequestHandler handler);

  // Adds the token-extension request for the session to the connection.
  static void addRequestToExtendTokenForSession(const FBSessionPtr& session,
                                                const FBRequestConnectionPtr& connection);

  // Graph object flattening: each produced (name, value) pair is handed to `action`.
  using FlattenAction = std::function<void(const std::string& name, const host::Value& value)>;
  static void processGraphObject(const FBGraphObjectPtr& object, const std::string& path,
                                 const FlattenAction& action);
  static void processGraphObjectPropertyKey(const std::string& key, const FBGraphValue& value,
                                            const FlattenAction& action, bool passByValue);
  static bool isOpenGraphActionPath(const std::string& path);

  // --- completion (replies) ---
  // Called once by the URL connection's handler or directly for a cache hit.
  void completeWithResponse(const std::optional<host::net::HttpResponse>& response,
                            const std::optional<host::Bytes>& data, host::ErrorPtr error);
  // One result per request, or nothing with *error set.
  std::optional<host::ValueArray> parseJSONResponse(const host::Bytes& data, host::ErrorPtr* error,
                                                    int statusCode);
  static host::Value parseJSONOrOtherwise(const std::string& text, host::ErrorPtr* error);
  host::ErrorPtr checkConnectionError(const host::ErrorPtr& error, int statusCode, const host::Value& parsed);
  host::ErrorPtr errorFromResult(const host::Value& result);
  host::ErrorPtr errorWithCode(int64_t code, int statusCode, const host::Value& parsed,
                               std::shared_ptr<const host::Error> inner, const std::string& message);
  static host::ErrorPtr unpackIndividualJSONResponseError(const host::ErrorPtr& error);
  static bool isInsufficientPermissionError(const host::Error* error, size_t index);
  static bool isInvalidSessionError(const host::Error* error, size_t index);
  static bool isPasswordChangeError(const host::Error* error, size_t index);
  static bool isExpiredTokenError(const host::Error* error, size_t index);

  // --- fields ---
  int32_t state() const { return state_; }
  double timeout() const { return timeout_; }
  bool isResultFromCache() const { return isResultFromCache_; }
  const std::optional<host::net::HttpResponse>& urlResponse() const { return urlResponse_; }
  const std::vector<FBRequestMetadata>& requests() const { return requests_; }
  const FBLogger& logger() const { return *logger_; }
  std::string description() const;
  // Puts a connection that was never sent into the started state, so that a test or fuzz
  // target can hand it a reply through completeWithResponse.
  void markStartedForTesting() { state_ = kStateStarted; }

 private:
  explicit FBRequestConnection(double timeout);
  host::net::HttpRequest requestWithBatch(double timeout);
  std::string urlStringForSingleRequest(FBRequest& request, bool forBatch);
  void appendJSONRequests(FBRequestBody& body,
                          std::vector<std::pair<std::string, FBParameterValue>>& attachments,
                          FBLogger& logger);
  void appendAttachments(const std::vector<std::pair<std::string, FBParameterValue>>& attachments,
                         FBRequestBody& body, bool addFormData, FBLogger& logger);
  std::string batchAppID() const;
  void addPiggybackRequests();
  void logRequest(const host::net::HttpRequest& request, size_t bodyLength, FBLogger* bodyLogger,
                  FBLogger* attachmentLogger);
  void completeWithResults(const host::ValueArray& results, const host::ErrorPtr& error);
  // Hides the tokens that extension requests brought back, before the reply is logged.
  void registerRefreshedTokens(const host::ValueArray& results);
  void completeDeprecatedWithData(const host::Bytes& data, const host::ValueArray& results,
                                  const host::ErrorPtr& error);
  FBSessionPtr sharedSessionOfRequests() const;

  std::shared_ptr<FBURLConnection> connection_;
  std::vector<FBRequestMetadata> requests_;
  int32_t state_ = kStateCreated;
  double timeout_;
  std::optional<host::net::HttpRequest> internalUrlRequest_;
  std::optional<host::net::HttpResponse> urlResponse_;
  FBRequestPtr deprecatedRequest_;
  std::unique_ptr<FBLogger> logger_;
  uint32_t requestStartTime_ = 0;
  bool isResultFromCache_ = false;
};

}  // namespace fbsdk
