/*
 * Runs a nearby link by polling: Start opens a picker, Poll trades it for a session and sends the
 * own handshake, and Receive passes records on once the peer's handshake has come. Stop clears
 * picker, session and handshake flag together. When a link ends, Stop runs before the owner is
 * notified.
 */
#include "vuz/networkenet/NearbyWrapper.h"

#include <string>

#include "host/core/Log.h"
#include "vuz/networkenet/NetworkImpl.h"

namespace VUZ::NetworkEnet {

namespace {

// Writes the low byte first on any machine: 0x23011981 becomes 81 19 01 23.
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

NearbyWrapper::NearbyWrapper(NetworkImpl& owner, std::string folder, std::string name)
    : owner_(owner), folder_(std::move(folder)), name_(std::move(name)) {}

NearbyWrapper::~NearbyWrapper() {
  Stop();
}

void NearbyWrapper::Start(uint32_t gameType) {
  Stop();
  m_nGameType = gameType;
  m_bConnected = false;
  picker_ = std::make_unique<host::services::NearbyPicker>(folder_, name_);
  // A failed Show is not reported from here; the cancelled outcome is handled in Poll.
  if (!picker_->Show()) picker_->Cancel();
}

void NearbyWrapper::Stop() {
  picker_.reset();
  session_.reset();
  m_bConnected = false;
}

void NearbyWrapper::CancelPicker() {
  if (picker_ != nullptr) picker_->Cancel();
}

bool NearbyWrapper::Send(const uint8_t* data, int size) {
  return session_ != nullptr && size > 0 && session_->Send(data, static_cast<size_t>(size));
}

void NearbyWrapper::Poll() {
  if (picker_ != nullptr) {
    const auto outcome = picker_->Poll();
    if (outcome == host::services::NearbyPicker::Outcome::kConnected) {
      session_ = picker_->TakeSession();
      picker_.reset();
      host::Log::Infof("network", "Connected from %s", session_ ? session_->PeerId().c_str() : "");
      uint8_t handshake[kHandshakeSize];
      PutU32(handshake, kHandshakeMagic);
      PutU32(handshake + 4, 0);
      PutU32(handshake + 8, m_nGameType);
      if (session_ != nullptr && session_->Send(handshake, sizeof handshake)) {
        // Puts the owner into BluetoothConnecting before the session is polled below. The peer's
        // handshake may arrive in this same call, and ConnectBluetoothNotify ignores it in any
        // other state.
        owner_.BluetoothConnectingNotify();
      } else {
        Stop();
        owner_.DisconnectBluetoothNotify(false);
        return;
      }
    } else if (outcome == host::services::NearbyPicker::Outcome::kCancelled) {
      host::Log::Infof("network", "the nearby-peer picker was cancelled");
      Stop();
      owner_.DisconnectBluetoothNotify(false);
      owner_.NearbyCanceled();
      return;
    }
  }
  if (session_ == nullptr) return;
  for (auto& event : session_->Poll(NetworkImpl::kMaxEventsPerUpdate)) {
    if (event.kind != host::services::NearbyEvent::Kind::kData) {
      // Stop destroys the session being polled, so the method must return at once; events after
      // this one are not handled.
      Stop();
      owner_.DisconnectBluetoothNotify(false);
      return;
    }
    Receive(event.data.data(), event.data.size());
  }
}

void NearbyWrapper::Receive(const uint8_t* data, size_t size) {
  if (m_bConnected) {
    owner_.ReadBluetoothData(data, size);
  } else if (size == kHandshakeSize && GetU32(data) == kHandshakeMagic) {
    m_bConnected = true;
    // The word at offset 8 is the peer's game type, as Poll wrote it on the other side.
    owner_.ConnectBluetoothNotify(GetU32(data + 8));
  } else {
    owner_.Refuse("early record",
                  "a nearby record of " + std::to_string(size) + " bytes before the handshake was dropped");
  }
}

}  // namespace VUZ::NetworkEnet
