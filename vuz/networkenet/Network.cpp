/*
 * Holds the one session and forwards calls to it. The environment and the cancel hook live outside
 * the session, so they can be set before Initialize and survive Release. The packing helpers move
 * a position through a message, so writer and reader must call them in the same order. The
 * instance pointer has no lock, so callers must keep creation, use and release on one thread or
 * synchronise them.
 */
#include "vuz/networkenet/Network.h"

#include <arpa/inet.h>

#include <cmath>
#include <cstring>

#include "host/core/RunLoop.h"

namespace VUZ::NetworkEnet {

NetworkImpl* Network::instance = nullptr;
int Network::sent = 0;

namespace {

// A function-local static is built on first use, so it is ready whatever the order of static
// initialisation.
SessionEnvironment& Environment() {
  static SessionEnvironment environment;
  return environment;
}

// The weight of each id byte, lowest digit first.
constexpr int kPowers[4] = {1, 10, 100, 1000};

std::function<void()>& NearbyCanceledHook() {
  static std::function<void()> hook;
  return hook;
}

}  // namespace

int64_t GetTimeMs2() {
  return static_cast<int64_t>(std::floor(host::RunLoop::Main().clock().WallSeconds() * 1000.0));
}

std::string GetIPStr(uint32_t address) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{};
  a.s_addr = address;
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

void Network::SetEnvironment(const SessionEnvironment& environment) {
  Environment() = environment;
}

void Network::SetNearbyCanceledHook(std::function<void()> hook) {
  NearbyCanceledHook() = std::move(hook);
}

void Network::Initialize(int, char** texts) {
  if (instance != nullptr) return;
  // The session takes its own copy of the environment; a later SetEnvironment does not reach it.
  instance = new NetworkImpl(1, Environment().settings.gamePort, Environment());
  instance->InitMessagesTable(texts);
  // The hook is looked up when the picker is cancelled, so one installed after Initialize still
  // runs.
  instance->SetNearbyCanceledHook([] {
    if (NearbyCanceledHook()) NearbyCanceledHook()();
  });
  instance->StartConnectivityThread();
}

void Network::Release() {
  if (instance == nullptr) return;
  // Reset destroys the host first, so Disconnect then finds no link and does not wait. To let
  // queued messages leave, call CloseConnection before Release.
  instance->Reset();
  instance->StopConnectivityThread();
  instance->Disconnect();
  delete instance;
  instance = nullptr;
}

void Network::Update() {
  if (instance != nullptr) instance->Update();
}

bool Network::IsConnected() {
  return instance != nullptr && instance->GetNetworkState() == Connected;
}

bool Network::SendData(const unsigned char* data, int size) {
  if (data == nullptr || size <= 0) return false;
  ++sent;
  return instance != nullptr && instance->SendData(data, size);
}

int Network::ReadData(unsigned char* buffer, int size) {
  return instance != nullptr ? instance->ReadData(buffer, size) : 0;
}

int Network::CloseConnection() {
  if (instance != nullptr) instance->Disconnect();
  return 0;
}

int Network::Reset() {
  if (instance != nullptr) instance->Reset();
  return 0;
}

bool Network::HostGame(int type, const char* serverHost, const char* gameName, uint32_t gameType) {
  if (instance == nullptr) return false;
  // A name left from an earlier private join would make browsing pick that game by itself.
  instance->ClearPrivateGameName();
  return instance->HostGame(type, serverHost, gameName, gameType);
}

bool Network::JoinGame(int type, const char* serverHost) {
  return instance != nullptr && instance->JoinGame(type, serverHost);
}

void Network::JoinWiFiGame() {
  if (instance != nullptr) instance->JoinWiFiGame();
}

void Network::JoinOnlineGame(const char*) {
  if (instance != nullptr) instance->JoinOnlineGame();
}

void Network::SetServerName(const char* name) {
  if (instance != nullptr) instance->SetServerName(name);
}

const char* Network::GetPrivateGameName() {
  return instance != nullptr ? instance->GetPrivateGameName() : nullptr;
}

int Network::GetConnectionType() {
  return instance != nullptr ? instance->GetConnectionType() : 0;
}

uint32_t Network::GetGameType() {
  return instance != nullptr ? instance->GetGameType() : 0;
}

void Network::SetGameType(uint32_t type) {
  if (instance != nullptr) instance->SetGameType(type);
}

NetworkStates Network::GetNetworkState() {
  return instance != nullptr ? instance->GetNetworkState() : Idle;
}

std::string Network::GetErrorMessage() {
  return instance != nullptr ? instance->GetErrorMessage() : std::string();
}

const GameListEntry* Network::GetGamesList() {
  return instance != nullptr ? instance->GetGamesList() : nullptr;
}

int Network::GetNumGamesList() {
  return instance != nullptr ? instance->GetNumGamesList() : -1;
}

void Network::SetGameListSel(int index) {
  if (instance != nullptr) instance->SetGameListSel(index);
}

void Network::AddMsgId(int id, unsigned char* buffer, int& position, int) {
  if (buffer == nullptr) return;
  // The digits go to the start of the buffer whatever the position, so the id must come first and
  // the buffer must hold four bytes. Id 1234 is stored as 4, 3, 2, 1. Only four digits are kept:
  // 12345 is stored like 2345.
  for (int i = 0; i < 4; ++i) buffer[i] = static_cast<unsigned char>(static_cast<signed char>((id / kPowers[i]) % 10));
  position += 4;
}

int Network::GetMsgId(const unsigned char* buffer, int& position, int) {
  if (buffer == nullptr) return 0;
  int id = 0;
  // Reverses AddMsgId: 4 + 30 + 200 + 1000 gives 1234.
  for (int i = 0; i < 4; ++i) id += static_cast<signed char>(buffer[i]) * kPowers[i];
  position += 4;
  return id;
}

void Network::AddInteger(int value, unsigned char* buffer, int& position, int size) {
  // With size 12, a value at position 4 is written and one at position 8 is refused. A refused
  // value leaves the position unchanged.
  if (buffer == nullptr || position < 0 || position + 4 >= size) return;
  const auto v = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) buffer[position + i] = static_cast<unsigned char>(v >> (8 * i));
  position += 4;
}

int Network::GetInteger(const unsigned char* buffer, int& position, int size) {
  // The 0 returned here looks like a stored 0; only the unmoved position tells them apart.
  if (buffer == nullptr || position < 0 || position + 4 >= size) return 0;
  // Assembled unsigned, because the top byte may reach the sign bit.
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(buffer[position + i]) << (8 * i);
  position += 4;
  return static_cast<int>(v);
}

std::string Network::GetIp(uint32_t address) {
  if (address == 0) {
    return instance != nullptr ? instance->Settings().reachabilityHost : Environment().settings.reachabilityHost;
  }
  return GetIPStr(address);
}

int Network::RemoteHostStatus(uint32_t address) {
  // An empty name makes the session use its own configured reachability host.
  if (instance != nullptr) return instance->RemoteHostStatus(address == 0 ? std::string() : GetIPStr(address));
  auto provider = Environment().reachability ? Environment().reachability : host::net::ReachabilityProvider::Current();
  return provider ? static_cast<int>(provider->StatusForHost(GetIp(address))) : 0;
}

}  // namespace VUZ::NetworkEnet
