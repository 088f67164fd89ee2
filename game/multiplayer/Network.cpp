/*
 * Answers the two-player session calls without ever opening a connection: hosting, joining and
 * sending report false, and reading yields 0. Message packing does real work, storing integers in
 * the caller's buffer at a running offset. The initialized flag and the send counter are static,
 * so all callers share them.
 */
#include "game/multiplayer/Network.h"

#include <cmath>

#include "host/core/RunLoop.h"

namespace VUZ::NetworkEnet {

int64_t GetTimeMs2() {
  return static_cast<int64_t>(std::floor(host::RunLoop::Main().clock().WallSeconds() * 1000.0));
}

bool Network::s_initialized = false;
int Network::s_sent = 0;

void Network::Initialize(int, char**) {
  s_initialized = true;
}

void Network::Update() {}

bool Network::HostGame(ConnectionType, const char*) {
  return false;
}

bool Network::JoinGame(ConnectionType, const char*) {
  return false;
}

bool Network::SendData(const unsigned char* data, int size) {
  if (data == nullptr || size <= 0) return false;
  // Counts attempts that carry data, although the result is still false.
  ++s_sent;
  return false;
}

int Network::ReadData(unsigned char*, int) {
  return 0;
}

void Network::AddMsgId(unsigned char* buffer, int& offset, int id) {
  AddInteger(buffer, offset, id);
}

// Writes the lowest byte first, so 258 becomes 2, 1, 0, 0; without room for four bytes, buffer and
// offset both stay unchanged.
void Network::AddInteger(unsigned char* buffer, int& offset, int value) {
  if (buffer == nullptr || offset < 0 || offset + 4 > kMaxMessage) return;
  const auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) buffer[offset + i] = static_cast<unsigned char>(v >> (8 * i));
  offset += 4;
}

int Network::RemoteHostStatus(unsigned) {
  return 0;
}

bool Network::IsConnected() {
  return false;
}

ConnectionType Network::GetConnectionType() {
  return CT_NONE;
}

void Network::CloseConnection() {}

void Network::Release() {
  s_initialized = false;
}

int Network::SentCount() {
  return s_sent;
}

}  // namespace VUZ::NetworkEnet
