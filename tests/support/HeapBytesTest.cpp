// The heap probes of HeapBytes.h: HeapPeak counts the blocks it saw allocated and their release,
// on every thread, and nothing freed that was there before it was armed lowers its count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "tests/support/HeapBytes.h"

namespace testsupport {
namespace {

// Through a volatile pointer, so that the compiler cannot drop an allocation it sees freed.
void* (*volatile allocate)(size_t) = std::malloc;
void (*volatile release)(void*) = std::free;

void* Touched(size_t size) {
  void* p = allocate(size);
  std::memset(p, 1, size);
  return p;
}

constexpr size_t kOld = 4u << 20;
constexpr size_t kNew = 1u << 20;
// What the test's own bookkeeping (gtest, the thread) may add besides.
constexpr size_t kSlack = 256u << 10;

TEST(HeapPeakTest, ABlockFreedThatWasAllocatedBeforeArmingHidesNoLaterAllocation) {
  if (!HeapPeak::Exact()) GTEST_SKIP() << "only the sanitizer's hooks see every allocation";
  struct Case {
    const char* name;
    bool onAnotherThread;
  };
  for (const Case c : {Case{"this thread", false}, Case{"another thread", true}}) {
    SCOPED_TRACE(c.name);
    void* old = Touched(kOld);
    const HeapPeak heap;
    void* fresh = nullptr;
    const auto work = [&] {
      release(old);
      fresh = Touched(kNew);
    };
    if (c.onAnotherThread) {
      std::thread(work).join();
    } else {
      work();
    }
    EXPECT_GE(heap.Peak(), kNew);
    EXPECT_LT(heap.Peak(), kNew + kSlack);
    release(fresh);
    EXPECT_FALSE(heap.Overflowed());
  }
}

TEST(HeapPeakTest, APeakIsTheMostLiveAtOnceSinceArming) {
  if (!HeapPeak::Exact()) GTEST_SKIP() << "only the sanitizer's hooks see every allocation";
  // A block that comes and goes counts; its release makes room for the next one.
  {
    const HeapPeak heap;
    release(Touched(kNew));
    void* second = Touched(kNew / 2);
    EXPECT_GE(heap.Peak(), kNew);
    EXPECT_LT(heap.Peak(), kNew + kSlack);
    release(second);
  }
  // A block of an earlier probe is older than the next one: its release counts for neither.
  void* kept = nullptr;
  {
    const HeapPeak first;
    kept = Touched(kOld);
    EXPECT_GE(first.Peak(), kOld);
  }
  {
    const HeapPeak second;
    release(kept);
    void* fresh = Touched(kNew);
    EXPECT_GE(second.Peak(), kNew);
    EXPECT_LT(second.Peak(), kNew + kSlack);
    release(fresh);
  }
  // Many small blocks at once, freed in another order than they came: each counted once.
  {
    constexpr size_t kBlocks = 20000;
    constexpr size_t kSize = 48;
    const HeapPeak heap;
    std::vector<void*> blocks(kBlocks);
    for (void*& b : blocks) b = allocate(kSize);
    for (size_t i = 0; i < kBlocks; i += 2) release(blocks[i]);
    for (size_t i = 1; i < kBlocks; i += 2) release(blocks[i]);
    const size_t afterFirst = heap.Peak();
    EXPECT_GE(afterFirst, kBlocks * kSize);
    for (void*& b : blocks) b = allocate(kSize);
    EXPECT_LT(heap.Peak(), afterFirst + kBlocks * kSize / 2) << "the first blocks' release was not counted";
    for (void* b : blocks) release(b);
    EXPECT_FALSE(heap.Overflowed());
  }
}

// Blocks of many sizes (so of scattered addresses, whose homes in the record collide and form
// probe runs) freed in a shuffled order: every release is found, however the runs were cut.
// Counted twice, the same blocks reach the same peak; a release missed leaves its bytes counted.
TEST(HeapPeakTest, BlocksOfMixedSizesFreedInAShuffledOrderAreAllCountedOut) {
  if (!HeapPeak::Exact()) GTEST_SKIP() << "only the sanitizer's hooks see every allocation";
  constexpr size_t kBlocks = 100000;
  std::mt19937 random(20240611);
  std::vector<size_t> sizes(kBlocks);
  // Mostly small blocks, a few larger ones: about 25 MB in all.
  for (size_t& size : sizes) size = random() % 8 == 0 ? 256 + random() % 2048 : 8 + random() % 240;
  std::vector<size_t> order(kBlocks);
  for (size_t i = 0; i < kBlocks; ++i) order[i] = i;
  size_t total = 0;
  for (size_t size : sizes) total += size;

  const HeapPeak heap;
  size_t firstPeak = 0;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first round" : "second round");
    std::vector<void*> blocks(kBlocks);
    for (size_t i = 0; i < kBlocks; ++i) blocks[i] = allocate(sizes[i]);
    std::shuffle(order.begin(), order.end(), random);
    for (size_t i : order) release(blocks[i]);
    if (round == 0) {
      firstPeak = heap.Peak();
      EXPECT_GE(firstPeak, total);
    }
  }
  EXPECT_FALSE(heap.Overflowed());
  EXPECT_LT(heap.Peak(), firstPeak + kSlack)
      << "releases of the first round were not counted: " << heap.Peak() - firstPeak
      << " bytes more at the second";
}

}  // namespace
}  // namespace testsupport
