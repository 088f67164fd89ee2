// TcpStream: one non-blocking TCP connection driven by a RunLoop's fd watches. It reports its
// events (open, bytes available, space to write, error, end) to one handler on the loop thread,
// never from inside Open(); the owner then calls Read and Write, which never block. The chat
// transport stands on it. Stands on host/core (RunLoop, Error) and POSIX sockets.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/core/Error.h"
#include "host/core/RunLoop.h"

namespace host::net {

inline constexpr const char* kTcpErrorDomain = "host.net.tcp";

class TcpStream {
 public:
  enum class Event {
    kOpenCompleted,      // the connection is established
    kHasBytesAvailable,  // Read() will return bytes
    kCanAcceptBytes,     // a write that was cut short can go on
    kErrorOccurred,      // error() tells what; no further events
    kEndEncountered,     // the peer closed its side and every byte was read; no further events
  };
  using Handler = std::function<void(Event event)>;

  explicit TcpStream(RunLoop& loop = RunLoop::Main());
  ~TcpStream();
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  // A name's look-up is waited for at most the connect time-out, or this long without one.
  static constexpr double kLookUpSeconds = 10.0;

  // Starts connecting to host (a name or dotted quad; IPv4) and port. Returns false, with
  // error() set and no events to come, when the host does not resolve (a name not answered in
  // time, or while the program ends, counts as not resolving) or no socket can be made; a
  // refused or timed-out connection arrives later as kErrorOccurred. connectTimeoutMs <= 0
  // waits as long as the system does.
  bool Open(const std::string& host, uint16_t port, Handler handler, double connectTimeoutMs = 0);
  // Stops watching and closes the socket; no events after it. Harmless when closed.
  void Close();

  // Bytes received (> 0), 0 when none are waiting now, -1 on a failed or closed connection.
  ssize_t Read(uint8_t* buffer, size_t capacity);
  // Bytes accepted (possibly fewer than offered, then kCanAcceptBytes follows), -1 on failure.
  ssize_t Write(const uint8_t* bytes, size_t length);

  bool isOpen() const { return state_ == State::kOpen; }
  bool isConnecting() const { return state_ == State::kConnecting; }
  int nativeHandle() const { return fd_; }
  const ErrorPtr& error() const { return error_; }

 private:
  enum class State { kClosed, kConnecting, kOpen, kDone };
  void OnReady(unsigned events);
  void Fail(int code, const std::string& what);
  void Emit(Event event);
  void UpdateWatch();

  RunLoop& loop_;
  Handler handler_;
  State state_ = State::kClosed;
  int fd_ = -1;
  RunLoop::WatchId watch_ = 0;
  RunLoop::TimerId connectTimer_ = 0;
  bool wantWrite_ = false;
  ErrorPtr error_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace host::net
