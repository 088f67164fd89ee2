#include "net/HTTPMessenger.h"

#include <cstring>

#include "host/net/HttpError.h"
#include "host/net/UrlRule.h"

namespace TovanNet {

HTTPMessenger::HTTPMessenger() = default;

HTTPMessenger::~HTTPMessenger() {
  *alive_ = false;
  if (task_) task_->Cancel();
  task_.reset();
}

host::net::HttpClient& HTTPMessenger::Client() {
  host::RunLoop& loop = host::RunLoop::Main();
  // A client whose loop has ended is not reused, even by a new main loop at the old one's address.
  if (!client_ || !client_->RunsOn(loop)) {
    if (task_) task_->Cancel();
    task_.reset();
    client_ = std::make_unique<host::net::HttpClient>(loop);
    loop_ = &loop;
  }
  return *client_;
}

bool HTTPMessenger::setRequestInfo(const char* url, eHTTPRequestMethod method, eHTTPVersion version) {
  if (url == nullptr) return false;
  (void)version;  // the transport negotiates the version; 1.0 and 1.1 requests read alike
  request_ = std::make_unique<host::net::HttpRequest>(url, method == HTTP_GET ? "GET" : "POST");
  return true;
}

void HTTPMessenger::clearRequest() {
  request_.reset();
}

bool HTTPMessenger::setRequestHeaderField(const char* name, const char* value) {
  if (name == nullptr || value == nullptr || !request_) return false;
  request_->headers.Set(name, value);
  return true;
}

bool HTTPMessenger::setRequestBody(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr || length == 0 || !request_) return false;
  request_->body.assign(bytes, bytes + length);
  return true;
}

bool HTTPMessenger::sendRequest(CompletionFunction completion, eHTTPSSLSecuritySetting ssl) {
  (void)ssl;  // relaxed TLS validates like the default
  if (!request_) return false;
  if (task_) abortRequest();
  host::net::HttpRequest request = *request_;
  request.followRedirects = true;
  request.cachePolicy = host::net::CachePolicy::kReloadIgnoringLocalAndRemoteCacheData;
  // Every hop stays on the origin of the prepared URL (scheme, host and port): a form with a
  // password or the application key never follows a redirect to plain http or another port.
  // A refused hop fails the exchange with HTTP_ERROR_OTHER.
  request.urlRule = host::net::UrlRule::SameOrigin(request.url);
  completion_ = completion;
  auto task = Client().Start(std::move(request), static_cast<host::net::HttpDelegate*>(this));
  if (!task) return false;
  task_ = std::move(task);
  return true;
}

void HTTPMessenger::abortRequest() {
  if (task_) {
    task_->Cancel();
    task_.reset();
  }
  clearResponse();
}

void HTTPMessenger::clearResponse() {
  response_.reset();
  body_.clear();
  headers_.clear();
}

void HTTPMessenger::setResponse(int status, const std::string& body) {
  response_ = std::make_unique<host::net::HttpResponse>();
  response_->status = status;
  body_ = body;
  headers_.clear();
}

int HTTPMessenger::getResponseStatusCode() const {
  return response_ ? response_->status : -1;
}

bool HTTPMessenger::getResponseBody(uint8_t*& bytes, size_t& length) const {
  if (body_.empty()) {
    bytes = nullptr;
    length = 0;
    return false;
  }
  bytes = new uint8_t[body_.size() + 1];
  std::memset(bytes, 0, body_.size() + 1);
  std::memcpy(bytes, body_.data(), body_.size());
  length = body_.size() + 1;
  return true;
}

void HTTPMessenger::DidReceiveResponse(host::net::HttpTask&, const host::net::HttpResponse& response) {
  response_ = std::make_unique<host::net::HttpResponse>(response);
  body_.clear();
}

void HTTPMessenger::DidReceiveData(host::net::HttpTask& task, const uint8_t* data, size_t size) {
  if (chunkSink_ != nullptr) {
    chunkSink_(this, data, size);
    return;
  }
  if (body_.size() + size > kMaxBodyBytes) {
    task.Cancel();
    ScheduleDelivery(HTTP_ERROR_OTHER);
    EndTask();
    clearResponse();
    return;
  }
  body_.append(reinterpret_cast<const char*>(data), size);
}

void HTTPMessenger::DidFinish(host::net::HttpTask&) {
  if (response_) {
    headers_.clear();
    for (const auto& [name, value] : response_->headers) headers_[name] = value;
    ScheduleDelivery(HTTP_ERROR_NONE);
  } else {
    ScheduleDelivery(HTTP_ERROR_INCOMPLETE_HEAD);
  }
  EndTask();
}

void HTTPMessenger::DidFail(host::net::HttpTask&, const host::ErrorPtr& error) {
  int64_t code = error ? error->code() : host::net::kHttpErrorOther;
  eHTTPError result = HTTP_ERROR_OTHER;
  if (code == host::net::kHttpErrorTlsFailure) {
    result = HTTP_ERROR_CERTIFICATE;
  } else if (!response_ && code == host::net::kHttpErrorConnectionLost) {
    result = HTTP_ERROR_INCOMPLETE_HEAD;
  }
  ScheduleDelivery(result);
  EndTask();
  clearResponse();
}

void HTTPMessenger::EndTask() {
  // The client holds the task until its terminal event returns; dropping ours is enough.
  task_.reset();
}

void HTTPMessenger::ScheduleDelivery(eHTTPError error) {
  if (completion_ == nullptr) return;
  CompletionFunction completion = completion_;
  std::weak_ptr<bool> alive = alive_;
  host::RunLoop& loop = loop_ != nullptr ? *loop_ : host::RunLoop::Main();
  loop.AddTimer(0.0, [this, alive, completion, error] {
    auto flag = alive.lock();
    if (flag && *flag) completion(this, error);
  });
}

}  // namespace TovanNet
