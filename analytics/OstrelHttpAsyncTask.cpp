// OstrelHttpAsyncTask, OstrelConnectionDelegate, OstrelHTTPResponse and OstrelHTTPEater.
#include "analytics/OstrelHttpAsyncTask.h"

#include <cctype>
#include <ctime>
#include <mutex>
#include <set>
#include <vector>

#include "analytics/OstrelUtil.h"
#include "host/core/Log.h"
#include "host/core/PropertyList.h"
#include "host/core/StoreFile.h"
#include "host/net/UrlRule.h"

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char above 0x7F can be.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Tasks in flight stay alive here until their exchange has ended.
std::mutex gFlightMu;
std::set<std::shared_ptr<OstrelHttpAsyncTask>>& InFlight() {
  static auto* tasks = new std::set<std::shared_ptr<OstrelHttpAsyncTask>>();
  return *tasks;
}

// The agent's exchanges on one loop share one client, and so one transfer set: a connection to the
// collector that a report left open carries the next one, and what the TLS library keeps for a
// transfer set serves every report. Never freed (the clients go with their loops); the client of
// a loop that has ended is let go at the next look.
std::mutex gClientsMu;
std::vector<std::unique_ptr<host::net::HttpClient>>& LoopClients() {
  static auto* clients = new std::vector<std::unique_ptr<host::net::HttpClient>>();
  return *clients;
}

