// Fuzz target for what a nearby peer sends the two-player session: the name it gives the picker,
// the handshake, and the records after it. The first input byte picks the role (bit 0: join,
// else host); the rest is cut into records (a length byte, 255 meaning two more bytes give the
// length, little-endian). The first record is the peer's name, the others go over the linked
// session. A session links only to a peer with a valid name, is connected only after a 12-byte
// handshake with the magic word, and hands out records of at most one datagram.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/core/Clock.h"
#include "host/core/Log.h"
#include "host/net/Reachability.h"
#include "host/services/NearbyPeers.h"
#include "vuz/networkenet/NearbyWrapper.h"
#include "vuz/networkenet/NetworkImpl.h"
#include "vuz/networkenet/WireFormats.h"

using namespace VUZ::NetworkEnet;

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

constexpr char kOwnName[] = "alpha";
constexpr size_t kLongestRecord = 5000;  // past the session's record size

// A rendezvous folder of this process, removed when it ends.
struct Folder {
  std::string path;
  Folder() {
    char templ[] = "/tmp/fuzz-nearby-XXXXXX";
    const char* made = mkdtemp(templ);
    Check(made != nullptr);
    path = made;
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

const std::string& RendezvousFolder() {
  static Folder folder;
  return folder.path;
}

std::vector<std::vector<uint8_t>> CutRecords(const uint8_t* data, size_t size) {
  std::vector<std::vector<uint8_t>> records;
  size_t at = 0;
  while (at < size) {
    size_t length = data[at++];
    if (length == 255) {
      length = 0;
      if (at < size) length |= data[at++];
      if (at < size) length |= static_cast<size_t>(data[at++]) << 8;
      length = std::min(length, kLongestRecord);
    }
    const size_t take = std::min(length, size - at);
    records.emplace_back(data + at, data + at + take);
    at += take;
  }
  return records;
}

bool IsHandshake(const std::vector<uint8_t>& record) {
  return record.size() == NearbyWrapper::kHandshakeSize && record[0] == 0x81 && record[1] == 0x19 &&
         record[2] == 0x01 && record[3] == 0x23;
}

bool IsPeerName(const std::vector<uint8_t>& record) {
  if (record.empty() || record.size() > 64) return false;
  for (uint8_t c : record) {
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const bool quiet = [] {
    host::Log::SetSink([](host::LogLevel, std::string_view, std::string_view) {});
    return true;
  }();
  (void)quiet;
  const bool join = (data[0] & 1) != 0;
  const auto records = CutRecords(data + 1, size - 1);
  if (records.empty()) return 0;

  SessionEnvironment env;
  env.clock = std::make_shared<host::ManualClock>(100000.0);
  env.reachability = std::make_shared<host::net::FakeReachability>();
  env.nearbyFolder = RendezvousFolder();
  env.nearbyName = kOwnName;
  NetworkImpl net(1, 12000, env);
  if (join) {
    Check(net.JoinGame(CT_BLUETOOTH, nullptr));
  } else {
    Check(net.HostGame(CT_BLUETOOTH, nullptr, "x", MakeGameType(true, 4)));
  }
  Check(net.GetNetworkState() == BluetoothPicking);

  // The peer links to the picker's socket and sends everything at once.
  const int peer = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  Check(peer >= 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = RendezvousFolder() + "/" + kOwnName + ".peer";
  Check(path.size() < sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  Check(connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
  for (const auto& record : records) {
    send(peer, record.data(), record.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }

  const bool named = IsPeerName(records[0]);
  bool shookHands = false;  // records before the handshake are passed over
  for (size_t i = 1; i < records.size(); ++i) shookHands = shookHands || IsHandshake(records[i]);
  const size_t steps = records.size() / NetworkImpl::kMaxEventsPerUpdate + 3;
  for (size_t step = 0; step < steps; ++step) {
    net.Update();
    const NetworkStates state = net.GetNetworkState();
    if (!named) Check(state == BluetoothPicking);
    if (state == Connected) {
      Check(named && shookHands);
      if (join) Check(IsPlayableGameType(net.GetGameType()));
    }
    uint8_t buffer[kMessageSize];
    for (int got; (got = net.ReadData(buffer, sizeof buffer)) != 0;) {
      Check(got > 0 && static_cast<size_t>(got) <= kMaxDatagram);
    }
  }
  close(peer);
  net.Disconnect();
  return 0;
}

// Seeds: a host and a joiner linked by a named peer that sends the handshake (as a joiner: the
// unknown game type; as a host: a playable one) and in-match records of several sizes; a name
// that is no peer name, and one a character longer than a peer name (once read cut, and taken);
// a handshake with another magic; and a record longer than the session's.
std::vector<std::vector<uint8_t>> FuzzSeeds() {
  auto handshake = [](uint32_t magic, uint32_t gameType) {
    std::vector<uint8_t> out(NearbyWrapper::kHandshakeSize, 0);
    for (int i = 0; i < 4; ++i) {
      out[i] = static_cast<uint8_t>(magic >> (8 * i));
      out[8 + i] = static_cast<uint8_t>(gameType >> (8 * i));
    }
    return out;
  };
  auto input = [](uint8_t role, const std::vector<std::vector<uint8_t>>& records) {
    std::vector<uint8_t> out{role};
    for (const auto& r : records) {
      if (r.size() >= 255) {
        out.push_back(255);
        out.push_back(static_cast<uint8_t>(r.size()));
        out.push_back(static_cast<uint8_t>(r.size() >> 8));
      } else {
        out.push_back(static_cast<uint8_t>(r.size()));
      }
      out.insert(out.end(), r.begin(), r.end());
    }
    return out;
  };
  const std::vector<uint8_t> name{'b', 'r', 'a', 'v', 'o'};
  const std::vector<uint8_t> message{6, 0, 0, 0, 1, 0, 0, 0};
  const std::vector<uint8_t> quit{'1', '1', 0, 0};
  return {
      input(0, {name, handshake(NearbyWrapper::kHandshakeMagic, kUnknownGameType), message, quit}),
      input(1, {name, handshake(NearbyWrapper::kHandshakeMagic, MakeGameType(false, 5)), message,
                std::vector<uint8_t>(300, 7)}),
      input(1, {name, handshake(NearbyWrapper::kHandshakeMagic, MakeGameType(true, 9)), message}),
      input(0, {std::vector<uint8_t>{'b', '.', 'c'},
                handshake(NearbyWrapper::kHandshakeMagic, kUnknownGameType)}),
      input(0, {name, handshake(0x12345678u, kUnknownGameType), message}),
      input(0, {std::vector<uint8_t>(65, 'D'), handshake(NearbyWrapper::kHandshakeMagic, kUnknownGameType)}),
      input(1, {name, handshake(NearbyWrapper::kHandshakeMagic, MakeGameType(true, 3)),
                std::vector<uint8_t>(4200, 1)}),
  };
}
