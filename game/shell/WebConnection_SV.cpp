/*
 * Carries one HTTP transfer at a time from a send call to its end. Each send refuses to run unless
 * the status is 0, builds its request and passes it to Start, which clears the previous result,
 * sets the status to 2 and gives the client this object as its delegate. The callbacks then move
 * the status to 3, gather or forward the body, and end in DidFinish or Failed, which both return
 * the status to 0 and drop the task and the sink.
 */
#include "game/shell/WebConnection_SV.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "game/shell/CrypterSession_SVX.h"
#include "host/core/Log.h"
#include "host/core/Settings.h"
#include "host/net/HttpError.h"
#include "host/net/UrlEncoding.h"

namespace {

// Runs during static initialisation, so the setting is defined by the time EncipheredUrl reads it.
const bool kDefaults =
    host::Settings::DefineDefault(WebConnection_SV::kRequestKeySetting, "7D31C0B95E24A6F8", true);

constexpr const char* kTag = "NET";

// The URL up to, not including, its first "?".
std::string WithoutQuery(const std::string& url) {
  // Without a "?", find gives npos and substr returns the whole URL.
  return url.substr(0, url.find('?'));
}

// A multipart file name cannot close its quotes or start a new header line.
std::string SafeFileName(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c != '"' && c != '\r' && c != '\n') out.push_back(c);
  }
  return out;
}

}  // namespace

WebConnection_SV::WebConnection_SV() {
  (void)kDefaults;
}

WebConnection_SV::~WebConnection_SV() {
  // The task was started with this object as its delegate, so it is cancelled before the object
  // goes away.
  if (theConnection_) theConnection_->Cancel();
}

std::string WebConnection_SV::EncipheredUrl(const std::string& url) {
  const size_t mark = url.find('?');
  const std::string base = mark == std::string::npos ? url : url.substr(0, mark + 1);
  const std::string query = mark == std::string::npos ? std::string() : url.substr(mark + 1);
  const std::string iv = CrypterSession_SVX::genIV(11);
  const std::string fullIv = CrypterSession_SVX::getFullIV();
  std::string cipher;
  if (!query.empty()) {
    CrypterSession_SVX crypter(host::Settings::Current().Get(kRequestKeySetting), iv);
    cipher = crypter.encrypt(query);
  }
  return base + "p=4&i=" + fullIv + "&g=19&v=" + cipher;
}

host::Bytes WebConnection_SV::MultipartBody(const uint8_t* data, size_t dataLength,
                                            const std::string& saveFilename) {
  const std::string boundary = kMultipartBoundary;
  // Each delimiter line is the boundary with two more dashes in front, and the closing one also
  // ends in two.
  const std::string head =
      "\r\n--" + boundary + "\r\n" + "Content-Disposition: form-data; name=\"file\"; filename=\"" +
      SafeFileName(saveFilename) + ".jpg\"\r\n" + "Content-Type: application/octet-stream\r\n\r\n";
  const std::string tail = "\r\n--" + boundary + "--\r\n";
  host::Bytes body(head.begin(), head.end());
  if (data != nullptr) body.insert(body.end(), data, data + dataLength);
  body.insert(body.end(), tail.begin(), tail.end());
  return body;
}

// nrParams sets the number of pairs, and a missing key or value becomes empty text: keys {a, b}
// with values {1} and nrParams 3 give "&a=1&b=&=".
std::string WebConnection_SV::FormBody(const std::vector<std::string>& keys,
                                       const std::vector<std::string>& values, int nrParams) {
  std::string body;
  for (int i = 0; i < nrParams; ++i) {
    const size_t at = static_cast<size_t>(i);
    body += "&";
    body += host::net::PercentEncode(at < keys.size() ? keys[at] : std::string());
    body += "=";
    body += host::net::PercentEncode(at < values.size() ? values[at] : std::string());
  }
  return body;
}

bool WebConnection_SV::sendRequest(const std::string& url) {
  // Checked here as well as in the overload below, so a refused call doesn't use up a fresh IV.
  if (nStatus_ != 0) return false;
  return sendRequest(isEncrypted_ ? EncipheredUrl(url) : url, {}, {}, 0);
}

bool WebConnection_SV::sendRequest(const std::string& url, const std::vector<std::string>& keys,
                                   const std::vector<std::string>& values, int nrParams) {
  if (nStatus_ != 0) return false;
  host::net::HttpRequest request(url);
  // A positive nrParams with either list empty still goes out as a GET.
  if (nrParams > 0 && !keys.empty() && !values.empty()) {
    request.method = "POST";
    request.SetBody(FormBody(keys, values, nrParams));
    request.headers.Set("Content-Type", "application/x-www-form-urlencoded");
    request.headers.Set("Content-Length", std::to_string(request.body.size()));
  }
  return Start(std::move(request));
}

bool WebConnection_SV::sendData(const std::string& url, const uint8_t* data, size_t dataLength,
                                const std::string& saveFilename) {
  // Only a null pointer counts as having no bytes; a non-null one with length 0 is sent as an
  // empty part.
  if (nStatus_ != 0 || data == nullptr) return false;
  host::net::HttpRequest request(url, "POST");
  request.headers.Set("Content-Type", std::string("multipart/form-data; boundary=") + kMultipartBoundary);
  request.body = MultipartBody(data, dataLength, saveFilename);
  return Start(std::move(request));
}

