/*
 * Runs the server as one loop in its own thread, which alone uses the ENet host between the end of
 * construction and the join in the destructor. Each round sends the crafted frames, then the
 * replies that are due, then takes in network events, whose answers are queued for a later round.
 * Games, pairs and queued replies are locals of that loop and need no lock; other threads reach it
 * through atomics and the lists under mutex_.
 */
#include "tests/peers/MatchServerPeer.h"

#include <chrono>
#include <deque>
#include <map>

#include "vuz/networkenet/EnetAdapter.h"
#include "vuz/networkenet/WireFormats.h"

namespace testpeers {

namespace NE = VUZ::NetworkEnet;

namespace {

struct Game {
  uint16_t number = 0;
  uint32_t gameType = 0;
  std::string name;
  ENetPeer* host = nullptr;
};

struct Pending {
  std::chrono::steady_clock::time_point due;
  ENetPeer* to;
  std::vector<uint8_t> bytes;
};

}  // namespace

MatchServerPeer::MatchServerPeer() : MatchServerPeer(Options{}) {}

// On failure host_ stays null, port_ stays 0 and no thread starts, so ok() is false. The drop rate
// and host_ are set before the thread starts because Run() reads host_ without a lock.
MatchServerPeer::MatchServerPeer(Options options) : options_(options) {
  if (!NE::Enet::Acquire()) return;
  ENetAddress address{};
  enet_address_set_host(&address, "127.0.0.1");
  address.port = 0;
  ENetHost* host = NE::Enet::CreateHost(&address, 32);
  if (host == nullptr) {
    NE::Enet::Release();
    return;
  }
  ENetAddress bound{};
  enet_socket_get_address(host->socket, &bound);
  port_ = bound.port;
  if (options_.inboundLoss > 0.0) NE::Enet::SetInboundDrop(host, options_.inboundLoss, options_.lossSeed);
  host_ = host;
  thread_ = std::thread([this] { Run(); });
}

MatchServerPeer::~MatchServerPeer() {
  stop_ = true;
  // The loop must have ended before its host is destroyed. A non-null host_ also means that
  // Acquire() succeeded, so Release() is called once for it.
  if (thread_.joinable()) thread_.join();
  if (host_ != nullptr) {
    NE::Enet::DestroyHost(static_cast<ENetHost*>(host_));
    NE::Enet::Release();
  }
}

void MatchServerPeer::MarkPrivate(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  private_.insert(name);
}

void MatchServerPeer::SetDelayMs(int ms) {
  delayMs_ = ms;
}

void MatchServerPeer::SetSilent(bool silent) {
  silent_ = silent;
}

void MatchServerPeer::SendToAll(const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  crafted_.push_back(bytes);
}

std::vector<std::pair<int, int>> MatchServerPeer::ListRequests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return listRequests_;
}

