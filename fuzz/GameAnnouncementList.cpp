// Fuzz target for the local-network game list: the input is cut into datagrams (a length byte,
// a sender byte, then the bytes) fed to a browsing session's list upkeep, with the session clock
// moved between them. The list never holds more than 20 games, every name is one an
// announcement could carry, and the selection is -1 or a listed index.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "host/core/Clock.h"
#include "host/net/Reachability.h"
#include "vuz/networkenet/NetworkImpl.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace VUZ::NetworkEnet;
  auto clock = std::make_shared<host::ManualClock>(0.0);
  SessionEnvironment env;
  env.clock = clock;
  env.reachability = std::make_shared<host::net::FakeReachability>();
  NetworkImpl session(1, 12000, env);
  size_t at = 0;
  while (at + 2 <= size) {
    const size_t length = data[at];
    const uint32_t sender = data[at + 1] % 24;
    at += 2;
    const size_t n = std::min(length, size - at);
    session.ProcessAnnouncement(data + at, n, sender);
    at += n;
    clock->AdvanceMs(length * 9);
    session.SetGameListSel(static_cast<int>(length % 23) - 1);
    session.ExpireWiFiGames();
    Check(session.GetNumGamesList() >= 0 && session.GetNumGamesList() <= 20);
    Check(session.GetSelectedGame() >= -1 && session.GetSelectedGame() < session.GetNumGamesList());
    for (int i = 0; i < session.GetNumGamesList(); ++i) {
      Check(session.GetGamesList()[i].name.size() <= 248);
      Check(IsPlayableGameType(session.GetGamesList()[i].gameType));
    }
  }
  return 0;
}
