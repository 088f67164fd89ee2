// The host's end mark: a wait that looks for the end (the launch wait) stops as soon as the
// program is told to end, by the mark or by the program's own look, and runs its time out
// otherwise, looking as it goes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

#include "host/core/Ending.h"
#include "host/core/EndingForTesting.h"

namespace host {
namespace {

constexpr std::chrono::seconds kArrives{60};

std::atomic<int> gLooks{0};
void EndAtTheThirdLook() {
  if (gLooks.fetch_add(1) + 1 >= 3) BeginEnding();
}

void CountTheLook() {
  gLooks.fetch_add(1);
}

class Ending : public ::testing::Test {
 protected:
  void SetUp() override { gLooks = 0; }
  void TearDown() override {
    SetEndingLook(nullptr);
    ResumeAfterEndingForTesting();
  }
  // An hour's sleep on a thread of its own, waited for at most kArrives: whether it ran its time
  // out, or nothing when it had not ended by then.
  static std::optional<bool> HourWithin() {
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> future = answer->get_future();
    std::thread([answer] { answer->set_value(SleepUnlessEnding(3600.0)); }).detach();
    if (future.wait_for(kArrives) != std::future_status::ready) return std::nullopt;
    return future.get();
  }
};

TEST_F(Ending, ASleepEndsWhenTheProgramsLookFindsTheEnd) {
  SetEndingLook(&EndAtTheThirdLook);
  EXPECT_EQ(HourWithin(), std::optional<bool>(false)) << "the sleep went on after the look had found the end";
  EXPECT_TRUE(IsEnding());
  EXPECT_EQ(gLooks.load(), 3) << "the sleep looked on after the end";
}

TEST_F(Ending, ASleepEndsWhenTheEndIsMarkedAndLaterOnesDoNotBegin) {
  std::optional<bool> slept;
  std::thread sleeping([&] { slept = HourWithin(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  BeginEnding();
  sleeping.join();
  EXPECT_EQ(slept, std::optional<bool>(false)) << "the sleep went on after the program was marked as ending";
  EXPECT_EQ(HourWithin(), std::optional<bool>(false)) << "a sleep after the end did not end at once";
}

// The sleep lasts its time (however loaded the machine, never less) and looks for the end between
// its slices, not only as it begins.
TEST_F(Ending, ASleepRunsItsTimeOutWhileTheProgramGoesOn) {
  SetEndingLook(&CountTheLook);
  const auto began = std::chrono::steady_clock::now();
  EXPECT_TRUE(SleepUnlessEnding(0.03));
  const auto slept = std::chrono::steady_clock::now() - began;
  EXPECT_GE(slept, std::chrono::milliseconds(30))
      << "the sleep of 30 ms returned after "
      << std::chrono::duration_cast<std::chrono::microseconds>(slept).count() << " us";
  EXPECT_GE(gLooks.load(), 2) << "the sleep did not look for the end once it had slept";
  EXPECT_TRUE(SleepUnlessEnding(0.0));
  EXPECT_FALSE(IsEnding());
}

}  // namespace
}  // namespace host
