// FBRequest: one call of the Graph API (a graph path) or of the older REST API (a method
// name), with its parameters (strings, images, raw data), HTTP method, optional graph object
// to post and the session whose token it carries. A legacy delegate interface serves the
// older facade. Requests are sent by FBRequestConnection. Stands on FBGraphObject, FBSession
// and host::ui::Image.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "host/core/Error.h"
#include "host/net/HttpResponse.h"
#include "host/ui/Image.h"
#include "ios-sdk/src/FBGraphObject.h"

namespace fbsdk {

class FBSession;
class FBRequest;
class FBRequestConnection;
using FBSessionPtr = std::shared_ptr<FBSession>;
using FBRequestPtr = std::shared_ptr<FBRequest>;
using FBRequestConnectionPtr = std::shared_ptr<FBRequestConnection>;

// A parameter value: text, an image (sent as PNG) or raw bytes.
using FBImagePtr = std::shared_ptr<const host::ui::Image>;
using FBParameterValue = std::variant<std::string, FBImagePtr, host::Bytes>;

// Parameters in insertion order; setting an existing key replaces its value in place.
class FBParameters {
 public:
  using Entry = std::pair<std::string, FBParameterValue>;
  FBParameters() = default;
  FBParameters(std::initializer_list<Entry> entries);
  void set(const std::string& key, FBParameterValue value);
  const FBParameterValue* find(const std::string& key) const;
  bool contains(const std::string& key) const { return find(key) != nullptr; }
  // The text of a string parameter, "" otherwise.
  std::string string(const std::string& key) const;
  void erase(const std::string& key);
  size_t size() const { return entries_.size(); }
  const std::vector<Entry>& entries() const { return entries_; }
  std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  std::vector<Entry>::const_iterator end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
};

// Completion handler of a request: (the connection, the result or null, the error or null).
using FBRequestHandler = std::function<void(const FBRequestConnectionPtr& connection,
                                            const FBGraphValue& result, const host::ErrorPtr& error)>;

// Legacy delegate of the older facade; every operation is optional.
class FBRequestDelegate {
 public:
  virtual ~FBRequestDelegate() = default;
  virtual bool respondsToRequestLoading() const { return false; }
  virtual void requestLoading(FBRequest& request) { (void)request; }
  virtual bool respondsToDidReceiveResponse() const { return false; }
  virtual void requestDidReceiveResponse(FBRequest& request, const host::net::HttpResponse& response) {
    (void)request, (void)response;
  }
  virtual bool respondsToDidLoadRawResponse() const { return false; }
  virtual void requestDidLoadRawResponse(FBRequest& request, const host::Bytes& data) {
    (void)request, (void)data;
  }
  virtual bool respondsToDidLoad() const { return false; }
  virtual void requestDidLoad(FBRequest& request, const FBGraphValue& result) { (void)request, (void)result; }
  virtual bool respondsToDidFailWithError() const { return false; }
  virtual void requestDidFailWithError(FBRequest& request, const host::ErrorPtr& error) {
    (void)request, (void)error;
  }
};

// Legacy request states.
enum FBRequestState : uint32_t {
  kFBRequestStateReady = 0,
  kFBRequestStateLoading = 1,
  kFBRequestStateComplete = 2
};

inline constexpr const char* kFBSDKMigrationBundle = "fbsdk:20130120";

class FBRequest : public std::enable_shared_from_this<FBRequest> {
 public:
  // --- constructors (instances) ---
  static FBRequestPtr init();
  static FBRequestPtr initWithSession(FBSessionPtr session, const std::string& graphPath);
  static FBRequestPtr initWithSession(FBSessionPtr session, const std::string& graphPath,
                                      const FBParameters& parameters, const std::string& HTTPMethod);
  static FBRequestPtr initForPostWithSession(FBSessionPtr session, const std::string& graphPath,
                                             FBGraphObjectPtr graphObject);
  static FBRequestPtr initWithSessionRestMethod(FBSessionPtr session, const std::string& restMethod,
                                                const FBParameters& parameters,
                                                const std::string& HTTPMethod);

