// Network: the static facade of the two-player session. Every call forwards to the one
// NetworkImpl in Network::instance; with no instance each does nothing and answers 0, false or
// null (GetNumGamesList: -1). The application calls Update once per frame; the lobby creates,
// drives and releases the session; the match link sends and reads the in-match messages through
// it. SetEnvironment picks clock, reachability and settings for the next Initialize. Also the
// packing helpers of the in-match messages. Stands on NetworkImpl.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vuz/networkenet/NetworkImpl.h"

namespace VUZ::NetworkEnet {

// Wall-clock time in milliseconds (of the main run loop's clock).
int64_t GetTimeMs2();
// Dotted text of an IPv4 address in network order.
std::string GetIPStr(uint32_t address);

class Network {
 public:
  static constexpr int kMaxMessage = kMessageSize;

  // Creates the session unless one exists (label count is unused; texts: MSG_COUNT texts or
  // null for the built-in ones) and starts its connectivity monitor.
  static void Initialize(int labelCount, char** texts);
  static void Release();
  static void Update();
  static bool IsConnected();
  static bool SendData(const unsigned char* data, int size);
  static int ReadData(unsigned char* buffer, int size);
  static int CloseConnection();
  static int Reset();
  static bool HostGame(int type, const char* serverHost, const char* gameName, uint32_t gameType);
  static bool JoinGame(int type, const char* serverHost);
  static void JoinWiFiGame();
  static void JoinOnlineGame(const char* unused = nullptr);
  static void SetServerName(const char* name);
  static const char* GetPrivateGameName();
  static int GetConnectionType();
  static uint32_t GetGameType();
  static void SetGameType(uint32_t type);
  static NetworkStates GetNetworkState();
  static std::string GetErrorMessage();
  static const GameListEntry* GetGamesList();
  static int GetNumGamesList();
  static void SetGameListSel(int index);
  static NetworkImpl* GetInstance() { return instance; }

  // Packing of the in-match messages: the id as four decimal digit bytes at the start of the
  // buffer, values as 32-bit little-endian words while position + 4 < size.
  static void AddMsgId(int id, unsigned char* buffer, int& position, int size);
  static int GetMsgId(const unsigned char* buffer, int& position, int size);
  static void AddInteger(int value, unsigned char* buffer, int& position, int size);
  static int GetInteger(const unsigned char* buffer, int& position, int size);

  // Text of address (network order); for 0 the configured reachability host.
  static std::string GetIp(uint32_t address);
  // Reachability of the host GetIp names: 0 none, 1 local network, 2 cellular. Works without
  // a session (the main menu asks before one exists).
  static int RemoteHostStatus(uint32_t address);

  // What runs when the nearby-peer picker is cancelled (the lobby installs its own).
  static void SetNearbyCanceledHook(std::function<void()> hook);
  // Clock, reachability and settings of the sessions Initialize creates from now on.
  static void SetEnvironment(const SessionEnvironment& environment);
  // Messages handed to SendData since start (whether or not a session took them).
  static int SentCount() { return sent; }

 private:
  static NetworkImpl* instance;
  static int sent;
};

}  // namespace VUZ::NetworkEnet
