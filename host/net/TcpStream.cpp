/*
 * Drives one non-blocking IPv4 connection through a socket watch, an optional connect timer and
 * the state they share. Open() resolves the host, waiting for a name, and starts the connect;
 * OnReady() settles the attempt and turns readiness into events, while Read() and Write() move
 * bytes when the owner asks. Fail() and the end of input both leave kDone, with the socket held
 * until Close(). A handler may destroy the stream, so code that goes on after Emit() must check
 * the alive flag before touching a member.
 */
#include "host/net/TcpStream.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "host/net/NameLookUp.h"

namespace host::net {

TcpStream::TcpStream(RunLoop& loop) : loop_(loop) {}

// The flag is cleared first, so that a task still posted on the loop finds it false or gone and
// leaves the stream alone.
TcpStream::~TcpStream() {
  *alive_ = false;
  Close();
}

bool TcpStream::Open(const std::string& host, uint16_t port, Handler handler, double connectTimeoutMs) {
  Close();
  error_.reset();
  handler_ = std::move(handler);

  // A time-out of 5000 ms gives the look-up 5.0 s; the connect timer below starts only after it,
  // with its own 5000 ms.
  const LookUpAnswer found = LookUp(host, AF_INET, SOCK_STREAM, port,
                                    connectTimeoutMs > 0 ? connectTimeoutMs / 1000.0 : kLookUpSeconds);
  if (!found.ok() || found.addresses.front().family != AF_INET) {
    error_ = Error::Make(kTcpErrorDomain, EHOSTUNREACH, "cannot resolve " + host);
    return false;
  }
  sockaddr_in address{};
  std::memcpy(&address, &found.addresses.front().address, sizeof(address));

  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (fd_ < 0) {
    error_ = Error::Make(kTcpErrorDomain, errno, std::string("socket: ") + strerror(errno));
    return false;
  }
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof(one));

  state_ = State::kConnecting;
  const int rc = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  const int connectErrno = rc == 0 ? 0 : errno;
  std::weak_ptr<bool> alive = alive_;
  // Write readiness tells that the connect has finished. Even one that succeeds at once is
  // reported through this watch, and so from the loop.
  watch_ = loop_.AddWatch(fd_, RunLoop::kWrite, [this, alive](unsigned events) {
    if (auto flag = alive.lock(); flag && *flag) OnReady(events);
  });
  if (rc != 0 && connectErrno != EINPROGRESS) {
    // Reported from the loop like any other failure, never from inside Open().
    loop_.Post([this, alive, connectErrno] {
      if (auto flag = alive.lock(); flag && *flag && state_ == State::kConnecting)
        Fail(connectErrno, std::string("connect: ") + strerror(connectErrno));
    });
  }
  if (connectTimeoutMs > 0) {
    connectTimer_ = loop_.AddTimer(connectTimeoutMs, [this, alive] {
      connectTimer_ = 0;
      if (auto flag = alive.lock(); flag && *flag && state_ == State::kConnecting)
        Fail(ETIMEDOUT, "connect: timed out");
    });
  }
  return true;
}

