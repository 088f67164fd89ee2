// Round trip of one 8-byte in-match message between two sessions in one process on loopback:
// SendData, Update on both sides until the peer reads it (ReadData) and sends it back. Over the
// local-network transport (ENet direct) and through the match server peer; the reference is a
// bare ENet echo between two hosts in the same process. Counters: p50_us, p99_us (goal: p99 at
// most 1 ms) and ratio_p99 against the bare echo.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "tests/peers/MatchServerPeer.h"
#include "tests/vuz/networkenet/SessionTestSupport.h"
#include "vuz/networkenet/EnetAdapter.h"

namespace NE = VUZ::NetworkEnet;

namespace {

double g_bareP99 = 0.0;

void Report(benchmark::State& state, std::vector<double>& samples, bool isReference) {
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  const double p50 = samples[samples.size() / 2];
  const double p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = p99;
  if (isReference) g_bareP99 = p99;
  if (!isReference && g_bareP99 > 0) state.counters["ratio_p99"] = p99 / g_bareP99;
}

// Sends 8 bytes from a and waits until b got them and a got them back.
void RoundTrips(benchmark::State& state, NE::NetworkImpl& a, NE::NetworkImpl& b) {
  std::vector<double> samples;
  const unsigned char msg[8] = {5, 0, 0, 0, 1, 2, 3, 4};
  unsigned char got[256];
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    a.SendData(msg, 8);
    bool echoed = false, back = false;
    while (!back) {
      a.Update();
      b.Update();
      if (!echoed && b.ReadData(got, 256) == 8) {
        b.SendData(got, 8);
        echoed = true;
      }
      if (echoed && a.ReadData(got, 256) == 8) back = true;
    }
    samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  Report(state, samples, false);
}

void BM_BareEnetEcho(benchmark::State& state) {
  NE::Enet::Acquire();
  ENetAddress address{};
  enet_address_set_host(&address, "127.0.0.1");
  address.port = sessiontest::FreeUdpPort();
  ENetHost* server = NE::Enet::CreateHost(&address, 1);
  ENetHost* client = NE::Enet::CreateHost(nullptr, 1);
  ENetPeer* peer = enet_host_connect(client, &address, 1, 0);
  ENetEvent e;
  bool up = false;
  while (!up) {
    enet_host_service(server, &e, 1);
    if (enet_host_service(client, &e, 1) > 0 && e.type == ENET_EVENT_TYPE_CONNECT) up = true;
  }
  std::vector<double> samples;
  const unsigned char msg[8] = {5, 0, 0, 0, 1, 2, 3, 4};
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    enet_peer_send(peer, 0, enet_packet_create(msg, 8, ENET_PACKET_FLAG_RELIABLE));
    bool back = false;
    while (!back) {
      while (enet_host_service(server, &e, 0) > 0) {
        if (e.type == ENET_EVENT_TYPE_RECEIVE) {
          enet_peer_send(e.peer, 0, enet_packet_create(e.packet->data, 8, ENET_PACKET_FLAG_RELIABLE));
          enet_packet_destroy(e.packet);
        }
      }
      while (enet_host_service(client, &e, 0) > 0) {
        if (e.type == ENET_EVENT_TYPE_RECEIVE) {
          enet_packet_destroy(e.packet);
          back = true;
        }
      }
    }
    samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  Report(state, samples, true);
  NE::Enet::DestroyHost(client);
  NE::Enet::DestroyHost(server);
  NE::Enet::Release();
}
BENCHMARK(BM_BareEnetEcho)->Iterations(5000);

void BM_LocalNetworkSession(benchmark::State& state) {
  sessiontest::Loopback net;
  auto h = net.Make();
  auto j = net.Make();
  auto step = [&] {
    net.clock->AdvanceMs(1);
    h->Update();
    j->Update();
  };
  h->HostGame(NE::CT_WIFI, nullptr, "bench", NE::MakeGameType(false, 4));
  j->JoinGame(NE::CT_WIFI, nullptr);
  if (!sessiontest::PumpUntil(step, [&] { return j->GetNumGamesList() == 1; })) {
    state.SkipWithError("no announcement");
    return;
  }
  j->SetGameListSel(0);
  j->JoinWiFiGame();
  if (!sessiontest::PumpUntil(step, [&] { return h->GetNetworkState() == NE::Connected && j->GetNetworkState() == NE::Connected; })) {
    state.SkipWithError("no link");
    return;
  }
  RoundTrips(state, *j, *h);
}
BENCHMARK(BM_LocalNetworkSession)->Iterations(5000);

void BM_MatchServerSession(benchmark::State& state) {
  testpeers::MatchServerPeer server;
  sessiontest::Loopback net;
  net.settings.gamePort = server.port();
  auto h = net.Make();
  auto j = net.Make();
  auto step = [&] {
    net.clock->AdvanceMs(1);
    h->Update();
    j->Update();
  };
  h->HostGame(NE::CT_ONLINE, "127.0.0.1", "bench", NE::MakeGameType(false, 4));
  sessiontest::PumpUntil(step, [&] { return h->GetNetworkState() == NE::OnlineHosting; });
  j->JoinGame(NE::CT_ONLINE, "127.0.0.1");
  sessiontest::PumpUntil(step, [&] { return j->GetNumGamesList() == 1; });
  j->SetGameListSel(0);
  j->JoinOnlineGame();
  if (!sessiontest::PumpUntil(step, [&] { return h->GetNetworkState() == NE::Connected && j->GetNetworkState() == NE::Connected; })) {
    state.SkipWithError("no pairing");
    return;
  }
  RoundTrips(state, *j, *h);
}
BENCHMARK(BM_MatchServerSession)->Iterations(2000);

}  // namespace
