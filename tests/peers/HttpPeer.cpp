/*
 * Wraps an httplib server whose handler answers from a table of scripted replies, including ones
 * that break HTTP. A request is copied into a PeerRequest, logged and matched by Answer, then
 * perhaps held or delayed, and finally streamed, sent raw, dropped or returned as a normal
 * response. mutex_ guards the log, routes and counters, and changed_ wakes held replies, sleeps
 * and waiting tests alike. Two threads run beside the server's pool: the listener, and a watchdog
 * that stops the server on Stop or at the end of the lifetime.
 */
#include "tests/peers/HttpPeer.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "tests/peers/TestCertificates.h"

namespace testpeers {

namespace {

// HTTP header names ignore case. The casts are needed because tolower is undefined for negative
// char values.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

int PortOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  // Other address families have no port; -1 cannot equal a real one.
  return -1;
}

// The descriptor of this process's TCP connection from remotePort to localPort, or -1. The
// plain server does not hand its sockets to handlers, so the peer looks the connection up.
int FindConnection(int localPort, int remotePort) {
  // With the error code, a directory that cannot be opened yields no entries instead of throwing.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (...) {
      continue;
    }
    sockaddr_storage local{}, remote{};
    socklen_t localLength = sizeof(local), remoteLength = sizeof(remote);
    // Descriptors that are not sockets fail here, and sockets without a peer, such as the
    // listening one, fail at the next call.
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteLength) != 0) continue;
    // A client in the same process has a descriptor for the same connection with the ports
    // swapped. With the server on 40000 and the client on 50000, only the server's end has local
    // 40000 and remote 50000.
    if (PortOf(local) == localPort && PortOf(remote) == remotePort) return fd;
  }
  return -1;
}

}  // namespace

// Returns the first match. A missing header and one with an empty value both give an empty string.
std::string PeerRequest::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (SameName(key, name)) return value;
  }
  return {};
}

PeerReply PeerReply::Text(int status, std::string body) {
  PeerReply reply;
  reply.status = status;
  reply.body = std::move(body);
  return reply;
}

PeerReply PeerReply::Redirect(std::string location, int status) {
  PeerReply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", std::move(location));
  reply.body = "redirecting";
  return reply;
}

PeerReply PeerReply::Stream(std::string head, std::string chunk, uint64_t bytes) {
  PeerReply reply;
  reply.stream = true;
  reply.streamHead = std::move(head);
  reply.streamChunk = std::move(chunk);
  reply.streamBytes = bytes;
  return reply;
}

// Without an announced length the head says the connection will close, so the body's end is the
// connection's end. An announced length only goes into the head; unlike in Trickle, it is not
// passed on as the number of bytes to send.
PeerReply PeerReply::Endless(std::optional<uint64_t> announced) {
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
  head += announced ? "Content-Length: " + std::to_string(*announced) + "\r\n"
                    : std::string("Connection: close\r\n");
  return Stream(head + "\r\n", std::string(16 * 1024, 'e'));
}

// With an announced length the body ends exactly there: pieces of 10 bytes and 25 announced give
// 10, 10 and 5. The pause comes before each piece, the first included.
PeerReply PeerReply::Trickle(std::string piece, int pauseMs, std::optional<uint64_t> announced) {
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
  head += announced ? "Content-Length: " + std::to_string(*announced) + "\r\n"
                    : std::string("Connection: close\r\n");
  PeerReply reply = Stream(head + "\r\n", std::move(piece), announced ? *announced : kEndless);
  reply.streamPauseMs = pauseMs;
  return reply;
}

// The two numbers are independent: 1000 announced and 400 sent means the connection closes 600
// bytes early.
PeerReply PeerReply::LyingLength(uint64_t announced, uint64_t sent) {
  return Stream("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                    std::to_string(announced) + "\r\n\r\n",
                std::string(16 * 1024, 'l'), sent);
}

PeerReply PeerReply::HeadFlood() {
  // No blank line ever ends the head, and each chunk is one more header line of 1011 bytes.
  PeerReply reply = Stream("HTTP/1.1 200 OK\r\n", "X-Flood: " + std::string(1000, 'f') + "\r\n");
  return reply;
}