// Keeps error_, so the reason stays readable after closing; Open() clears it.
void TcpStream::Close() {
  if (connectTimer_ != 0) {
    loop_.CancelTimer(connectTimer_);
    connectTimer_ = 0;
  }
  if (watch_ != 0) {
    loop_.RemoveWatch(watch_);
    watch_ = 0;
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  state_ = State::kClosed;
  wantWrite_ = false;
}

void TcpStream::Emit(Event event) {
  if (handler_) {
    Handler handler = handler_;  // the handler may close or replace the stream
    handler(event);
  }
}

// The error and state are set before the event so that the handler can read them, and Emit() comes
// last because the handler may destroy the stream.
void TcpStream::Fail(int code, const std::string& what) {
  error_ = Error::Make(kTcpErrorDomain, code, what);
  state_ = State::kDone;
  if (connectTimer_ != 0) {
    loop_.CancelTimer(connectTimer_);
    connectTimer_ = 0;
  }
  if (watch_ != 0) {
    loop_.RemoveWatch(watch_);
    watch_ = 0;
  }
  Emit(Event::kErrorOccurred);
}

void TcpStream::UpdateWatch() {
  if (watch_ == 0) return;
  // Write interest is added only after a short write: an idle connection is nearly always writable
  // and would keep waking the loop.
  unsigned events = RunLoop::kRead;
  if (wantWrite_) events |= RunLoop::kWrite;
  loop_.UpdateWatch(watch_, events);
}

void TcpStream::OnReady(unsigned events) {
  std::weak_ptr<bool> alive = alive_;
  auto stillHere = [&] {
    auto flag = alive.lock();
    return flag && *flag;
  };
  if (state_ == State::kConnecting) {
    if ((events & RunLoop::kWrite) == 0 && (events & RunLoop::kRead) == 0) return;
    // SO_ERROR holds the outcome of the asynchronous connect, 0 meaning success.
    int soError = 0;
    socklen_t length = sizeof(soError);
    getsockopt(fd_, SOL_SOCKET, SO_ERROR, &soError, &length);
    if (soError != 0) {
      Fail(soError, std::string("connect: ") + strerror(soError));
      return;
    }
    state_ = State::kOpen;
    if (connectTimer_ != 0) {
      loop_.CancelTimer(connectTimer_);
      connectTimer_ = 0;
    }
    wantWrite_ = false;
    UpdateWatch();
    Emit(Event::kOpenCompleted);
    // The flag is tested before state_, which is gone if the handler destroyed the stream.
    if (!stillHere() || state_ != State::kOpen) return;
    Emit(Event::kCanAcceptBytes);
    return;
  }
  if (state_ != State::kOpen) return;
  if (events & RunLoop::kRead) {
    uint8_t probe;
    // Peeking at one byte tells data, end and error apart while leaving the byte for Read().
    ssize_t n = recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
      Emit(Event::kHasBytesAvailable);
    } else if (n == 0) {
      // A socket at its end stays readable, so the watch is dropped and the end is reported once.
      state_ = State::kDone;
      if (watch_ != 0) {
        loop_.RemoveWatch(watch_);
        watch_ = 0;
      }
      Emit(Event::kEndEncountered);
      return;
    } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      Fail(errno, std::string("recv: ") + strerror(errno));
      return;
    }
    if (!stillHere() || state_ != State::kOpen) return;
  }
  if ((events & RunLoop::kWrite) && wantWrite_) {
    // Cleared before the event, so that another short write inside the handler can set it again.
    wantWrite_ = false;
    UpdateWatch();
    Emit(Event::kCanAcceptBytes);
  }
}

ssize_t TcpStream::Read(uint8_t* buffer, size_t capacity) {
  if (fd_ < 0 || (state_ != State::kOpen && state_ != State::kDone)) return -1;
  if (capacity == 0) return 0;
  ssize_t n = recv(fd_, buffer, capacity, MSG_DONTWAIT);
  if (n > 0) return n;
  // While open, an end met here reads as 0 and is left for OnReady() to report.
  if (n == 0) return state_ == State::kOpen ? 0 : -1;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  return -1;
}

ssize_t TcpStream::Write(const uint8_t* bytes, size_t length) {
  if (fd_ < 0 || state_ != State::kOpen) return -1;
  if (length == 0) return 0;
  // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE.
  ssize_t n = send(fd_, bytes, length, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
      n = 0;
    else
      return -1;
  }
  // If 600 of 1000 bytes are taken, 600 is returned and write interest is set; nothing is buffered
  // here, so the caller keeps the other 400.
  if (static_cast<size_t>(n) < length) {
    wantWrite_ = true;
    UpdateWatch();
  }
  return n;
}

}  // namespace host::net