  // --- class constructors (session: the active session when it is open) ---
  static FBRequestPtr requestForMe();
  static FBRequestPtr requestForMyFriends();
  static FBRequestPtr requestForUploadPhoto(FBImagePtr photo);
  static FBRequestPtr requestForGraphPath(const std::string& graphPath);
  static FBRequestPtr requestForPostWithGraphPath(const std::string& graphPath, FBGraphObjectPtr graphObject);
  static FBRequestPtr requestForPostStatusUpdate(const std::string& message);
  static FBRequestPtr requestForPostStatusUpdate(const std::string& message, const FBGraphValue& place,
                                                 const std::vector<FBGraphValue>& tags);
  static FBRequestPtr requestWithGraphPath(const std::string& graphPath, const FBParameters& parameters,
                                           const std::string& HTTPMethod);
  static FBRequestPtr requestForPlacesSearchAtCoordinate(double latitude, double longitude,
                                                         int radiusInMeters, int resultsLimit,
                                                         const std::string& searchText);

  // Creates a connection, adds this request with the handler, starts it and returns it.
  FBRequestConnectionPtr startWithCompletionHandler(FBRequestHandler handler);

  // Base URL with every non-file parameter appended as a query (see FBRequestConnection).
  static std::string serializeURL(const std::string& baseUrl, const FBParameters& params);
  static std::string serializeURL(const std::string& baseUrl, const FBParameters& params,
                                  const std::string& httpMethod);

  // --- fields ---
  FBParameters& parameters() { return parameters_; }
  const FBParameters& parameters() const { return parameters_; }
  const FBSessionPtr& session() const { return session_; }
  void setSession(FBSessionPtr session) { session_ = std::move(session); }
  const std::string& graphPath() const { return graphPath_; }
  void setGraphPath(std::string path) { graphPath_ = std::move(path); }
  const std::string& restMethod() const { return restMethod_; }
  void setRestMethod(std::string method) { restMethod_ = std::move(method); }
  const std::string& HTTPMethod() const { return HTTPMethod_; }
  void setHTTPMethod(std::string method) { HTTPMethod_ = std::move(method); }
  const FBGraphObjectPtr& graphObject() const { return graphObject_; }
  // Also sets the HTTP method to "POST".
  void setGraphObject(FBGraphObjectPtr object);

  // --- legacy fields ---
  FBRequestDelegate* delegate() const { return delegate_; }
  void setDelegate(FBRequestDelegate* delegate) { delegate_ = delegate; }
  const std::string& url() const { return url_; }
  void setUrl(std::string url) { url_ = std::move(url); }
  uint32_t state() const { return state_; }
  void setState(uint32_t state) { state_ = state; }
  bool loading() const { return state_ == kFBRequestStateLoading; }
  const host::ErrorPtr& error() const { return error_; }
  void setError(host::ErrorPtr error) { error_ = std::move(error); }
  bool sessionDidExpire() const { return sessionDidExpire_; }
  void setSessionDidExpire(bool v) { sessionDidExpire_ = v; }
  const std::string& httpMethod() const { return HTTPMethod_; }
  void setHttpMethod(std::string method) { HTTPMethod_ = std::move(method); }
  const FBParameters& params() const { return parameters_; }
  void setParams(FBParameters params) { parameters_ = std::move(params); }

  // Text for logs; never shows a token.
  std::string description() const;

 private:
  FBRequest() = default;
  static FBRequestPtr Make(FBSessionPtr session, const std::string& graphPath, const std::string& restMethod,
                           const FBParameters& parameters, const std::string& HTTPMethod);

  FBRequestDelegate* delegate_ = nullptr;
  std::string url_;
  uint32_t state_ = kFBRequestStateReady;
  host::ErrorPtr error_;
  bool sessionDidExpire_ = false;
  FBGraphObjectPtr graphObject_;
  FBParameters parameters_;
  FBSessionPtr session_;
  std::string graphPath_;
  std::string restMethod_;
  std::string HTTPMethod_ = "GET";
};

}  // namespace fbsdk
