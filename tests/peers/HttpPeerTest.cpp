// The HTTP peer's held replies, as the suites use them: HeldCount and WaitForHeld count the
// replies still held back, never one the test has let go whose thread has not written it yet,
// and a release lets go only replies that wait, owing nothing to a later one.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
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
  HttpPeer peer;
  peer.Route("GET", "/held", PeerReply::Text(200, "late").Held());
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  const auto ask = [&] {
    clients.emplace_back([&] {
      httplib::Client client(peer.Url(""));
      client.set_read_timeout(kLimit);
      if (auto reply = client.Get("/held"); reply && reply->status == 200 && reply->body == "late")
        ++answered;
    });
  };
  for (int i = 0; i < 3; ++i) ask();
  ASSERT_TRUE(peer.WaitForHeld(3, kLimitMs));
  EXPECT_EQ(peer.HeldCount(), 3u);

  // Let go one by one, each leaves the count at once: before its thread has woken to write it.
  for (size_t left : {2u, 1u, 0u}) {
    EXPECT_EQ(peer.ReleaseHeld(1), 1u);
    EXPECT_EQ(peer.HeldCount(), left) << "a reply let go still counts as held";
  }
  // Nothing waits any more, so a second release lets nothing go.
  EXPECT_EQ(peer.ReleaseHeld(), 0u) << "a release let go replies already let go";
  ASSERT_TRUE(Eventually([&] { return answered == 3; }));

  // A later reply is held as the first ones were: no release is left over for it.
  ask();
  ASSERT_TRUE(Eventually([&] { return peer.HeldCount() == 1 || answered == 4; }));
  EXPECT_EQ(answered, 3) << "a reply went out that was never let go";
  EXPECT_EQ(peer.HeldCount(), 1u);
  EXPECT_EQ(peer.ReleaseHeld(), 1u);
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(answered, 4);
}

}  // namespace
}  // namespace testpeers
