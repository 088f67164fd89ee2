/*
 * Checks an event-driven TCP stream against real loopback sockets, with both ends in one process.
 * A typical test opens a stream on the fixture's run loop, takes the other end from a listening
 * socket, and turns the loop until an expected event has been recorded. Handler and test body
 * share the event list on one thread, so checks made between Open and the first turn of the loop
 * see the state before delivery. The large-write test alone adds a second thread, which drains the
 * peer while the loop keeps writing.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/core/RunLoop.h"
#include "host/net/TcpStream.h"

namespace host::net {
namespace {

using Event = TcpStream::Event;

// A listening socket on 127.0.0.1 with an ephemeral port; accepts one connection on demand.
class Listener {
 public:
  // The zeroed address asks for port 0, so the kernel picks a free one and getsockname can report
  // it only after bind. Listening starts here too, which lets a client's connect complete before
  // Accept is called.
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(fd_, 4);
    socklen_t length = sizeof(address);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~Listener() {
    if (peer_ >= 0) close(peer_);
    close(fd_);
  }
  int Accept() { return peer_ = accept(fd_, nullptr, nullptr); }
  // Resets peer_ to -1 so that the destructor does not close the same descriptor number a second
  // time.
  void ClosePeer() {
    close(peer_);
    peer_ = -1;
  }
  uint16_t port() const { return static_cast<uint16_t>(port_); }
  int peer() const { return peer_; }

 private:
  int fd_ = -1;
  int peer_ = -1;
  int port_ = 0;
};

uint16_t ClosedPort() {
  Listener l;
  return l.port();  // closed when l goes away
}

class TcpStreamTest : public ::testing::Test {
 protected:
  void SetUp() override { loop_ = std::make_unique<RunLoop>(); }
  bool RunUntil(const std::function<bool()>& pred) { return loop_->RunUntil(pred, 5000); }
  // Searches the whole history of the test, so an event recorded earlier satisfies a later wait at
  // once.
  bool Saw(Event e) const {
    for (Event x : events_) {
      if (x == e) return true;
    }
    return false;
  }
  TcpStream::Handler Recorder() {
    return [this](Event e) { events_.push_back(e); };
  }

  std::unique_ptr<RunLoop> loop_;
  std::vector<Event> events_;
};

TEST_F(TcpStreamTest, OpensExchangesBytesAndSeesTheEnd) {
  Listener listener;
  TcpStream stream(*loop_);
  ASSERT_TRUE(stream.Open("127.0.0.1", listener.port(), Recorder()));
  EXPECT_TRUE(events_.empty()) << "no event from inside Open";
  // Blocking the loop's own thread works here because the connection is already under way and the
  // kernel completes the handshake without the loop turning.
  ASSERT_GE(listener.Accept(), 0);
  ASSERT_TRUE(RunUntil([&] { return Saw(Event::kOpenCompleted); }));
  EXPECT_TRUE(stream.isOpen());
  EXPECT_GE(stream.nativeHandle(), 0);
  ASSERT_TRUE(RunUntil([&] { return Saw(Event::kCanAcceptBytes); }));

  const std::string hello = "hello";
  EXPECT_EQ(stream.Write(reinterpret_cast<const uint8_t*>(hello.data()), hello.size()), 5);
  char got[16] = {};
  ASSERT_EQ(recv(listener.peer(), got, sizeof(got), 0), 5);
  EXPECT_EQ(std::string(got, 5), "hello");

  uint8_t buffer[16];
  // Zero does not mean the end here, as it would from recv; the end arrives as kEndEncountered.
  EXPECT_EQ(stream.Read(buffer, sizeof(buffer)), 0);  // nothing waiting yet
  ASSERT_EQ(send(listener.peer(), "back", 4, 0), 4);
  ASSERT_TRUE(RunUntil([&] { return Saw(Event::kHasBytesAvailable); }));
  ASSERT_EQ(stream.Read(buffer, sizeof(buffer)), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "back");

  // The peer has already received all of "hello", so this close is an orderly end; closing with
  // unread bytes could reset the connection instead.
  listener.ClosePeer();
  ASSERT_TRUE(RunUntil([&] { return Saw(Event::kEndEncountered); }));
  EXPECT_FALSE(stream.isOpen());
  EXPECT_EQ(stream.Write(buffer, 1), -1);
}

// The ten bytes and the close are both sent before the loop first turns, so data and end are
// pending together. The handler reads at most 3 bytes per event, so it takes at least four events
// (3+3+3+1) to drain them, and the end may be reported only after the last.
TEST_F(TcpStreamTest, BytesBeforeTheEndAreReadFirst) {
  Listener listener;
  TcpStream stream(*loop_);
  std::string got;
  ASSERT_TRUE(stream.Open("localhost", listener.port(), [&](Event e) {
    events_.push_back(e);
    if (e == Event::kHasBytesAvailable) {
      uint8_t buffer[3];
      ssize_t n = stream.Read(buffer, sizeof(buffer));  // small reads: several events
      if (n > 0) got.append(reinterpret_cast<char*>(buffer), static_cast<size_t>(n));
    }
  }));
  ASSERT_GE(listener.Accept(), 0);
  ASSERT_EQ(send(listener.peer(), "0123456789", 10, 0), 10);
  listener.ClosePeer();
  ASSERT_TRUE(RunUntil([&] { return Saw(Event::kEndEncountered); }));
  EXPECT_EQ(got, "0123456789");
  EXPECT_EQ(events_.back(), Event::kEndEncountered);
}

// Open returns true because the attempt has merely started; the refusal comes later, as an event
// with error() set.
TEST_F(TcpStreamTest, RefusedConnectionIsAnErrorEvent) {
  TcpStream stream(*loop_);
  ASSERT_TRUE(stream.Open("127.0.0.1", ClosedPort(), Recorder()));
  EXPECT_TRUE(events_.empty());
  ASSERT_TRUE(RunUntil([&] { return Saw(Event::kErrorOccurred); }));
  ASSERT_NE(stream.error(), nullptr);
  EXPECT_FALSE(Saw(Event::kOpenCompleted));
  EXPECT_FALSE(stream.isOpen());
}

// A failure known inside Open is told by its return value and error() alone: the handler is not
// called, even after the loop has run.
TEST_F(TcpStreamTest, UnresolvableHostFailsAtOnce) {
  TcpStream stream(*loop_);
  EXPECT_FALSE(stream.Open("", 80, Recorder()));  // resolves nowhere, without asking a name server
  ASSERT_NE(stream.error(), nullptr);
  loop_->RunUntilIdle();
  EXPECT_TRUE(events_.empty());
}

TEST_F(TcpStreamTest, ConnectAttemptIsLimitedInTime) {
  // A listener whose accept queue is full drops further connection attempts unanswered.
  int listenFd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listenFd, 0), 0);
  socklen_t length = sizeof(address);
  getsockname(listenFd, reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<std::unique_ptr<TcpStream>> fillers;
  // Nothing calls accept on this socket, so finished connections stay queued. Linux still queues
  // one with a backlog of 0, and three attempts are more than that.
  for (int i = 0; i < 3; ++i) {
    fillers.push_back(std::make_unique<TcpStream>(*loop_));
    fillers.back()->Open("127.0.0.1", ntohs(address.sin_port), [](Event) {});
  }
  loop_->Advance(100);
  TcpStream stream(*loop_);
  // The stream's own limit of 300 has to end the attempt, since the kernel by itself would keep
  // retrying for far longer.
  ASSERT_TRUE(stream.Open("127.0.0.1", ntohs(address.sin_port), Recorder(), 300));
  ASSERT_TRUE(RunUntil([&] { return !events_.empty(); }));
  EXPECT_EQ(events_[0], Event::kErrorOccurred);
  ASSERT_NE(stream.error(), nullptr);
  EXPECT_EQ(stream.error()->code(), ETIMEDOUT);
  close(listenFd);
}

TEST_F(TcpStreamTest, ShortWritesResumeWhenThereIsSpace) {
  Listener listener;
  TcpStream stream(*loop_);
  std::string big(8 << 20, 'x');
  size_t written = 0;
  ASSERT_TRUE(stream.Open("127.0.0.1", listener.port(), [&](Event e) {
    events_.push_back(e);
    if (e == Event::kCanAcceptBytes && written < big.size()) {
      ssize_t n = stream.Write(reinterpret_cast<const uint8_t*>(big.data()) + written, big.size() - written);
      ASSERT_GE(n, 0);
      written += static_cast<size_t>(n);
    }
  }));
  ASSERT_GE(listener.Accept(), 0);
  // The reader thread starts only after the next check: with nobody draining the peer, the first
  // writes fill the socket buffers and stop short of 8,388,608 bytes.
  ASSERT_TRUE(RunUntil([&] { return written > 0; }));
  EXPECT_LT(written, big.size());  // the socket buffers cannot take 8 MiB at once
  size_t received = 0;
  std::thread reader([&] {
    std::vector<char> buffer(1 << 16);
    while (received < big.size()) {
      ssize_t n = recv(listener.peer(), buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      received += static_cast<size_t>(n);
    }
  });
  bool done = RunUntil([&] { return written == big.size(); });
  // The join must come before received is read below, because the thread updates it without a
  // lock.
  reader.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(received, big.size());
}

TEST_F(TcpStreamTest, CloseStopsEvents) {
  Listener listener;
  auto stream = std::make_unique<TcpStream>(*loop_);
  ASSERT_TRUE(stream->Open("127.0.0.1", listener.port(), Recorder()));
  stream->Close();
  ASSERT_GE(listener.Accept(), 0);
  loop_->Advance(50);
  EXPECT_TRUE(events_.empty());
  // Closing from inside the handler is allowed.
  ASSERT_TRUE(stream->Open("127.0.0.1", listener.port(), [&](Event e) {
    events_.push_back(e);
    stream->Close();
  }));
  // This second connection is never accepted; it completes from the listen queue, which is enough
  // for a first event. The handler closes the stream on it, so a count of one shows that nothing
  // followed.
  ASSERT_TRUE(RunUntil([&] { return !events_.empty(); }));
  loop_->Advance(50);
  EXPECT_EQ(events_.size(), 1u);
}

}  // namespace
}  // namespace host::net
