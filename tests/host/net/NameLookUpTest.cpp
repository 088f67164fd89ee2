// Name look-ups that nobody has to wait out: a numeric address needs none, a name's answer is
// waited for at most the caller's bound and not at all once the program has begun to end, and a
// look-up left behind ends by itself. Every caller of a look-up in host/net (reachability, the
// TCP streams) gives a hanging name up the same way. The name servers are the HangingNames
// stand-in.
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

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
  EXPECT_EQ(LookUp("web.hangs.test", AF_UNSPEC, SOCK_DGRAM, 80, 0.05).error, EAI_AGAIN);
  auto waiting = std::async(std::launch::async,
                            [] { return LookUp("web.hangs.test", AF_UNSPEC, SOCK_DGRAM, 80, 3600.0).error; });
  ASSERT_TRUE(names.WaitForHanging(2)) << "the second look-up never reached the name servers";
  AbandonLookUps();
  ASSERT_EQ(waiting.wait_for(HangingNames::kArrives), std::future_status::ready)
      << "the wait went on after the program's end had abandoned look-ups";
  EXPECT_EQ(waiting.get(), EAI_AGAIN);
  EXPECT_EQ(LookUp("web.hangs.test", AF_UNSPEC, SOCK_DGRAM, 80, 3600.0).error, EAI_AGAIN);
  EXPECT_EQ(names.began(), 2) << "a name was looked up after look-ups were abandoned";
  EXPECT_TRUE(LookUp("127.0.0.1", AF_INET, SOCK_DGRAM, 80, 3600.0).ok()) << "numbers still read";
}

// While the name servers hang, the look-ups left behind are bounded: past kMaxLookUpsUnderWay a
// name fails at once, without one more thread; once they end, names are looked up again.
TEST(NameLookUp, AtMostSoManyNamesAreLookedUpAtOnce) {
  HangingNames names;
  for (int i = 0; i < kMaxLookUpsUnderWay; ++i)
    EXPECT_EQ(LookUp("web.hangs.test", AF_UNSPEC, SOCK_DGRAM, 80, 0.0).error, EAI_AGAIN);
  ASSERT_TRUE(names.WaitForHanging(kMaxLookUpsUnderWay)) << "the look-ups never reached the name servers";
  EXPECT_EQ(LookUp("web.hangs.test", AF_UNSPEC, SOCK_DGRAM, 80, 3600.0).error, EAI_AGAIN);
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
  RunLoop loop;
  auto calling = std::async(std::launch::async, GetParam().call);
  ASSERT_TRUE(names.WaitForHanging(1)) << GetParam().name << " never looked the name up";
  AbandonLookUps();
  ASSERT_EQ(calling.wait_for(HangingNames::kArrives), std::future_status::ready)
      << GetParam().name << " went on waiting for the name after the program's end";
  EXPECT_FALSE(calling.get());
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
