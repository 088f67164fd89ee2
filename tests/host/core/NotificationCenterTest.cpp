/*
 * Checks which observers a post reaches, what they are handed, and what happens when observers
 * come and go during a post or from several threads. A post runs the matching callbacks before it
 * returns, in order of registration, so results are read straight after it. Registration returns a
 * token, and removal goes by that token.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/core/NotificationCenter.h"

namespace host {
namespace {

TEST(NotificationCenterTest, DeliversByNameAndObjectFilter) {
  NotificationCenter center;
  // Only the addresses matter, as the identities of two senders.
  int senderA = 0, senderB = 0;
  std::vector<std::string> calls;
  center.AddObserver("ping", nullptr, [&](const Notification& n) { calls.push_back("any:" + n.name); });
  center.AddObserver("ping", &senderA, [&](const Notification&) { calls.push_back("A only"); });
  // An empty name matches every name, as a null object matches every sender.
  center.AddObserver("", nullptr, [&](const Notification& n) { calls.push_back("all:" + n.name); });
  center.AddObserver("pong", nullptr, [&](const Notification&) { calls.push_back("pong"); });

  const struct {
    const char* name;
    const void* object;
    std::vector<std::string> expected;
  } cases[] = {
      {"ping", &senderA, {"any:ping", "A only", "all:ping"}},
      {"ping", &senderB, {"any:ping", "all:ping"}},
      {"ping", nullptr, {"any:ping", "all:ping"}},
      {"pong", &senderA, {"all:pong", "pong"}},
      {"other", nullptr, {"all:other"}},
  };
  for (const auto& c : cases) {
    calls.clear();
    center.Post(c.name, c.object);
    EXPECT_EQ(calls, c.expected) << c.name;
  }
}

TEST(NotificationCenterTest, PassesUserInfoAndSender) {
  NotificationCenter center;
  int sender = 0;
  Notification got;
  // Copies the notification so it can be examined after the post has ended.
  center.AddObserver("score", nullptr, [&](const Notification& n) { got = n; });
  center.Post("score", &sender, ValueDictionary{{"points", 320}});
  EXPECT_EQ(got.name, "score");
  EXPECT_EQ(got.object, &sender);
  EXPECT_EQ(got.userInfo.get("points"), Value(320));
}

TEST(NotificationCenterTest, ObserverRemovedDuringAPostIsNotCalled) {
  NotificationCenter center;
  std::vector<std::string> calls;
  // Declared ahead because the callbacks capture them by reference and the tokens are known only
  // once registration returns.
  NotificationCenter::ObserverToken second = 0, self = 0;
  center.AddObserver("n", nullptr, [&](const Notification&) {
    calls.push_back("first");
    // Runs again in the second post, when the token is already gone, and must then do nothing.
    center.RemoveObserver(second);
  });
  second = center.AddObserver("n", nullptr, [&](const Notification&) { calls.push_back("second"); });
  self = center.AddObserver("n", nullptr, [&](const Notification&) {
    calls.push_back("once");
    center.RemoveObserver(self);  // removing itself while running is safe
    // Uses the captures after the callback's own removal, so the center must keep a running
    // callback alive until it returns. The new observer waits for the next post.
    center.AddObserver("n", nullptr, [&](const Notification&) { calls.push_back("added"); });
  });
  center.Post("n");
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "once"}));
  calls.clear();
  center.Post("n");
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "added"}));
  center.RemoveObserver(999);  // unknown token: ignored
  EXPECT_EQ(center.ObserverCount(), 2u);
  center.RemoveAllObservers();
  EXPECT_EQ(center.ObserverCount(), 0u);
}

TEST(NotificationCenterTest, RegistrationIsThreadSafe) {
  NotificationCenter center;
  // Atomic because callbacks run on four threads at once. A post may also reach observers other
  // threads have registered at that moment, so the total has a floor of 4 x 200 = 800 but no exact
  // value.
  std::atomic<int> delivered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        auto token = center.AddObserver("tick", nullptr, [&](const Notification&) { ++delivered; });
        center.Post("tick");
        center.RemoveObserver(token);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(center.ObserverCount(), 0u);
  EXPECT_GE(delivered.load(), 800);  // each post reaches at least its own observer
}

TEST(NotificationCenterTest, DefaultIsOneInstance) {
  EXPECT_EQ(&NotificationCenter::Default(), &NotificationCenter::Default());
}

}  // namespace
}  // namespace host
