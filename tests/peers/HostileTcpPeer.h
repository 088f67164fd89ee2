// HostileTcpPeer: a TCP server on 127.0.0.1 with an ephemeral port that misbehaves towards every
// client it accepts: it closes the connection at once, or floods it with one chunk of bytes
// repeated without end (as fast as the client takes them, or one chunk per pause). It reads and
// discards what a client sends and notes when the client closes its end. Tests count accepts,
// bytes written and clients closed. Stops when destroyed and at the latest when its lifetime
// cap runs out. Stands on POSIX sockets and threads only.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "tests/peers/LoopbackListener.h"

namespace testpeers {

class HostileTcpPeer {
 public:
  enum class Mode { kAcceptAndClose, kFlood };
  struct Options {
    Mode mode = Mode::kFlood;
    std::string chunk = std::string(4096, 'x');  // what a flood repeats
    int pauseMs = 0;                             // wait between chunks (0: none)
    double lifetimeSeconds = 120.0;
  };

  explicit HostileTcpPeer(Options options);
  ~HostileTcpPeer();
  HostileTcpPeer(const HostileTcpPeer&) = delete;
  HostileTcpPeer& operator=(const HostileTcpPeer&) = delete;

  int port() const { return listener_.port(); }
  size_t Accepted() const;
  // Connections whose client end was closed (read end of file, reset or broken pipe).
  size_t ClosedByClient() const;
  // Bytes written to all clients so far.
  uint64_t BytesWritten() const;
  // Waits (real time) until pred holds on the counters; false after timeoutMs.
  bool WaitForAccepted(size_t count, int timeoutMs) const;
  bool WaitForClosedByClient(size_t count, int timeoutMs) const;
  bool WaitForBytesWritten(uint64_t bytes, int timeoutMs) const;

  void Stop();

 private:
  void Serve();
  void Wake();

  Options options_;
  LoopbackListener listener_{"HostileTcpPeer"};
  std::thread thread_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  size_t accepted_ = 0;
  size_t closedByClient_ = 0;
  uint64_t written_ = 0;
  std::map<int, size_t> clients_;  // fd -> offset into the chunk of the next write
};

}  // namespace testpeers
