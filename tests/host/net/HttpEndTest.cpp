// The web transfers at the program's end: once it is ending, no exchange makes a new connection.
// At the end's sweep (GiveUpUnconnectedTransfers) a transfer whose connection is not made yet, its
// connection under way (the host's queue of connections is full, so its SYN goes unanswered) or its
// secure handshake under way (the host takes the connection and never answers), fails on the
// loop's next turn with kHttpErrorProgramEnding, though no event of its own would have woken it,
// while a transfer whose request is on its way goes on to its answer; an exchange started after
// the end fails at once and connects nowhere. Without the sweep, a transfer not connected at the end
// is given up at its next event (a timer of its own, or its connection coming up), before its
// connection carries anything: the host sees no byte (no handshake, no request). An exchange the
// end waits for (its request connects while ending) is the one exception. The hosts run on
// loopback; every request's own limit is an hour, so only the end can have ended one.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/core/EndingForTesting.h"
#include "host/core/RunLoop.h"
#include "host/net/HttpClient.h"
#include "tests/peers/LoopbackListener.h"

namespace host::net {
namespace {

// What a test waits for that comes: far above what a loaded machine needs.
constexpr double kArrivesMs = 60000.0;
// A request's own limit: longer than the test may take.
constexpr double kHourSeconds = 3600.0;

// A loopback host: it takes connections and keeps them, counting them and the bytes each sent;
// it answers an HTTP request on a connection only once let go (and never, when told to be silent).
// Stalled, its queue of connections is full (a connection of its own waits in it), so that a
// client's connection is not made until it is let go again.
class Host {
 public:
  explicit Host(bool answers) : answers_(answers), thread_([this] { Serve(); }) {}
  ~Host() {
    stop_ = true;
    listener_.Wake();
    thread_.join();
    for (const Connection& c : connections_) close(c.fd);
    if (filler_ >= 0) close(filler_);
  }

  std::string Url(const char* scheme) const {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(listener_.port()) + "/end";
  }
  // The queue of connections made full: later connections wait unanswered.
  void Stall() {
    std::lock_guard<std::mutex> lock(mutex_);
    stalled_ = true;
    listen(listener_.fd(), 0);
    filler_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(listener_.port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  }
  // The queue taken on again: a waiting connection is made at its next try.
  void Unstall() {
    std::lock_guard<std::mutex> lock(mutex_);
    stalled_ = false;
    listen(listener_.fd(), 16);
    listener_.Wake();
  }
  void LetTheAnswersGo() {
    letGo_ = true;
    listener_.Wake();
  }
  int accepted() const { return accepted_.load(); }
  int requests() const { return requests_.load(); }
  // The bytes each connection sent, in the order they were taken.
  std::vector<size_t> BytesReceived() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<size_t> bytes;
    for (const Connection& c : connections_) bytes.push_back(c.received.size());
    return bytes;
  }

 private:
  struct Connection {
    int fd;
    std::string received;
    bool answered = false;
  };

  void Serve() {
    while (!stop_) {
      std::vector<pollfd> fds;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        fds.push_back({listener_.fd(), static_cast<short>(stalled_ ? 0 : POLLIN), 0});
        fds.push_back({listener_.wakeFd(), POLLIN, 0});
        for (const Connection& c : connections_) fds.push_back({c.fd, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), 1000) <= 0) continue;
      listener_.DrainWake();
      std::lock_guard<std::mutex> lock(mutex_);
      if (!stalled_ && (fds[0].revents & POLLIN) != 0) {
        const int fd = accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          connections_.push_back({fd, {}, false});
          ++accepted_;
        }
      }
      for (size_t i = 2; i < fds.size(); ++i) {
        if ((fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
        Connection& c = connections_[i - 2];
        char data[4096];
        const ssize_t n = recv(c.fd, data, sizeof data, MSG_DONTWAIT);
        if (n <= 0) continue;
        const bool before = c.received.find("\r\n\r\n") != std::string::npos;
        c.received.append(data, static_cast<size_t>(n));
        if (!before && c.received.find("\r\n\r\n") != std::string::npos) ++requests_;
      }
      if (!answers_ || !letGo_) continue;
      for (Connection& c : connections_) {
        if (c.answered || c.received.find("\r\n\r\n") == std::string::npos) continue;
        const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
        c.answered = send(c.fd, reply, std::strlen(reply), MSG_NOSIGNAL) > 0;
      }
    }
  }

  const bool answers_;
  testpeers::LoopbackListener listener_{"a host of the end's tests"};
  std::atomic<bool> stop_{false};
  std::atomic<bool> letGo_{false};
  std::atomic<int> accepted_{0};
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  bool stalled_ = false;                 // under mutex_
  std::vector<Connection> connections_;  // under mutex_
  int filler_ = -1;
  std::thread thread_;
};

// How one exchange ended: not yet, or with its error code (0: finished).
struct Outcome {
  bool ended = false;
  int64_t code = -1;
  std::string body;
};

class HttpEnd : public ::testing::Test {
 protected:
  void TearDown() override { ResumeAfterEndingForTesting(); }

