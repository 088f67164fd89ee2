// Fuzz target for the local-network game list: the input is cut into datagrams (a length byte,
// a sender byte, then the bytes) fed to a browsing session's list upkeep. The sender byte also
// moves the session clock before the datagram: by its value / 24 times 100 ms (the sender is its
// value mod 24), so a run can keep many games alive at once or let them expire. The list never
// holds more than 20 games, every name is one an announcement could carry, and the selection is
// -1 or a listed index.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/core/Clock.h"
#include "host/net/Reachability.h"
#include "vuz/networkenet/NetworkImpl.h"
#include "vuz/networkenet/WireFormats.h"

namespace {

using namespace VUZ::NetworkEnet;

constexpr uint32_t kGameId = 1;
constexpr uint32_t kSenders = 24;
constexpr uint32_t kClockStepMs = 100;

void Check(bool condition) {
  if (!condition) abort();
}

// One datagram of the input: `steps` clock steps, then `bytes` from `sender` (below kSenders).
void Put(std::vector<uint8_t>& input, const std::vector<uint8_t>& bytes, uint32_t sender,
         uint32_t steps = 0) {
  input.push_back(static_cast<uint8_t>(bytes.size()));
  input.push_back(static_cast<uint8_t>(sender + kSenders * steps));
  input.insert(input.end(), bytes.begin(), bytes.end());
}

std::vector<uint8_t> Announce(const std::string& name, uint32_t gameType, uint16_t gameId = kGameId) {
  Announcement a;
  a.gameId = gameId;
  a.gameType = gameType;
  a.name = name;
  return EncodeAnnouncement(a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto clock = std::make_shared<host::ManualClock>(0.0);
  SessionEnvironment env;
  env.clock = clock;
  env.reachability = std::make_shared<host::net::FakeReachability>();
  NetworkImpl session(kGameId, 12000, env);
  size_t at = 0;
  while (at + 2 <= size) {
    const size_t length = data[at];
    const uint32_t sender = data[at + 1] % kSenders;
    clock->AdvanceMs(static_cast<double>(data[at + 1] / kSenders * kClockStepMs));
    at += 2;
    const size_t n = std::min(length, size - at);
    session.ProcessAnnouncement(data + at, n, sender);
    at += n;
    session.SetGameListSel(static_cast<int>(length % 23) - 1);
    session.ExpireWiFiGames();
    Check(session.GetNumGamesList() >= 0 && session.GetNumGamesList() <= 20);
    Check(session.GetSelectedGame() >= -1 && session.GetSelectedGame() < session.GetNumGamesList());
    for (int i = 0; i < session.GetNumGamesList(); ++i) {
      Check(session.GetGamesList()[i].name.size() <= kMaxAnnouncedName);
      Check(IsPlayableGameType(session.GetGamesList()[i].gameType));
    }
  }
  return 0;
}

// Seeds, written by the session's announcement writer: one game announced again and again as the
// clock moves until it expires; 21 games at once (one more than the list holds); games the list
// must pass over (another game's id, row counts of 2 and 6, the unknown type) beside the longest
// name a length byte allows and a name cut at a NUL; and an announcement cut short.
std::vector<std::vector<uint8_t>> FuzzSeeds() {
  const uint32_t race3 = MakeGameType(false, 3);
  const uint32_t battle5 = MakeGameType(true, 5);
  std::vector<std::vector<uint8_t>> seeds;

  std::vector<uint8_t> again;
  for (uint32_t steps : {0u, 3u, 6u, 9u}) Put(again, Announce("Kestrel's game", race3), 1, steps);
  Put(again, Announce("late", battle5, kGameId + 1), 2, 9);
  Put(again, Announce("late", battle5, kGameId + 1), 2, 9);
  seeds.push_back(again);

  std::vector<uint8_t> many;
  for (uint32_t sender = 0; sender < 21; ++sender)
    Put(many, Announce("pilot " + std::to_string(sender), sender % 2 ? race3 : battle5), sender);
  seeds.push_back(many);

  std::vector<uint8_t> odd;
  Put(odd, Announce("other game", race3, kGameId + 7), 3);
  Put(odd, Announce("two rows", MakeGameType(false, 2)), 4);
  Put(odd, Announce("six rows", MakeGameType(true, 6)), 5);
  Put(odd, Announce("unknown", kUnknownGameType), 6);
  Put(odd, Announce(std::string(255 - 8, 'W'), battle5), 7);
  Put(odd, Announce(std::string("cut\0here", 8), race3), 8);
  seeds.push_back(odd);

  std::vector<uint8_t> cut;
  const std::vector<uint8_t> whole = Announce("whole name", race3);
  Put(cut, std::vector<uint8_t>(whole.begin(), whole.end() - 3), 9);
  seeds.push_back(cut);
  return seeds;
}
