// VLAPIRequest: the base of every call to the ad service. It builds a signed GET whose query
// holds the sixteen base parameters (token, nonce, SHA-1 signature over token, session, install
// id, nonce and secret, device and screen facts) plus the subclass's own, sends it once over
// host::net::HttpClient on the main run loop, reads the JSON envelope ("error", "response") and
// reports to an optional delegate. Live requests are held by a process-wide registry until
// they finish, so a creator may drop its reference at once. The secret is never sent or logged.
// Also the process-wide session string (memory plus the "com.velmora.session" pasteboard) and
// the opt-out flag. Stands on VLCommon, VLStringUtil, the JSON library and host/net.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "host/core/Error.h"
#include "host/core/Value.h"
#include "host/net/HttpClient.h"

class VLAPIRequest;

// Every operation is optional (default bodies do nothing).
class VLAPIRequestDelegate {
 public:
  virtual ~VLAPIRequestDelegate() = default;
  virtual void requestDidFinishLoading(VLAPIRequest& request) { (void)request; }
  // payload: the "response" object, null when the reply had none.
  virtual void requestDidSucceedWithResponse(VLAPIRequest& request, const host::Value& payload) {
    (void)request, (void)payload;
  }
  virtual void requestDidFailWithError(VLAPIRequest& request, const host::ErrorPtr& error) {
    (void)request, (void)error;
  }
};

class VLAPIRequest : public std::enable_shared_from_this<VLAPIRequest>, public host::net::HttpDelegate {
 public:
  static constexpr const char* kSessionPasteboard = "com.velmora.session";
  static constexpr double kTimeoutSeconds = 10.0;
  // The most an API reply may hold: its envelope carries a few content units or a precache
  // list, some kilobytes of JSON. A longer reply ends the request as failed.
  static constexpr uint64_t kMaxReplyBytes = 512 * 1024;

  // A new request of this class, already in the registry.
  static std::shared_ptr<VLAPIRequest> requestForApp(const std::string& token, const std::string& secret);
  static const std::set<std::shared_ptr<VLAPIRequest>>& allRequests();
  // Cancels every live request whose delegate is `delegate` (null cancels nothing).
  static void cancelAllRequestsWithDelegate(const VLAPIRequestDelegate* delegate);
  static std::shared_ptr<VLAPIRequest> requestWithHashCode(int32_t hashCode);
  static bool cancelRequestWithHashCode(int32_t hashCode);
  // SHA-1 of the text in URL-safe Base64 without padding (27 characters).
  static std::string base64SignatureWithString(const std::string& text);
  static std::string session();
  static void setSession(const std::optional<std::string>& session);
  static bool optOutStatus();
  static void setOptOutStatus(bool optOut);
  // Forgets the session held in memory and drops every live request (tests).
  static void ResetForTesting();

  ~VLAPIRequest() override;
  VLAPIRequest(const VLAPIRequest&) = delete;
  VLAPIRequest& operator=(const VLAPIRequest&) = delete;

  const std::string& token() const { return token_; }
  VLAPIRequestDelegate* delegate() const { return delegate_; }
  void setDelegate(VLAPIRequestDelegate* delegate) { delegate_ = delegate; }
  int32_t hashCode() const { return hashCode_; }
  void setHashCode(int32_t hashCode) { hashCode_ = hashCode; }
  bool isSent() const { return sent_; }

  // Built on first use and kept.
  virtual std::string URL();
  const host::ValueDictionary& signedParameters();
  std::string signedParameterString();

  // Hooks of the subclasses.
  virtual std::string urlPath() { return std::string(); }
  virtual host::ValueDictionary additionalParameters() { return {}; }
  virtual void send();
  virtual void cancel();
  virtual void finish();

  // The parsed reply (null when the body was not JSON) and the HTTP status.
  void processRequestResponse(const host::Value& reply, int status);

  // HttpDelegate.
  void DidReceiveResponse(host::net::HttpTask& task, const host::net::HttpResponse& response) override;
  void DidReceiveData(host::net::HttpTask& task, const uint8_t* data, size_t size) override;
  void DidFinish(host::net::HttpTask& task) override;
  void DidFail(host::net::HttpTask& task, const host::ErrorPtr& error) override;

 protected:
  VLAPIRequest(std::string token, std::string secret);
  // Adds a new request to the registry.
  template <typename T, typename... Args>
  static std::shared_ptr<T> Create(Args&&... args) {
    std::shared_ptr<T> request(new T(std::forward<Args>(args)...));
    Register(request);
    return request;
  }
  static void Register(const std::shared_ptr<VLAPIRequest>& request);

  virtual void didSucceedWithResponse(const host::Value& payload);
  virtual void didFailWithError(const host::ErrorPtr& error);
  // Starts a GET for url with the cache policy; shared by subclasses that load more.
  void startLoad(const std::string& url, host::net::CachePolicy policy);
  virtual std::string className() const { return "VLAPIRequest"; }
  // The application secret; it only ever enters signatures.
  const std::string& secret() const { return secret_; }

 private:
  std::string token_;
  std::string secret_;
  std::optional<std::string> url_;
  std::optional<host::ValueDictionary> signedParameters_;
  std::unique_ptr<host::net::HttpClient> client_;
  std::shared_ptr<host::net::HttpTask> connection_;
  std::string connectionData_;
  int status_ = 0;
  VLAPIRequestDelegate* delegate_ = nullptr;
  int32_t hashCode_ = 0;
  bool sent_ = false;
  bool finished_ = false;
};
