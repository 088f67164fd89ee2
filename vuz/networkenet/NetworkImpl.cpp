/*
 * Runs the two-player session as a state machine that Update advances once per frame. HostGame or
 * JoinGame picks the transport and first state; link events, server messages and the nearby
 * handshake lead to Connected, where SendData and ReadData carry the match. Received packets wait
 * in a ring until they are read. A monitor thread checks reachability and can move the session to
 * Error, so state and error text are shared between threads. Disconnect closes a link with a short
 * wait, while Reset drops it at once; both end in Idle.
 */
#include "vuz/networkenet/NetworkImpl.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "host/core/Settings.h"
#include "host/core/Threads.h"
#include "host/net/Interfaces.h"

namespace VUZ::NetworkEnet {

namespace {

// Indexed by the MSG_ ids, so the texts must stay in the order of those ids.
const char* const kBuiltInMessages[MSG_COUNT] = {
    "Connection lost!",
    "Opponent has disconnected!",
    "Unable to connect to wireless network! Check your wifi settings and try again!",
    "Unable to connect to online server! Check your network settings and try again! 1",
    "Unable to connect to online server! Check your network settings and try again! 2",
    "Unable to connect to online server! Check your network settings and try again! 3",
    "Lost connection with server!",
    "Game unavailable!",
    "Server full!\nTry again later!",
    "Duplicate game name!\nTry another name!",
    "Unable to create game! Server busy!",
};

constexpr size_t kMaxText = 255;
constexpr uint32_t kAnnounceIntervalMs = 100;
// Signed, because ExpireWiFiGames compares it with a signed age. With an announcement every 100
// ms, a host has about ten chances to be heard before its entry expires.
constexpr int32_t kListExpiryMs = 1000;
constexpr uint32_t kListRequestMs = 1000;
constexpr uint32_t kListDropMs = 2000;

// These are the server's answers that ProcessOnlineMessage acts on; a packet with any other code
// counts as match data.
bool IsOnlineCode(int code) {
  return code >= 5 && code <= 10;
}

// The dotted text of an IPv4 address in network order.
std::string AddressText(uint32_t address) {
  in_addr a{};
  a.s_addr = address;
  char text[INET_ADDRSTRLEN] = "?";
  inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

std::string GameTypeText(uint32_t gameType) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", gameType);
  return text;
}

}  // namespace

const char* BuiltInMessage(int id) {
  return id >= 0 && id < MSG_COUNT ? kBuiltInMessages[id] : "";
}

host::net::ReachabilityStatus LocalNetworkStatus(const std::vector<host::net::InterfaceAddress>& interfaces,
                                                 const std::string& adapter) {
  using host::net::ReachabilityStatus;
  // A cellular interface is only remembered, because a later local one outranks it: cellular
  // listed before wireless still gives kLocalNetwork.
  bool cellular = false;
  for (const host::net::InterfaceAddress& i : interfaces) {
    if (i.family != AF_INET || !i.up || !i.running) continue;
    // With an adapter configured, no other interface counts. It matches by name or by address
    // text, and a loopback interface is accepted here, unlike in the automatic choice.
    if (!adapter.empty()) {
      if (i.name == adapter || i.address == adapter) return ReachabilityStatus::kLocalNetwork;
      continue;
    }
    if (i.loopback) continue;
    if (host::net::ClassifyInterface(i.name) == ReachabilityStatus::kCellular) {
      cellular = true;
    } else {
      return ReachabilityStatus::kLocalNetwork;
    }
  }
  return cellular ? ReachabilityStatus::kCellular : ReachabilityStatus::kNotReachable;
}

SessionSettings SessionSettings::From(const host::Settings& s) {
  SessionSettings out;
  auto port = [&](const char* key, uint16_t fallback) {
    const int64_t v = s.GetInt(key, fallback);
    // A port outside 1 to 65535, such as 0 or 70000, keeps the default instead of being cut to 16
    // bits.
    return v > 0 && v < 65536 ? static_cast<uint16_t>(v) : fallback;
  };
  out.gamePort = port("multiplayer.game_port", out.gamePort);
  out.announcePort = port("multiplayer.announce_port", out.announcePort);
  out.group = s.Get("multiplayer.group", out.group);
  out.multicastLoop = s.GetBool("multiplayer.multicast_loop", out.multicastLoop);
  out.adapter = s.Get("multiplayer.adapter", out.adapter);
  out.reachabilityHost = s.Get("multiplayer.reachability_host", out.reachabilityHost);
  return out;
}

NetworkImpl::NetworkImpl(uint32_t gameId, uint32_t port, SessionEnvironment environment)
    : env_(std::move(environment)), m_gameId(gameId), m_port(port) {
  if (!env_.clock) env_.clock = host::Clock::Real();
  if (!env_.reachability) env_.reachability = host::net::ReachabilityProvider::Current();
  enetAcquired_ = Enet::Acquire();
  // Every text starts as the built-in one, so InitMessagesTable can leave out single entries by
  // passing null for them.
  for (int i = 0; i < MSG_COUNT; ++i) m_messages[i] = kBuiltInMessages[i];
  if (env_.nearbyFolder.empty()) env_.nearbyFolder = host::services::NearbyPicker::DefaultFolder();
  if (env_.nearbyName.empty()) {
    // The process id separates processes and the counter separates sessions within one, so two
    // sessions in one process get names ending in -0 and -1.
    static std::atomic<int> counter{0};
    env_.nearbyName = "peer" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  }
  nearby_ = std::make_unique<NearbyWrapper>(*this, env_.nearbyFolder, env_.nearbyName);
  srand(Now());
  // The name announced until HostGame is given another; the number lies between 0 and 499.
  m_gameName = "test[" + std::to_string(rand() % 500) + "]";
}

NetworkImpl::~NetworkImpl() {
  // The order matters: the monitor thread is joined before the members it reads go away, and the
  // host and the queued packets are freed while ENet is still held.
  Reset();
  StopConnectivityThread();
  Disconnect();
  nearby_.reset();
  ClearPacketsQueue();
  if (enetAcquired_) Enet::Release();
}

uint32_t NetworkImpl::Now() const {
  // Going through int64 makes the value wrap every 2^32 ms (about 49.7 days) instead of
  // overflowing the conversion from double. Elapsed times must be taken by unsigned subtraction,
  // which survives the wrap: 5 - 4294967290 gives 11.
  return static_cast<uint32_t>(static_cast<int64_t>(env_.clock->NowMs()));
}

void NetworkImpl::InitMessagesTable(const char* const* texts) {
  if (texts == nullptr) return;
  for (int i = 0; i < MSG_COUNT; ++i) {
    if (texts[i] != nullptr) m_messages[i] = std::string(texts[i], strnlen(texts[i], kMaxText));
  }
}

std::string NetworkImpl::GetErrorMessage() const {
  std::lock_guard<std::mutex> lock(errorMutex_);
  return m_errorMessage;
}

void NetworkImpl::setErrorMessage(int id) {
  {
    std::lock_guard<std::mutex> lock(errorMutex_);
    m_errorMessage = id >= 0 && id < MSG_COUNT ? m_messages[id] : std::string();
  }
  // The state changes after the text is stored, so a thread that sees Error finds the text that
  // belongs to it.
  state_ = Error;
}

void NetworkImpl::SetServerName(const char* name) {
  // Null keeps the earlier name. A name that is not empty makes Update join a matching online game
  // without a choice by the player.
  if (name != nullptr) m_privateGameName = std::string(name, strnlen(name, kMaxText));
}

// --- Connectivity monitor ------------------------------------------------------------------------

void NetworkImpl::StartConnectivityThread() {
  // An earlier monitor is joined before the exit flag is cleared; otherwise it could miss the flag
  // and run beside the new one.
  StopConnectivityThread();
  exitCheckConnectivityThread_ = false;
  monitorRunning_ = 1;
  monitor_ = host::StartThread([this] { MonitorLoop(); });
}

void NetworkImpl::StopConnectivityThread() {
  {
    // The flag is set under the mutex the monitor waits with. Without it, the change could fall
    // between the monitor's test and its sleep, and the wake-up would be lost for a whole
    // interval.
    std::lock_guard<std::mutex> lock(monitorMutex_);
    exitCheckConnectivityThread_ = true;
  }
  monitorWake_.notify_all();
  if (monitor_.joinable()) monitor_.join();
}

void NetworkImpl::MonitorLoop() {
  while (!exitCheckConnectivityThread_) {
    const NetworkStates state = state_.load();
    if (state != Idle && state != Error) {
      const int type = connectionType_.load();
      // Nearby links have no host to check and count as reachable.
      const int status = type == CT_WIFI || type == CT_ONLINE ? TransportStatus(type) : 1;
      // A local game needs exactly status 1, so cellular alone ends it. An online game ends only
      // at status 0. After either error the loop stops, and StartConnectivityThread is needed to
      // watch again.
      if (type == CT_WIFI && status != 1) {
        setErrorMessage(MSG_WIFI_UNAVAILABLE);
        exitCheckConnectivityThread_ = true;
      } else if (type == CT_ONLINE && status == 0) {
        setErrorMessage(MSG_SERVER_UNREACHABLE);
        exitCheckConnectivityThread_ = true;
      }
    }
    // Taken only after the check, because TransportStatus locks the same mutex for an online
    // session.
    std::unique_lock<std::mutex> lock(monitorMutex_);
    monitorWake_.wait_for(lock, std::chrono::milliseconds(env_.monitorIntervalMs),
                          [this] { return exitCheckConnectivityThread_.load(); });
  }
  monitorRunning_ = 0;
}

int NetworkImpl::TransportStatus(int connectionType) {
  if (connectionType == CT_WIFI) {
    const auto interfaces = env_.interfaces ? env_.interfaces() : host::net::ListInterfaceAddresses();
    return static_cast<int>(LocalNetworkStatus(interfaces, env_.settings.adapter));
  }
  std::string server;
  {
    // Copied under the lock, since OnlineServerStarted writes the name on another thread. The
    // query itself runs unlocked, so a slow one does not hold up StopConnectivityThread in setting
    // its flag.
    std::lock_guard<std::mutex> lock(monitorMutex_);
    server = monitorServerHost_;
  }
  return RemoteHostStatus(server);
}

int NetworkImpl::RemoteHostStatus(const std::string& host) const {
  if (!env_.reachability) return 0;
  return static_cast<int>(env_.reachability->StatusForHost(host.empty() ? env_.settings.reachabilityHost : host));
}

void NetworkImpl::Refuse(const char* kind, const std::string& what) {
  refusals_.Warn(static_cast<int64_t>(env_.clock->NowMs()), kind, what);
}

void NetworkImpl::StoreOrDrop(ENetPacket* packet) {
  // Ownership passes to the ring on success; otherwise the packet is destroyed below. The caller
  // must not touch it afterwards in either case.
  if (StorePacket(packet)) return;
  Refuse("ring full", "the receive ring holds " + std::to_string(kRingSize - 1) + " packets: a packet of " +
                          std::to_string(packet->dataLength) + " bytes was dropped");
  enet_packet_destroy(packet);
}

void NetworkImpl::RefuseLink(ENetPeer* peer, const char* why) {
  char address[32] = "?";
  enet_address_get_host_ip(&peer->address, address, sizeof address);
  // ENet frees the slot at once and raises no disconnect event on this side, so UpdatePVPNetwork
  // has nothing to clean up for a refused joiner.
  Refuse("refused joiner", std::string("refused a joiner from ") + address + ": " + why);
  // Told at once, so it does not wait for a game that will never answer.
  enet_peer_disconnect_now(peer, 0);
}

// --- Packet ring ---------------------------------------------------------------------------------

bool NetworkImpl::StorePacket(ENetPacket* packet) {
  // The head is the slot last filled and the tail the slot last emptied. One slot stays unused,
  // because equal indices mean empty. Starting from 0 and 0, a ring of 4 fills slots 1, 2 and 3
  // and refuses the fourth packet.
  const int next = (m_packetHead + 1) % kRingSize;
  if (next == m_packetTail) return false;
  m_packetHead = next;
  m_packets[next] = packet;
  return true;
}

ENetPacket* NetworkImpl::RemovePacket() {
  if (NoPacketAvailable()) return nullptr;
  m_packetTail = (m_packetTail + 1) % kRingSize;
  ENetPacket* packet = m_packets[m_packetTail];
  m_packets[m_packetTail] = nullptr;
  return packet;
}

void NetworkImpl::ClearPacketsQueue() {
  while (ENetPacket* packet = RemovePacket()) enet_packet_destroy(packet);
  m_packetHead = m_packetTail = 0;
}

// --- Session -------------------------------------------------------------------------------------

void NetworkImpl::ClearGames() {
  for (auto& g : m_games) g = GameListEntry{};
  m_numGames = 0;
  m_selectedGame = -1;
}

void NetworkImpl::DestroyHost() {
  if (m_host == nullptr) return;
  Enet::DestroyHost(m_host);
  m_host = nullptr;
  // The peer lives inside the host's memory, so its pointer must go with the host.
  m_peer = nullptr;
}

bool NetworkImpl::Connect(const ENetAddress& address, uint32_t connectData) {
  m_serverConnected = false;
  DestroyHost();
  m_host = Enet::CreateHost(nullptr, 1);
  if (m_host == nullptr) return false;
  // This only starts the connection. The result arrives later as a connect event in
  // UpdatePVPNetwork, so the caller sets the waiting state and the time-out runs from here. The
  // connect data reaches the other side as event.data.
  m_peer = enet_host_connect(m_host, &address, 1, connectData);
  if (m_peer == nullptr) {
    DestroyHost();
    return false;
  }
  m_connectStartTime = Now();
  return true;
}

void NetworkImpl::Update() {
  refusals_.Flush(static_cast<int64_t>(env_.clock->NowMs()));
  if (connectionType_ == CT_BLUETOOTH && nearby_ != nullptr) nearby_->Poll();
  // Read once, so the switch and the last line of this method judge the same state even if a case
  // or the monitor changes it meanwhile.
  const NetworkStates state = state_.load();
  switch (state) {
    case Connected:
      UpdatePVPNetwork();
      break;
    case Browsing:
      RefreshGameList();
      // A private game: join the first listed game whose name begins with it.
      if (!m_privateGameName.empty() && connectionType_ == CT_ONLINE) {
        for (int i = 0; i < m_numGames; ++i) {
          if (m_games[i].name.compare(0, m_privateGameName.size(), m_privateGameName) == 0) {
            m_selectedGame = i;
            // If the request cannot be sent, the state stays Browsing and the next frame tries
            // again.
            JoinOnlineGame();
            break;
          }
        }
      }
      break;
    case BluetoothConnecting:
      // Only the handshake is timed. BluetoothPicking has no limit, since the player may take any
      // time to choose a peer.
      if (Now() - m_connectStartTime > kTimeoutMs) setErrorMessage(MSG_CONNECTION_LOST);
      break;
    case OnlineJoining:
    case WiFiJoining:
      if (Now() - m_connectStartTime <= kTimeoutMs) {
        UpdatePVPNetwork();
      } else {
        setErrorMessage(state == OnlineJoining ? MSG_JOIN_FAILED : MSG_WIFI_UNAVAILABLE);
        DestroyHost();
        m_serverConnected = false;
      }
      break;
    case ServerConnecting:
      if (Now() - m_connectStartTime > kTimeoutMs) {
        setErrorMessage(MSG_SERVER_UNREACHABLE);
        DestroyHost();
      }
      break;
    case WiFiHosting:
      if (PublishWiFiServer()) {
        UpdatePVPNetwork();
      } else {
        setErrorMessage(MSG_WIFI_UNAVAILABLE);
      }
      break;
    default:
      break;
  }
  // Serves the online link in states whose case does not, such as ServerConnecting, Browsing and
  // OnlineHosting. Without it, the server's connect event and answers would not be read there.
  if (connectionType_ == CT_ONLINE && state != Connected) UpdatePVPNetwork();
}

void NetworkImpl::UpdatePVPNetwork() {
  if (m_host == nullptr) return;
  // A disconnect is only noted in the loop and turned into an error after it, so the remaining
  // events of this pass still see the current state.
  bool disconnected = false;
  ENetEvent event;
  for (int handled = 0; handled < kMaxEventsPerUpdate && m_host != nullptr; ++handled) {
    // The zero time-out keeps the call from blocking, and the event limit keeps a busy link from
    // holding up the frame.
    if (enet_host_service(m_host, &event, 0) <= 0) break;
    switch (event.type) {
      case ENET_EVENT_TYPE_RECEIVE:
        // A received packet belongs to this method, so each branch must destroy it or pass it to
        // something that takes ownership.
        if (event.peer != m_peer) {
          Refuse("stranger", "a packet from a link that is not the opponent's was dropped");
          enet_packet_destroy(event.packet);
        } else if (connectionType_ == CT_ONLINE) {
          ProcessOnlineMessage(event.packet);
        } else {
          StoreOrDrop(event.packet);
        }
        break;
      case ENET_EVENT_TYPE_DISCONNECT:
        if (event.peer == m_peer) {
          disconnected = true;
          m_peer = nullptr;
          if (state_.load() == WiFiJoining) Refuse("refused join", "the host closed the link while joining");
        }
        break;
      case ENET_EVENT_TYPE_CONNECT: {
        const NetworkStates state = state_.load();
        if (state == WiFiHosting) {
          // Only a joiner of this game may take the one slot.
          if (event.data != m_gameId) {
            RefuseLink(event.peer, ("game id " + std::to_string(event.data) + " is not this game's").c_str());
            break;
          }
          if (m_peer != nullptr) {
            RefuseLink(event.peer, "the game has its opponent");
            break;
          }
          m_peer = event.peer;
          // The game has its opponent, so it is no longer announced to others.
          StopWiFiPublisher();
          state_ = Connected;
        } else if (event.peer != m_peer) {
          // Catches links this side did not open. A joiner that comes after the match has begun
          // lands here, because the state is no longer WiFiHosting.
          RefuseLink(event.peer, m_isHost ? "the game has its opponent" : "this side is not hosting");
        } else if (state == WiFiJoining) {
          StopWiFiListener();
          state_ = Connected;
        } else if (state == ServerConnecting) {
          m_serverConnected = true;
          // The server link was opened on behalf of browsing or hosting, and that request goes on
          // here. HostOnlineGame runs a second time and now finds the server connected, so it
          // sends its announcement.
          if (m_pendingState == Browsing) {
            StartDialog();
          } else if (m_pendingState == OnlineHosting) {
            HostOnlineGame(m_serverHost.c_str());
          }
        }
        break;
      }
      default:
        break;
    }
  }
  if (disconnected) setErrorMessage(connectionType_ == CT_ONLINE ? MSG_SERVER_LOST : MSG_OPPONENT_DISCONNECTED);
}

void NetworkImpl::RefreshGameList() {
  if (connectionType_ == CT_WIFI) {
    UpdateWiFiServersList();
  } else if (connectionType_ == CT_ONLINE) {
    UpdateOnlineServersList();
  }
}

bool NetworkImpl::HostGame(int type, const char* serverHost, const char* gameName, uint32_t gameType) {
  if (type != CT_WIFI && type != CT_ONLINE && type != CT_BLUETOOTH) return false;
  // Refused before anything is changed, so a bad type leaves the current session and its ring as
  // they were.
  if (!IsPlayableGameType(gameType)) return false;
  ClearPacketsQueue();
  if (type == CT_BLUETOOTH) {
    StartBluetoothGame(gameType, true);
    return true;
  }
  // The fields the announcement is built from are set before the transport step, which may
  // send it at once over a server link that is already up.
  ClearGames();
  m_gameType = gameType;
  connectionType_ = type;
  // With no name given, the previous one stays, at first the one made in the constructor.
  if (gameName != nullptr) SetGameName(std::string(gameName, strnlen(gameName, kMaxAnnouncedName)));
  if (type == CT_WIFI) {
    HostWiFiGame();
  } else {
    HostOnlineGame(serverHost != nullptr ? serverHost : "");
  }
  // True means the request was accepted, not that the game is open; a transport failure shows as
  // the Error state.
  return true;
}

bool NetworkImpl::JoinGame(int type, const char* serverHost) {
  ClearPacketsQueue();
  if (type == CT_BLUETOOTH) {
    StartBluetoothGame(kUnknownGameType, false);
    return true;
  }
  if (type != CT_WIFI && type != CT_ONLINE) return false;
  connectionType_ = type;
  // The type is not known until a listed game is chosen.
  m_gameType = kUnknownGameType;
  if (type == CT_WIFI) {
    if (!StartWiFiListener()) {
      setErrorMessage(MSG_WIFI_UNAVAILABLE);
      return false;
    }
  } else if (!OnlineServerStarted(Browsing, serverHost != nullptr ? serverHost : "")) {
    // The server link is not up yet. If it is being opened, the answer is true and StartDialog
    // runs on the connect event; if it failed at once, the state is Error.
    return state_ != Error;
  }
  StartDialog();
  return true;
}

void NetworkImpl::StartDialog() {
  ClearGames();
  if (connectionType_ == CT_ONLINE) m_lastSendTime = m_listTime = Now() + 2000;
  state_ = Browsing;
}

bool NetworkImpl::SendData(const uint8_t* data, int size) {
  if (state_ != Connected || data == nullptr || size <= 0) return false;
  if (connectionType_ == CT_BLUETOOTH) return nearby_ != nullptr && nearby_->Send(data, size);
  if (m_host == nullptr) return false;
  ENetPacket* packet = enet_packet_create(data, static_cast<size_t>(size), ENET_PACKET_FLAG_RELIABLE);
  if (packet == nullptr) return false;
  if (m_peer != nullptr) {
    // ENet takes the packet only when the send succeeds; after a failure it still has to be
    // destroyed here.
    if (enet_peer_send(m_peer, 0, packet) != 0) {
      enet_packet_destroy(packet);
      return false;
    }
  } else if (m_isHost && connectionType_ == CT_WIFI) {
    // ENet destroys the packet itself if no connected peer takes it, so no clean-up follows.
    enet_host_broadcast(m_host, 0, packet);
  } else {
    enet_packet_destroy(packet);
    return false;
  }
  return true;
}

int NetworkImpl::ReadData(uint8_t* buffer, int size) {
  // After the link dropped (Error, or Idle after a nearby peer left), what the peer sent before
  // it left (a quit, say) is still handed out, so the results screen sees the message instead
  // of waiting forever. A new host or join empties the ring.
  const NetworkStates state = state_.load();
  if ((state != Connected && state != Error && state != Idle) || buffer == nullptr || size <= 0) return 0;
  ENetPacket* packet = RemovePacket();
  if (packet == nullptr) return 0;
  // The packet's full length is returned even if only the first size bytes were copied. A 40-byte
  // packet read into 16 bytes gives 40, so the caller must compare the result with its buffer.
  const int length = static_cast<int>(packet->dataLength);
  if (packet->dataLength > 0) {
    std::memcpy(buffer, packet->data, std::min<size_t>(static_cast<size_t>(size), packet->dataLength));
  }
  enet_packet_destroy(packet);
  return length;
}

void NetworkImpl::Disconnect() {
  if (connectionType_ == CT_BLUETOOTH) {
    if (nearby_ != nullptr) nearby_->Stop();
    Reset();
    return;
  }
  {
    // The monitor is only told to end here; StopConnectivityThread joins it.
    std::lock_guard<std::mutex> lock(monitorMutex_);
    exitCheckConnectivityThread_ = true;
  }
  monitorWake_.notify_all();
  if (m_host != nullptr) {
    bool gone = m_peer == nullptr;
    if (m_peer != nullptr) {
      // A peer silent this long has vanished: nothing it could answer is worth a wait.
      const enet_uint32 now = enet_time_get();
      // The signed difference survives a wrap of ENet's clock. A last receive time of 0 means
      // nothing has arrived yet and does not count as silence.
      const auto silentMs = static_cast<int32_t>(now - m_peer->lastReceiveTime);
      if (m_peer->lastReceiveTime != 0 && silentMs > static_cast<int32_t>(kPeerGoneSilenceMs)) {
        host::Log::Infof("network",
                         "the opponent has been silent for over %u ms; its link is closed without a wait",
                         kPeerGoneSilenceMs);
        gone = true;
        enet_peer_reset(m_peer);
      }
    }
    if (!gone) {
      // What is queued (a last quit message) leaves first. The host is serviced in short slices
      // so that resends go out; the wait ends once an event has not come for one event wait.
      // The waits are measured on the session's clock; a manual one (tests) is moved on by each
      // slice, as a run loop moves it instead of sleeping, so it reads what the wait took.
      enet_peer_disconnect_later(m_peer, 0);
      host::Clock& clock = *env_.clock;
      host::ManualClock* manual = clock.IsManual() ? dynamic_cast<host::ManualClock*>(&clock) : nullptr;
      const double start = clock.NowMs();
      double lastEvent = start;
      ENetEvent event;
      while (!gone) {
        const double now = clock.NowMs();
        // Each event renews the first limit, so a peer that keeps sending is stopped only by the
        // total limit.
        if (now - lastEvent >= kDisconnectEventWaitMs || now - start >= kDisconnectTotalMs) break;
        const int serviced = enet_host_service(m_host, &event, kDisconnectSliceMs);
        if (manual != nullptr) manual->AdvanceMs(kDisconnectSliceMs);
        if (serviced <= 0) continue;
        lastEvent = clock.NowMs();
        if (event.type == ENET_EVENT_TYPE_RECEIVE) {
          // Packets that arrive during the wait are thrown away, not added to the ring.
          enet_packet_destroy(event.packet);
        } else if (event.type == ENET_EVENT_TYPE_DISCONNECT && event.peer == m_peer) {
          gone = true;
        }
      }
      // No confirmation came in time, so the link is dropped on this side alone.
      if (!gone) enet_peer_reset(m_peer);
    }
    DestroyHost();
  }
  Reset();
}

void NetworkImpl::Reset() {
  // The packet ring is left alone, so ReadData can still hand out what came before the link ended.
  // Destroying the host sends the peer no farewell; Disconnect is the way to close with one.
  m_serverConnected = false;
  const int type = connectionType_;
  if (type == CT_WIFI || type == CT_ONLINE || m_host != nullptr) DestroyHost();
  if (type == CT_BLUETOOTH && nearby_ != nullptr) nearby_->Stop();
  StopWiFiPublisher();
  StopWiFiListener();
  ClearGames();
  state_ = Idle;
  connectionType_ = CT_NONE;
  m_isHost = false;
}

// --- Nearby peers ---------------------------------------------------------------------------------

void NetworkImpl::StartBluetoothGame(uint32_t gameType, bool host) {
  ClearGames();
  connectionType_ = CT_BLUETOOTH;
  // This word also travels in the handshake. A host sends its real type and a joiner sends
  // kUnknownGameType, which lets the other side tell the roles apart.
  m_gameType = gameType;
  m_isHost = host;
  state_ = BluetoothPicking;
  nearby_->Start(gameType);
}

void NetworkImpl::ReadBluetoothData(const uint8_t* data, size_t size) {
  if (size > kMaxDatagram) {
    Refuse("long record", "a nearby record of " + std::to_string(size) + " bytes was cut to its first " +
                              std::to_string(kMaxDatagram));
  }
  // The packet is only a container for the ring and is never sent, so it needs no flags.
  ENetPacket* packet = enet_packet_create(data, std::min(size, kMaxDatagram), 0);
  if (packet != nullptr) StoreOrDrop(packet);
}

void NetworkImpl::ConnectBluetoothNotify(uint32_t peerGameType) {
  if (state_ != BluetoothConnecting) return;
  // Exactly one side must host. A host expects the unknown type and a joiner a known one, so two
  // hosts or two joiners both end in an error instead of a match.
  const bool sameRole = m_isHost ? peerGameType != kUnknownGameType : peerGameType == kUnknownGameType;
  if (sameRole || (!m_isHost && !IsPlayableGameType(peerGameType))) {
    setErrorMessage(MSG_CONNECTION_LOST);
    return;
  }
  // The joiner plays what the host chose.
  if (!m_isHost) m_gameType = peerGameType;
  state_ = Connected;
}

void NetworkImpl::BluetoothConnectingNotify() {
  state_ = BluetoothConnecting;
  m_connectStartTime = Now();
}

void NetworkImpl::DisconnectBluetoothNotify(bool whileConnected) {
  if (whileConnected && state_ == Connected) {
    setErrorMessage(MSG_OPPONENT_DISCONNECTED);
  } else {
    // NearbyWrapper passes false, so a departed peer leads to Idle without an error text, and
    // packets already in the ring stay readable.
    Reset();
  }
}

void NetworkImpl::NearbyCanceled() {
  if (nearbyCanceled_) nearbyCanceled_();
}

// --- Local network -------------------------------------------------------------------------------

std::vector<uint8_t> NetworkImpl::SetupServerGameName() const {
  Announcement a;
  // The announcement carries 16 bits of the id, while the receiver compares with its full id, so
  // game ids must stay below 65536.
  a.gameId = static_cast<uint16_t>(m_gameId);
  a.gameType = m_gameType;
  a.name = m_gameName;
  return EncodeAnnouncement(a);
}

uint32_t NetworkImpl::GetWiFiAdapter() const {
  std::string adapter = env_.settings.adapter;
  in_addr address{};
  // A configured dotted address is used as it stands. Otherwise a name is looked up: the
  // configured one or, without one, the default route's interface. If that is unknown too, the
  // first running multicast interface other than loopback serves. The result is in network order,
  // and 0 means no address was found.
  if (!adapter.empty() && inet_pton(AF_INET, adapter.c_str(), &address) == 1) return address.s_addr;
  if (adapter.empty()) adapter = host::net::DefaultRouteInterface();
  std::optional<std::string> text;
  if (!adapter.empty()) {
    text = host::net::Ipv4AddressOf(adapter);
  } else {
    for (const auto& i : host::net::ListInterfaceAddresses()) {
      if (i.family == AF_INET && i.up && i.multicast && !i.loopback) {
        text = i.address;
        break;
      }
    }
  }
  if (!text || inet_pton(AF_INET, text->c_str(), &address) != 1) return 0;
  return address.s_addr;
}

bool NetworkImpl::HostWiFiGame() {
  StopWiFiListener();
  StopWiFiPublisher();
  m_publishSocket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  // With the loop on, listeners on this same machine hear the announcements as well.
  const unsigned char loop = env_.settings.multicastLoop ? 1 : 0;
  if (m_publishSocket < 0 ||
      setsockopt(m_publishSocket, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0) {
    StopWiFiPublisher();
    setErrorMessage(MSG_WIFI_UNAVAILABLE);
    return false;
  }
  DestroyHost();
  ENetAddress address{};
  address.host = ENET_HOST_ANY;
  address.port = static_cast<enet_uint16>(m_port);
  m_host = Enet::CreateHost(&address, kWiFiHostPeers);
  // Creation fails when the port is already taken, for example by another host on this machine.
  if (m_host == nullptr) {
    StopWiFiPublisher();
    setErrorMessage(MSG_WIFI_UNAVAILABLE);
    return false;
  }
  m_peer = nullptr;
  m_isHost = true;
  state_ = WiFiHosting;
  m_lastSendTime = Now() + 200;
  return true;
}

bool NetworkImpl::PublishWiFiServer() {
  // Not being due yet counts as success; false is kept for failures, because Update ends hosting
  // with an error on it.
  if (Now() - m_lastSendTime < kAnnounceIntervalMs) return true;
  if (m_publishSocket < 0) return false;
  in_addr adapter{};
  // Looked up for each announcement, so a change of network is followed while the game waits.
  adapter.s_addr = GetWiFiAdapter();
  if (adapter.s_addr == 0 ||
      setsockopt(m_publishSocket, IPPROTO_IP, IP_MULTICAST_IF, &adapter, sizeof adapter) != 0) {
    return false;
  }
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(env_.settings.announcePort);
  if (inet_pton(AF_INET, env_.settings.group.c_str(), &group.sin_addr) != 1) return false;
  const std::vector<uint8_t> announcement = SetupServerGameName();
  const ssize_t sent = sendto(m_publishSocket, announcement.data(), announcement.size(), MSG_DONTWAIT,
                              reinterpret_cast<const sockaddr*>(&group), sizeof group);
  // No room in the socket now: the announcement is due again on the next frame.
  const bool noRoomNow = errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS || errno == EINTR;
  if (sent < 0 && noRoomNow) return true;
  if (sent <= 0) return false;
  m_lastSendTime = Now();
  return true;
}

void NetworkImpl::StopWiFiPublisher() {
  if (m_publishSocket < 0) return;
  close(m_publishSocket);
  m_publishSocket = -1;
}

bool NetworkImpl::StartWiFiListener() {
  StopWiFiListener();
  m_listenSocket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (m_listenSocket < 0) return false;
  const int yes = 1;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_port = htons(env_.settings.announcePort);
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  ip_mreq membership{};
  // Kept for StopWiFiListener, which must leave the group on the interface that joined it even if
  // the adapter has changed since.
  m_listenInterface = GetWiFiAdapter();
  membership.imr_interface.s_addr = m_listenInterface;
  // The steps run in order and stop at the first failure. Address reuse must be set before bind,
  // or a second listener on this machine could not share the port.
  const bool ok = setsockopt(m_listenSocket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 &&
                  bind(m_listenSocket, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0 &&
                  inet_pton(AF_INET, env_.settings.group.c_str(), &membership.imr_multiaddr) == 1 &&
                  m_listenInterface != 0 &&
                  setsockopt(m_listenSocket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) == 0;
  if (!ok) {
    close(m_listenSocket);
    m_listenSocket = -1;
    return false;
  }
  return true;
}

void NetworkImpl::StopWiFiListener() {
  if (m_listenSocket < 0) return;
  ip_mreq membership{};
  membership.imr_interface.s_addr = m_listenInterface;
  if (inet_pton(AF_INET, env_.settings.group.c_str(), &membership.imr_multiaddr) == 1) {
    setsockopt(m_listenSocket, IPPROTO_IP, IP_DROP_MEMBERSHIP, &membership, sizeof membership);
  }
  close(m_listenSocket);
  m_listenSocket = -1;
}

void NetworkImpl::ExpireWiFiGames() {
  const uint32_t now = Now();
  for (int i = 0; i < m_numGames; ++i) {
    // An age of exactly 1000 ms still counts as present.
    if (static_cast<int32_t>(now - m_games[i].lastSeen) <= kListExpiryMs) continue;
    // Cleared before the move below, so the selection never passes to the game that fills this
    // slot. If entry 0 of 3 expires, entry 2 moves to 0, and a selection of 2 becomes 0.
    if (i == m_selectedGame) m_selectedGame = -1;
    const int last = --m_numGames;
    if (i != last) {
      // The last entry moves into the free slot and is looked at again on the next pass.
      m_games[i] = std::move(m_games[last]);
      if (m_selectedGame == last) m_selectedGame = i;
    }
    m_games[last] = GameListEntry{};
  }
}

void NetworkImpl::ProcessAnnouncement(const uint8_t* data, size_t size, uint32_t sender) {
  if (size > kMaxDatagram) {
    Refuse("long announcement", "an announcement of " + std::to_string(size) + " bytes from " +
                                    AddressText(sender) + " (at most " + std::to_string(kMaxDatagram) +
                                    ") was read as its first " + std::to_string(kMaxDatagram));
  }
  const auto announcement = ParseAnnouncement(data, std::min(size, kMaxDatagram));
  if (!announcement) {
    Refuse("unreadable announcement",
           "an announcement of " + std::to_string(size) + " bytes from " + AddressText(sender) +
               " does not read (too short, or no name ending in it) and was ignored");
    return;
  }
  if (announcement->gameId != m_gameId) {
    Refuse("other game", "an announcement from " + AddressText(sender) + " of game id " +
                             std::to_string(announcement->gameId) + " (not " + std::to_string(m_gameId) +
                             ") was ignored");
    return;
  }
  if (m_numGames >= kMaxGames) {
    Refuse("list full", "an announcement from " + AddressText(sender) +
                            " was not listed: " + std::to_string(kMaxGames) + " games are listed");
    return;
  }
  if (!IsPlayableGameType(announcement->gameType)) {
    Refuse("bad game type", "an announcement from " + AddressText(sender) + " with game type " +
                                GameTypeText(announcement->gameType) + " (not 3 to 5 rows) was ignored");
    return;
  }
  // A host is known by its address, so a repeated announcement updates its entry in place. For a
  // new sender the search stops one past the end: with 2 games listed, index 2 is filled and the
  // count becomes 3.
  int index = 0;
  while (index < m_numGames && m_games[index].id != sender) ++index;
  GameListEntry& entry = m_games[index];
  entry.id = sender;
  entry.lastSeen = Now();
  entry.gameType = announcement->gameType;
  entry.name = announcement->name;
  if (index == m_numGames) ++m_numGames;
}

void NetworkImpl::UpdateWiFiServersList() {
  ExpireWiFiGames();
  if (m_listenSocket < 0) return;
  // One datagram is taken per call, and the rest wait in the socket for later frames.
  uint8_t datagram[kMaxDatagram];
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  // MSG_TRUNC: the datagram's own length, even when only its first kMaxDatagram bytes fit.
  const ssize_t got = recvfrom(m_listenSocket, datagram, sizeof datagram, MSG_DONTWAIT | MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&from), &fromLength);
  if (got < 0 || from.sin_family != AF_INET) return;
  ProcessAnnouncement(datagram, static_cast<size_t>(got), from.sin_addr.s_addr);
}

void NetworkImpl::JoinWiFiGame() {
  if (m_selectedGame < 0 || m_selectedGame >= m_numGames) return;
  const GameListEntry& entry = m_games[m_selectedGame];
  m_gameType = entry.gameType;
  ENetAddress address{};
  // The id of a local game is the sender's address, already in the network order ENet expects. The
  // port is this side's own, so both sides must be set to the same game port.
  address.host = entry.id;
  address.port = static_cast<enet_uint16>(m_port);
  // The game id goes along as connect data, which the host checks before it gives away its slot.
  if (Connect(address, m_gameId)) {
    m_isHost = false;
    state_ = WiFiJoining;
  } else {
    setErrorMessage(MSG_WIFI_UNAVAILABLE);
  }
}

// --- Online match server -------------------------------------------------------------------------

bool NetworkImpl::OnlineServerStarted(NetworkStates pending, const char* serverHost) {
  if (m_host != nullptr && m_serverConnected) return true;
  {
    std::lock_guard<std::mutex> lock(monitorMutex_);
    // The monitor checks this host while the session is online.
    monitorServerHost_ = serverHost != nullptr ? serverHost : "";
  }
  ENetAddress address{};
  // The look-up blocks the calling thread for up to kLookUpSeconds. Both outcomes return false,
  // and the caller tells them apart by the state.
  if (Enet::ResolveHost(serverHost, static_cast<uint16_t>(m_port), address) && Connect(address, m_gameId)) {
    m_pendingState = pending;
    state_ = ServerConnecting;
  } else {
    setErrorMessage(MSG_SERVER_CONNECT_FAILED);
  }
  return false;
}

void NetworkImpl::HostOnlineGame(const char* serverHost) {
  // The text is copied into a temporary first, so UpdatePVPNetwork can pass this member's own
  // characters.
  m_serverHost = std::string(serverHost, strnlen(serverHost, 256));
  if (!OnlineServerStarted(OnlineHosting, m_serverHost.c_str())) return;
  const std::vector<uint8_t> announcement = SetupServerGameName();
  if (SendMessageToServer("01", announcement.data(), announcement.size())) {
    // The game is offered but has no opponent yet; the server's code 6 moves the session on to
    // Connected.
    state_ = OnlineHosting;
    m_isHost = true;
  } else {
    setErrorMessage(MSG_CREATE_FAILED);
  }
}

void NetworkImpl::JoinOnlineGame() {
  if (m_selectedGame < 0 || m_selectedGame >= m_numGames) return;
  const GameListEntry& entry = m_games[m_selectedGame];
  // The server's game number is sent as 16 bits, low byte first: game 300 (0x012C) goes out as 2C
  // 01.
  const uint8_t number[2] = {static_cast<uint8_t>(entry.id), static_cast<uint8_t>(entry.id >> 8)};
  if (!SendMessageToServer("02", number, sizeof number)) return;
  m_gameType = entry.gameType;
  state_ = OnlineJoining;
  m_isHost = false;
  // The joining time-out in Update counts from the request, not from the earlier connection to the
  // server.
  m_connectStartTime = Now();
}

bool NetworkImpl::SendMessageToServer(const char code[2], const uint8_t* payload, size_t size) {
  if (m_peer == nullptr) return false;
  const std::vector<uint8_t> frame = EncodeFrame(code, payload, size);
  ENetPacket* packet = enet_packet_create(frame.data(), frame.size(), ENET_PACKET_FLAG_RELIABLE);
  if (packet == nullptr) return false;
  if (enet_peer_send(m_peer, 0, packet) != 0) {
    enet_packet_destroy(packet);
    return false;
  }
  return true;
}

void NetworkImpl::UpdateOnlineServersList() {
  const uint32_t now = Now();
  if (now - m_lastSendTime > kListRequestMs) {
    const bool privateGame = !m_privateGameName.empty();
    const uint8_t which = privateGame ? 0 : 1;
    // After a failed send the time is set to 0, which makes the request due again on the next
    // frame once the clock is past 1000 ms.
    m_lastSendTime = SendMessageToServer(privateGame ? "03" : "04", &which, 1) ? now : 0;
  }
  // A list that no complete answer has renewed for over 2000 ms is emptied, so vanished games
  // cannot be chosen.
  if (now - m_listTime > kListDropMs && m_numGames > 0) {
    ClearGames();
    m_listTime = now;
  }
}

void NetworkImpl::ProcessOnlineMessage(ENetPacket* packet) {
  if (packet == nullptr) return;
  const auto code = FrameCode(packet->data, packet->dataLength);
  if (!code || !IsOnlineCode(*code)) {
    // The packet now belongs to the ring or is already destroyed, so this path must not reach the
    // destroy at the end.
    StoreOrDrop(packet);
    return;
  }
  const NetworkStates state = state_.load();
  // Once the session is idle or has failed, a late server message must not replace the error text
  // or raise a new error.
  const bool online = state != Idle && state != Error;
  switch (*code) {
    case 5:
      if (online) setErrorMessage(MSG_GAME_UNAVAILABLE);
      break;
    case 6:
      // The server has paired two players. Only a side that asked to host or join reacts, and the
      // match starts only with a playable type.
      if (state == OnlineHosting || state == OnlineJoining) {
        if (IsPlayableGameType(m_gameType)) {
          state_ = Connected;
        } else {
          setErrorMessage(MSG_CONNECTION_LOST);
        }
      }
      break;
    case 7:
      if (state == Browsing) ProcessReceivedServersList(packet->data, packet->dataLength);
      break;
    case 8:
      if (online) setErrorMessage(MSG_SERVER_FULL);
      break;
    case 9:
      if (online) setErrorMessage(MSG_OPPONENT_DISCONNECTED);
      break;
    case 10:
      if (online) setErrorMessage(MSG_DUPLICATE_NAME);
      break;
    default:
      break;
  }
  enet_packet_destroy(packet);
}

void NetworkImpl::ProcessReceivedServersList(const uint8_t* data, size_t size) {
  // The list is rebuilt from nothing, so the selection is remembered by game number. If game 7
  // moves from index 2 to 0, the selection follows it; if it is gone, the selection stays -1.
  const bool hadSelection = m_selectedGame >= 0 && m_selectedGame < m_numGames;
  const uint32_t selectedNumber = hadSelection ? m_games[m_selectedGame].id : 0;
  ClearGames();
  if (size > kMaxGameListBytes) {
    Refuse("cut game list", "a game list of " + std::to_string(size) + " bytes was read up to its first " +
                                std::to_string(kMaxGameListBytes));
    size = kMaxGameListBytes;
  }
  const GameList list = ParseGameList(data, size);
  // Both cases only report the difference; the games that were read are still listed below.
  if (list.complete && list.games.size() < std::min(list.counted, kMaxListedGames)) {
    Refuse("cut game list", "a game list of " + std::to_string(list.counted) + " games ended after " +
                                std::to_string(list.games.size()));
  } else if (list.counted > kMaxListedGames) {
    Refuse("cut game list", "a game list of " + std::to_string(list.counted) + " games was cut at " +
                                std::to_string(kMaxListedGames));
  }
  for (const ListedGame& game : list.games) {
    if (m_numGames >= kMaxGames) break;
    if (!IsPlayableGameType(game.gameType)) {
      Refuse("bad game type", "listed game " + std::to_string(game.number) + " with game type " +
                                  GameTypeText(game.gameType) + " (not 3 to 5 rows) was left out");
      continue;
    }
    // Entries are packed by the running count, so a game that was left out leaves no gap.
    GameListEntry& entry = m_games[m_numGames];
    entry.id = game.number;
    entry.gameType = game.gameType;
    entry.name = game.name;
    entry.lastSeen = Now();
    if (hadSelection && game.number == selectedNumber) m_selectedGame = m_numGames;
    ++m_numGames;
  }
  // An incomplete list does not renew the time, so UpdateOnlineServersList drops it unless a
  // complete one follows.
  if (list.complete) m_listTime = Now();
}

}  // namespace VUZ::NetworkEnet
