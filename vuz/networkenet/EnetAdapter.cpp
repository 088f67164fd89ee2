/*
 * Keeps ENet initialised by a user count, creates and destroys hosts, and can drop part of what a
 * host receives. A host with a drop rate gets an intercept callback, which looks up that host's
 * rate and generator in a map keyed by the host pointer. One mutex guards the count, the map and
 * the default rate and seed.
 */
#include "vuz/networkenet/EnetAdapter.h"

#include <netinet/in.h>

#include <map>
#include <mutex>
#include <random>

#include "host/net/NameLookUp.h"

namespace VUZ::NetworkEnet::Enet {

namespace {

struct Dropper {
  double rate = 0.0;
  std::minstd_rand generator;
};

std::mutex& Lock() {
  static std::mutex mutex;
  return mutex;
}

int& Users() {
  static int users = 0;
  return users;
}

std::map<ENetHost*, Dropper>& Droppers() {
  static std::map<ENetHost*, Dropper> droppers;
  return droppers;
}

double g_defaultRate = 0.0;
uint32_t g_defaultSeed = 1;

int ENET_CALLBACK Intercept(ENetHost* host, ENetEvent*) {
  std::lock_guard<std::mutex> lock(Lock());
  auto it = Droppers().find(host);
  if (it == Droppers().end() || it->second.rate <= 0.0) return 0;
  std::uniform_real_distribution<double> draw(0.0, 1.0);
  return draw(it->second.generator) < it->second.rate ? 1 : 0;
}

}  // namespace

bool Acquire() {
  std::lock_guard<std::mutex> lock(Lock());
  // A failed start leaves the count at 0, so the next call tries again.
  if (Users() == 0 && enet_initialize() != 0) return false;
  ++Users();
  return true;
}

void Release() {
  std::lock_guard<std::mutex> lock(Lock());
  if (Users() == 0) return;
  if (--Users() == 0) enet_deinitialize();
}

ENetHost* CreateHost(const ENetAddress* address, size_t peers) {
  ENetHost* host = enet_host_create(address, peers, 1, 0, 0);
  if (host == nullptr) return nullptr;
  double rate = 0.0;
  uint32_t seed = 1;
  {
    // The scope ends before SetInboundDrop, which takes the same non-recursive mutex and would
    // deadlock. Successive hosts get successive seeds.
    std::lock_guard<std::mutex> lock(Lock());
    rate = g_defaultRate;
    seed = g_defaultSeed++;
  }
  if (rate > 0.0) SetInboundDrop(host, rate, seed);
  return host;
}

void DestroyHost(ENetHost* host) {
  if (host == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(Lock());
    // A stale entry would pass its rate to a later host allocated at the same address.
    Droppers().erase(host);
  }
  enet_host_destroy(host);
}

void SetInboundDrop(ENetHost* host, double rate, uint32_t seed) {
  if (host == nullptr) return;
  std::lock_guard<std::mutex> lock(Lock());
  if (rate <= 0.0) {
    Droppers().erase(host);
    host->intercept = nullptr;
    return;
  }
  Dropper& d = Droppers()[host];
  d.rate = rate;
  d.generator.seed(seed == 0 ? 1 : seed);
  host->intercept = Intercept;
}

void SetDefaultInboundDrop(double rate, uint32_t seed) {
  std::lock_guard<std::mutex> lock(Lock());
  g_defaultRate = rate;
  g_defaultSeed = seed == 0 ? 1 : seed;
}

bool ResolveHost(const std::string& name, uint16_t port, ENetAddress& out) {
  out.port = port;
  const host::net::LookUpAnswer answer = host::net::LookUp(name, AF_INET, SOCK_DGRAM, port, kLookUpSeconds);
  if (!answer.ok() || answer.addresses.front().family != AF_INET) return false;
  out.host = reinterpret_cast<const sockaddr_in*>(&answer.addresses.front().address)->sin_addr.s_addr;
  return true;
}

}  // namespace VUZ::NetworkEnet::Enet
