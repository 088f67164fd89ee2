/*
 * Runs a poll loop on one thread that accepts clients and closes or floods them, while test
 * threads read counters or wait for them to grow. Serve alone touches clients_ until the
 * destructor has joined it, so that map needs no lock. The counters and stopping_ are shared under
 * mutex_, and each change to a counter notifies changed_. Stop sets the flag and then wakes the
 * poll.
 */
#include "tests/peers/HostileTcpPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <vector>

namespace testpeers {

namespace {

using SteadyClock = std::chrono::steady_clock;

}  // namespace

HostileTcpPeer::HostileTcpPeer(Options options) : options_(std::move(options)) {
  // Sending an empty chunk would write 0 bytes each time and never complete it.
  if (options_.chunk.empty()) options_.chunk = "x";
  signal(SIGPIPE, SIG_IGN);
  // Started in the body because the mutex and counters are declared after thread_ and must exist
  // before Serve uses them.
  thread_ = std::thread([this] { Serve(); });
}

// The join comes before the closing, since Serve may still be using the descriptors. Clients
// closed here are not counted as closed by the client.
HostileTcpPeer::~HostileTcpPeer() {
  Stop();
  if (thread_.joinable()) thread_.join();
  for (auto& [fd, offset] : clients_) close(fd);
  clients_.clear();
}

void HostileTcpPeer::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set before the wake, so that the woken loop finds it.
    stopping_ = true;
  }
  Wake();
}

void HostileTcpPeer::Wake() {
  listener_.Wake();
}

size_t HostileTcpPeer::Accepted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return accepted_;
}
size_t HostileTcpPeer::ClosedByClient() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closedByClient_;
}
uint64_t HostileTcpPeer::BytesWritten() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return written_;
}

bool HostileTcpPeer::WaitForAccepted(size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return accepted_ >= count; });
}
bool HostileTcpPeer::WaitForClosedByClient(size_t count, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return closedByClient_ >= count; });
}
bool HostileTcpPeer::WaitForBytesWritten(uint64_t bytes, int timeoutMs) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return written_ >= bytes; });
}

void HostileTcpPeer::Serve() {
  const auto end =
      SteadyClock::now() + std::chrono::milliseconds(static_cast<int64_t>(options_.lifetimeSeconds * 1000));
  // One pause serves all clients: the first chunk completed in a round delays the next write to
  // every one of them.
  auto nextWrite = SteadyClock::now();
  const bool flood = options_.mode == Mode::kFlood;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) break;
    }
    const auto now = SteadyClock::now();
    if (now >= end) break;
    const bool writeNow = flood && now >= nextWrite;
    // Rebuilt each round: index 0 is the listener, 1 the wake descriptor, and clients start at 2.
    // POLLOUT is asked for only when a write is due, or poll would return at once throughout a
    // pause.
    std::vector<pollfd> fds;
    fds.push_back({listener_.fd(), POLLIN, 0});
    fds.push_back({listener_.wakeFd(), POLLIN, 0});
    for (const auto& [fd, offset] : clients_)
      fds.push_back({fd, static_cast<short>(POLLIN | (writeNow ? POLLOUT : 0)), 0});
    int waitMs = 50;
    if (flood && !writeNow) {
      const auto until = std::chrono::duration_cast<std::chrono::milliseconds>(nextWrite - now).count();
      // With 20 ms left it waits 20; with 0.4 ms left the cast gives 0, which is raised to 1 to
      // avoid spinning. The cap of 50 keeps the lifetime check regular.
      waitMs = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(50, until)));
    }
    if (poll(fds.data(), fds.size(), waitMs) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) {
      listener_.DrainWake();
    }
    if (fds[0].revents & POLLIN) {
      int fd = accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        ++accepted_;
        if (flood) {
          // A new client is not in this round's fds, so its first bytes go out in a later round.
          clients_[fd] = 0;
        } else {
          close(fd);
        }
        changed_.notify_all();
      }
    }
    bool chunkDone = false;
    for (size_t i = 2; i < fds.size(); ++i) {
      const int fd = fds[i].fd;
      bool gone = (fds[i].revents & (POLLERR | POLLHUP)) != 0;
      if (!gone && (fds[i].revents & POLLIN)) {
        char sink[4096];
        ssize_t n = recv(fd, sink, sizeof(sink), MSG_DONTWAIT);
        // A read of 0 bytes means the client ended its side; the errno values listed only mean
        // nothing could be read now.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) gone = true;
      }
      if (!gone && (fds[i].revents & POLLOUT)) {
        size_t& offset = clients_[fd];
        const std::string& chunk = options_.chunk;
        // A send may take part of the chunk: if 1000 of 4096 bytes go out, the next one resumes at
        // 1000 with 3096 left.
        ssize_t n = send(fd, chunk.data() + offset, chunk.size() - offset, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
          offset += static_cast<size_t>(n);
          if (offset == chunk.size()) {
            offset = 0;
            chunkDone = true;
          }
          std::lock_guard<std::mutex> lock(mutex_);
          written_ += static_cast<uint64_t>(n);
          changed_.notify_all();
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          gone = true;
        }
      }
      if (gone) {
        close(fd);
        // The loop runs over fds, not clients_, so erasing here does not disturb it.
        clients_.erase(fd);
        std::lock_guard<std::mutex> lock(mutex_);
        ++closedByClient_;
        changed_.notify_all();
      }
    }
    if (chunkDone && options_.pauseMs > 0)
      nextWrite = SteadyClock::now() + std::chrono::milliseconds(options_.pauseMs);
  }
}

}  // namespace testpeers
