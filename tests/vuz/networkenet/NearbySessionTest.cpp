#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/core/Log.h"
#include "host/services/NearbyPeers.h"
#include "tests/support/SocketWaitWatch.h"
#include "tests/support/TempDir.h"
#include "tests/vuz/networkenet/SessionTestSupport.h"
#include "vuz/networkenet/Network.h"

namespace VUZ::NetworkEnet {
namespace {

using sessiontest::PumpUntil;

struct NearbyPair {
  testsupport::TempDir dir;
  sessiontest::Loopback net;
  std::unique_ptr<NetworkImpl> a;
  std::unique_ptr<NetworkImpl> b;
  NearbyPair() {
    auto env = net.Environment();
    env.nearbyFolder = dir.str();
    env.nearbyName = "alpha";
    a = std::make_unique<NetworkImpl>(1, 12000, env);
    env.nearbyName = "bravo";
    b = std::make_unique<NetworkImpl>(1, 12000, env);
  }
  void Step() {
    net.clock->AdvanceMs(1);
    a->Update();
    b->Update();
  }
};

TEST(NearbySession, HostAndJoinerShakeHandsAndExchangeRecords) {
  NearbyPair p;
  ASSERT_TRUE(p.a->HostGame(CT_BLUETOOTH, nullptr, "x", MakeGameType(true, 4)));
  EXPECT_EQ(p.a->GetNetworkState(), BluetoothPicking);
  ASSERT_TRUE(p.b->JoinGame(CT_BLUETOOTH, nullptr));
  ASSERT_TRUE(
      PumpUntil([&] { p.Step(); },
                [&] { return p.a->GetNetworkState() == Connected && p.b->GetNetworkState() == Connected; }));
  EXPECT_EQ(p.b->GetGameType(), 9u);
  const unsigned char msg[8] = {6, 0, 0, 0, 1, 0, 0, 0};
  ASSERT_TRUE(p.b->SendData(msg, 8));
  unsigned char got[256];
  int n = 0;
  ASSERT_TRUE(PumpUntil(
      [&] {
        p.Step();
        n = n ? n : p.a->ReadData(got, 256);
      },
      [&] { return n == 8; }));
  EXPECT_EQ(got[0], 6);
  // The joiner leaves: the host's session goes back to Idle.
  p.b->Disconnect();
  ASSERT_TRUE(PumpUntil([&] { p.Step(); }, [&] { return p.a->GetNetworkState() == Idle; }));
}

// The link goes to the log with the peer's name, nothing to the program's standard output.
TEST(NearbySession, TheLinkIsLoggedAndStandardOutputStaysClean) {
  NearbyPair p;
  host::CaptureLog log;
  testing::internal::CaptureStdout();
  p.a->HostGame(CT_BLUETOOTH, nullptr, "x", MakeGameType(true, 4));
  p.b->JoinGame(CT_BLUETOOTH, nullptr);
  const bool connected =
      PumpUntil([&] { p.Step(); },
                [&] { return p.a->GetNetworkState() == Connected && p.b->GetNetworkState() == Connected; });
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(connected);
  EXPECT_EQ(out, "");
  EXPECT_TRUE(log.Contains("Connected from bravo", "network")) << log.text();
  EXPECT_TRUE(log.Contains("Connected from alpha", "network")) << log.text();
}

TEST(NearbySession, TwoHostsOrTwoJoinersLoseTheConnection) {
  for (bool hosts : {true, false}) {
    NearbyPair p;
    for (auto* s : {p.a.get(), p.b.get()}) {
      if (hosts) {
        s->HostGame(CT_BLUETOOTH, nullptr, "x", MakeGameType(false, 3));
      } else {
        s->JoinGame(CT_BLUETOOTH, nullptr);
      }
    }
    ASSERT_TRUE(
        PumpUntil([&] { p.Step(); },
                  [&] { return p.a->GetNetworkState() == Error && p.b->GetNetworkState() == Error; }));
    EXPECT_EQ(p.a->GetErrorMessage(), BuiltInMessage(MSG_CONNECTION_LOST));
  }
}

TEST(NearbySession, CancelledPickerGoesIdleAndTellsTheLobby) {
  NearbyPair p;
  int canceled = 0;
  p.a->SetNearbyCanceledHook([&] { ++canceled; });
  p.a->JoinGame(CT_BLUETOOTH, nullptr);
  p.a->Nearby()->CancelPicker();
  p.a->Update();
  EXPECT_EQ(p.a->GetNetworkState(), Idle);
  EXPECT_EQ(canceled, 1);
}

TEST(NearbySession, RecordsBeforeTheHandshakeAreDroppedAndItTimesOut) {
  NearbyPair p;
  p.a->HostGame(CT_BLUETOOTH, nullptr, "x", MakeGameType(false, 3));
  // A raw peer that links but sends a game message instead of the handshake.
  host::services::NearbyPicker raw(p.dir.str(), "zulu");
  ASSERT_TRUE(raw.Show());
  std::unique_ptr<host::services::NearbySession> session;
  ASSERT_TRUE(PumpUntil(
      [&] {
        p.a->Update();
        if (raw.Poll() == host::services::NearbyPicker::Outcome::kConnected && !session)
          session = raw.TakeSession();
      },
      [&] { return session != nullptr && p.a->GetNetworkState() == BluetoothConnecting; }));
  host::CaptureLog log;
  const uint8_t early[8] = {5, 0, 0, 0, 9, 9, 0, 0};
  session->Send(early, 8);
  PumpUntil([&] { p.a->Update(); }, [] { return false; }, 50);
  EXPECT_EQ(p.a->PacketsWaiting(), 0);
  EXPECT_TRUE(log.Contains("a nearby record of 8 bytes before the handshake was dropped", "network"))
      << log.text();
  p.net.clock->AdvanceMs(2001);
  p.a->Update();
  EXPECT_EQ(p.a->GetErrorMessage(), BuiltInMessage(MSG_CONNECTION_LOST));
}

// A raw link to a picker's socket, made without the picker's help.
int RawLink(const std::string& folder, const std::string& name) {
  const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = folder + "/" + name + ".peer";
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(NearbyPeers, ALinkThatNamesItselfLaterIsTakenAndSilentOnesAreRefusedWithALine) {
  testsupport::TempDir dir;
  host::services::NearbyPicker picker(dir.str(), "mike");
  ASSERT_TRUE(picker.Show());
  host::CaptureLog log;
  // Links that say nothing yet: the picker takes note and goes on without waiting for them.
  std::vector<int> links;
  for (size_t i = 0; i < host::services::NearbyPicker::kMaxPendingLinks; ++i) {
    links.push_back(RawLink(dir.str(), "mike"));
    ASSERT_GE(links.back(), 0);
  }
  EXPECT_EQ(picker.Poll(), host::services::NearbyPicker::Outcome::kPending);
  EXPECT_FALSE(log.Contains("refused")) << log.text();
  // One more link than the picker keeps: the oldest is refused, with one line. The newest
  // of the first ones names itself only now, and is the session.
  links.push_back(RawLink(dir.str(), "mike"));
  ASSERT_EQ(send(links[links.size() - 2], "bravo", 5, MSG_NOSIGNAL), 5);
  EXPECT_EQ(picker.Poll(), host::services::NearbyPicker::Outcome::kConnected);
  EXPECT_TRUE(log.Contains("a link was refused", "nearby")) << log.text();
  auto session = picker.TakeSession();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->PeerId(), "bravo");
  for (int fd : links) close(fd);
}

TEST(NearbyPeers, ANameLongerThanAPeerNameIsRefusedNotCut) {
  testsupport::TempDir dir;
  host::services::NearbyPicker picker(dir.str(), "mike");
  ASSERT_TRUE(picker.Show());
  host::CaptureLog log;
  // The longest name a peer may have links; one character more is refused, never read as its
  // first kMaxPeerName characters.
  const std::string longest(host::services::NearbyPicker::kMaxPeerName, 'D');
  const int tooLong = RawLink(dir.str(), "mike");
  ASSERT_GE(tooLong, 0);
  ASSERT_EQ(send(tooLong, (longest + "D").data(), longest.size() + 1, MSG_NOSIGNAL),
            static_cast<ssize_t>(longest.size() + 1));
  EXPECT_EQ(picker.Poll(), host::services::NearbyPicker::Outcome::kPending);
  EXPECT_TRUE(log.Contains("its name is not a peer name", "nearby")) << log.text();
  const int fits = RawLink(dir.str(), "mike");
  ASSERT_GE(fits, 0);
  ASSERT_EQ(send(fits, longest.data(), longest.size(), MSG_NOSIGNAL), static_cast<ssize_t>(longest.size()));
  ASSERT_EQ(picker.Poll(), host::services::NearbyPicker::Outcome::kConnected);
  auto session = picker.TakeSession();
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->PeerId(), longest);
  close(tooLong);
  close(fits);
}

TEST(NearbyPeers, APeerThatAcceptsNoLinksNeverHoldsUpThePoll) {
  if (const std::string why = testsupport::SocketWaitWatch::CannotSeeHere(); !why.empty())
    GTEST_SKIP() << why;
  testsupport::TempDir dir;
  // "zulu" sorts after "mike", so mike's poll links to it. Its queue of links is full and it
  // never accepts: a link that waited for room would wait for good.
  const int listenFd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  ASSERT_GE(listenFd, 0);
  std::atomic<int> listener{listenFd};
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = dir.str() + "/zulu.peer";
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listenFd, 0), 0);
  std::vector<int> queued;
  for (int i = 0; i < 64; ++i) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      EXPECT_EQ(errno, EAGAIN);
      close(fd);
      break;
    }
    queued.push_back(fd);
  }
  ASSERT_LT(queued.size(), 64u) << "the queue of links never filled";

  host::services::NearbyPicker picker(dir.str(), "mike");
  ASSERT_TRUE(picker.Show());
  // A poll asleep in its link is caught, and let go by closing the listener (which ends the
  // wait), so that the test fails instead of hanging.
  const auto closeListener = [&] {
    const int fd = listener.exchange(-1);
    if (fd >= 0) close(fd);
  };
  testsupport::SocketWaitWatch watch([&](int) { closeListener(); });
  const auto outcome = picker.Poll();
  watch.Stop();
  closeListener();
  EXPECT_FALSE(watch.Caught()) << "the poll waited for a peer that accepts no links: " << watch.What();
  EXPECT_EQ(outcome, host::services::NearbyPicker::Outcome::kPending);
  for (int fd : queued) close(fd);
}

