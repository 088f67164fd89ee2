// WebConnection_SV: one asynchronous HTTP(S) transfer of the game shell (a GET, a form POST or
// a multipart upload) whose status and error code pollers read each frame. Status: 0 idle or
// finished, 2 request sent, 3 response arriving. Error: -1 none, 0 finished with an empty
// body, otherwise the transfer's error code. Callbacks run on the main run loop. TLS is always
// verified. The body is kept in memory, or handed chunk by chunk to a sink (a pack on its way to
// disk). Used by WebStream and the theme download's poller; stands on host/net's HttpClient.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/Value.h"
#include "host/net/HttpClient.h"

class WebConnection_SV : public host::net::HttpDelegate {
 public:
  // Setting holding the 16-character key of enciphered queries.
  static constexpr const char* kRequestKeySetting = "config.request_key";
  static constexpr const char* kMultipartBoundary =
      "---------------------------14737809831466499882746641449";
  static constexpr double kTimeoutSeconds = 30.0;
  // The most reply body a connection takes unless its owner sets its own limit: a service's
  // answer to a form or an upload is a page of text.
  static constexpr uint64_t kDefaultMaxBodyBytes = 1024 * 1024;

  WebConnection_SV();
  // Cancels a running transfer. Must not run from inside this connection's own callbacks.
  ~WebConnection_SV() override;
  WebConnection_SV(const WebConnection_SV&) = delete;
  WebConnection_SV& operator=(const WebConnection_SV&) = delete;

  // A GET of url (rewritten into the enciphered query form while encryption is on). False while
  // a transfer runs.
  bool sendRequest(const std::string& url);
  // A form POST of the first nrParams pairs ("&key=value" each, percent-encoded) when there are
  // any, else a GET. False while a transfer runs.
  bool sendRequest(const std::string& url, const std::vector<std::string>& keys,
                   const std::vector<std::string>& values, int nrParams);
  // A multipart upload of the bytes as the form field "file" named "<saveFilename>.jpg". False
  // while a transfer runs or without bytes.
  bool sendData(const std::string& url, const uint8_t* data, size_t dataLength,
                const std::string& saveFilename);
  // sendData with the whole content of sourceFile; false when it cannot be read.
  bool sendFile(const std::string& url, const std::string& sourceFile, const std::string& saveFilename);
  // Cancels the running transfer, if any; the status stays as it is.
  void abort();

  int getStatus() const { return nStatus_; }
  int getError() const { return nError_; }
  const std::string& getResponseBody() const { return strResponseBody_; }
  // The body received so far; null when none is being kept (before a transfer, after a failure,
  // and when a sink takes the body).
  const host::Bytes* getResponseData() const { return receivedData_.get(); }
  // Every header field of the last HTTP response; nothing without one.
  std::optional<host::net::HttpHeaders> getResponseHeaders() const;
  // Body bytes of the current or finished transfer (0 after a failure), kept or handed to a sink.
  uint64_t getDownloadedSize() const { return receivedBytes_; }
  void setEncrypted(bool on) { isEncrypted_ = on; }
  // The limit and the address rule of the next sends (a pack download: its listed size, the
  // configuration server's hosts). A reply past the limit, or an address or redirect outside
  // the rule, fails the transfer like any other error.
  void setMaxBodyBytes(uint64_t bytes) { maxBodyBytes_ = bytes; }
  uint64_t maxBodyBytes() const { return maxBodyBytes_; }
  void setUrlRule(host::net::UrlRule rule) { urlRule_ = std::move(rule); }
  // The overall deadline of the next sends in seconds, however steadily bytes arrive (a pack's
  // comes from its size); 0, the default, leaves the request's own.
  void setDeadlineSeconds(double seconds) { deadlineSeconds_ = seconds; }
  // Where the body of the next send goes: with a sink, each chunk is handed to it as it arrives
  // and nothing of the body is kept (getResponseData stays null, getResponseBody empty); such a
  // request neither reads nor feeds the shared URL cache, which would hold the body whole. A sink
  // that answers false ends the transfer as a failure (kHttpErrorOther). The connection lets go
  // of the sink when that transfer ends, fails or is aborted.
  using BodySink = std::function<bool(const uint8_t* data, size_t size)>;
  void setBodySink(BodySink sink) { sink_ = std::move(sink); }
  bool isEncryptionON() const { return isEncrypted_; }

  const std::optional<host::net::HttpResponse>& _response() const { return response_; }
  void set_response(std::optional<host::net::HttpResponse> response) { response_ = std::move(response); }
  const std::string& _baseUrl() const { return baseUrl_; }
  void set_baseUrl(const std::string& url) { baseUrl_ = url; }
  std::shared_ptr<host::Bytes> receivedData() const { return receivedData_; }
  void setReceivedData(std::shared_ptr<host::Bytes> data) { receivedData_ = std::move(data); }
  const std::string& serverURL() const { return serverURL_; }

  // The URL sent for url while encryption is on: the text up to and including the first "?",
  // then "p=4&i=<full IV>&g=19&v=<enciphered query>", with a fresh IV for every message.
  static std::string EncipheredUrl(const std::string& url);
  // The multipart body of an upload: the part "file" named "<saveFilename>.jpg" (quotes and
  // line breaks removed from the name) holding the bytes, between the fixed boundaries.
  static host::Bytes MultipartBody(const uint8_t* data, size_t dataLength, const std::string& saveFilename);
  // The form body of the pairs: "&" key "=" value for each, keys and values percent-encoded
  // (letters, digits and "-._~" stay as they are).
  static std::string FormBody(const std::vector<std::string>& keys, const std::vector<std::string>& values,
                              int nrParams);

  // host::net::HttpDelegate
  bool WillRedirect(host::net::HttpTask& task, host::net::HttpRequest& next,
                    const host::net::HttpResponse& redirect) override;
  void DidReceiveResponse(host::net::HttpTask& task, const host::net::HttpResponse& response) override;
  void DidReceiveData(host::net::HttpTask& task, const uint8_t* data, size_t size) override;
  void DidFinish(host::net::HttpTask& task) override;
  void DidFail(host::net::HttpTask& task, const host::ErrorPtr& error) override;

 private:
  // The reset every send does, then the start of the exchange.
  bool Start(host::net::HttpRequest request);
  // The end of a failed transfer: the error, idle, nothing of the body kept.
  void Failed(const host::ErrorPtr& error);

  std::string serverURL_;
  std::string strResponseBody_;
  std::optional<host::net::HttpResponse> response_;
  int nStatus_ = 0;
  int nError_ = -1;
  bool isEncrypted_ = false;
  uint64_t maxBodyBytes_ = kDefaultMaxBodyBytes;
  double deadlineSeconds_ = 0;
  host::net::UrlRule urlRule_ = host::net::UrlRule::Any();
  BodySink sink_;
  uint64_t receivedBytes_ = 0;
  std::string baseUrl_;
  std::unique_ptr<host::net::HttpClient> client_;
  std::shared_ptr<host::net::HttpTask> theConnection_;
  std::shared_ptr<host::Bytes> receivedData_;
};
