#include <gtest/gtest.h>

#include <future>

#include "host/core/Ending.h"
#include "tests/peers/MatchServerPeer.h"
#include "tests/support/HangingNames.h"
#include "tests/vuz/networkenet/SessionTestSupport.h"
#include "vuz/networkenet/Network.h"

namespace VUZ::NetworkEnet {
namespace {

using sessiontest::Loopback;
using sessiontest::PumpUntil;

const uint32_t kBattle5 = MakeGameType(true, 5);

struct OnlinePair {
  testpeers::MatchServerPeer server;
  Loopback net = [&] {
    Loopback l;
    l.settings.gamePort = server.port();
    return l;
  }();
  std::unique_ptr<NetworkImpl> host = net.Make();
  std::unique_ptr<NetworkImpl> joiner = net.Make();

  explicit OnlinePair(testpeers::MatchServerPeer::Options options = {}) : server(options) {}
  double stepMs = 5;  // session clock per step (about 1 ms of real time passes per step)
  void Step() {
    net.clock->AdvanceMs(stepMs);
    host->Update();
    joiner->Update();
  }
  bool Connect(const char* name = "room") {
    host->HostGame(CT_ONLINE, "127.0.0.1", name, kBattle5);
    if (!PumpUntil([&] { Step(); }, [&] { return host->GetNetworkState() == OnlineHosting; })) return false;
    joiner->JoinGame(CT_ONLINE, "127.0.0.1");
    if (!PumpUntil([&] { Step(); }, [&] { return joiner->GetNumGamesList() == 1; })) return false;
    joiner->SetGameListSel(0);
    joiner->JoinOnlineGame();
    return PumpUntil(
        [&] { Step(); },
        [&] { return host->GetNetworkState() == Connected && joiner->GetNetworkState() == Connected; });
  }
};

TEST(OnlineSession, HostAndJoinerPairAndTheServerRelays) {
  OnlinePair p;
  ASSERT_TRUE(p.server.ok());
  ASSERT_TRUE(p.Connect()) << p.host->GetErrorMessage() << "/" << p.joiner->GetErrorMessage();
  EXPECT_EQ(p.joiner->GetGameType(), kBattle5);
  EXPECT_TRUE(p.host->IsHost());
  EXPECT_FALSE(p.joiner->IsHost());
  const unsigned char msg[8] = {2, 1, 0, 0, 9, 0, 0, 0};
  ASSERT_TRUE(p.joiner->SendData(msg, 8));
  unsigned char got[256] = {};
  int n = 0;
  ASSERT_TRUE(PumpUntil(
      [&] {
        p.Step();
        n = n ? n : p.host->ReadData(got, 256);
      },
      [&] { return n == 8; }));
  EXPECT_EQ(got[0], 2);
  // A framed packet with a code the client does not know is game data.
  const auto eleven = EncodeFrame("11", nullptr, 0);
  ASSERT_TRUE(p.host->SendData(eleven.data(), 6));
  n = 0;
  ASSERT_TRUE(PumpUntil(
      [&] {
        p.Step();
        n = n ? n : p.joiner->ReadData(got, 256);
      },
      [&] { return n == 6; }));
  // The host leaves; the server tells the joiner.
  p.host->Disconnect();
  ASSERT_TRUE(PumpUntil([&] { p.Step(); }, [&] { return p.joiner->GetNetworkState() == Error; }));
  EXPECT_EQ(p.joiner->GetErrorMessage(), BuiltInMessage(MSG_OPPONENT_DISCONNECTED));
}

TEST(OnlineSession, ListRequestsSayWhetherAPrivateNameIsSought) {
  OnlinePair p;
  p.server.MarkPrivate("secret-room");
  p.host->HostGame(CT_ONLINE, "127.0.0.1", "secret-room", kBattle5);
  ASSERT_TRUE(PumpUntil([&] { p.Step(); }, [&] { return p.host->GetNetworkState() == OnlineHosting; }));
  // A public browser does not see it.
  auto other = p.net.Make();
  other->JoinGame(CT_ONLINE, "127.0.0.1");
  ASSERT_TRUE(PumpUntil(
      [&] {
        p.Step();
        other->Update();
      },
      [&] { return p.server.ListRequests().size() >= 1; }));
  PumpUntil(
      [&] {
        p.Step();
        other->Update();
      },
      [] { return false; }, 100);
  EXPECT_EQ(other->GetNumGamesList(), 0);
  EXPECT_EQ(p.server.ListRequests().front(), std::make_pair(4, 1));
  // A private browser finds and joins it by the start of its name.
  p.joiner->JoinGame(CT_ONLINE, "127.0.0.1");
  p.joiner->SetServerName("secret");
  ASSERT_TRUE(PumpUntil([&] { p.Step(); }, [&] { return p.joiner->GetNetworkState() == Connected; }))
      << p.joiner->GetErrorMessage();
  EXPECT_EQ(p.server.ListRequests().back(), std::make_pair(3, 0));
}

TEST(OnlineSession, ServerErrorsAndTimeouts) {
  {
    OnlinePair p;
    ASSERT_TRUE(p.Connect("dup"));
    auto third = p.net.Make();
    auto fourth = p.net.Make();
    third->HostGame(CT_ONLINE, "127.0.0.1", "again", kBattle5);
    ASSERT_TRUE(
        PumpUntil([&] { third->Update(); }, [&] { return third->GetNetworkState() == OnlineHosting; }));
    fourth->HostGame(CT_ONLINE, "127.0.0.1", "again", kBattle5);
    ASSERT_TRUE(PumpUntil([&] { fourth->Update(); }, [&] { return fourth->GetNetworkState() == Error; }));
    EXPECT_EQ(fourth->GetErrorMessage(), BuiltInMessage(MSG_DUPLICATE_NAME));
  }
  {
    // Nobody listens: unreachable after 2000 ms of the session clock.
    Loopback net;
    net.settings.gamePort = sessiontest::FreeUdpPort();
    auto s = net.Make();
    ASSERT_TRUE(s->JoinGame(CT_ONLINE, "127.0.0.1"));
    EXPECT_EQ(s->GetNetworkState(), ServerConnecting);
    net.clock->AdvanceMs(2001);
    s->Update();
    EXPECT_EQ(s->GetErrorMessage(), BuiltInMessage(MSG_SERVER_UNREACHABLE));
  }
  {
    Loopback net;
    auto s = net.Make();
    EXPECT_FALSE(s->JoinGame(CT_ONLINE, "no.such.host.invalid"));
    EXPECT_EQ(s->GetErrorMessage(), BuiltInMessage(MSG_SERVER_CONNECT_FAILED));
  }
}

TEST(OnlineSession, CodesActOnlyInTheirStates) {
  OnlinePair p;
  p.joiner->JoinGame(CT_ONLINE, "127.0.0.1");
  ASSERT_TRUE(PumpUntil([&] { p.Step(); }, [&] { return p.joiner->GetNetworkState() == Browsing; }));
  p.server.SendToAll(EncodeFrame("06", nullptr, 0));  // stray pairing while browsing
  PumpUntil([&] { p.Step(); }, [] { return false; }, 100);
  EXPECT_EQ(p.joiner->GetNetworkState(), Browsing);
  // A hostile list: a wrong game type word is not listed.
  std::vector<ListedGame> games = {{5, MakeGameType(false, 9), "bad"}, {6, kBattle5, "good"}};
  p.server.SetSilent(true);
  p.server.SendToAll(EncodeGameList(games));
  ASSERT_TRUE(PumpUntil([&] { p.Step(); }, [&] { return p.joiner->GetNumGamesList() == 1; }));
  EXPECT_EQ(p.joiner->GetGamesList()[0].name, "good");
  p.joiner->SetGameListSel(0);
  // The same number is still listed: the selection stays; a list without it clears it.
  p.joiner->ProcessReceivedServersList(EncodeGameList({{6, kBattle5, "good"}, {7, kBattle5, "x"}}).data(),
                                       EncodeGameList({{6, kBattle5, "good"}, {7, kBattle5, "x"}}).size());
  EXPECT_EQ(p.joiner->GetSelectedGame(), 0);
  const auto without = EncodeGameList({{7, kBattle5, "x"}});
  p.joiner->ProcessReceivedServersList(without.data(), without.size());
  EXPECT_EQ(p.joiner->GetSelectedGame(), -1);
  // No list for 2000 ms: dropped.
  p.net.clock->AdvanceMs(2100);
  p.joiner->Update();
  EXPECT_EQ(p.joiner->GetNumGamesList(), 0);
  // A join request nobody answers fails after 2000 ms.
  p.joiner->ProcessReceivedServersList(without.data(), without.size());
  p.joiner->SetGameListSel(0);
  p.joiner->JoinOnlineGame();
  EXPECT_EQ(p.joiner->GetNetworkState(), OnlineJoining);
  p.net.clock->AdvanceMs(2001);
  p.joiner->Update();
  EXPECT_EQ(p.joiner->GetErrorMessage(), BuiltInMessage(MSG_JOIN_FAILED));
}

TEST(OnlineSession, AListOfTwentyGamesIsReadWhole) {
  OnlinePair p;
  p.joiner->JoinGame(CT_ONLINE, "127.0.0.1");
  ASSERT_TRUE(PumpUntil([&] { p.Step(); }, [&] { return p.joiner->GetNetworkState() == Browsing; }));
  // Twenty games with 32-character names: 807 bytes, far over one local-network datagram; the
  // last one is a private game that a joiner must still find.
  std::vector<ListedGame> games;
  for (int i = 0; i < 20; ++i) {
    std::string name = (i == 19 ? "[PRIVATE]" : "game ") + std::to_string(100 + i);
    name.resize(32, '.');
    games.push_back({static_cast<uint16_t>(100 + i), kBattle5, name});
  }
  const auto list = EncodeGameList(games);
  ASSERT_EQ(list.size(), 807u);
  p.server.SetSilent(true);
  p.server.SendToAll(list);
  ASSERT_TRUE(PumpUntil([&] { p.Step(); }, [&] { return p.joiner->GetNumGamesList() > 0; }));
  ASSERT_EQ(p.joiner->GetNumGamesList(), 20);
  EXPECT_EQ(p.joiner->GetGamesList()[19].id, 119u);
  EXPECT_EQ(p.joiner->GetGamesList()[19].name, games[19].name);
}

TEST(OnlineSession, PairsOverALossyLink) {
  testpeers::MatchServerPeer::Options lossy;
  lossy.inboundLoss = 0.1;
  Enet::SetDefaultInboundDrop(0.1, 11);
  {
    OnlinePair p(lossy);
    p.stepMs = 1;  // ENet resends on real time: keep the session clock near it
    ASSERT_TRUE(p.Connect()) << p.host->GetErrorMessage() << "/" << p.joiner->GetErrorMessage();
    int received = 0;
    for (int i = 0; i < 50; ++i) {
      unsigned char msg[8] = {5, 0, 0, 0, static_cast<unsigned char>(i), 0, 0, 0};
      p.host->SendData(msg, 8);
    }
    unsigned char got[256];
    int last = -1;
    bool ordered = true;
    ASSERT_TRUE(PumpUntil(
        [&] {
          p.Step();
          while (p.joiner->ReadData(got, 256) == 8) {
            ordered = ordered && got[4] == last + 1;
            last = got[4];
            ++received;
          }
        },
        [&] { return received == 50; }, 10000));
    EXPECT_TRUE(ordered);
  }
  Enet::SetDefaultInboundDrop(0.0, 1);
}

// A match server whose name the name servers do not answer is no server: joining it fails as a
// server that cannot be reached does, once the look-up's bound has passed or, at once, when the
// program's end gives look-ups up; the frame that asked is never held longer.
TEST(OnlineSession, AServerNameThatHangsFailsTheConnectionInsteadOfHoldingTheCaller) {
  testsupport::HangingNames names;
  Loopback net;
  auto s = net.Make();
  auto joining = std::async(std::launch::async, [&] { return s->JoinGame(CT_ONLINE, "match.hangs.test"); });
  ASSERT_TRUE(names.WaitForHanging(1)) << "the server's name was never looked up";
  host::BeginEnding();
  ASSERT_EQ(joining.wait_for(testsupport::HangingNames::kArrives), std::future_status::ready)
      << "joining went on waiting for the name after the program's end";
  EXPECT_FALSE(joining.get());
  EXPECT_EQ(s->GetNetworkState(), Error);
  EXPECT_EQ(s->GetErrorMessage(), BuiltInMessage(MSG_SERVER_CONNECT_FAILED));
}

}  // namespace
}  // namespace VUZ::NetworkEnet
