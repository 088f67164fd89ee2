// HttpPeer: a scripted HTTP(S) server on 127.0.0.1 with an ephemeral port, for tests of
// everything that speaks HTTP. Routes map a method and path to a reply (status, header
// fields, body, a delay, a dropped connection or a redirect) or to a function of the request;
// every request is logged for the test to read. Hostile replies: a body that never ends, a
// body longer than its Content-Length, a head that never ends (a flood of header lines), a body
// that trickles in with a pause before every piece; the peer counts what it streamed. A peer may
// listen on another loopback address (127.0.0.2 is "another host" for a client that allows
// 127.0.0.1), and a TLS peer may share another's authority. It stops when destroyed and, at the
// latest, when its lifetime cap runs out. Stands on cpp-httplib and TestCertificates (TLS mode).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
}  // namespace httplib

namespace testpeers {

class TestCertificates;

struct PeerRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // as sent, with the query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int remotePort = 0;  // the client's end of the connection: the requests of one connection share it

  // The first value of a header field (name without case), "" when absent.
  std::string Header(const std::string& name) const;
};

struct PeerReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool hold = false;  // wait until the test releases it (ReleaseHeld); dropped if the peer stops
  std::string contentType = "text/plain";
  int delayMs = 0;    // wait this long before answering (cut short when the peer stops)
  bool drop = false;  // close the connection without answering
  // When set, these bytes are written as the whole answer (head and body as given) and the
  // connection is closed: a truncated head or body, or any other broken reply.
  bool raw = false;
  std::string rawBytes;
  // When set, streamHead is written as given, then streamChunk again and again until
  // streamBytes bytes followed the head (kEndless: until the client goes away or the peer
  // stops), then the connection is closed.
  static constexpr uint64_t kEndless = UINT64_MAX;
  bool stream = false;
  std::string streamHead;
  std::string streamChunk;
  uint64_t streamBytes = kEndless;
  int streamPauseMs = 0;  // wait this long before each chunk (cut short when the peer stops)

  static PeerReply Text(int status, std::string body);
  // A 200 whose body never ends: with "Content-Length: announced" when announced is set (a
  // length the body then outgrows), else without a length (read until the close).
  static PeerReply Endless(std::optional<uint64_t> announced = std::nullopt);
  // A 200 announcing `announced` bytes of body and sending `sent` bytes.
  static PeerReply LyingLength(uint64_t announced, uint64_t sent);
  // A status line followed by header lines without end.
  static PeerReply HeadFlood();
  // A head (status line and fields, without the blank line) and body chunks as described above.
  static PeerReply Stream(std::string head, std::string chunk, uint64_t bytes = kEndless);
  // A 200 whose body comes one `piece` per pause of pauseMs (the head at once): with
  // "Content-Length: announced" when announced is set (ended after that many bytes), else without
  // end and without a length. Each piece is progress, so only an overall deadline ends it early.
  static PeerReply Trickle(std::string piece, int pauseMs, std::optional<uint64_t> announced = std::nullopt);
  static PeerReply Redirect(std::string location, int status = 302);
  static PeerReply Drop();
  static PeerReply Raw(std::string bytes);
  PeerReply& WithHeader(std::string name, std::string value);
  PeerReply& WithDelay(int ms);
  PeerReply& Held();
};

class HttpPeer {
 public:
  struct Options {
    bool tls = false;
    double lifetimeSeconds = 120.0;     // hard cap: the server stops by itself after this
    std::string address = "127.0.0.1";  // any loopback address (127.0.0.2: another host)
    // TLS with the certificates of this other TLS peer, so that trusting its authority trusts
    // both (a second origin a client would otherwise refuse for its certificate alone).
    const HttpPeer* sameAuthorityAs = nullptr;
  };
  using Responder = std::function<PeerReply(const PeerRequest&)>;

  HttpPeer();
  explicit HttpPeer(Options options);
  ~HttpPeer();
  HttpPeer(const HttpPeer&) = delete;
  HttpPeer& operator=(const HttpPeer&) = delete;

  // Scripts the reply to `method` (HEAD falls back to GET) on `path` (without query). Requests
  // without a route get 404 "no route". Thread-safe; may be called while serving.
  void Route(const std::string& method, const std::string& path, PeerReply reply);
  void Route(const std::string& method, const std::string& path, Responder responder);

  int port() const { return port_; }
  bool tls() const { return options_.tls; }
  // "http://<address>:<port>" (or https) followed by `pathAndQuery`.
  std::string Url(const std::string& pathAndQuery) const;
  // "<address>:<port>", the form of host settings.
  std::string HostPort() const;
  // Body bytes written by streamed replies so far (every connection together).
  uint64_t StreamedBytes() const { return streamed_.load(); }
  // The PEM file of the authority that signed the server certificate (TLS mode), else "".
  std::string caFile() const;

  std::vector<PeerRequest> Requests() const;
  size_t RequestCount() const;
  size_t RequestCount(const std::string& path) const;
  // Waits until at least `count` requests have arrived or `timeoutMs` passed.
  bool WaitForRequests(size_t count, int timeoutMs) const;

  // The most requests for `path` the peer was answering at once: each counts from its arrival
  // until its reply is ready to be written (held and delayed replies included), so a client
  // that waits for one answer before it sends the next request is never seen twice at once.
  size_t PeakConcurrent(const std::string& path) const;

  // Replies held back (PeerReply::hold) that have not been released yet: one that ReleaseHeld let
  // go no longer counts, even before its thread has written it.
  size_t HeldCount() const;
  // Waits until at least `count` replies are held or `timeoutMs` passed.
  bool WaitForHeld(size_t count, int timeoutMs) const;
  // Lets up to `count` held replies go, oldest first (all by default); returns how many.
  size_t ReleaseHeld(size_t count = SIZE_MAX);

  // Exchanges served at once (enough for ten concurrent clients).
  static constexpr size_t kServerThreads = 16;
  // How long an exchange waits for the client's next bytes, its secure handshake included. A
  // program's client runs on its main thread, which a loaded machine can keep in one long frame
  // (a loading step) for seconds between two flights of the handshake: far above that, or the
  // peer drops the connection under it (the client then finds it reset as the handshake ends).
  // Only a client that holds a connection open and silent keeps an exchange, and the peer's stop,
  // waiting this long.
  static constexpr int kReadTimeoutSeconds = 60;

  // Stops serving (also done by the destructor); pending delays are cut short.
  void Stop();
  // Stops serving and waits until no exchange is running any more (the destructor does this).
  // A peer built on this one calls it first in its own destructor, so that no exchange still
  // answering reaches the state it is about to destroy.
  void Shutdown();

 private:
  // Logs the request and finds its reply (404 without a route).
  PeerReply Answer(const PeerRequest& request);
  // Sleeps for ms unless the peer stops first; false when it stopped.
  bool Sleep(int ms);
  // Writes a streamed reply on the request's connection, then closes it.
  void StreamReply(const httplib::Request& req, const PeerReply& reply);
  bool stopping() const;
  size_t WaitingLocked() const;  // held replies not yet released; mutex_ held

  Options options_;
  std::shared_ptr<TestCertificates> certificates_;
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread listener_;
  std::thread watchdog_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  std::map<std::string, Responder> routes_;
  std::vector<PeerRequest> log_;
  std::map<std::string, std::pair<size_t, size_t>> concurrent_;  // path -> (now, most)
  size_t held_ = 0;                                              // replies waiting now
  size_t released_ = 0;                                          // releases not yet taken by a waiting reply
  std::atomic<uint64_t> streamed_{0};
};

}  // namespace testpeers
