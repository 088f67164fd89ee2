// MatchServerPeer: our online match server on 127.0.0.1 over real ENet, on an ephemeral port,
// in its own thread. It registers a game on "01" (else "10" for a name in use or "08" when
// full), sends the list of every open game on "03" and of the public ones on "04", pairs a
// joiner on "02" (else "05") and sends "06" to both, relays everything else between the pair,
// and sends "09" to the survivor when one side leaves. Knobs: inbound loss, a reply delay,
// silence, a game limit, private names, and crafted frames sent to every client. Stops when
// destroyed and at the latest when its lifetime runs out. Stands on ENet and the session's
// wire formats.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace testpeers {

class MatchServerPeer {
 public:
  struct Options {
    double lifetimeSeconds = 120.0;
    double inboundLoss = 0.0;  // share of datagrams the server drops on arrival
    uint32_t lossSeed = 7;
    size_t maxGames = 20;
  };

  MatchServerPeer();
  explicit MatchServerPeer(Options options);
  ~MatchServerPeer();
  MatchServerPeer(const MatchServerPeer&) = delete;
  MatchServerPeer& operator=(const MatchServerPeer&) = delete;

  uint16_t port() const { return port_; }
  bool ok() const { return port_ != 0; }

  // Games whose name is in this set are listed on "03" only.
  void MarkPrivate(const std::string& name);
  // Replies and relays wait this long first.
  void SetDelayMs(int ms);
  // A silent server reads everything and answers nothing.
  void SetSilent(bool silent);
  // Sends bytes to every connected client (reliable, channel 0).
  void SendToAll(const std::vector<uint8_t>& bytes);

  // What it saw.
  int GamesRegistered() const { return registered_; }
  int PairsMade() const { return paired_; }
  int Relayed() const { return relayed_; }
  // The list requests in order: 3 or 4, and their payload byte.
  std::vector<std::pair<int, int>> ListRequests() const;
  int Clients() const { return clients_; }

 private:
  void Run();

  Options options_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> delayMs_{0};
  std::atomic<bool> silent_{false};
  std::atomic<int> registered_{0};
  std::atomic<int> paired_{0};
  std::atomic<int> relayed_{0};
  std::atomic<int> clients_{0};
  mutable std::mutex mutex_;
  std::set<std::string> private_;
  std::vector<std::vector<uint8_t>> crafted_;
  std::vector<std::pair<int, int>> listRequests_;
  void* host_ = nullptr;
  std::thread thread_;
};

}  // namespace testpeers