TEST(NearbyPeers, APeerThatStopsReadingIsGivenUpAndNeverWaitedOn) {
  if (const std::string why = testsupport::SocketWaitWatch::CannotSeeHere(); !why.empty())
    GTEST_SKIP() << why;
  testsupport::TempDir dir;
  host::services::NearbyPicker picker(dir.str(), "mike");
  ASSERT_TRUE(picker.Show());
  const int peer = RawLink(dir.str(), "mike");
  ASSERT_EQ(send(peer, "alpha", 5, MSG_NOSIGNAL), 5);
  ASSERT_EQ(picker.Poll(), host::services::NearbyPicker::Outcome::kConnected);
  auto session = picker.TakeSession();
  host::CaptureLog log;
  // The peer reads nothing: sends go on without waiting until the queue's bound, then the link
  // is given up and the next poll says so. A send asleep on the full socket is caught, and let
  // go by closing the peer's end.
  std::atomic<int> peerEnd{peer};
  const auto closePeer = [&] {
    const int fd = peerEnd.exchange(-1);
    if (fd >= 0) close(fd);
  };
  testsupport::SocketWaitWatch watch([&](int) { closePeer(); });
  const uint8_t record[8] = {5, 0, 0, 0, 1, 0, 0, 0};
  int sent = 0;
  while (session->Send(record, sizeof record) && sent < 1000000) ++sent;
  watch.Stop();
  EXPECT_FALSE(watch.Caught()) << "a send waited on the peer: " << watch.What();
  EXPECT_LT(sent, 1000000);
  EXPECT_FALSE(session->Connected());
  const auto events = session->Poll();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, host::services::NearbyEvent::Kind::kFailed);
  EXPECT_TRUE(log.Contains("the peer reads nothing", "nearby")) << log.text();
  closePeer();
}

}  // namespace
}  // namespace VUZ::NetworkEnet
