// The analytics agent's HTTP layer: OstrelHttpAsyncTask (one asynchronous request reported to
// an OstrelHttpAsyncTaskDelegate), OstrelHTTPEater (the same request run synchronously),
// OstrelConnectionDelegate (collects one exchange) and OstrelHTTPResponse (its outcome, which
// can be saved to and read back from a property-list file). Requests never use the URL cache,
// carry no cookies, follow redirects only within the origin of their URL and without
// credentials, and always verify TLS. The report sender posts every report through a task; the
// tasks on one loop share its client (a connection a report left open carries the next one).
// Stands on host::net::HttpClient and the main run loop.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "host/core/Error.h"
#include "host/core/RunLoop.h"
#include "host/core/Value.h"
#include "host/net/HttpClient.h"

class OstrelHttpAsyncTask;

class OstrelHTTPResponse {
 public:
  OstrelHTTPResponse() = default;
  // From a response head (absent: no body, status 0, no headers), a body and an error.
  OstrelHTTPResponse(const host::net::HttpResponse* response, std::optional<host::Bytes> body,
                     host::ErrorPtr error);
  OstrelHTTPResponse(std::optional<host::Bytes> body, int32_t statusCode,
                     const std::map<std::string, std::string>& headers, host::ErrorPtr error);

  bool isSuccess() const { return statusCode_ >= 200 && statusCode_ < 400; }
  bool isError() const { return !isSuccess(); }
  std::string description() const;
  // Writes the saved response file for the present second; returns its path ("" on failure).
  std::string saveToDisk() const;
  // The response saved at a local path or file URL; an empty one when it cannot be read.
  static OstrelHTTPResponse readFromURL(const std::string& url);
  static std::string filePath(int32_t number);

  const std::optional<host::Bytes>& body() const { return body_; }
  int32_t statusCode() const { return statusCode_; }
  const host::ErrorPtr& error() const { return error_; }
  const std::map<std::string, std::string>& headers() const { return headers_; }

 private:
  std::optional<host::Bytes> body_;
  int32_t statusCode_ = 0;
  host::ErrorPtr error_;
  std::map<std::string, std::string> headers_;
};

class OstrelHttpAsyncTaskDelegate {
 public:
  virtual ~OstrelHttpAsyncTaskDelegate() = default;
  virtual void requestSuccessful(OstrelHttpAsyncTask& task, const OstrelHTTPResponse& response) = 0;
  virtual void requestDidFail(OstrelHttpAsyncTask& task, const OstrelHTTPResponse& response) = 0;
  virtual void requestDidCancel(OstrelHttpAsyncTask& task, const OstrelHTTPResponse& response) = 0;
};

// Collects the head, body and error of one exchange and tells the task's delegate. A redirect
// that would drop the request's body is not followed: the exchange ends as failed.
class OstrelConnectionDelegate : public host::net::HttpDelegate {
 public:
  OstrelConnectionDelegate() = default;
  OstrelConnectionDelegate(OstrelHttpAsyncTaskDelegate* delegate, OstrelHttpAsyncTask* task)
      : httpTaskDelegate_(delegate), httpTask_(task) {}

  bool WillRedirect(host::net::HttpTask& task, host::net::HttpRequest& next,
                    const host::net::HttpResponse& redirect) override;
  void DidReceiveResponse(host::net::HttpTask& task, const host::net::HttpResponse& response) override;
  void DidReceiveData(host::net::HttpTask& task, const uint8_t* data, size_t size) override;
  void DidFinish(host::net::HttpTask& task) override;
  void DidFail(host::net::HttpTask& task, const host::ErrorPtr& error) override;
  void connectionCanceled();

  OstrelHTTPResponse constructResponse() const;
  bool isDone() const { return done_; }
  const std::optional<host::net::HttpResponse>& response() const { return response_; }
  const host::Bytes& body() const { return body_; }
  const host::ErrorPtr& error() const { return error_; }

 private:
  enum class Outcome { kSuccess, kFail, kCancel };
  void Notify(Outcome outcome);

  host::Bytes body_;
  std::optional<host::net::HttpResponse> response_;
  OstrelHttpAsyncTaskDelegate* httpTaskDelegate_ = nullptr;
  OstrelHttpAsyncTask* httpTask_ = nullptr;  // the task owns this delegate
  host::ErrorPtr error_;
  bool done_ = false;
  bool bodyDropped_ = false;  // a redirect would have dropped the body: the exchange failed
};

