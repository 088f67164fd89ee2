// NetworkImpl: one two-player session. A state machine advanced once per frame by Update over
// two transports: the local network (multicast announcements, then an ENet link to the chosen
// host) and the online match server (framed control messages and relayed game data over one
// ENet link). Received packets wait in a ring until ReadData takes them; a monitor thread ends
// the session when its network can no longer be reached. Clock, reachability and settings are
// injected, so tests run two sessions in one process on loopback. The facade Network holds the
// program's one instance. Stands on ENet (EnetAdapter), host/net (reachability, interfaces) and
// the wire formats.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/core/Clock.h"
#include "host/core/Log.h"
#include "host/net/Interfaces.h"
#include "host/net/Reachability.h"
#include "vuz/networkenet/EnetAdapter.h"
#include "vuz/networkenet/NearbyWrapper.h"
#include "vuz/networkenet/WireFormats.h"

namespace host {
class Settings;
}

namespace VUZ::NetworkEnet {

enum ConnectionType { CT_NONE = 0, CT_BLUETOOTH = 1, CT_WIFI = 2, CT_ONLINE = 3 };

enum NetworkStates {
  Idle = 0,
  Connected = 1,
  Browsing = 2,
  BluetoothConnecting = 4,
  BluetoothPicking = 5,
  OnlineHosting = 6,
  OnlineJoining = 7,
  ServerConnecting = 8,
  WiFiHosting = 9,
  WiFiJoining = 10,
  Error = 11,
};

enum TableMessagesIDs {
  MSG_CONNECTION_LOST = 0,
  MSG_OPPONENT_DISCONNECTED,
  MSG_WIFI_UNAVAILABLE,
  MSG_SERVER_UNREACHABLE,
  MSG_JOIN_FAILED,
  MSG_SERVER_CONNECT_FAILED,
  MSG_SERVER_LOST,
  MSG_GAME_UNAVAILABLE,
  MSG_SERVER_FULL,
  MSG_DUPLICATE_NAME,
  MSG_CREATE_FAILED,
  MSG_COUNT
};

// The built-in text of each message id.
const char* BuiltInMessage(int id);

// Where the session listens and announces. Defaults are the game's; the settings keys are
// "multiplayer.game_port", ".announce_port", ".group", ".multicast_loop", ".adapter" (an
// interface name or an IPv4 address; empty: the interface of the default route) and
// ".reachability_host".
struct SessionSettings {
  uint16_t gamePort = 12000;
  uint16_t announcePort = 4096;
  std::string group = "224.1.81.23";
  bool multicastLoop = false;
  std::string adapter;
  std::string reachabilityHost = "example.com";

  static SessionSettings From(const host::Settings& settings);
};

// Whether the local network a Wi-Fi session plays on is up, from the machine's interface
// addresses: with an adapter named in the settings (interface name or IPv4 address), that
// adapter with an IPv4 address, up and running (the loopback too, as tests and single-machine
// play name it); with none, any IPv4 interface up and running that is neither the loopback nor
// a cellular modem. 1 when up; 2 when only a cellular interface is; 0 otherwise.
host::net::ReachabilityStatus LocalNetworkStatus(const std::vector<host::net::InterfaceAddress>& interfaces,
                                                 const std::string& adapter);

// Everything a session takes from outside.
struct SessionEnvironment {
  std::shared_ptr<host::Clock> clock;                             // null: the real clock
  std::shared_ptr<host::net::ReachabilityProvider> reachability;  // null: the process-wide one
  // The machine's interface addresses, for the Wi-Fi check (null: host::net's list).
  std::function<std::vector<host::net::InterfaceAddress>()> interfaces;
  SessionSettings settings;
  int monitorIntervalMs = 2000;  // between two reachability checks
  std::string nearbyFolder;      // rendezvous of the nearby-peer picker ("": the default)
  std::string nearbyName;        // this device's name there ("": made from the process id)
};

struct GameListEntry {
  std::string name;
  uint32_t id = 0;        // sender's IPv4 address (network order) or the server's game number
  uint32_t lastSeen = 0;  // session clock, ms
  uint32_t gameType = 0;
};

class NetworkImpl {
 public:
  static constexpr int kRingSize = 100;
  static constexpr int kMaxGames = 20;
  static constexpr uint32_t kTimeoutMs = 2000;
  // Received events handled per Update; the rest wait for the next frame.
  static constexpr int kMaxEventsPerUpdate = 64;
  // Disconnect: the longest wait for the next event (a peer that answers nothing is given up
  // after one such wait), the slices it is serviced in (so resends of a last message go out on
  // a lossy link), the longest it may take in all (a peer that keeps sending), all on the
  // session's clock, and how long a peer must have been silent (on ENet's clock) to be taken as
  // gone without any wait.
  static constexpr uint32_t kDisconnectEventWaitMs = 500;
  static constexpr uint32_t kDisconnectSliceMs = 10;
  static constexpr uint32_t kDisconnectTotalMs = 1000;
  static constexpr uint32_t kPeerGoneSilenceMs = 2000;
  // A Wi-Fi host has room for its opponent and one more link, so that a refused joiner is
  // told with a disconnect instead of being left to time out.
  static constexpr size_t kWiFiHostPeers = 2;

