#include <gtest/gtest.h>

#include "host/services/NearbyPeers.h"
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
  ASSERT_TRUE(PumpUntil([&] { p.Step(); },
                        [&] { return p.a->GetNetworkState() == Connected && p.b->GetNetworkState() == Connected; }));
  EXPECT_EQ(p.b->GetGameType(), 9u);
  const unsigned char msg[8] = {6, 0, 0, 0, 1, 0, 0, 0};
  ASSERT_TRUE(p.b->SendData(msg, 8));
  unsigned char got[256];
  int n = 0;
  ASSERT_TRUE(PumpUntil([&] { p.Step(); n = n ? n : p.a->ReadData(got, 256); }, [&] { return n == 8; }));
  EXPECT_EQ(got[0], 6);
  // The joiner leaves: the host's session goes back to Idle.
  p.b->Disconnect();
  ASSERT_TRUE(PumpUntil([&] { p.Step(); }, [&] { return p.a->GetNetworkState() == Idle; }));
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
    ASSERT_TRUE(PumpUntil([&] { p.Step(); },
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
  ASSERT_TRUE(PumpUntil([&] { p.a->Update(); if (raw.Poll() == host::services::NearbyPicker::Outcome::kConnected && !session) session = raw.TakeSession(); },
                        [&] { return session != nullptr && p.a->GetNetworkState() == BluetoothConnecting; }));
  const uint8_t early[8] = {5, 0, 0, 0, 9, 9, 0, 0};
  session->Send(early, 8);
  PumpUntil([&] { p.a->Update(); }, [] { return false; }, 50);
  EXPECT_EQ(p.a->PacketsWaiting(), 0);
  p.net.clock->AdvanceMs(2001);
  p.a->Update();
  EXPECT_EQ(p.a->GetErrorMessage(), BuiltInMessage(MSG_CONNECTION_LOST));
}

}  // namespace
}  // namespace VUZ::NetworkEnet
