// FBURLConnection: one HTTP exchange of the client, reported through a single completion
// handler exactly once. It can answer from the disk cache without a round trip (also when a
// redirect points at a cached URL), stores replies of the content-delivery hosts in that
// cache, writes numbered connection log entries, and gives the install ping its chance on
// every new connection. Used by the request connection and the image loaders. Stands on
// host::net::HttpClient (on the main run loop), FBDataDiskCache, FBLogger and FBSettings.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "host/net/HttpClient.h"

namespace fbsdk {

class FBURLConnection;
using FBURLConnectionHandler = std::function<void(FBURLConnection& connection, const host::ErrorPtr& error,
                                                  const std::optional<host::net::HttpResponse>& response,
                                                  const std::optional<host::Bytes>& data)>;

class FBURLConnection : public std::enable_shared_from_this<FBURLConnection>,
                        private host::net::HttpDelegate {
 public:
  // A plain GET of the URL with cache skipping on.
  static std::shared_ptr<FBURLConnection> initWithURL(const std::string& url, FBURLConnectionHandler handler);
  // Starts at once; with skipRoundtripIfCached and the URL cached the handler runs before this
  // returns.
  static std::shared_ptr<FBURLConnection> initWithRequest(host::net::HttpRequest request,
                                                          bool skipRoundtripIfCached,
                                                          FBURLConnectionHandler handler);
  ~FBURLConnection() override;

  void cancel();
  uint32_t loggerSerialNumber() const { return loggerSerialNumber_; }
  bool isRunning() const { return task_ && task_->isRunning(); }

  // Whether the URL's host is, or ends on a label boundary with, one of the two
  // content-delivery suffixes.
  static bool isCDNURL(const std::string& url);
  // The client all connections run on (bound to the main run loop).
  static host::net::HttpClient& httpClient();
  // Drops the shared client and the connections under way on it (tests, before they replace the
  // main run loop). A main loop's end does the same for the client on it.
  static void resetForTesting();

 private:
  FBURLConnection() = default;
  void start(host::net::HttpRequest request, bool skip, FBURLConnectionHandler handler);
  void invokeHandler(FBURLConnectionHandler handler, const host::ErrorPtr& error,
                     const std::optional<host::net::HttpResponse>& response,
                     const std::optional<host::Bytes>& data);
  void logOutcome(const host::ErrorPtr& error, const std::optional<host::net::HttpResponse>& response,
                  const std::optional<host::Bytes>& data);
  FBURLConnectionHandler takeHandler();
  // The connection is over: the shared client's list of those under way (which keeps each alive
  // while it runs) lets go of it.
  void letGoOfItself();
  static void letGoOfClient();

  // HttpDelegate
  bool WillRedirect(host::net::HttpTask& task, host::net::HttpRequest& next,
                    const host::net::HttpResponse& redirect) override;
  void DidReceiveResponse(host::net::HttpTask& task, const host::net::HttpResponse& response) override;
  void DidReceiveData(host::net::HttpTask& task, const uint8_t* data, size_t size) override;
  void DidFinish(host::net::HttpTask& task) override;
  void DidFail(host::net::HttpTask& task, const host::ErrorPtr& error) override;

  std::shared_ptr<host::net::HttpTask> task_;
  host::Bytes data_;
  FBURLConnectionHandler handler_;
  uint32_t loggerSerialNumber_ = 0;
  uint32_t requestStartTime_ = 0;
  std::optional<host::net::HttpResponse> response_;
  bool skipRoundtripIfCached_ = false;
};

}  // namespace fbsdk