host::net::HttpClient& ClientOf(host::RunLoop& loop) {
  std::lock_guard<std::mutex> lock(gClientsMu);
  auto& clients = LoopClients();
  // Ended loops are cleared out before the search, so the search below does not ask a client whose
  // loop is gone.
  std::erase_if(clients, [](const auto& client) { return client->LoopEnded(); });
  for (const auto& client : clients) {
    if (client->RunsOn(loop)) return *client;
  }
  // The vector holds pointers, so the reference handed out stays good when the vector grows or
  // closes a gap after an erase.
  clients.push_back(std::make_unique<host::net::HttpClient>(loop));
  return *clients.back();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// OstrelHTTPResponse

OstrelHTTPResponse::OstrelHTTPResponse(const host::net::HttpResponse* response,
                                       std::optional<host::Bytes> body, host::ErrorPtr error)
    : error_(std::move(error)) {
  // With no head the body argument is dropped too. Only the error is kept, and status 0 makes
  // isError() true.
  if (response == nullptr) return;
  body_ = std::move(body);
  statusCode_ = response->status;
  // Keys are stored in lower case, so "Content-Type" is looked up as "content-type". Names that
  // differ only in case fall on one key, and the last one visited wins.
  for (const auto& [name, value] : response->headers) headers_[Lower(name)] = value;
}

OstrelHTTPResponse::OstrelHTTPResponse(std::optional<host::Bytes> body, int32_t statusCode,
                                       const std::map<std::string, std::string>& headers,
                                       host::ErrorPtr error)
    : body_(std::move(body)), statusCode_(statusCode), error_(std::move(error)) {
  for (const auto& [name, value] : headers) headers_[Lower(name)] = value;
}

std::string OstrelHTTPResponse::description() const {
  // An absent body prints as "(null)", while an empty one prints as nothing. The bytes go in as
  // they are, with no check that they are text.
  std::string text = body_ ? std::string(body_->begin(), body_->end()) : std::string("(null)");
  return "status:" + std::to_string(statusCode_) +
         " error:" + (error_ ? error_->localizedDescription() : "(null)") + " body:" + text;
}

std::string OstrelHTTPResponse::filePath(int32_t number) {
  return OstrelUtil::filePathDirectory() + "/ostrelResponse" + std::to_string(number);
}

std::string OstrelHTTPResponse::saveToDisk() const {
  host::ValueDictionary plist;
  plist.set("statusCode", statusCode_);
  // An absent body leaves the key out, and readFromURL turns a missing key back into no body. The
  // error is not written at all, so a response read back has a null one.
  if (body_) plist.set("body", host::Value::Data(*body_));
  host::ValueDictionary headers;
  for (const auto& [name, value] : headers_) headers.set(name, value);
  plist.set("headers", headers);
  // The fraction of the second is cut off: a save at 1000.7 goes to the file ending in
  // "ostrelResponse1000".
  std::string path = filePath(static_cast<int32_t>(static_cast<int64_t>(OstrelUtil::Now())));
  // A response the list cannot hold (a header with a character XML has no place for) is not saved.
  if (host::ErrorPtr error = host::PropertyList::WriteToFile(path, host::Value(std::move(plist)),
                                                             host::PropertyListFormat::Xml)) {
    host::Log::Warningf("Ostrel", "response not saved to %s: %s", path.c_str(), error->description().c_str());
    return {};
  }
  OstrelUtil::addSkipBackupAttributeToItemAtURL(path);
  return path;
}

OstrelHTTPResponse OstrelHTTPResponse::readFromURL(const std::string& url) {
  std::string path = url.rfind("file://", 0) == 0 ? url.substr(7) : url;
  // Read by the one rule of the stores (one that cannot be read now is held, with one line); one
  // that is no saved response is left where the application found it.
  host::Value plist;
  host::Bytes bytes;
  // The order of the tests counts. A path that still holds "://" is some other kind of URL and is
  // turned away before the disk is touched, and the bytes are parsed only after a full read. Parse
  // returns an error pointer, so a non-null result means failure.
  if (path.empty() || path.find("://") != std::string::npos ||
      host::ReadStoreFile(path, bytes, host::PropertyList::kMaxFileBytes, "Ostrel") !=
          host::ReadOutcome::kRead ||
      host::PropertyList::Parse(bytes, plist) || !plist.isDictionary()) {
    return OstrelHTTPResponse(std::nullopt, 0, {}, nullptr);
  }
  std::optional<host::Bytes> body;
  if (plist["body"].isData()) body = plist["body"].asData();
  std::map<std::string, std::string> headers;
  for (const auto& [name, value] : plist["headers"].asDictionary()) headers[name] = value.stringValue();
  return OstrelHTTPResponse(body, static_cast<int32_t>(plist["statusCode"].intValue()), headers, nullptr);
}

// ---------------------------------------------------------------------------------------------
// OstrelConnectionDelegate

bool OstrelConnectionDelegate::WillRedirect(host::net::HttpTask& task, host::net::HttpRequest& next,
                                            const host::net::HttpResponse& redirect) {
  // A redirect that would send the request on without its body (a 301, 302 or 303 turns a POST
  // into a GET) is not followed: the answer to a bodiless request says nothing about the body,
  // and a report's sender takes an answer as its receipt. The exchange fails (DidFinish).
  if (!task.currentRequest().body.empty() && next.body.empty()) {
    OstrelUtil::DebugLog("Ostrel: a %d would drop the body; not followed", redirect.status);
    // DidFinish reads this flag. The refusal itself carries no error, so without the flag the
    // exchange would look like an ordinary finished one.
    bodyDropped_ = true;
    return false;
  }
  // Followed, but no credentials travel to the next hop.
  next.headers.Remove("Authorization");
  next.headers.Remove("Proxy-Authorization");
  next.headers.Remove("Cookie");
  return true;
}

void OstrelConnectionDelegate::DidReceiveResponse(host::net::HttpTask&,
                                                  const host::net::HttpResponse& response) {
  OstrelUtil::DebugLog("Ostrel: HTTP connection delegate received response[status %d, %s]", response.status,
                       response.url.c_str());
  // The head is copied because constructResponse needs it after this callback has returned.
  response_ = response;
}

void OstrelConnectionDelegate::DidReceiveData(host::net::HttpTask&, const uint8_t* data, size_t size) {
  // The body may come in several pieces, so each is appended. MakeRequest's maxBodyBytes sets the
  // limit on the total.
  body_.insert(body_.end(), data, data + size);
}

void OstrelConnectionDelegate::DidFinish(host::net::HttpTask& task) {
  done_ = true;
  // A refused redirect must be turned into a failure here. Passed on as it stands, a 302 would
  // reach requestSuccessful, and isSuccess() accepts every status from 200 to 399.
  if (bodyDropped_) {
    error_ = host::net::MakeHttpError(host::net::kHttpErrorUrlRefused,
                                      "redirect refused: it would drop the request's body",
                                      host::net::OriginOf(task.currentRequest().url));
    // Clearing the head makes constructResponse pass null, so the delegate sees status 0, no
    // headers and no body, together with the error.
    response_.reset();
    Notify(Outcome::kFail);
    return;
  }
  // The status is not looked at here: a finished exchange goes to requestSuccessful even with a
  // 500. A receiver that cares must check isSuccess() or statusCode() itself.
  Notify(Outcome::kSuccess);
}

void OstrelConnectionDelegate::DidFail(host::net::HttpTask&, const host::ErrorPtr& error) {
  error_ = error;
  // A failed exchange reports no response: status 0.
  response_.reset();
  done_ = true;
  Notify(Outcome::kFail);
}

void OstrelConnectionDelegate::connectionCanceled() {
  done_ = true;
  Notify(Outcome::kCancel);
}

OstrelHTTPResponse OstrelConnectionDelegate::constructResponse() const {
  return OstrelHTTPResponse(response_ ? &*response_ : nullptr, body_, error_);
}

void OstrelConnectionDelegate::Notify(Outcome outcome) {
  OstrelHttpAsyncTask* task = httpTask_;
  // A delegate built with the default constructor has no task. It only collects the exchange and
  // tells nobody.
  if (task == nullptr) return;
  // Keeps the task alive through the delegate call even if the caller drops it there.
  std::shared_ptr<OstrelHttpAsyncTask> keep = task->shared_from_this();
  if (httpTaskDelegate_ != nullptr) {
    // This response is a local, so a delegate that wants it after the call must copy it.
    OstrelHTTPResponse response = constructResponse();
    switch (outcome) {
      case Outcome::kSuccess:
        httpTaskDelegate_->requestSuccessful(*task, response);
        break;
      case Outcome::kFail:
        httpTaskDelegate_->requestDidFail(*task, response);
        break;
      case Outcome::kCancel:
        httpTaskDelegate_->requestDidCancel(*task, response);
        break;
    }
  }
  // This runs even when there is no delegate, since it is what takes the task out of the in-flight
  // set. It comes after the delegate call, so the task still has its connection while the delegate
  // runs.
  task->Finished();
}

// ---------------------------------------------------------------------------------------------
// OstrelHttpAsyncTask

namespace {
host::net::HttpHeaders HeadersOf(const host::ValueDictionary& fields) {
  host::net::HttpHeaders headers;
  for (const auto& [name, value] : fields) headers.Set(name, value.stringValue());
  return headers;
}
}  // namespace

// Both the asynchronous tasks and OstrelHTTPEater build their requests here, so a change to
// caching, the size limit or the redirect rule reaches both.
host::net::HttpRequest OstrelHttpAsyncTask::MakeRequest(const std::string& method, const std::string& url,
                                                        const std::optional<host::Bytes>& body,
                                                        const host::ValueDictionary& headerFields,
                                                        int32_t timeoutSeconds) {
  host::net::HttpRequest request(url, method);
  request.cachePolicy = host::net::CachePolicy::kReloadIgnoringLocalAndRemoteCacheData;
  request.timeoutSeconds = static_cast<double>(timeoutSeconds);
  request.headers = HeadersOf(headerFields);
  // Without a body the request's own body is left alone. WillRedirect refuses a hop only when the
  // current body is non-empty, so a plain GET is not stopped by that rule.
  if (body) request.body = *body;
  request.followRedirects = true;
  request.maxBodyBytes = kMaxReplyBytes;
  // Redirects stay on the origin of the URL asked for: a report never goes out in clear or to
  // another port because a server said so. A refused hop fails the exchange.
  request.urlRule = host::net::UrlRule::SameOrigin(url);
  return request;
}

std::shared_ptr<OstrelHttpAsyncTask> OstrelHttpAsyncTask::get(const std::string& url,
                                                              OstrelHttpAsyncTaskDelegate* delegate) {
  return get(url, {}, delegate);
}

std::shared_ptr<OstrelHttpAsyncTask> OstrelHttpAsyncTask::get(const std::string& url,
                                                              const host::ValueDictionary& headerFields,
                                                              OstrelHttpAsyncTaskDelegate* delegate) {
  return sendMethod("GET", url, std::nullopt, headerFields, static_cast<int32_t>(kDefaultTimeoutSeconds),
                    delegate);
}

std::shared_ptr<OstrelHttpAsyncTask> OstrelHttpAsyncTask::post(const std::string& url,
                                                               const host::Bytes& body,
                                                               OstrelHttpAsyncTaskDelegate* delegate) {
  return post(url, body, {}, delegate);
}

std::shared_ptr<OstrelHttpAsyncTask> OstrelHttpAsyncTask::post(const std::string& url,
                                                               const host::Bytes& body,
                                                               const host::ValueDictionary& headerFields,
                                                               OstrelHttpAsyncTaskDelegate* delegate) {
  return sendMethod("POST", url, body, headerFields, static_cast<int32_t>(kDefaultTimeoutSeconds), delegate);
}

std::shared_ptr<OstrelHttpAsyncTask> OstrelHttpAsyncTask::sendMethod(
    const std::string& method, const std::string& url, const std::optional<host::Bytes>& body,
    const host::ValueDictionary& headerFields, int32_t timeoutSeconds, OstrelHttpAsyncTaskDelegate* delegate,
    bool startImmediately) {
  // The task must be owned by a shared_ptr from the start, because startInRunLoop and Finished
  // call shared_from_this().
  auto task = std::make_shared<OstrelHttpAsyncTask>();
  task->request_ = MakeRequest(method, url, body, headerFields, timeoutSeconds);
  // The delegate gets a bare pointer back to the task. The task owns the delegate, so an owning
  // pointer here would form a cycle and neither would be freed.
  task->connectionDelegate_ = std::make_unique<OstrelConnectionDelegate>(delegate, task.get());
  // With startImmediately false the caller can still change the request, for example through
  // setConnectsWhileEnding, and then call startInRunLoop. Until then nothing here holds the task,
  // so the caller must keep the returned pointer.
  if (startImmediately) task->startInRunLoop(host::RunLoop::Main());
  return task;
}

OstrelHttpAsyncTask::~OstrelHttpAsyncTask() {
  // The client was given connectionDelegate_ as a bare pointer, so the exchange is cancelled
  // before the members are destroyed.
  if (connection_) connection_->Cancel();
}

void OstrelHttpAsyncTask::startInRunLoop(host::RunLoop& loop) {
  // A task starts at most once, and a second call is ignored. A default-constructed task has no
  // connection delegate and does not start at all.
  if (started_ || !connectionDelegate_) return;
  started_ = true;
  loop_ = &loop;
  {
    std::lock_guard<std::mutex> lock(gFlightMu);
    // The task is entered before the exchange starts, so a caller may drop the pointer it got from
    // get or post without ending the request. Finished removes it again.
    InFlight().insert(shared_from_this());
  }
  connection_ = ClientOf(loop).Start(request_, connectionDelegate_.get());
}

void OstrelHttpAsyncTask::cancelTask() {
  if (connection_) connection_->Cancel();
  // Cancelling a task that has already ended may post a second drop, which changes nothing: the
  // connection is already reset and the erase finds no entry. A task that was not started was
  // never in the set, so it is skipped.
  if (started_) Finished();
}

bool OstrelHttpAsyncTask::isRunning() const {
  return connection_ && connection_->isRunning();
}

void OstrelHttpAsyncTask::Finished() {
  // The lambda's copy of self keeps the task alive until the drop has run. Since that copy
  // outlives the lock inside the lambda, erasing the set's entry does not run the task's
  // destructor while gFlightMu is held.
  auto self = shared_from_this();
  // The exchange is dropped on the loop's next turn, outside the client's own callbacks.
  auto drop = [self] {
    self->connection_.reset();
    std::lock_guard<std::mutex> lock(gFlightMu);
    InFlight().erase(self);
  };
  // loop_ is set only by startInRunLoop. Without it there is no loop to post to, so the drop is
  // done at once.
  if (loop_ != nullptr) {
    loop_->Post(drop);
  } else {
    drop();
  }
}

std::string OstrelHttpAsyncTask::queryDictionaryToString(const host::ValueDictionary& query) {
  std::string out;
  for (const auto& [key, value] : query) {
    // The separator goes in front of each pair but the first, so two pairs give "k1=v1&k2=v2" and
    // an empty dictionary gives an empty string.
    if (!out.empty()) out += "&";
    out += OstrelUtil::encodeToPercentEscapeString(key) + "=" +
           OstrelUtil::encodeToPercentEscapeString(value.description());
  }
  return out;
}

std::optional<std::string> OstrelHttpAsyncTask::urlWithProtocol(const std::optional<std::string>& protocol,
                                                                const std::optional<std::string>& host,
                                                                int32_t port,
                                                                const std::optional<std::string>& path,
                                                                const OstrelQuery& query) {
  std::string text = protocol ? *protocol : std::string("http");
  text += "://";
  if (host) text += *host;
  // Port 0 stands for no port given.
  if (port != 0 && port != 80) {
    text += ':';
    text += std::to_string(port);
  }
  if (path) {
    text += '/';
    text += *path;
  }
  // A string query is appended exactly as given, so its caller must have escaped it. A dictionary
  // is escaped by queryDictionaryToString, and an empty variant adds not even the "?".
  if (const auto* q = std::get_if<std::string>(&query)) {
    text += '?';
    text += *q;
  } else if (const auto* d = std::get_if<host::ValueDictionary>(&query)) {
    text += '?';
    text += queryDictionaryToString(*d);
  }
  std::string scheme = Lower(protocol.value_or("http"));
  // The scheme is compared in lower case, so "HTTPS" is accepted, but the returned text keeps the
  // caller's spelling.
  bool valid = (scheme == "http" || scheme == "https") && host && !host->empty();
  // One space, control character or non-ASCII byte anywhere in the joined text makes the result
  // nothing. Such characters must be percent-escaped beforehand.
  for (unsigned char c : text) valid = valid && c > 0x20 && c < 0x7F;
  if (!valid) return std::nullopt;
  return text;
}

// ---------------------------------------------------------------------------------------------
// OstrelHTTPEater

OstrelHTTPResponse OstrelHTTPEater::get(const std::string& url) {
  return get(url, {});
}

OstrelHTTPResponse OstrelHTTPEater::get(const std::string& url, const host::ValueDictionary& headerFields) {
  return sendMethod("GET", url, std::nullopt, headerFields, 20);
}

OstrelHTTPResponse OstrelHTTPEater::post(const std::string& url, const host::Bytes& body) {
  return post(url, body, {});
}

OstrelHTTPResponse OstrelHTTPEater::post(const std::string& url, const host::Bytes& body,
                                         const host::ValueDictionary& headerFields) {
  return sendMethod("POST", url, body, headerFields, 20);
}

OstrelHTTPResponse OstrelHTTPEater::sendMethod(const std::string& method, const std::string& url,
                                               const std::optional<host::Bytes>& body,
                                               const host::ValueDictionary& headerFields,
                                               int32_t timeoutSeconds) {
  host::net::HttpRequest request =
      OstrelHttpAsyncTask::MakeRequest(method, url, body, headerFields, timeoutSeconds);
  // This blocks the calling thread until the exchange has ended or timed out. No task, delegate or
  // in-flight entry is involved.
  host::net::HttpResult result = host::net::HttpClient::SendSynchronous(request);
  // A failed exchange keeps only its error and reports status 0, the same form the asynchronous
  // path gives its delegate.
  OstrelHTTPResponse response = result.ok() ? OstrelHTTPResponse(&result.response, result.body, nullptr)
                                            : OstrelHTTPResponse(nullptr, std::nullopt, result.error);
  OstrelUtil::DebugLog("Ostrel: HTTP Response[%s]", response.description().c_str());
  return response;
}