PeerReply PeerReply::Drop() {
  PeerReply reply;
  reply.drop = true;
  return reply;
}

// The bytes go out as they are, so they must contain the status line and headers; status, headers
// and body of the reply are not used.
PeerReply PeerReply::Raw(std::string bytes) {
  PeerReply reply;
  reply.raw = true;
  reply.rawBytes = std::move(bytes);
  return reply;
}

PeerReply& PeerReply::WithHeader(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

PeerReply& PeerReply::WithDelay(int ms) {
  delayMs = ms;
  return *this;
}

PeerReply& PeerReply::Held() {
  hold = true;
  return *this;
}

HttpPeer::HttpPeer() : HttpPeer(Options{}) {}

HttpPeer::HttpPeer(Options options) : options_(options) {
  // A client that gives up closes its end; writing to it must not kill the test process.
  signal(SIGPIPE, SIG_IGN);
  if (options_.tls) {
    // Sharing the other peer's certificates lets a client that trusts one CA file reach both. The
    // shared pointer keeps them alive if that peer goes first.
    certificates_ = options_.sameAuthorityAs != nullptr && options_.sameAuthorityAs->certificates_
                        ? options_.sameAuthorityAs->certificates_
                        : std::make_shared<TestCertificates>();
    server_ = std::make_unique<httplib::SSLServer>(certificates_->serverCertFile().c_str(),
                                                   certificates_->serverKeyFile().c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  if (!server_->is_valid()) throw std::runtime_error("HttpPeer: server setup failed");
  // An idle kept-alive connection occupies a pool thread, so a short time-out frees it soon and
  // keeps shutdown brief.
  server_->set_keep_alive_timeout(1);
  // A held or delayed reply blocks its thread, so the pool's size limits how many can wait at the
  // same time.
  server_->new_task_queue = [] { return new httplib::ThreadPool(kServerThreads); };
  server_->set_read_timeout(kReadTimeoutSeconds, 0);

  auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    PeerRequest request;
    request.method = req.method;
    request.path = req.path;
    request.target = req.target;
    request.body = req.body;
    request.remotePort = req.remote_port;
    for (const auto& [name, value] : req.headers) {
      // httplib adds these entries itself; leaving them out keeps the headers to what the client
      // sent.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
        continue;
      request.headers.emplace_back(name, value);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Counted before Answer, so requests that are held or delayed add to the peak for their
      // path.
      auto& [now, most] = concurrent_[request.path];
      most = std::max(most, ++now);
    }
    // The destructor lowers the count on every way out of the handler, early returns and
    // exceptions included.
    struct Leaving {
      HttpPeer* peer;
      std::string path;
      ~Leaving() {
        std::lock_guard<std::mutex> lock(peer->mutex_);
        --peer->concurrent_[path].first;
      }
    } leaving{this, request.path};
    PeerReply reply = Answer(request);
    if (reply.hold && !reply.drop) {
      std::unique_lock<std::mutex> lock(mutex_);
      ++held_;
      changed_.notify_all();
      // released_ works as a number of permits: with three replies held and two released, two
      // threads each take one and the third goes back to waiting. Stopping takes precedence and
      // turns the reply into a drop.
      changed_.wait(lock, [this] { return stopping_ || released_ > 0; });
      --held_;
      if (released_ > 0 && !stopping_) {
        --released_;
      } else {
        reply.drop = true;
      }
      changed_.notify_all();
    }
    // The delay starts after a hold has ended, and a stop during it drops the connection.
    if (reply.delayMs > 0 && !Sleep(reply.delayMs)) reply.drop = true;
    if (reply.stream && !reply.drop) {
      StreamReply(req, reply);
      // The connection is already shut down by now, so the response httplib still writes reaches
      // nobody. The raw and drop branches rely on the same thing.
      res.status = 500;
      return;
    }
    if (reply.raw && !reply.drop) {
      int fd = req.ssl != nullptr ? SSL_get_fd(req.ssl) : FindConnection(port_, req.remote_port);
      if (req.ssl != nullptr) {
        if (!reply.rawBytes.empty())
          SSL_write(const_cast<SSL*>(req.ssl), reply.rawBytes.data(),
                    static_cast<int>(reply.rawBytes.size()));
      } else if (fd >= 0) {
        size_t done = 0;
        while (done < reply.rawBytes.size()) {
          // send may accept only part of the bytes, so the loop goes on from where it stopped.
          ssize_t n = ::send(fd, reply.rawBytes.data() + done, reply.rawBytes.size() - done, MSG_NOSIGNAL);
          if (n <= 0) break;
          done += static_cast<size_t>(n);
        }
      }
      // Shut down, not closed: httplib owns the descriptor and closes it later, and by then a
      // second close could hit another connection that had been given the same number.
      if (fd >= 0) shutdown(fd, SHUT_RDWR);
      res.status = 500;
      return;
    }
    if (reply.drop) {
      int fd = req.ssl != nullptr ? SSL_get_fd(req.ssl) : FindConnection(port_, req.remote_port);
      if (fd >= 0) shutdown(fd, SHUT_RDWR);
      res.status = 500;
      return;
    }
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    res.set_content(reply.body, reply.contentType.c_str());
  };
  // httplib sends HEAD requests to the Get handlers too, with the method still reading HEAD.
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
  server_->Options(".*", handler);

  // Binding comes before the threads start, so port_ is settled before a handler can read it.
  port_ = server_->bind_to_any_port(options_.address.c_str());
  if (port_ <= 0) throw std::runtime_error("HttpPeer: cannot bind " + options_.address);
  // Lets the wait below end when listening fails at once; is_running alone would then stay false
  // for good.
  auto listenerDone = std::make_shared<std::atomic<bool>>(false);
  listener_ = std::thread([this, listenerDone] {
    server_->listen_after_bind();
    listenerDone->store(true);
  });
  while (!server_->is_running() && !listenerDone->load())
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!server_->is_running()) {
    listener_.join();
    throw std::runtime_error("HttpPeer: cannot listen on " + options_.address);
  }

  watchdog_ = std::thread([this] {
    std::unique_lock<std::mutex> lock(mutex_);
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(static_cast<long long>(options_.lifetimeSeconds * 1000.0));
    changed_.wait_until(lock, deadline, [this] { return stopping_; });
    // Also set when the lifetime runs out, so held, sleeping and streaming replies give up and
    // free their pool threads; stopping the server has to wait for those.
    stopping_ = true;
    changed_.notify_all();
    // Handlers need this mutex to finish, so it must be free while the server stops.
    lock.unlock();
    server_->stop();
  });
}

HttpPeer::~HttpPeer() {
  Shutdown();
}

// Stop only signals. The watchdog then stops the server, which lets the listener return, and both
// are joined. The joinable checks allow repeated calls, as when an owner calls it before the
// destructor does.
void HttpPeer::Shutdown() {
  Stop();
  if (watchdog_.joinable()) watchdog_.join();
  if (listener_.joinable()) listener_.join();
}

void HttpPeer::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
}