void MatchServerPeer::Run() {
  auto* host = static_cast<ENetHost*>(host_);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(options_.lifetimeSeconds);
  std::map<uint16_t, Game> games;
  std::map<ENetPeer*, ENetPeer*> partner;
  std::set<ENetPeer*> connected;
  std::deque<Pending> pending;
  uint16_t nextNumber = 1;

  auto send = [&](ENetPeer* to, std::vector<uint8_t> bytes) {
    // Silence is checked when a reply is queued: one queued earlier still goes out, and crafted
    // frames, which bypass this queue, are sent regardless.
    if (silent_) return;
    pending.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs_.load()), to, std::move(bytes)});
  };
  auto frame = [](const char* code) { return NE::EncodeFrame(code, nullptr, 0); };
  auto dropGamesOf = [&](ENetPeer* peer) {
    for (auto it = games.begin(); it != games.end();) it = it->second.host == peer ? games.erase(it) : std::next(it);
  };

  while (!stop_ && std::chrono::steady_clock::now() < end) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& bytes : crafted_) {
        for (ENetPeer* peer : connected) {
          // ENet takes over a packet once it is queued, so each peer gets its own. With nobody
          // connected the frames are discarded, not kept for a later client.
          enet_peer_send(peer, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
        }
      }
      crafted_.clear();
    }
    const auto now = std::chrono::steady_clock::now();
    // Only the front is tested, which keeps replies in order even when the delay changes: after
    // one queued at 500 ms, one queued at 0 ms still waits behind it.
    while (!pending.empty() && pending.front().due <= now) {
      Pending p = std::move(pending.front());
      pending.pop_front();
      if (connected.count(p.to) != 0) {
        enet_peer_send(p.to, 0, enet_packet_create(p.bytes.data(), p.bytes.size(), ENET_PACKET_FLAG_RELIABLE));
      }
    }
    ENetEvent event;
    // The 2 ms wait bounds how long an idle loop takes to notice a stop, a crafted frame or a due
    // reply.
    if (enet_host_service(host, &event, 2) <= 0) continue;
    do {
      switch (event.type) {
        case ENET_EVENT_TYPE_CONNECT:
          connected.insert(event.peer);
          ++clients_;
          break;
        case ENET_EVENT_TYPE_DISCONNECT: {
          connected.erase(event.peer);
          --clients_;
          dropGamesOf(event.peer);
          auto it = partner.find(event.peer);
          if (it != partner.end()) {
            ENetPeer* survivor = it->second;
            // The pair is stored in both directions, so both entries go; erasing the survivor's
            // leaves the iterator valid.
            partner.erase(survivor);
            partner.erase(it);
            send(survivor, frame("09"));
          }
          // ENet reuses peer slots, so a new client may get the same pointer. Clearing it keeps
          // old replies from reaching that client, since null is never in connected.
          for (auto& p : pending)
            if (p.to == event.peer) p.to = nullptr;
          break;
        }
        case ENET_EVENT_TYPE_RECEIVE: {
          const uint8_t* data = event.packet->data;
          const size_t size = event.packet->dataLength;
          const auto code = NE::FrameCode(data, size);
          auto paired = partner.find(event.peer);
          // Codes 1 to 4 are commands only while the sender has no partner. Once paired, its
          // frames are relayed untouched whatever their code; other codes from an unpaired peer
          // are ignored.
          if (code && *code >= 1 && *code <= 4 && paired == partner.end()) {
            if (*code == 1) {
              const auto a = NE::ParseAnnouncement(data + 6, size - 6);
              bool duplicate = false;
              for (auto& [n, g] : games) duplicate = duplicate || (a && g.name == a->name);
              if (!a) {
                send(event.peer, frame("10"));
              } else if (duplicate) {
                send(event.peer, frame("10"));
              } else if (games.size() >= options_.maxGames) {
                send(event.peer, frame("08"));
              } else {
                // A peer hosts one game at a time. The old one goes only after the checks pass, so
                // a refused announcement leaves it listed.
                dropGamesOf(event.peer);
                games[nextNumber] = Game{nextNumber, a->gameType, a->name, event.peer};
                ++nextNumber;
                ++registered_;
              }
            } else if (*code == 2) {
              // The number is little-endian: bytes 2C 01 give 300. A frame too short for it yields
              // 0, and as numbering starts at 1 it is answered with "05".
              const uint16_t number = size >= 8 ? static_cast<uint16_t>(data[6] | (data[7] << 8)) : 0;
              auto g = games.find(number);
              if (g == games.end() || g->second.host == event.peer) {
                send(event.peer, frame("05"));
              } else {
                // Copied first, because erasing the game invalidates g. The joiner's own game goes
                // too, so neither side stays listed once paired.
                ENetPeer* hostPeer = g->second.host;
                games.erase(g);
                dropGamesOf(event.peer);
                partner[hostPeer] = event.peer;
                partner[event.peer] = hostPeer;
                ++paired_;
                send(hostPeer, frame("06"));
                send(event.peer, frame("06"));
              }
            } else {
              const bool all = *code == 3;
              std::vector<NE::ListedGame> list;
              {
                std::lock_guard<std::mutex> lock(mutex_);
                // A request without a payload byte is logged with -1, which no real byte can
                // equal.
                listRequests_.push_back({*code, size > 6 ? data[6] : -1});
                for (auto& [n, g] : games) {
                  if (all || private_.count(g.name) == 0) list.push_back({g.number, g.gameType, g.name});
                }
              }
              send(event.peer, NE::EncodeGameList(list));
            }
          } else if (paired != partner.end()) {
            ++relayed_;
            send(paired->second, std::vector<uint8_t>(data, data + size));
          }
          enet_packet_destroy(event.packet);
          break;
        }
        default:
          break;
      }
    } while (enet_host_check_events(host, &event) > 0);
  }
  // This raises no disconnect event here, so Clients() keeps its last value; replies still pending
  // are discarded.
  for (ENetPeer* peer : connected) enet_peer_disconnect_now(peer, 0);
  enet_host_flush(host);
}

}  // namespace testpeers
