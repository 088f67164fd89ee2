// HTTPMessenger: one HTTP exchange at a time for the web-service client. The request builders
// prepare a request in it, the service client starts it with a completion function, and the reply
// parsers read status and body once that function has run. The result is always delivered from a
// zero-delay timer of the run loop, never from inside the transfer's own events. Stands on
// host::net::HttpClient (TLS always verified, redirects followed only within the origin of the
// request: never to plain http from https, another host or another port) and host::RunLoop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "host/core/RunLoop.h"
#include "host/net/HttpClient.h"

namespace TovanNet {

enum eHTTPRequestMethod : int { HTTP_GET = 0, HTTP_POST = 1 };
enum eHTTPVersion : int { HTTP_1_0 = 0, HTTP_1_1 = 1 };
// 1 asks for relaxed checks; certificates are validated the same way whatever the setting.
enum eHTTPSSLSecuritySetting : int { HTTP_SSL_DEFAULT = 0, HTTP_SSL_RELAXED = 1 };
enum eHTTPError : int {
  HTTP_ERROR_NONE = 0,             // response complete
  HTTP_ERROR_INCOMPLETE_HEAD = 1,  // the connection ended before the response head was complete
  HTTP_ERROR_CERTIFICATE = 2,      // the server's certificate chain was refused
  HTTP_ERROR_OTHER = 3,            // any other failure (also a body over the size limit)
};

class HTTPMessenger : private host::net::HttpDelegate {
 public:
  using CompletionFunction = void (*)(HTTPMessenger* messenger, eHTTPError error);
  using ChunkSink = void (*)(HTTPMessenger* messenger, const uint8_t* bytes, size_t count);

  // Bodies larger than this end the exchange with HTTP_ERROR_OTHER.
  static constexpr size_t kMaxBodyBytes = 1u << 20;

  HTTPMessenger();
  ~HTTPMessenger() override;
  HTTPMessenger(const HTTPMessenger&) = delete;
  HTTPMessenger& operator=(const HTTPMessenger&) = delete;

  bool setRequestInfo(const char* url, eHTTPRequestMethod method, eHTTPVersion version);
  void clearRequest();
  bool setRequestHeaderField(const char* name, const char* value);
  bool setRequestBody(const uint8_t* bytes, size_t length);

  // Starts the prepared request on the current main run loop; an exchange under way is aborted
  // first. False when nothing is prepared or the transfer cannot start.
  bool sendRequest(CompletionFunction completion, eHTTPSSLSecuritySetting ssl);
  void abortRequest();
  void clearResponse();

  int getResponseStatusCode() const;
  // A new[] block of body length + 1 bytes (zero-terminated, the zero counted in `length`), or
  // false with null and 0 for an empty body. The caller frees it with delete[].
  bool getResponseBody(uint8_t*& bytes, size_t& length) const;
  const std::map<std::string, std::string>& responseHeaders() const { return headers_; }

  void setChunkSink(ChunkSink sink) { chunkSink_ = sink; }
  // Installs a finished response as if it had arrived (replaying recorded replies in tests and
  // tools); nothing is sent and no completion is scheduled.
  void setResponse(int status, const std::string& body);
  bool isBusy() const { return task_ != nullptr; }
  // The request prepared for the next send (tests and logging read it).
  const host::net::HttpRequest* preparedRequest() const { return request_.get(); }

 private:
  void DidReceiveResponse(host::net::HttpTask& task, const host::net::HttpResponse& response) override;
  void DidReceiveData(host::net::HttpTask& task, const uint8_t* data, size_t size) override;
  void DidFinish(host::net::HttpTask& task) override;
  void DidFail(host::net::HttpTask& task, const host::ErrorPtr& error) override;

  void ScheduleDelivery(eHTTPError error);
  void EndTask();
  host::net::HttpClient& Client();

  CompletionFunction completion_ = nullptr;
  ChunkSink chunkSink_ = nullptr;
  std::map<std::string, std::string> headers_;
  std::string body_;
  std::unique_ptr<host::net::HttpRequest> request_;
  std::unique_ptr<host::net::HttpResponse> response_;
  std::shared_ptr<host::net::HttpTask> task_;
  host::RunLoop* loop_ = nullptr;
  std::unique_ptr<host::net::HttpClient> client_;
  // Delivery timers still pending; cancelled when the messenger goes away.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace TovanNet