// True when the full time has passed; false as soon as the peer is stopping, even if it already
// was at the start.
bool HttpPeer::Sleep(int ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

PeerReply HttpPeer::Answer(const PeerRequest& request) {
  Responder responder;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Logged before the lookup, so requests without a route are counted too.
    log_.push_back(request);
    auto found = routes_.find(request.method + " " + request.path);
    // A HEAD request without a route of its own uses the one for GET.
    if (found == routes_.end() && request.method == "HEAD") found = routes_.find("GET " + request.path);
    if (found != routes_.end()) responder = found->second;
    changed_.notify_all();
  }
  if (!responder) return PeerReply::Text(404, "no route");
  // Called on a copy and without the lock, so a responder may call the peer's own methods and a
  // slow one does not block other requests.
  return responder(request);
}

void HttpPeer::Route(const std::string& method, const std::string& path, PeerReply reply) {
  // The reply is captured by value and copied for each request, so marking one as dropped does not
  // alter the route.
  Route(method, path, [reply](const PeerRequest&) { return reply; });
}

void HttpPeer::Route(const std::string& method, const std::string& path, Responder responder) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The key looks like "GET /sv/setup.txt". Registering the same method and path again replaces
  // the earlier responder.
  routes_[method + " " + path] = std::move(responder);
}