  NetworkImpl(uint32_t gameId, uint32_t port, SessionEnvironment environment = {});
  ~NetworkImpl();
  NetworkImpl(const NetworkImpl&) = delete;
  NetworkImpl& operator=(const NetworkImpl&) = delete;

  // Replaces the texts (each at most 255 characters; null entries keep the built-in ones).
  void InitMessagesTable(const char* const* texts);
  void StartConnectivityThread();
  void StopConnectivityThread();
  // Number of connectivity threads running (0 or 1).
  int ConnectivityThreads() const { return monitorRunning_.load(); }

  void Update();
  bool HostGame(int type, const char* serverHost, const char* gameName, uint32_t gameType);
  bool JoinGame(int type, const char* serverHost);
  void JoinWiFiGame();
  void JoinOnlineGame();
  bool SendData(const uint8_t* data, int size);
  int ReadData(uint8_t* buffer, int size);
  void Disconnect();
  void Reset();

  NetworkStates GetNetworkState() const { return state_.load(); }
  int GetConnectionType() const { return connectionType_.load(); }
  std::string GetErrorMessage() const;
  uint32_t GetGameType() const { return m_gameType; }
  void SetGameType(uint32_t type) { m_gameType = type; }
  const GameListEntry* GetGamesList() const { return m_games; }
  int GetNumGamesList() const { return m_numGames; }
  int GetSelectedGame() const { return m_selectedGame; }
  void SetGameListSel(int index) { m_selectedGame = (index >= 0 && index < m_numGames) ? index : -1; }
  void SetServerName(const char* name);
  const char* GetPrivateGameName() const { return m_privateGameName.empty() ? nullptr : m_privateGameName.c_str(); }
  bool HasPrivateGameName() const { return !m_privateGameName.empty(); }
  void ClearPrivateGameName() { m_privateGameName.clear(); }
  bool IsHost() const { return m_isHost; }
  const std::string& GameName() const { return m_gameName; }
  void SetGameName(const std::string& name) { m_gameName = name.substr(0, kMaxAnnouncedName); }
  // Reachability of host (a name; "" is the configured reachability host): 0, 1 or 2.
  int RemoteHostStatus(const std::string& host) const;
  // What the connectivity monitor checks for the session's transport: for Wi-Fi, the local
  // network (LocalNetworkStatus); online, the match server's host (the reachability host until
  // one is known). 0, 1 or 2.
  int TransportStatus(int connectionType);
  const SessionSettings& Settings() const { return env_.settings; }
  uint32_t Now() const;
  // The adapter's IPv4 address in network order, 0 when none.
  uint32_t GetWiFiAdapter() const;

  // Ring of received packets (at most kRingSize - 1 waiting).
  bool StorePacket(ENetPacket* packet);
  ENetPacket* RemovePacket();
  bool NoPacketAvailable() const { return m_packetHead == m_packetTail; }
  void ClearPacketsQueue();
  int PacketsWaiting() const { return (m_packetHead - m_packetTail + kRingSize) % kRingSize; }