  std::shared_ptr<Outcome> Start(const std::string& url, bool connectsWhileEnding = false) {
    auto outcome = std::make_shared<Outcome>();
    HttpRequest request(url);
    request.connectsWhileEnding = connectsWhileEnding;
    request.timeoutSeconds = kHourSeconds;
    request.deadlineSeconds = kHourSeconds;
    tasks_.push_back(
        client_.Start(request, [outcome](const ErrorPtr& error, const HttpResponse&, const Bytes& body) {
          outcome->ended = true;
          outcome->code = error ? error->code() : 0;
          outcome->body.assign(body.begin(), body.end());
        }));
    return outcome;
  }
  bool RunUntil(const std::function<bool()>& done) { return loop_.RunUntil(done, kArrivesMs); }

  RunLoop loop_;
  HttpClient client_{loop_};
  std::vector<std::shared_ptr<HttpTask>> tasks_;
};

TEST_F(HttpEnd, AtTheEndTheTransfersNotConnectedFailAndOneConnectedGoesOn) {
  Host stalled(false);
  Host silent(false);
  Host slow(true);
  stalled.Stall();
  const auto connecting = Start(stalled.Url("https"));
  const auto handshaking = Start(silent.Url("https"));
  const auto asked = Start(slow.Url("http"));
  ASSERT_TRUE(RunUntil([&] { return silent.accepted() == 1 && slow.requests() == 1; }))
      << "the silent host had no connection, or the slow one no request";
  EXPECT_FALSE(connecting->ended || handshaking->ended || asked->ended);

  BeginEnding();
  HttpClient::GiveUpUnconnectedTransfers();
  EXPECT_TRUE(RunUntil([&] { return connecting->ended && handshaking->ended; }))
      << "a transfer not connected went on after the end (connecting: " << connecting->ended
      << ", in its handshake: " << handshaking->ended << ")";
  EXPECT_EQ(connecting->code, kHttpErrorProgramEnding);
  EXPECT_EQ(handshaking->code, kHttpErrorProgramEnding);
  EXPECT_FALSE(asked->ended) << "the transfer whose request was on its way was given up";
  slow.LetTheAnswersGo();
  ASSERT_TRUE(RunUntil([&] { return asked->ended; })) << "the answer of the transfer under way never came";
  EXPECT_EQ(asked->code, 0);
  EXPECT_EQ(asked->body, "ok");

  // After the end, an exchange fails at once and connects nowhere.
  stalled.Unstall();
  const auto later = Start(silent.Url("https"));
  const auto laterPlain = Start(slow.Url("http"));
  EXPECT_TRUE(RunUntil([&] { return later->ended && laterPlain->ended; }));
  EXPECT_EQ(later->code, kHttpErrorProgramEnding);
  EXPECT_EQ(laterPlain->code, kHttpErrorProgramEnding);
  loop_.Advance(100);
  EXPECT_EQ(silent.accepted(), 1) << "an exchange started after the end connected";
  EXPECT_EQ(slow.accepted(), 1) << "an exchange started after the end connected";
  EXPECT_EQ(client_.runningCount(), 0u);
}

TEST_F(HttpEnd, ATransferNotConnectedAtTheEndConnectsNoFurther) {
  Host stalled(false);
  stalled.Stall();
  const auto connecting = Start(stalled.Url("https"));
  loop_.Advance(100);
  EXPECT_FALSE(connecting->ended);
  BeginEnding();
  // The host takes connections again: the waiting one would be made at its next try (a second or
  // so), its handshake right after.
  stalled.Unstall();
  ASSERT_TRUE(RunUntil([&] { return connecting->ended; }))
      << "the transfer went on after the end (" << stalled.accepted() << " connections made)";
  EXPECT_EQ(connecting->code, kHttpErrorProgramEnding);
  loop_.Advance(200);
  for (const size_t bytes : stalled.BytesReceived())
    EXPECT_EQ(bytes, 0u) << "a connection made after the end carried a secure handshake";
}

// An exchange the end waits for (the analytics agent's reports) connects whatever the end: one not
// connected at the end's sweep, and one started after it, each reach their host and get its answer.
TEST_F(HttpEnd, AnExchangeTheEndWaitsForConnectsAfterTheEnd) {
  Host stalled(true);
  stalled.Stall();
  const auto waiting = Start(stalled.Url("http"), true);
  loop_.Advance(100);
  EXPECT_FALSE(waiting->ended);
  BeginEnding();
  HttpClient::GiveUpUnconnectedTransfers();
  const auto later = Start(stalled.Url("http"), true);
  stalled.Unstall();
  stalled.LetTheAnswersGo();
  ASSERT_TRUE(RunUntil([&] { return waiting->ended && later->ended; }))
      << "an exchange the end waits for never ended (the one waiting at the end: " << waiting->ended
      << ", the one started after it: " << later->ended << ")";
  EXPECT_EQ(waiting->code, 0) << "the exchange waiting at the end was given up";
  EXPECT_EQ(later->code, 0) << "the exchange started after the end was given up";
  EXPECT_EQ(waiting->body, "ok");
  EXPECT_EQ(later->body, "ok");
}

}  // namespace
}  // namespace host::net
