// Name look-ups that nobody has to wait out: a numeric address needs none, a name's answer is
// waited for at most the caller's bound and not at all once the program has begun to end, and a
// look-up left behind ends by itself. Every caller of a look-up in host/net (reachability, the
// TCP streams) gives a hanging name up the same way. The name servers are the HangingNames
// stand-in.
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "host/core/Ending.h"
#include "host/core/RunLoop.h"
#include "host/net/NameLookUp.h"
#include "host/net/Reachability.h"
#include "host/net/TcpStream.h"
#include "tests/support/HangingNames.h"

namespace host::net {
namespace {

using testsupport::HangingNames;

uint16_t PortOf(const LookedUpAddress& address) {
  return ntohs(reinterpret_cast<const sockaddr_in*>(&address.address)->sin_port);
}

using Steady = std::chrono::steady_clock;

// Runs `call` on a thread of its own and waits for its answer until `deadline` (by default
// HangingNames::kArrives from now): a call that waits on a hanging name beyond what it promised
// then fails its test, which says what did not end, instead of hanging it. A call left behind
// ends once the hanging names are let go (the fixture's end); it holds nothing of the test's.
template <typename Call>
std::optional<std::invoke_result_t<Call>> Within(Call call,
                                                 Steady::time_point deadline = Steady::now() +
                                                                               HangingNames::kArrives) {
  using Answer = std::invoke_result_t<Call>;
  auto answer = std::make_shared<std::promise<Answer>>();
  std::future<Answer> future = answer->get_future();
  std::thread([answer, call = std::move(call)]() mutable { answer->set_value(call()); }).detach();
  if (future.wait_until(deadline) != std::future_status::ready) return std::nullopt;
  return future.get();
}

// A look-up of `name`, waited for at most `waitSeconds` (the look-up's bound) and by the test until
// `deadline`; its error, or nothing when the test's wait ran out.
std::optional<int> LookUpError(const std::string& name, double waitSeconds,
                               Steady::time_point deadline = Steady::now() + HangingNames::kArrives) {
  return Within([name, waitSeconds] { return LookUp(name, AF_UNSPEC, SOCK_DGRAM, 80, waitSeconds).error; },
                deadline);
}

TEST(NameLookUp, ANumericAddressIsAnsweredWithoutALookUp) {
  HangingNames names;
  const LookUpAnswer answer = LookUp("127.0.0.1", AF_INET, SOCK_STREAM, 8080, 3600.0);
  ASSERT_TRUE(answer.ok()) << answer.error;
  EXPECT_EQ(answer.addresses.front().family, AF_INET);
  EXPECT_EQ(PortOf(answer.addresses.front()), 8080);
  EXPECT_EQ(names.began(), 0);
  EXPECT_EQ(LookUp("", AF_INET, SOCK_STREAM, 80, 3600.0).error, EAI_NONAME);
}

TEST(NameLookUp, ANameIsAnsweredWithThePortAskedFor) {
  HangingNames names({"peer.answers.test"});
  const LookUpAnswer answer = LookUp("peer.answers.test", AF_INET, SOCK_DGRAM, 4096, 3600.0);
  ASSERT_TRUE(answer.ok()) << answer.error;
  EXPECT_EQ(PortOf(answer.addresses.front()), 4096);
  EXPECT_EQ(names.began(), 1);
}

// A name whose servers do not answer is given up at the caller's bound, and, whatever the bound,
// as soon as the program's end abandons look-ups; later names then fail at once, without a
// look-up. The look-ups left behind end by themselves once their servers answer.
TEST(NameLookUp, AHangingNameIsGivenUpAtTheBoundAndAtOnceWhenTheProgramEnds) {
  HangingNames names;
  EXPECT_EQ(LookUpError("web.hangs.test", 0.05), std::optional<int>(EAI_AGAIN))
      << "a look-up bound to 0.05 s did not end at its bound (or not as given up)";
  std::optional<int> waited;
  std::thread waiting([&waited] { waited = LookUpError("web.hangs.test", 3600.0); });
  ASSERT_TRUE(names.WaitForHanging(2)) << "the second look-up never reached the name servers";
  BeginEnding();
  waiting.join();
  ASSERT_TRUE(waited.has_value()) << "the wait went on after the program's end had abandoned look-ups";
  EXPECT_EQ(*waited, EAI_AGAIN);
  EXPECT_EQ(LookUpError("web.hangs.test", 3600.0), std::optional<int>(EAI_AGAIN))
      << "a name after the program's end did not fail at once";
  EXPECT_EQ(names.began(), 2) << "a name was looked up after look-ups were abandoned";
  EXPECT_TRUE(LookUp("127.0.0.1", AF_INET, SOCK_DGRAM, 80, 3600.0).ok()) << "numbers still read";
}

// An end only the waiting thread can see (the window's close, which the program's look finds in the
// window's queue) ends the wait too: the wait makes the look as it waits.
std::atomic<bool> gCloseAsked{false};
void EndOnceCloseIsAsked() {
  if (gCloseAsked.load()) BeginEnding();
}

TEST(NameLookUp, AHangingNameIsGivenUpWhenTheProgramsLookFindsTheEnd) {
  HangingNames names;
  gCloseAsked = false;
  SetEndingLook(&EndOnceCloseIsAsked);
  std::optional<int> waited;
  std::thread waiting([&waited] { waited = LookUpError("web.hangs.test", 3600.0); });
  const bool hanging = names.WaitForHanging(1);
  gCloseAsked = true;
  waiting.join();
  SetEndingLook(nullptr);
  ASSERT_TRUE(hanging) << "the look-up never reached the name servers";
  ASSERT_TRUE(waited.has_value()) << "the wait went on after the program's look had found the end";
  EXPECT_EQ(*waited, EAI_AGAIN);
}

// While the name servers hang, the look-ups left behind are bounded: past kMaxLookUpsUnderWay a
// name fails at once, without one more thread; once they end, names are looked up again.
TEST(NameLookUp, AtMostSoManyNamesAreLookedUpAtOnce) {
  HangingNames names;
  // One deadline for them all: look-ups that went on waiting past their bound fail the test once.
  const Steady::time_point deadline = Steady::now() + HangingNames::kArrives;
  for (int i = 0; i < kMaxLookUpsUnderWay; ++i)
    EXPECT_EQ(LookUpError("web.hangs.test", 0.0, deadline), std::optional<int>(EAI_AGAIN))
        << "look-up " << i + 1 << ", bound to 0 s, did not end at once";
  ASSERT_TRUE(names.WaitForHanging(kMaxLookUpsUnderWay)) << "the look-ups never reached the name servers";
  EXPECT_EQ(LookUpError("web.hangs.test", 3600.0), std::optional<int>(EAI_AGAIN))
      << "a name past the cap of look-ups under way did not fail at once";
  EXPECT_EQ(names.began(), kMaxLookUpsUnderWay) << "one more look-up was started";
  names.LetGo();
  const auto limit = std::chrono::steady_clock::now() + HangingNames::kArrives;
  while (LookUpsUnderWay() > 0 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(LookUpsUnderWay(), 0) << "the look-ups let go never ended";
  EXPECT_EQ(LookUp("web.hangs.test", AF_UNSPEC, SOCK_DGRAM, 80, 3600.0).error, EAI_AGAIN);
  EXPECT_EQ(names.began(), kMaxLookUpsUnderWay + 1) << "names were not looked up again";
}

// Every caller in host/net looks names up this way: a check or a connection whose name hangs
// returns once the program's end abandons look-ups (each with its own bound made long here, or
// longer than any wait of the test), having found nothing.
struct Caller {
  const char* name;
  std::function<bool()> call;  // true when it found the host
};
class NameLookUpCaller : public ::testing::TestWithParam<Caller> {};

TEST_P(NameLookUpCaller, GivesAHangingNameUpWhenTheProgramEnds) {
  HangingNames names;
  std::optional<bool> found;
  std::thread calling([&found] { found = Within(GetParam().call); });
  const bool hanging = names.WaitForHanging(1);
  BeginEnding();
  calling.join();
  ASSERT_TRUE(hanging) << GetParam().name << " never looked the name up";
  ASSERT_TRUE(found.has_value()) << GetParam().name
                                 << " went on waiting for the name after the program's end";
  EXPECT_FALSE(*found);
}

INSTANTIATE_TEST_SUITE_P(Callers, NameLookUpCaller,
                         ::testing::Values(Caller{"Reachability",
                                                  [] {
                                                    SystemReachability reachability(3600.0);
                                                    return reachability.StatusForHost("web.hangs.test") !=
                                                           ReachabilityStatus::kNotReachable;
                                                  }},
                                           Caller{"TcpStream",
                                                  [] {
                                                    RunLoop loop;
                                                    TcpStream stream(loop);
                                                    return stream.Open(
                                                        "chat.hangs.test", 9999, [](TcpStream::Event) {},
                                                        3.6e6);
                                                  }}),
                         [](const ::testing::TestParamInfo<Caller>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace host::net