  // The announcement of this side's game.
  std::vector<uint8_t> SetupServerGameName() const;
  // One received announcement (Wi-Fi list upkeep), as if it came from sender (network order).
  // size is the datagram's length; data holds its first min(size, kMaxDatagram) bytes, which
  // are all that is read.
  void ProcessAnnouncement(const uint8_t* data, size_t size, uint32_t sender);
  void ExpireWiFiGames();
  // One packet of an online session: control messages act, everything else goes to the ring.
  // Takes ownership of the packet.
  void ProcessOnlineMessage(ENetPacket* packet);
  // A game list ("07"), read up to kMaxGameListBytes.
  void ProcessReceivedServersList(const uint8_t* data, size_t size);
  // Something a peer sent that the session refuses: one warning line per kind and interval
  // (RateLimitedLog on the session's clock); Update writes what a burst held back once it is
  // over, and the rest is written when the session goes.
  void Refuse(const char* kind, const std::string& what);
  // Entry points of the nearby-peer transport.
  void ReadBluetoothData(const uint8_t* data, size_t size);
  void ConnectBluetoothNotify(uint32_t peerGameType);
  void BluetoothConnectingNotify();
  void DisconnectBluetoothNotify(bool whileConnected);
  void NearbyCanceled();
  // Called when the nearby picker is cancelled (the lobby goes back to its choices).
  void SetNearbyCanceledHook(std::function<void()> hook) { nearbyCanceled_ = std::move(hook); }
  NearbyWrapper* Nearby() { return nearby_.get(); }

  // Tests and fuzz targets only: put the session into a state without a link.
  void SetStateForTesting(NetworkStates state, int connectionType) {
    state_ = state;
    connectionType_ = connectionType;
  }

 private:
  void setErrorMessage(int id);
  bool Connect(const ENetAddress& address, uint32_t connectData);
  void DestroyHost();
  void StartDialog();
  void UpdatePVPNetwork();
  void RefreshGameList();
  void StartBluetoothGame(uint32_t gameType, bool host);
  bool HostWiFiGame();
  bool PublishWiFiServer();
  void StopWiFiPublisher();
  bool StartWiFiListener();
  void StopWiFiListener();
  void UpdateWiFiServersList();
  bool OnlineServerStarted(NetworkStates pending, const char* serverHost);
  void HostOnlineGame(const char* serverHost);
  void UpdateOnlineServersList();
  bool SendMessageToServer(const char code[2], const uint8_t* payload, size_t size);
  void ClearGames();
  void MonitorLoop();
  void RefuseLink(ENetPeer* peer, const char* why);
  // Stores a received packet in the ring, or drops it with a line when the ring is full.
  void StoreOrDrop(ENetPacket* packet);

  SessionEnvironment env_;
  ENetPacket* m_packets[kRingSize] = {};
  int m_packetHead = 0;
  int m_packetTail = 0;
  ENetHost* m_host = nullptr;
  ENetPeer* m_peer = nullptr;
  std::string m_serverHost;
  bool m_isHost = false;
  bool m_serverConnected = false;
  std::atomic<NetworkStates> state_{Idle};
  NetworkStates m_pendingState = Idle;
  std::string m_messages[MSG_COUNT];
  mutable std::mutex errorMutex_;
  std::string m_errorMessage;
  std::string m_gameName;
  std::atomic<int> connectionType_{CT_NONE};
  std::string m_privateGameName;
  uint32_t m_lastSendTime = 0;
  uint32_t m_listTime = 0;
  int m_publishSocket = -1;
  int m_listenSocket = -1;
  uint32_t m_listenInterface = 0;
  int m_selectedGame = -1;
  int m_numGames = 0;
  GameListEntry m_games[kMaxGames];
  uint32_t m_connectStartTime = 0;
  uint32_t m_gameType = 0;
  uint32_t m_gameId = 1;
  uint32_t m_port = 12000;
  bool enetAcquired_ = false;
  std::unique_ptr<NearbyWrapper> nearby_;
  std::function<void()> nearbyCanceled_;
  host::RateLimitedLog refusals_{"network"};

  // Connectivity monitor.
  std::thread monitor_;
  std::atomic<bool> exitCheckConnectivityThread_{false};
  std::atomic<int> monitorRunning_{0};
  std::mutex monitorMutex_;
  std::condition_variable monitorWake_;
  std::string monitorServerHost_;  // under monitorMutex_: the match server the monitor checks
};

}  // namespace VUZ::NetworkEnet