std::string HttpPeer::Url(const std::string& pathAndQuery) const {
  return std::string(options_.tls ? "https" : "http") + "://" + HostPort() + pathAndQuery;
}

std::string HttpPeer::HostPort() const {
  return options_.address + ":" + std::to_string(port_);
}

void HttpPeer::StreamReply(const httplib::Request& req, const PeerReply& reply) {
  const int fd = req.ssl != nullptr ? SSL_get_fd(req.ssl) : FindConnection(port_, req.remote_port);
  if (fd < 0) return;
  // Short send time-outs, so a client that stops reading leaves the loop free to see the stop.
  timeval wait{0, 100 * 1000};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
  // Writes all of `bytes`; false once the client is gone or the peer stops.
  auto write = [&](const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      if (stopping()) return false;
      const size_t left = bytes.size() - done;
      if (req.ssl != nullptr) {
        const int n = SSL_write(const_cast<SSL*>(req.ssl), bytes.data() + done, static_cast<int>(left));
        if (n > 0) {
          done += static_cast<size_t>(n);
          continue;
        }
        const int why = SSL_get_error(req.ssl, n);
        // Only the send time-out ran out. `done` has not moved, so the retry passes the same
        // buffer and length, as OpenSSL requires, after checking for a stop.
        if (why == SSL_ERROR_WANT_WRITE ||
            (why == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK)))
          continue;
        return false;
      }
      const ssize_t n = ::send(fd, bytes.data() + done, left, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        continue;
      } else {
        return false;
      }
    }
    return true;
  };
  // An empty chunk would never advance `sent`, so in that case the head is all that is sent.
  if (write(reply.streamHead) && !reply.streamChunk.empty()) {
    uint64_t sent = 0;
    while (sent < reply.streamBytes) {
      if (reply.streamPauseMs > 0 && !Sleep(reply.streamPauseMs)) break;
      const uint64_t left = reply.streamBytes - sent;
      // The last piece is cut to fit: 40000 bytes in chunks of 16384 go out as 16384, 16384 and
      // 7232.
      const std::string piece = left < reply.streamChunk.size()
                                    ? reply.streamChunk.substr(0, static_cast<size_t>(left))
                                    : reply.streamChunk;
      if (!write(piece)) break;
      sent += piece.size();
      streamed_ += piece.size();
    }
  }
  shutdown(fd, SHUT_RDWR);
}

bool HttpPeer::stopping() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopping_;
}

// Empty for a plain HTTP peer, which has no certificates.
std::string HttpPeer::caFile() const {
  return certificates_ ? certificates_->caFile() : std::string();
}

std::vector<PeerRequest> HttpPeer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

size_t HttpPeer::RequestCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_.size();
}

size_t HttpPeer::PeakConcurrent(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = concurrent_.find(path);
  return found == concurrent_.end() ? 0 : found->second.second;
}

size_t HttpPeer::RequestCount(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t count = 0;
  for (const auto& request : log_) count += request.path == path ? 1 : 0;
  return count;
}

bool HttpPeer::WaitForRequests(size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Answer notifies after each log entry. On a time-out the result is whether the count has been
  // reached by then.
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return log_.size() >= count; });
}

// A released reply counts as held until its thread wakes; it is no longer waiting from the moment
// the test lets it go.
size_t HttpPeer::WaitingLocked() const {
  // With three held and two released but not yet awake, one is waiting. The comparison keeps the
  // unsigned subtraction from wrapping.
  return held_ > released_ ? held_ - released_ : 0;
}

size_t HttpPeer::HeldCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return WaitingLocked();
}

bool HttpPeer::WaitForHeld(size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return WaitingLocked() >= count; });
}

size_t HttpPeer::ReleaseHeld(size_t count) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t waiting = WaitingLocked();
  // Capped at the replies waiting now, so no permits are left over for later ones: asking for 5
  // with 2 waiting releases 2 and returns 2.
  size_t n = count < waiting ? count : waiting;
  released_ += n;
  changed_.notify_all();
  return n;
}

}  // namespace testpeers
