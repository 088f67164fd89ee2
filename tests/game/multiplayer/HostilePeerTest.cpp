// Hostile peers: a raw ENet client that joins a local-network host with the right game id and
// then sends a crafted table (every id at extreme values, short and long packets, floods, random
// bytes), and a match server that sends stray control frames. Frames go on, nothing crashes, and
// the own score moves only by own play.
#include <gtest/gtest.h>

#include <random>

#include "game/multiplayer/MatchLink.h"
#include "tests/game/multiplayer/MatchRound.h"
#include "tests/peers/MatchServerPeer.h"
#include "tests/vuz/networkenet/SessionTestSupport.h"
#include "vuz/networkenet/Network.h"

using VUZ::NetworkEnet::Network;
namespace NE = VUZ::NetworkEnet;

namespace {

class Screens final : public MatchScreens {
 public:
  void OpenPause() override { ++pauses; }
  void ResumeFromPause() override {}
  void RestartFromPause() override {}
  void Rematch() override {}
  void OpenMainMenu() override {}
  void SetScreenTime(float) override {}
  bool OpponentMarkerAhead() override { return false; }
  int pauses = 0;
};

using matchtest::Round;

std::vector<uint8_t> Message(int id, int value, size_t size = 8) {
  std::vector<uint8_t> b(std::max<size_t>(size, 8), 0);
  int pos = 0;
  Network::AddMsgId(id, b.data(), pos, 256);
  Network::AddInteger(value, b.data(), pos, 256);
  b.resize(size);
  return b;
}

// Every id the game knows, at the extremes, short and long, and a few that it does not.
std::vector<std::vector<uint8_t>> CraftedTable() {
  std::vector<std::vector<uint8_t>> table;
  for (int id : {3, 4, 5, 6, 8, 9, 10, 12, 18, 19, 0, 1, 13, 17, 20, 99, 9999, -1, -9999}) {
    for (int value : {0, 1, -1, 2147483647, -2147483647 - 1}) {
      table.push_back(Message(id, value));
      table.push_back(Message(id, value, 5));
      table.push_back(Message(id, value, 1000));
    }
  }
  table.push_back({});
  table.push_back(Message(18, 2147483647));
  return table;
}

TEST(HostilePeer, RawClientOnTheLocalNetworkCannotMoveTheOwnScore) {
  sessiontest::Loopback net;
  auto host = net.Make();
  ASSERT_TRUE(host->HostGame(NE::CT_WIFI, nullptr, "room", NE::MakeGameType(true, 4)));
  ASSERT_TRUE(NE::Enet::Acquire());
  ENetHost* raw = NE::Enet::CreateHost(nullptr, 1);
  ENetAddress address{};
  enet_address_set_host(&address, "127.0.0.1");
  address.port = net.settings.gamePort;
  ENetPeer* peer = enet_host_connect(raw, &address, 1, 1);
  ENetEvent event;
  auto serviceRaw = [&] {
    while (enet_host_service(raw, &event, 0) > 0) {
      if (event.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(event.packet);
    }
  };
  ASSERT_TRUE(sessiontest::PumpUntil([&] { net.clock->AdvanceMs(1); host->Update(); serviceRaw(); },
                                     [&] { return host->GetNetworkState() == NE::Connected; }));
  Round r;
  r.twoPlayerChoice = true;
  r.score = 500;
  r.opponentSecond = 0;
  Screens screens;
  ImplSession session(host.get());
  int64_t now = 1000;
  MatchLink link(r.Fields(), &session, &screens, [&] { return now; });
  link.SetConnectionType(NE::CT_WIFI);
  r.lastReadTime = r.lastSendTime = now;
  // The table, then a flood of random packets.
  std::mt19937 rng(3);
  std::vector<std::vector<uint8_t>> packets = CraftedTable();
  for (int i = 0; i < 2000; ++i) {
    std::vector<uint8_t> bytes(rng() % 300);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    packets.push_back(bytes);
  }
  size_t sent = 0;
  int frames = 0;
  while (frames < 3000 && session.IsConnected()) {
    for (int k = 0; k < 20 && sent < packets.size(); ++k, ++sent) {
      enet_peer_send(peer, 0, enet_packet_create(packets[sent].data(), packets[sent].size(), ENET_PACKET_FLAG_RELIABLE));
    }
    enet_host_flush(raw);
    serviceRaw();
    net.clock->AdvanceMs(1);
    now += 16;
    r.lastReadTime = now;  // the peer is never silent here
    host->Update();
    link.updateMultiplayer(0.016f);
    ASSERT_EQ(r.score, 500);
    ++frames;
    if (sent == packets.size() && host->NoPacketAvailable()) break;
  }
  EXPECT_EQ(r.score, 500);
  EXPECT_GT(frames, 100);
  EXPECT_GE(r.opponentScore, 0);
  EXPECT_GE(r.opponentBirds, 0);
  NE::Enet::DestroyHost(raw);
  NE::Enet::Release();
}

TEST(HostilePeer, StrayServerFramesAndBadWordsEndCleanly) {
  testpeers::MatchServerPeer server;
  sessiontest::Loopback net;
  net.settings.gamePort = server.port();
  auto joiner = net.Make();
  joiner->JoinGame(NE::CT_ONLINE, "127.0.0.1");
  auto step = [&] { net.clock->AdvanceMs(1); joiner->Update(); };
  ASSERT_TRUE(sessiontest::PumpUntil(step, [&] { return joiner->GetNetworkState() == NE::Browsing; }));
  // Frames with every code, truncated lists and a list with huge counts.
  std::mt19937 rng(5);
  for (int code = 0; code < 100; ++code) {
    if (code == 5 || code == 8 || code == 9 || code == 10) continue;  // real errors, tested elsewhere
    const char digits[2] = {static_cast<char>('0' + code / 10), static_cast<char>('0' + code % 10)};
    std::vector<uint8_t> payload(rng() % 40);
    for (auto& b : payload) b = static_cast<uint8_t>(rng());
    server.SendToAll(NE::EncodeFrame(digits, payload.data(), payload.size()));
  }
  for (int i = 0; i < 200; ++i) {
    step();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(joiner->GetNetworkState(), NE::Browsing);
  EXPECT_LE(joiner->GetNumGamesList(), 20);
  // A host whose word is not playable cannot be paired.
  auto badHost = net.Make();
  EXPECT_FALSE(badHost->HostGame(NE::CT_ONLINE, "127.0.0.1", "bad", NE::MakeGameType(false, 9)));
}

}  // namespace
