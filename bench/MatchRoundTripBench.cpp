// Round trip of one 8-byte in-match message between two sessions in one process on loopback:
// SendData, Update on both sides until the peer reads it (ReadData) and sends it back. Over the
// local-network transport (ENet direct) and through the match server peer; the reference is a
// bare ENet echo between two hosts in the same process. Counters: p50_us, p99_us (goal: p99 at
// most 1 ms) and ratio_p99 against the bare echo.
// The match server runs in its own thread, which sleeps in its socket wait between packets, so
// each round trip through it wakes that thread twice. BM_ThreadRelayFloor measures just that:
// plain UDP datagrams relayed by a thread blocked in poll, twice per round trip, with no ENet and
// no server logic; the server session also reports ratio_p99_floor against it, which shows how
// much of its tail is the peer's own work and how much the machine's wake-up latency.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "tests/peers/MatchServerPeer.h"
#include "tests/vuz/networkenet/SessionTestSupport.h"
#include "vuz/networkenet/EnetAdapter.h"

namespace NE = VUZ::NetworkEnet;

namespace {

double g_bareP99 = 0.0;
double g_floorP99 = 0.0;

enum class Reference { kNone, kBareEcho, kRelayFloor };

double Report(benchmark::State& state, std::vector<double>& samples, Reference reference) {
  if (samples.empty()) return 0.0;
  std::sort(samples.begin(), samples.end());
  const double p50 = samples[samples.size() / 2];
  const double p99 = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  state.counters["p50_us"] = p50;
  state.counters["p99_us"] = p99;
  if (reference == Reference::kBareEcho) g_bareP99 = p99;
  if (reference == Reference::kRelayFloor) g_floorP99 = p99;
  if (reference == Reference::kNone && g_bareP99 > 0) state.counters["ratio_p99"] = p99 / g_bareP99;
  return p99;
}

// Sends 8 bytes from a and waits until b got them and a got them back.
void RoundTrips(benchmark::State& state, NE::NetworkImpl& a, NE::NetworkImpl& b, bool relayed = false) {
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
  const double p99 = Report(state, samples, Reference::kNone);
  if (relayed && g_floorP99 > 0) state.counters["ratio_p99_floor"] = p99 / g_floorP99;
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
  Report(state, samples, Reference::kBareEcho);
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

// A UDP socket bound to an ephemeral port on 127.0.0.1; its address in `address`.
int LoopbackSocket(sockaddr_in& address, bool nonBlocking) {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  if (nonBlocking) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// The floor of any relay in its own thread: the relay sleeps in poll (2 ms, as the match server
// peer waits) and sends each datagram on to the other side's socket; the bench thread spins on
// its two sockets as the sessions do. Two wake-ups per round trip.
void BM_ThreadRelayFloor(benchmark::State& state) {
  sockaddr_in relayAddress{}, aAddress{}, bAddress{};
  const int relay = LoopbackSocket(relayAddress, true);
  const int a = LoopbackSocket(aAddress, true);
  const int b = LoopbackSocket(bAddress, true);
  std::atomic<bool> stop{false};
  std::thread relayThread([&] {
    unsigned char buffer[256];
    pollfd p{relay, POLLIN, 0};
    while (!stop) {
      if (poll(&p, 1, 2) <= 0) continue;
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n =
          recvfrom(relay, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
      if (n <= 0) continue;
      const sockaddr_in& to = from.sin_port == aAddress.sin_port ? bAddress : aAddress;
      sendto(relay, buffer, static_cast<size_t>(n), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
  });
  std::vector<double> samples;
  const unsigned char msg[8] = {5, 0, 0, 0, 1, 2, 3, 4};
  unsigned char got[256];
  auto await = [&](int fd) {
    while (recv(fd, got, sizeof got, 0) <= 0) {
    }
  };
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    sendto(a, msg, 8, 0, reinterpret_cast<const sockaddr*>(&relayAddress), sizeof relayAddress);
    await(b);
    sendto(b, got, 8, 0, reinterpret_cast<const sockaddr*>(&relayAddress), sizeof relayAddress);
    await(a);
    samples.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  stop = true;
  relayThread.join();
  close(a);
  close(b);
  close(relay);
  Report(state, samples, Reference::kRelayFloor);
}
BENCHMARK(BM_ThreadRelayFloor)->Iterations(20000);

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
  RoundTrips(state, *j, *h, true);
}
BENCHMARK(BM_MatchServerSession)->Iterations(2000);

}  // namespace
