// FBURLConnection: start, cache answers, CDN stores, the redirect short cut and the outcome log.
#include "ios-sdk/src/FBURLConnection.h"

#include <algorithm>
#include <vector>

#include "host/core/RunLoop.h"
#include "ios-sdk/src/FBDataDiskCache.h"
#include "ios-sdk/src/FBError.h"
#include "ios-sdk/src/FBLogger.h"
#include "ios-sdk/src/FBSettings.h"
#include "ios-sdk/src/FBUtility.h"

namespace fbsdk {

namespace {

// The shared client and the connections under way on it: a connection belongs to the client it
// runs on, not to itself, so that when the client goes (its loop ended, or a reset) the
// connections whose transfers went silently with it go too.
struct ClientHolder {
  std::unique_ptr<host::net::HttpClient> client;
  std::vector<std::shared_ptr<FBURLConnection>> running;
  host::RunLoop* loop = nullptr;  // the client's loop while it lives, for its end call
  host::RunLoop::EndCallId endCall = 0;
};

ClientHolder& Holder() {
  static ClientHolder* holder = new ClientHolder();
  return *holder;
}

bool HostEndsWithSuffix(const std::string& host, std::string suffix) {
  if (suffix.empty() || host.empty()) return false;
  for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (suffix[0] == '.') suffix.erase(0, 1);
  if (host == suffix) return true;
  return host.size() > suffix.size() + 1 &&
         host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0 &&
         host[host.size() - suffix.size() - 1] == '.';
}

}  // namespace

host::net::HttpClient& FBURLConnection::httpClient() {
  ClientHolder& holder = Holder();
  host::RunLoop& loop = host::RunLoop::Main();
  // A client whose loop has ended is not reused, even by a new main loop at the old one's address.
  if (!holder.client || !holder.client->RunsOn(loop)) {
    letGoOfClient();
    holder.client = std::make_unique<host::net::HttpClient>(loop);
    // Added after the client's own end call, so it runs once the client has let go of the loop.
    holder.loop = &loop;
    holder.endCall = loop.AddEndCall([] {
      Holder().loop = nullptr;  // the loop is going: its end calls are not removed
      letGoOfClient();
    });
  }
  return *holder.client;
}

void FBURLConnection::resetForTesting() {
  letGoOfClient();
}

// Drops the client (its transfers end silently) and the connections that ran on it. Their
// handlers will never be called: they go now, with whatever they hold (a request connection
// holding its own URL connection, say).
void FBURLConnection::letGoOfClient() {
  ClientHolder& holder = Holder();
  if (holder.loop != nullptr) holder.loop->RemoveEndCall(holder.endCall);
  holder.loop = nullptr;
  holder.endCall = 0;
  std::vector<std::shared_ptr<FBURLConnection>> running = std::move(holder.running);
  holder.running.clear();
  std::unique_ptr<host::net::HttpClient> client = std::move(holder.client);
  client.reset();
  for (const std::shared_ptr<FBURLConnection>& connection : running) {
    FBURLConnectionHandler dropped = connection->takeHandler();
  }
  running.clear();
}

void FBURLConnection::letGoOfItself() {
  std::vector<std::shared_ptr<FBURLConnection>>& running = Holder().running;
  auto found = std::find_if(running.begin(), running.end(),
                            [this](const std::shared_ptr<FBURLConnection>& c) { return c.get() == this; });
  if (found == running.end()) return;
  std::shared_ptr<FBURLConnection> keep = std::move(*found);  // the caller holds it too
  running.erase(found);
}

bool FBURLConnection::isCDNURL(const std::string& url) {
  const std::string host = FBUtility::hostOfURL(url);
  return HostEndsWithSuffix(host, FBSettings::cdnHostSuffix1()) ||
         HostEndsWithSuffix(host, FBSettings::cdnHostSuffix2());
}

std::shared_ptr<FBURLConnection> FBURLConnection::initWithURL(const std::string& url,
                                                              FBURLConnectionHandler handler) {
  host::net::HttpRequest request(url);
  return initWithRequest(std::move(request), true, std::move(handler));
}

std::shared_ptr<FBURLConnection> FBURLConnection::initWithRequest(host::net::HttpRequest request,
                                                                  bool skipRoundtripIfCached,
                                                                  FBURLConnectionHandler handler) {
  std::shared_ptr<FBURLConnection> connection(new FBURLConnection());
  connection->start(std::move(request), skipRoundtripIfCached, std::move(handler));
  return connection;
}

FBURLConnection::~FBURLConnection() {
  if (task_) task_->Cancel();
}

void FBURLConnection::start(host::net::HttpRequest request, bool skip, FBURLConnectionHandler handler) {
  skipRoundtripIfCached_ = skip;
  std::optional<host::Bytes> cached;
  if (skip) cached = FBDataDiskCache::sharedCache().dataForURL(request.url);
  if (cached) {
    FBLogger::singleShotLogEntryFormat(FBLoggingBehaviorFBURLConnections,
                                       "FBUrlConnection: <#%u>.  Cached response %zu kB\n",
                                       loggerSerialNumber_, cached->size() / 1024);
    if (handler) handler(*this, nullptr, std::nullopt, cached);
  } else {
    requestStartTime_ = FBUtility::currentTimeInMilliseconds();
    loggerSerialNumber_ = FBLogger::newSerialNumber();
    data_.clear();
    FBLogger::singleShotLogEntryFormat(FBLoggingBehaviorFBURLConnections,
                                       "FBURLConnection <#%u>:\n  URL: '%s'\n\n", loggerSerialNumber_,
                                       FBLogger::redact(request.url).c_str());
    handler_ = std::move(handler);
    host::net::HttpClient& client = httpClient();
    Holder().running.push_back(shared_from_this());
    request.followRedirects = true;
    task_ = client.Start(std::move(request), static_cast<host::net::HttpDelegate*>(this));
  }
  FBSettings::autoPublishInstall(std::nullopt);
}

FBURLConnectionHandler FBURLConnection::takeHandler() {
  FBURLConnectionHandler handler = std::move(handler_);
  handler_ = nullptr;
  return handler;
}

void FBURLConnection::cancel() {
  std::shared_ptr<FBURLConnection> keep = shared_from_this();
  if (task_) task_->Cancel();
  if (FBURLConnectionHandler handler = takeHandler())
    invokeHandler(std::move(handler), FBMakeError(FBErrorOperationCancelled), std::nullopt, std::nullopt);
  letGoOfItself();
}

void FBURLConnection::logOutcome(const host::ErrorPtr& error,
                                 const std::optional<host::net::HttpResponse>& response,
                                 const std::optional<host::Bytes>& data) {
  if (!FBSettings::isBehaviorEnabled(FBLoggingBehaviorFBURLConnections)) return;
  std::string entry;
  if (error) {
    entry = "FBURLConnection <#" + std::to_string(loggerSerialNumber_) + ">:\n  Error: '" +
            error->localizedDescription() + "'";
  } else {
    const std::string mime = response ? response->MimeType() : std::string();
    entry = "FBURLConnection <#" + std::to_string(loggerSerialNumber_) +
            ">:\n  Duration: " + std::to_string(FBUtility::currentTimeInMilliseconds() - requestStartTime_) +
            " msec\nResponse Size: " + std::to_string((data ? data->size() : 0) / 1024) +
            " kB\n  MIME type: " + mime + "\n";
    if (mime == "text/javascript" && data) {
      const std::string body(data->begin(), data->end());
      // A token in the reply (a refreshed one) is hidden from here on, this entry included.
      FBLogger::registerAccessTokensIn(body);
      entry += "  Response:\n" + body + "\n\n";
    }
  }
  FBLogger::singleShotLogEntry(FBLoggingBehaviorFBURLConnections, entry);
}

void FBURLConnection::invokeHandler(FBURLConnectionHandler handler, const host::ErrorPtr& error,
                                    const std::optional<host::net::HttpResponse>& response,
                                    const std::optional<host::Bytes>& data) {
  logOutcome(error, response, data);
  if (handler) handler(*this, error, response, data);
}

bool FBURLConnection::WillRedirect(host::net::HttpTask&, host::net::HttpRequest& next,
                                   const host::net::HttpResponse&) {
  if (!skipRoundtripIfCached_ || !handler_) return true;
  std::optional<host::Bytes> cached = FBDataDiskCache::sharedCache().dataForURL(next.url);
  if (!cached) return true;
  host::net::HttpResponse synthetic;
  synthetic.status = 200;
  synthetic.url = next.url;
  synthetic.headers.Set("Content-Type", "application/octet-stream; charset=utf8");
  synthetic.headers.Set("Content-Length", std::to_string(cached->size()));
  std::shared_ptr<FBURLConnection> keep = shared_from_this();
  invokeHandler(takeHandler(), nullptr, synthetic, cached);
  return false;
}

void FBURLConnection::DidReceiveResponse(host::net::HttpTask&, const host::net::HttpResponse& response) {
  response_ = response;
  data_.clear();
}

void FBURLConnection::DidReceiveData(host::net::HttpTask&, const uint8_t* data, size_t size) {
  data_.insert(data_.end(), data, data + size);
}

void FBURLConnection::DidFinish(host::net::HttpTask&) {
  std::shared_ptr<FBURLConnection> keep = shared_from_this();
  letGoOfItself();
  if (response_ && isCDNURL(response_->url)) FBDataDiskCache::sharedCache().setData(data_, response_->url);
  // The handler is taken out before it runs, so it is cleared even when it raises.
  invokeHandler(takeHandler(), nullptr, response_, data_);
}

void FBURLConnection::DidFail(host::net::HttpTask&, const host::ErrorPtr& error) {
  std::shared_ptr<FBURLConnection> keep = shared_from_this();
  letGoOfItself();
  invokeHandler(takeHandler(), error, std::nullopt, std::nullopt);
}

}  // namespace fbsdk
