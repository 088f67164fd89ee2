// Helpers of the session suites: a free loopback port, a test multicast group, the environment
// of a loopback session, and pumping sessions until a condition holds.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/core/Clock.h"
#include "host/net/Reachability.h"
#include "vuz/networkenet/NetworkImpl.h"

namespace sessiontest {

// A UDP port nothing is bound to on 127.0.0.1 right now.
inline uint16_t FreeUdpPort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// A group of the local-scope range that no other run of this suite uses at the same time.
inline std::string TestGroup() {
  std::random_device rd;
  return "239.255." + std::to_string(1 + rd() % 250) + "." + std::to_string(1 + rd() % 250);
}

inline VUZ::NetworkEnet::SessionSettings LoopbackSettings(uint16_t gamePort, uint16_t announcePort,
                                                          const std::string& group) {
  VUZ::NetworkEnet::SessionSettings s;
  s.gamePort = gamePort;
  s.announcePort = announcePort;
  s.group = group;
  s.multicastLoop = true;
  s.adapter = "127.0.0.1";
  s.reachabilityHost = "127.0.0.1";
  return s;
}

struct Loopback {
  std::shared_ptr<host::ManualClock> clock = std::make_shared<host::ManualClock>(100000.0);
  std::shared_ptr<host::net::FakeReachability> reachability = std::make_shared<host::net::FakeReachability>();
  VUZ::NetworkEnet::SessionSettings settings = LoopbackSettings(FreeUdpPort(), FreeUdpPort(), TestGroup());

  VUZ::NetworkEnet::SessionEnvironment Environment() const {
    VUZ::NetworkEnet::SessionEnvironment e;
    e.clock = clock;
    e.reachability = reachability;
    e.settings = settings;
    e.monitorIntervalMs = 20;
    return e;
  }
  std::unique_ptr<VUZ::NetworkEnet::NetworkImpl> Make() const {
    return std::make_unique<VUZ::NetworkEnet::NetworkImpl>(1, settings.gamePort, Environment());
  }
};

// What PumpUntil waits for something that comes: far above what a loaded machine needs, so that
// only what never comes reaches it.
inline constexpr int kPumpLimitMs = 60000;

// Calls step every millisecond (real time) until done holds or timeoutMs pass.
inline bool PumpUntil(const std::function<void()>& step, const std::function<bool()>& done,
                      int timeoutMs = kPumpLimitMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    step();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

}  // namespace sessiontest
