// The HTTP peer's held replies, as the suites use them: HeldCount and WaitForHeld count the
// replies still held back, never one the test has let go whose thread has not written it yet,
// and a release lets go only replies that wait, owing nothing to a later one. And its patience:
// a client that goes quiet between two of its writes for longer than a loaded machine keeps a
// program's main thread in one step is still answered.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/peers/HttpPeer.h"

namespace testpeers {
namespace {

// Far above what a loaded machine needs; only what never comes reaches it.
constexpr auto kLimit = std::chrono::seconds(60);
constexpr int kLimitMs = 60000;

bool Eventually(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + kLimit;
  while (!done() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

TEST(HttpPeerTest, AReplyLetGoStopsCountingAsHeldAtOnce) {
  // Most of the peer's threads hold a reply each, one more is left for a later request.
  constexpr size_t kHeld = HttpPeer::kServerThreads - 4;
  HttpPeer peer;
  peer.Route("GET", "/held", PeerReply::Text(200, "late").Held());
  std::atomic<size_t> answered{0};
  std::vector<std::thread> clients;
  const auto ask = [&] {
    clients.emplace_back([&] {
      httplib::Client client(peer.Url(""));
      client.set_read_timeout(kLimit);
      if (auto reply = client.Get("/held"); reply && reply->status == 200 && reply->body == "late")
        ++answered;
    });
  };
  for (size_t i = 0; i < kHeld; ++i) ask();
  ASSERT_TRUE(peer.WaitForHeld(kHeld, kLimitMs));
  EXPECT_EQ(peer.HeldCount(), kHeld);

  // What is let go leaves the count at once, before the threads have woken to write it: one,
  // then all the others (whose threads wake one after another).
  EXPECT_EQ(peer.ReleaseHeld(1), 1u);
  const size_t afterOne = peer.HeldCount();
  EXPECT_EQ(peer.ReleaseHeld(), kHeld - 1);
  const size_t afterAll = peer.HeldCount();
  EXPECT_EQ(afterOne, kHeld - 1) << "a reply let go still counts as held";
  EXPECT_EQ(afterAll, 0u) << "replies let go still count as held";
  // Nothing waits any more, so a further release lets nothing go.
  EXPECT_EQ(peer.ReleaseHeld(), 0u) << "a release let go replies already let go";
  ASSERT_TRUE(Eventually([&] { return answered == kHeld; }));

  // A later reply is held as the first ones were: no release is left over for it.
  ask();
  ASSERT_TRUE(Eventually([&] { return peer.HeldCount() == 1 || answered == kHeld + 1; }));
  EXPECT_EQ(answered, kHeld) << "a reply went out that was never let go";
  EXPECT_EQ(peer.HeldCount(), 1u);
  EXPECT_EQ(peer.ReleaseHeld(), 1u);
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(answered, kHeld + 1);
}

// A program's client runs on its main thread, which a loaded machine can keep in one step for
// seconds between two of its writes (in the secure handshake, or before the request): the peer
// waits for it, and answers once the request is whole.
TEST(HttpPeerTest, AClientQuietForSecondsBetweenItsWritesIsStillAnswered) {
  // Longer than a loaded machine's longest step seen here (five seconds was not enough).
  constexpr auto kQuiet = std::chrono::seconds(6);
  HttpPeer peer;
  peer.Route("GET", "/late", PeerReply::Text(200, "answered"));
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(peer.port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const timeval wait{kLimit.count(), 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  const std::string head = "GET /late HTTP/1.1\r\n";
  const std::string rest = "Host: 127.0.0.1\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  std::this_thread::sleep_for(kQuiet);
  // A peer that gave up has closed the connection: the rest may still be taken by the kernel, but
  // no answer comes.
  send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
  std::string reply;
  char buffer[4096];
  for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;)
    reply.append(buffer, static_cast<size_t>(got));
  close(fd);
  EXPECT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u)
      << "the peer dropped a client quiet for " << kQuiet.count() << " s; it sent: \"" << reply << "\"";
  EXPECT_NE(reply.find("answered"), std::string::npos) << reply;
}

}  // namespace
}  // namespace testpeers
