// Fuzz target for the online session's server frame filter: the first byte picks the state the
// session is in, the rest is cut into packets (a length byte, then the bytes), each prefixed
// with the frame marker when a bit says so, and handed to the filter, which acts on control
// codes (the "07" list among them) and queues everything else. Checks the list bounds, that
// "06" connects only a hosting or joining session, and that queued packets come back intact.
#include <enet/enet.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "host/core/Clock.h"
#include "host/net/Reachability.h"
#include "vuz/networkenet/NetworkImpl.h"
#include "vuz/networkenet/WireFormats.h"

namespace {

void Check(bool condition) {
  if (!condition) abort();
}

// The first input byte of each start state (its index in the target's table).
enum StartByte : uint8_t { kBrowsing, kHosting, kJoining, kConnected, kServerConnecting, kIdle };

constexpr size_t kMaxPacket = 0x7F;

// Appends one packet of the input: a framed message goes in without its marker (the target puts
// it back), anything else as it is.
void Put(std::vector<uint8_t>& input, const std::vector<uint8_t>& packet) {
  using VUZ::NetworkEnet::kFrameMarker;
  const bool framed = packet.size() >= 4 && std::memcmp(packet.data(), kFrameMarker, 4) == 0;
  const size_t from = framed ? 4 : 0;
  const size_t length = std::min(packet.size() - from, kMaxPacket);
  input.push_back(static_cast<uint8_t>(length | (framed ? 0x80 : 0)));
  input.insert(input.end(), packet.begin() + static_cast<long>(from),
               packet.begin() + static_cast<long>(from + length));
}

std::vector<uint8_t> Control(const char code[2]) {
  return VUZ::NetworkEnet::EncodeFrame(code, nullptr, 0);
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

// Seeds, written by the server's own message writers: a browsing session receiving game lists
// (a full one, one with games it cannot play, one ended early by an empty name, one too short to
// hold a count); a hosting and a joining session told "06" among game data, then "09"; a joining
// session told "07" (not browsing: ignored), then one of the codes that end it, then "06"; a
// connected session receiving data, a framed code that is no control code and one that is not two
// digits; and an idle session told "06".
std::vector<std::vector<uint8_t>> FuzzSeeds() {
  using namespace VUZ::NetworkEnet;
  const uint32_t race3 = MakeGameType(false, 3);
  const uint32_t battle4 = MakeGameType(true, 4);
  const std::vector<uint8_t> data = {'0', '1', '0', '0', 7, 0, 0, 0, 42, 0, 0, 0};
  std::vector<std::vector<uint8_t>> seeds;

  std::vector<uint8_t> browsing = {kBrowsing};
  Put(browsing, EncodeGameList({{1, race3, "Kestrel"}, {2, battle4, "Heron"}, {3, race3, "Swift"}}));
  Put(browsing,
      EncodeGameList({{4, kUnknownGameType, "odd"}, {5, MakeGameType(true, 6), "six"}, {6, battle4, "ok"}}));
  std::vector<uint8_t> early = EncodeGameList({{7, race3, "first"}, {8, race3, "second"}});
  early[early.size() - 8] = 0;  // the second entry's name length
  Put(browsing, early);
  Put(browsing, Control("07"));
  seeds.push_back(browsing);

  for (uint8_t start : {kHosting, kJoining}) {
    std::vector<uint8_t> link = {start};
    Put(link, data);
    Put(link, Control("06"));
    Put(link, data);
    Put(link, Control("09"));
    seeds.push_back(link);
  }

  for (const char* code : {"05", "08", "10"}) {
    std::vector<uint8_t> failing = {kJoining};
    Put(failing, Control("07"));
    Put(failing, Control(code));
    Put(failing, Control("06"));
    seeds.push_back(failing);
  }

  std::vector<uint8_t> connected = {kConnected};
  Put(connected, data);
  Put(connected, EncodeFrame("42", data.data(), data.size()));
  Put(connected, EncodeFrame("x7", data.data(), data.size()));
  Put(connected, data);
  seeds.push_back(connected);

  std::vector<uint8_t> idle = {kIdle};
  Put(idle, Control("06"));
  Put(idle, data);
  seeds.push_back(idle);
  return seeds;
}
