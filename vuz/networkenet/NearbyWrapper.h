// NearbyWrapper: the nearby-peer transport of the two-player session. It shows the nearby-peer
// picker, sends the 12-byte handshake (magic 0x23011981, 0, the own game type word) once the
// picker links a peer, accepts only that handshake until it has arrived, then hands every
// record to the session's ring; the peer's departure, a failed session or a cancelled picker go
// back to the session. Records are sent reliably (a lost start or quit would hang a match).
// Owned by NetworkImpl; stands on host/services' nearby-peer stand-in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/services/NearbyPeers.h"

namespace VUZ::NetworkEnet {

class NetworkImpl;

class NearbyWrapper {
 public:
  static constexpr uint32_t kHandshakeMagic = 0x23011981u;
  static constexpr size_t kHandshakeSize = 12;

  NearbyWrapper(NetworkImpl& owner, std::string folder, std::string name);
  ~NearbyWrapper();

  void Start(uint32_t gameType);
  void Stop();
  bool Send(const uint8_t* data, int size);
  // Picker and session events, on the main thread, once per frame.
  void Poll();
  // One record from the linked peer (Poll calls it for each): the handshake until it has come,
  // then everything goes to the session's ring.
  void Receive(const uint8_t* data, size_t size);
  bool Picking() const { return picker_ != nullptr; }
  // Cancels a picker that is showing (the window's or a test's choice).
  void CancelPicker();

 private:
  NetworkImpl& owner_;
  std::string folder_;
  std::string name_;
  uint32_t m_nGameType = 0;
  bool m_bConnected = false;
  std::unique_ptr<host::services::NearbyPicker> picker_;
  std::unique_ptr<host::services::NearbySession> session_;
};

}  // namespace VUZ::NetworkEnet
