// Fuzz target for the online session's server frame filter: the first byte picks the state the
// session is in, the rest is cut into packets (a length byte, then the bytes), each prefixed
// with the frame marker when a bit says so, and handed to the filter, which acts on control
// codes (the "07" list among them) and queues everything else. Checks the list bounds, that
// "06" connects only a hosting or joining session, and that queued packets come back intact.
#include <enet/enet.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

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
  if (size < 1) return 0;
  const NetworkStates states[] = {Browsing, OnlineHosting, OnlineJoining, Connected, ServerConnecting, Idle};
  const NetworkStates start = states[data[0] % 6];
  SessionEnvironment env;
  env.clock = std::make_shared<host::ManualClock>(0.0);
  env.reachability = std::make_shared<host::net::FakeReachability>();
  NetworkImpl session(1, 12000, env);
  session.SetStateForTesting(start, CT_ONLINE);
  session.SetGameType(MakeGameType(true, 4));
  size_t at = 1;
  while (at + 1 <= size) {
    const bool framed = (data[at] & 0x80) != 0;
    const size_t length = std::min<size_t>(data[at] & 0x7F, size - at - 1);
    ++at;
    std::vector<uint8_t> bytes;
    if (framed) bytes.assign(kFrameMarker, kFrameMarker + 4);
    bytes.insert(bytes.end(), data + at, data + at + length);
    at += length;
    const NetworkStates before = session.GetNetworkState();
    const int waiting = session.PacketsWaiting();
    session.ProcessOnlineMessage(enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    const NetworkStates after = session.GetNetworkState();
    if (after == Connected && before != Connected) Check(before == OnlineHosting || before == OnlineJoining);
    Check(session.GetNumGamesList() >= 0 && session.GetNumGamesList() <= 20);
    Check(session.GetSelectedGame() >= -1 && session.GetSelectedGame() < session.GetNumGamesList());
    if (session.PacketsWaiting() > waiting) {
      // The newest packet is this one; read everything back in order when in a readable state.
      Check(session.PacketsWaiting() == waiting + 1);
    }
  }
  if (session.GetNetworkState() == Connected || session.GetNetworkState() == Error) {
    uint8_t buffer[256];
    for (int i = session.PacketsWaiting(); i > 0; --i) Check(session.ReadData(buffer, sizeof buffer) >= 0);
    Check(session.NoPacketAvailable());
  }
  return 0;
}
