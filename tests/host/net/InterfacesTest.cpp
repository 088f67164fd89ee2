// Tests of the interface list, the default-route reader, the link-level address reader and the
// reachability providers (the machine's own over loopback, and the scripted one).
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <fstream>

#include "host/core/RunLoop.h"
#include "host/net/Interfaces.h"
#include "host/net/Reachability.h"
#include "tests/support/TempDir.h"

namespace host::net {
namespace {

// Creates the missing parent folders first, so a path such as eth0/address can be written into an
// empty directory. The stream is a temporary that closes at the end of its statement, so the text
// is on disk before a reader opens the file. Writing to the same path again replaces the old text.
void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(InterfacesTest, LoopbackIsListedWithItsAddress) {
  bool sawLoopback = false;
  for (const InterfaceAddress& item : ListInterfaceAddresses()) {
    if (item.family == AF_INET && item.address == "127.0.0.1") {
      sawLoopback = true;
      EXPECT_TRUE(item.loopback);
      EXPECT_TRUE(item.up);
      EXPECT_GT(item.index, 0u);
    }
  }
  // Stops the test here if loopback was not listed, because the next line dereferences an optional
  // that would then be empty.
  ASSERT_TRUE(sawLoopback);
  EXPECT_EQ(Ipv4AddressOf(*InterfaceForAddress("127.0.0.1")), "127.0.0.1");
  EXPECT_EQ(InterfaceForAddress("203.0.113.77"), std::nullopt);
}

// Each body is laid out like Linux's /proc/net/route. A default route has an all-zero destination,
// and the lowest bit of its flags says it is up: 0003 counts, 0002 does not. With wlan0 at metric
// 600 and eth1 at 100, eth1 wins although it comes second. The row named ../etc is otherwise
// valid, so its name alone must rule it out.
TEST(InterfacesTest, DefaultRouteTakesTheUpRouteWithTheLowestMetric) {
  testsupport::TempDir dir;
  const char* kHead = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  struct Case {
    const char* name;
    // A std::string rather than a pointer, so that kHead + c.body concatenates.
    std::string body;
    std::string expected;
  } cases[] = {
      {"one default", "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", "eth0"},
      {"lowest metric wins",
       "wlan0\t00000000\t0102A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
       "eth1\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n",
       "eth1"},
      {"route that is down skipped", "eth0\t00000000\t0102A8C0\t0002\t0\t0\t1\t00000000\t0\t0\t0\n", ""},
      {"no default route", "eth0\t0002A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", ""},
      {"garbage lines", "x\ny z\n\t\t\n", ""},
      {"hostile name refused", "../etc\t00000000\t0102A8C0\t0003\t0\t0\t1\t00000000\t0\t0\t0\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case overwrites the same file, so no rows carry over from the case before.
    WriteFile(dir / "route", kHead + c.body);
    EXPECT_EQ(DefaultRouteInterface((dir / "route").string()), c.expected);
  }
  // A file that cannot be opened gives the same empty name as a table without a default route.
  EXPECT_EQ(DefaultRouteInterface((dir / "missing").string()), "");
}

TEST(InterfacesTest, HardwareAddressIsReadOnlyForSaneNamesAndText) {
  testsupport::TempDir dir;
  WriteFile(dir / "eth0" / "address", "02:42:AC:11:00:02\n");
  // An all-zero address is well formed but identifies no hardware, so it is expected to read as
  // none.
  WriteFile(dir / "lo" / "address", "00:00:00:00:00:00\n");
  // The malformed files each break one rule: five bytes instead of six, dashes instead of colons,
  // and a last byte that is not hexadecimal.
  WriteFile(dir / "bad" / "address", "02:42:ac:11:00\n");
  WriteFile(dir / "bad2" / "address", "02-42-ac-11-00-02\n");
  WriteFile(dir / "bad3" / "address", "02:42:ac:11:00:zz\n");
  auto eth0 = ReadHardwareAddress("eth0", dir.str());
  ASSERT_TRUE(eth0);
  // The file holds upper-case AC; formatting the parsed bytes gives lower case.
  EXPECT_EQ(FormatHardwareAddress(*eth0), "02:42:ac:11:00:02");
  // The last name has 16 characters, one more than Linux allows for an interface.
  for (const char* name : {"lo", "bad", "bad2", "bad3", "missing", "", ".", "..", "../eth0", "a/b",
                           "sixteen_chars_xx"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ReadHardwareAddress(name, dir.str()));
  }
}

// The empty name, which DefaultRouteInterface gives when there is no route, means not reachable.
TEST(ReachabilityTest, InterfaceNamesAreClassified) {
  struct Case {
    const char* name;
    ReachabilityStatus status;
  } cases[] = {{"", ReachabilityStatus::kNotReachable},   {"lo", ReachabilityStatus::kLocalNetwork},
               {"eth0", ReachabilityStatus::kLocalNetwork}, {"wlan0", ReachabilityStatus::kLocalNetwork},
               {"wwan0", ReachabilityStatus::kCellular},   {"wwp0s20f0u2i12", ReachabilityStatus::kCellular},
               {"rmnet_data0", ReachabilityStatus::kCellular}, {"pdp_ip0", ReachabilityStatus::kCellular},
               {"ccmni1", ReachabilityStatus::kCellular}};
  for (const Case& c : cases) EXPECT_EQ(ClassifyInterface(c.name), c.status) << c.name;
}

TEST(ReachabilityTest, SystemProviderFindsTheLoopbackRoute) {
  SystemReachability reachability;
  EXPECT_EQ(SystemReachability::OutgoingInterface("127.0.0.1"), *InterfaceForAddress("127.0.0.1"));
  EXPECT_EQ(reachability.StatusForHost("127.0.0.1"), ReachabilityStatus::kLocalNetwork);
  // The .invalid domain is reserved and never resolves, so this is the failed look-up case.
  EXPECT_EQ(reachability.StatusForHost("no-such-host.invalid"), ReachabilityStatus::kNotReachable);
  // Observing opens the route notifier; removing the last observer closes it again.
  auto id = reachability.AddObserver([] {});
  reachability.RemoveObserver(id);
}

TEST(ReachabilityTest, FakeProviderAnswersAsScriptedAndNotifies) {
  auto fake = std::make_shared<FakeReachability>(ReachabilityStatus::kNotReachable);
  // The current provider is shared by the whole process, so the previous one is kept and put back
  // at the end.
  auto previous = ReachabilityProvider::SetCurrent(fake);
  fake->SetStatus("peer.example", ReachabilityStatus::kCellular);
  int calls = 0;
  auto id = ReachabilityProvider::Current()->AddObserver([&] { ++calls; });
  EXPECT_EQ(ReachabilityProvider::Current()->StatusForHost("peer.example"), ReachabilityStatus::kCellular);
  EXPECT_EQ(ReachabilityProvider::Current()->StatusForHost("other"), ReachabilityStatus::kNotReachable);
  // Changes the answer only for hosts without a status of their own. It does not notify by itself:
  // the count is 1 after the explicit NotifyChanged.
  fake->SetDefault(ReachabilityStatus::kLocalNetwork);
  fake->NotifyChanged();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ReachabilityProvider::Current()->StatusForHost("other"), ReachabilityStatus::kLocalNetwork);
  fake->RemoveObserver(id);
  fake->NotifyChanged();
  EXPECT_EQ(calls, 1);
  // Queries are recorded in call order with repeats kept, so "other", asked before and after the
  // new default, appears twice.
  EXPECT_EQ(fake->Queries(), (std::vector<std::string>{"peer.example", "other", "other"}));
  ReachabilityProvider::SetCurrent(previous);
}

}  // namespace
}  // namespace host::net
