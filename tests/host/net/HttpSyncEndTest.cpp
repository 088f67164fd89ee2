// A synchronous request ends with the program: a main thread waiting on a host that never answers
// (the start's configuration fetch) gives up as soon as the program is told to end, whether the
// stop signal set the end mark or the program's own look found the end (the window's close, seen
// only by the waiting thread), and later requests fail at once. Each request's own limit is an hour,
// far beyond any wait of the test: only the end can have stopped it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "host/core/EndingForTesting.h"
#include "host/net/HttpClient.h"
#include "tests/peers/LoopbackListener.h"

namespace host::net {
namespace {

// What a test waits for that comes: far above what a loaded machine needs.
constexpr std::chrono::seconds kArrives{60};
// A request's own limit: longer than the test may take.
constexpr double kHourSeconds = 3600.0;

// The looks the program's look has made, and after how many it finds the end.
std::atomic<int> gLooks{0};
std::atomic<int> gEndAfter{0};
void Look() {
  if (gLooks.fetch_add(1) + 1 >= gEndAfter.load()) BeginEnding();
}

class HttpSyncEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    gLooks = 0;
    gEndAfter = 0;
  }
  void TearDown() override {
    SetEndingLook(nullptr);
    ResumeAfterEndingForTesting();
  }
  // A request to the silent host, on a thread of its own, waited for at most kArrives: its error
  // code, or nothing when it did not end by then (the thread is then left to the request's hour).
  std::optional<int64_t> RequestWithin() {
    HttpRequest request("https://127.0.0.1:" + std::to_string(silent.port()) + "/sv/setup.txt");
    request.timeoutSeconds = kHourSeconds;
    request.deadlineSeconds = kHourSeconds;
    auto answer = std::make_shared<std::promise<int64_t>>();
    std::future<int64_t> future = answer->get_future();
    std::thread([answer, request] {
      const HttpResult result = HttpClient::SendSynchronous(request);
      answer->set_value(result.error ? result.error->code() : 0);
    }).detach();
    if (future.wait_for(kArrives) != std::future_status::ready) return std::nullopt;
    return future.get();
  }

  testpeers::LoopbackListener silent{"a silent configuration host"};
};

TEST_F(HttpSyncEnd, ARequestGivesUpWhenTheProgramsLookFindsTheEnd) {
  gEndAfter = 5;
  SetEndingLook(&Look);
  const std::optional<int64_t> code = RequestWithin();
  ASSERT_TRUE(code.has_value()) << "the request went on after the program's look had found the end";
  EXPECT_EQ(*code, kHttpErrorProgramEnding);
  EXPECT_GE(gLooks.load(), 5) << "the waiting thread did not make the program's look";
}

TEST_F(HttpSyncEnd, ARequestGivesUpWhenTheEndIsMarkedAndLaterOnesFailAtOnce) {
  std::optional<int64_t> code;
  std::thread waiting([&] { code = RequestWithin(); });
  // The end comes while the request waits (or, on a slow machine, before it began: it fails as well).
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  BeginEnding();
  waiting.join();
  ASSERT_TRUE(code.has_value()) << "the request went on after the program was marked as ending";
  EXPECT_EQ(*code, kHttpErrorProgramEnding);
  EXPECT_EQ(RequestWithin(), std::optional<int64_t>(kHttpErrorProgramEnding))
      << "a request after the end did not fail at once";
}

}  // namespace
}  // namespace host::net