bool WebConnection_SV::sendFile(const std::string& url, const std::string& sourceFile,
                                const std::string& saveFilename) {
  std::ifstream in(sourceFile, std::ios::binary);
  if (!in) return false;
  const host::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  static const uint8_t kEmpty = 0;
  // The data pointer of an empty vector may be null, which sendData refuses; the address of kEmpty
  // with size 0 lets an empty file be uploaded.
  return sendData(url, bytes.empty() ? &kEmpty : bytes.data(), bytes.size(), saveFilename);
}

bool WebConnection_SV::Start(host::net::HttpRequest request) {
  // The request is moved into the client further down, so its address is copied first. serverURL_
  // keeps the address as sent, while baseUrl_ drops the query and follows redirects.
  serverURL_ = request.url;
  nError_ = -1;
  strResponseBody_.clear();
  receivedData_.reset();
  receivedBytes_ = 0;
  response_.reset();
  baseUrl_ = WithoutQuery(request.url);
  request.timeoutSeconds = kTimeoutSeconds;
  request.deadlineSeconds = deadlineSeconds_;
  request.cachePolicy = sink_ ? host::net::CachePolicy::kReloadIgnoringLocalAndRemoteCacheData
                              : host::net::CachePolicy::kUseProtocolCachePolicy;
  request.maxBodyBytes = maxBodyBytes_;
  request.urlRule = urlRule_;
  if (theConnection_) theConnection_->Cancel();
  if (!client_) client_ = std::make_unique<host::net::HttpClient>(host::RunLoop::Main());
  nStatus_ = 2;
  if (!sink_) receivedData_ = std::make_shared<host::Bytes>();
  // A request that cannot start (a bad URL, say) fails on the run loop like any other, so the
  // status comes back to 0 with its error code.
  theConnection_ = client_->Start(std::move(request), this);
  return true;
}

void WebConnection_SV::abort() {
  // Leaving early also keeps a sink that has been set for the next send.
  if (!theConnection_) return;
  host::Log::Infof(kTag, "NET:\t abort previous connection, in %s", "-[WebConnection_SV abort]");
  theConnection_->Cancel();
  theConnection_.reset();
  sink_ = nullptr;
}

// Start clears the response but Failed doesn't, so headers that arrived before a failure can still
// be read.
std::optional<host::net::HttpHeaders> WebConnection_SV::getResponseHeaders() const {
  if (!response_) return std::nullopt;
  return response_->headers;
}

bool WebConnection_SV::WillRedirect(host::net::HttpTask&, host::net::HttpRequest& next,
                                    const host::net::HttpResponse&) {
  baseUrl_ = WithoutQuery(next.url);
  return true;
}

void WebConnection_SV::DidReceiveResponse(host::net::HttpTask&, const host::net::HttpResponse& response) {
  nStatus_ = 3;
  // Count and buffer start again here, so they cover only the body that follows this response.
  receivedBytes_ = 0;
  if (!sink_) receivedData_ = std::make_shared<host::Bytes>();
  response_ = response;
}

void WebConnection_SV::DidReceiveData(host::net::HttpTask&, const uint8_t* data, size_t size) {
  if (sink_) {
    if (!sink_(data, size)) {
      // Cancelled before Failed, which lets go of the task. The refused chunk is not counted.
      if (theConnection_) theConnection_->Cancel();
      Failed(host::net::MakeHttpError(host::net::kHttpErrorOther, "the body could not be kept", serverURL_));
      return;
    }
  } else {
    if (!receivedData_) receivedData_ = std::make_shared<host::Bytes>();
    receivedData_->insert(receivedData_->end(), data, data + size);
  }
  receivedBytes_ += size;
}

void WebConnection_SV::DidFinish(host::net::HttpTask&) {
  nStatus_ = 0;
  theConnection_.reset();
  sink_ = nullptr;
  // The text is filled only at the end, so it stays empty while the transfer runs; with a sink
  // there is no buffer to copy.
  if (receivedData_) strResponseBody_.assign(receivedData_->begin(), receivedData_->end());
  // The byte count is tested rather than the buffer, so a body handed to a sink isn't taken for an
  // empty one. Otherwise the error stays at the -1 set by Start, whatever the HTTP status of the
  // response.
  if (receivedBytes_ == 0) nError_ = 0;
}

void WebConnection_SV::DidFail(host::net::HttpTask&, const host::ErrorPtr& error) {
  Failed(error);
}

// Reached from DidFail and from a sink's refusal. A null error is recorded as kHttpErrorOther, and
// strResponseBody_ is still empty from Start.
void WebConnection_SV::Failed(const host::ErrorPtr& error) {
  nError_ = error ? static_cast<int>(error->code()) : static_cast<int>(host::net::kHttpErrorOther);
  nStatus_ = 0;
  theConnection_.reset();
  receivedData_.reset();
  receivedBytes_ = 0;
  sink_ = nullptr;
  std::string failingUrl;
  if (error) {
    const host::Value url = error->userInfo().get(host::net::kHttpErrorFailingUrlKey);
    failingUrl = url.isString() ? url.asString() : std::string();
  }
  // Only the address without its query: a query may carry enciphered or personal data.
  host::Log::Warningf(kTag, "Connection failed! Error - %s %s",
                      error ? error->localizedDescription().c_str() : "", WithoutQuery(failingUrl).c_str());
}