using OstrelQuery = std::variant<std::monostate, std::string, host::ValueDictionary>;

class OstrelHttpAsyncTask : public std::enable_shared_from_this<OstrelHttpAsyncTask> {
 public:
  static constexpr double kDefaultTimeoutSeconds = 20;
  // The most a reply of the analytics service may hold: its answers to reports are a status
  // and a few fields.
  static constexpr uint64_t kMaxReplyBytes = 64 * 1024;

  static std::shared_ptr<OstrelHttpAsyncTask> get(const std::string& url,
                                                  OstrelHttpAsyncTaskDelegate* delegate);
  static std::shared_ptr<OstrelHttpAsyncTask> get(const std::string& url,
                                                  const host::ValueDictionary& headerFields,
                                                  OstrelHttpAsyncTaskDelegate* delegate);
  static std::shared_ptr<OstrelHttpAsyncTask> post(const std::string& url, const host::Bytes& body,
                                                   OstrelHttpAsyncTaskDelegate* delegate);
  static std::shared_ptr<OstrelHttpAsyncTask> post(const std::string& url, const host::Bytes& body,
                                                   const host::ValueDictionary& headerFields,
                                                   OstrelHttpAsyncTaskDelegate* delegate);
  static std::shared_ptr<OstrelHttpAsyncTask> sendMethod(const std::string& method, const std::string& url,
                                                         const std::optional<host::Bytes>& body,
                                                         const host::ValueDictionary& headerFields,
                                                         int32_t timeoutSeconds,
                                                         OstrelHttpAsyncTaskDelegate* delegate,
                                                         bool startImmediately = true);
  // The request every agent exchange is made of.
  static host::net::HttpRequest MakeRequest(const std::string& method, const std::string& url,
                                            const std::optional<host::Bytes>& body,
                                            const host::ValueDictionary& headerFields,
                                            int32_t timeoutSeconds);
  static std::string queryDictionaryToString(const host::ValueDictionary& query);
  // Nothing when the text is no valid http(s) URL.
  static std::optional<std::string> urlWithProtocol(const std::optional<std::string>& protocol,
                                                    const std::optional<std::string>& host, int32_t port,
                                                    const std::optional<std::string>& path,
                                                    const OstrelQuery& query);

  OstrelHttpAsyncTask() = default;
  ~OstrelHttpAsyncTask();

  // Starts the exchange on the loop (the main run loop for every agent task).
  void startInRunLoop(host::RunLoop& loop);
  // Stops it; the delegate hears nothing afterwards.
  void cancelTask();

  // A report the program's end waits for (within the end's own time): its exchange makes its
  // connection even once the program is ending. Before the task starts.
  void setConnectsWhileEnding(bool on) { request_.connectsWhileEnding = on; }
  const std::string& tag() const { return tag_; }
  void setTag(std::string tag) { tag_ = std::move(tag); }
  host::ValueDictionary& taskParams() { return taskParams_; }
  unsigned backgroundTask() const { return backgroundTask_; }
  void setBackgroundTask(unsigned task) { backgroundTask_ = task; }
  bool isRunning() const;

 private:
  friend class OstrelConnectionDelegate;
  // Drops the exchange once it has ended (never from inside its own callbacks).
  void Finished();

  host::net::HttpRequest request_;
  std::unique_ptr<OstrelConnectionDelegate> connectionDelegate_;
  // Started on its loop's client, which the agent's exchanges on that loop share.
  bool started_ = false;
  std::shared_ptr<host::net::HttpTask> connection_;
  host::RunLoop* loop_ = nullptr;
  std::string tag_;
  host::ValueDictionary taskParams_;
  unsigned backgroundTask_ = 0;
};

class OstrelHTTPEater {
 public:
  static OstrelHTTPResponse get(const std::string& url);
  static OstrelHTTPResponse get(const std::string& url, const host::ValueDictionary& headerFields);
  static OstrelHTTPResponse post(const std::string& url, const host::Bytes& body);
  static OstrelHTTPResponse post(const std::string& url, const host::Bytes& body,
                                 const host::ValueDictionary& headerFields);
  static OstrelHTTPResponse sendMethod(const std::string& method, const std::string& url,
                                       const std::optional<host::Bytes>& body,
                                       const host::ValueDictionary& headerFields, int32_t timeoutSeconds);
  static std::string queryDictionaryToString(const host::ValueDictionary& query) {
    return OstrelHttpAsyncTask::queryDictionaryToString(query);
  }
};
