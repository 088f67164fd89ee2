// Threads: a spawned thread runs its function at the lowest priority of the default policy and
// can be joined for its result; a detached one runs to its end by itself; release pools nest per
// thread and only their own thread closes them. The empty network-player record.
#include <gtest/gtest.h>
#include <sched.h>

#include <condition_variable>
#include <mutex>

#include "vuz/common/Thread.h"

namespace VUZ::Common {
namespace {

struct Seen {
  int policy = -1;
  int priority = -1;
  int pools = -1;
  int poolsAfterRelease = -1;
  void* data = nullptr;
};

// A thread body as the network code writes one: a pool first, released last.
void* Body(void* arg) {
  auto* seen = static_cast<Seen*>(arg);
  void* pool = Threads::AllocAutoReleasePool();
  sched_param param{};
  pthread_getschedparam(pthread_self(), &seen->policy, &param);
  seen->priority = param.sched_priority;
  seen->pools = Threads::OpenAutoReleasePools();
  seen->data = arg;
  Threads::ReleaseAutoReleasePool(pool);
  seen->poolsAfterRelease = Threads::OpenAutoReleasePools();
  return arg;
}

TEST(ThreadTest, SpawnedThreadRunsAtTheLowestDefaultPriorityAndJoinsWithItsResult) {
  Seen seen;
  pthread_t thread{};
  ASSERT_TRUE(Threads::SpawnThread(&Body, &seen, 99, &thread));
  void* result = nullptr;
  ASSERT_TRUE(Threads::JoinThread(thread, &result));
  EXPECT_EQ(result, &seen);
  EXPECT_EQ(seen.data, &seen);
  EXPECT_EQ(seen.policy, SCHED_OTHER);
  EXPECT_EQ(seen.priority, sched_get_priority_min(SCHED_OTHER));
  EXPECT_EQ(seen.pools, 1);
  EXPECT_EQ(seen.poolsAfterRelease, 0);
}

struct Signal {
  std::mutex mutex;
  std::condition_variable done;
  bool ran = false;
};

void* Notify(void* arg) {
  auto* signal = static_cast<Signal*>(arg);
  std::lock_guard<std::mutex> lock(signal->mutex);
  signal->ran = true;
  signal->done.notify_all();
  return nullptr;
}

TEST(ThreadTest, WithoutAHandleTheThreadIsDetachedAndRunsByItself) {
  Signal signal;
  ASSERT_TRUE(Threads::SpawnThread(&Notify, &signal, 0));
  std::unique_lock<std::mutex> lock(signal.mutex);
  signal.done.wait(lock, [&] { return signal.ran; });
  EXPECT_TRUE(signal.ran);
}

TEST(ThreadTest, NoFunctionStartsNothingAndAThreadCannotJoinItself) {
  pthread_t thread{};
  EXPECT_FALSE(Threads::SpawnThread(nullptr, nullptr, 0, &thread));
  EXPECT_FALSE(Threads::JoinThread(pthread_self()));
}

TEST(ThreadTest, ReleasePoolsNestAndReleasingAnOuterPoolClosesTheInnerOnes) {
  EXPECT_EQ(Threads::OpenAutoReleasePools(), 0);
  void* outer = AUTORELEASEPOOL_ALLOC();
  void* inner = Threads::AllocAutoReleasePool();
  EXPECT_EQ(Threads::OpenAutoReleasePools(), 2);
  Threads::ReleaseAutoReleasePool(nullptr);
  EXPECT_EQ(Threads::OpenAutoReleasePools(), 2);
  Threads::ReleaseAutoReleasePool(outer);
  EXPECT_EQ(Threads::OpenAutoReleasePools(), 0);
  // The inner pool went with the outer one: releasing it again is refused, not a double free.
  AUTORELEASEPOOL_RELEASE(inner);
  EXPECT_EQ(Threads::OpenAutoReleasePools(), 0);
}

void* ReleaseForeign(void* pool) {
  Threads::ReleaseAutoReleasePool(pool);
  return nullptr;
}

TEST(ThreadTest, APoolIsClosedOnlyByItsOwnThread) {
  void* pool = Threads::AllocAutoReleasePool();
  pthread_t thread{};
  ASSERT_TRUE(Threads::SpawnThread(&ReleaseForeign, pool, 0, &thread));
  ASSERT_TRUE(Threads::JoinThread(thread));
  EXPECT_EQ(Threads::OpenAutoReleasePools(), 1);
  Threads::ReleaseAutoReleasePool(pool);
  EXPECT_EQ(Threads::OpenAutoReleasePools(), 0);
}

TEST(NetPlayerTest, StartsEmpty) {
  VUZ::NetPlayer player;
  EXPECT_EQ(player.m_nId, 0);
  EXPECT_EQ(player.m_nState, 0);
  EXPECT_EQ(player.m_Name.Length(), 0);
  EXPECT_EQ(player.m_Messages.Length(), 0);
}

}  // namespace
}  // namespace VUZ::Common
