/*
 * Runs the chat connection of a single shared manager. AttemptConnect dials, and repeated calls to
 * HandleUpdate then do the rest: they notice state changes by comparing with the previous call,
 * register and join a room on a new connection, redial after a loss, and pass received bytes on.
 * Those bytes become frames in ProcessData, and chat lines among them are decoded, filtered,
 * clipped, measured and appended to the line store. Server address and session properties should
 * be set before dialling, since registration uses them.
 */
#include "net/NetworkManager.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/core/Log.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "net/Encode.h"

using namespace TovanNet;

namespace {

constexpr const char* kTag = "chat";
// Initialised for its side effect: it registers the default port with the settings during static
// initialisation.
const bool kPortDefault = host::Settings::DefineDefault(NetworkManager::kChatPortSetting, "9999");

// Not destroyed by the program's exit: its connection is watched by the main run loop, which may
// already be gone by then; the system closes the socket. Tests reset it explicitly.
NetworkManager*& Instance() {
  static NetworkManager* instance = nullptr;
  return instance;
}

// The store is borrowed. Nothing here deletes it, so its owner must install nullptr or another
// store before destroying it.
ChatLineStore*& Store() {
  static ChatLineStore* store = nullptr;
  return store;
}

}  // namespace

Reachability* NetworkManager::m_server_reachability = nullptr;
uint32_t NetworkManager::m_reachability_flags = 0;

uint16_t NetworkManager::ChatPort() {
  (void)kPortDefault;
  int64_t port = host::Settings::Current().GetInt(kChatPortSetting, 9999);
  // Values that do not fit a port fall back to the default: 0 and 70000 both give 9999.
  return port > 0 && port <= 65535 ? static_cast<uint16_t>(port) : 9999;
}

NetworkManager* NetworkManager::GetInstance() {
  NetworkManager*& instance = Instance();
  if (instance == nullptr) instance = new NetworkManager();
  return instance;
}

void NetworkManager::ResetInstance() {
  delete Instance();
  Instance() = nullptr;
}

void NetworkManager::SetLineStore(ChatLineStore* store) {
  Store() = store;
}
ChatLineStore* NetworkManager::LineStore() {
  return Store();
}

NetworkManager::NetworkManager() {
  // The reachability object is static, so one left from before is deleted first. The flags are
  // read once here to be valid before the first callback arrives.
  delete m_server_reachability;
  m_server_reachability = new Reachability(NetworkAddress());
  m_reachability_flags = m_server_reachability->getReachabilityFlags();
  m_server_reachability->scheduleWithCallback(&NetworkManager::ReachabilityCallback);
}

NetworkManager::~NetworkManager() {
  connection_.disconnect();
  delete m_server_reachability;
  // Cleared so that the next constructor does not delete it a second time. The last known flags
  // stay as they were.
  m_server_reachability = nullptr;
}

void NetworkManager::ReachabilityCallback(Reachability* reachability, uint32_t flags) {
  // Flags reported by an object that is no longer the current one are ignored.
  if (reachability == m_server_reachability) m_reachability_flags = flags;
}

void NetworkManager::SetSocketServerAddress(const std::string& host, uint16_t port) {
  host::Log::Infof(kTag, "SetSocket");
  serverHost_ = host;
  serverPort_ = port;
}

void NetworkManager::SetSessionProperties(const char* sessionId, const char* senderId, uint16_t gameId,
                                          uint8_t sessionByte) {
  // Stays 0 when the session id is null, as hexStringToLong then returns without writing.
  uint64_t session = 0;
  Encode::hexStringToLong(sessionId, session);
  // The id field has a fixed size: shorter ids are padded with zeros, longer ones are cut.
  uint8_t sender[TCPHeader::kIdSize] = {};
  if (senderId != nullptr) {
    size_t n = std::strlen(senderId);
    std::memcpy(sender, senderId, n < TCPHeader::kIdSize ? n : TCPHeader::kIdSize);  // not terminated at 36
  }
  messenger_.setSessionProperties(session, sender, gameId, sessionByte);
}

bool NetworkManager::AttemptConnect() {
  reconnectWanted_ = true;
  redialAtMs_ = -1;
  // A dial the caller asks for starts the waiting times over, whatever earlier failures had raised
  // them to.
  redialDelayMs_ = kRedialFirstDelayMs;
  return Dial();
}

bool NetworkManager::Dial() {
  messenger_.reset();  // a new connection starts with no partial frame
  // attemptLive_ marks a started attempt whose end HandleUpdate has not dealt with yet.
  attemptLive_ = connection_.startConnect(serverHost_.c_str(), serverPort_);
  return attemptLive_;
}

void NetworkManager::Disconnect() {
  if (reconnectWanted_ || connection_.getState() != TCPManager::kDisconnected)
    host::Log::Infof(kTag, "chat connection closed");
  // Clearing the wish to reconnect, the live attempt and the pending redial together keeps the
  // next HandleUpdate from dialling again.
  reconnectWanted_ = false;
  attemptLive_ = false;
  redialAtMs_ = -1;
  connection_.disconnect();
  messenger_.reset();
  // Both states are set, so the next update does not report this deliberate close as a lost
  // connection.
  state_ = previousState_ = TCPManager::kDisconnected;
}

bool NetworkManager::SendData(const uint8_t* payload, uint32_t length, uint8_t routing, uint8_t encryption,
                              const uint8_t* recipientId, int deliveryMethod) {
  if (deliveryMethod != DELIVERY_RELIABLE) return false;
  return messenger_.sendMessage(&connection_, payload, length, routing, encryption, recipientId);
}

void NetworkManager::JoinRoom(int room) {
  JoinChatMessage join;
  uint8_t payload[1];
  size_t length = 0;
  join.serialize(payload, length);
  // Held in a local because SendData gets a bare pointer into the string, which must stay alive
  // during the call.
  std::string recipient = RoomRecipientId(room);
  SendData(payload, static_cast<uint32_t>(length), ROUTING_ROOM, ENCRYPTION_NONE,
           reinterpret_cast<const uint8_t*>(recipient.data()), DELIVERY_RELIABLE);
}

void NetworkManager::LeaveCurrentRoom(int room) {
  LeaveChatMessage leave;
  uint8_t payload[1];
  size_t length = 0;
  leave.serialize(payload, length);
  std::string recipient = RoomRecipientId(room);
  SendData(payload, static_cast<uint32_t>(length), ROUTING_ROOM, ENCRYPTION_NONE,
           reinterpret_cast<const uint8_t*>(recipient.data()), DELIVERY_RELIABLE);
  // The lines go even if the leave message could not be sent, as its result is not checked.
  if (Store() != nullptr) Store()->clear();
}

int NetworkManager::HandleUpdate(float elapsed, int room) {
  (void)elapsed;
  state_ = static_cast<int>(connection_.getState());
  switch (state_) {
    case TCPManager::kDisconnected: {
      if (previousState_ != TCPManager::kDisconnected)
        host::Log::Infof(kTag, "DISCONNECTED FROM SOCKET SERVER");
      const double now = host::RunLoop::Main().NowMs();
      // A connection that ended (lost, refused, timed out), whether or not a tick saw it up, is
      // dialled again after a wait; the wait doubles while connections do not last, so a server
      // that accepts and closes is not dialled (with the session id) many times a second.
      if (attemptLive_) {
        // Cleared at once, so one ended connection schedules one redial however many updates see
        // it disconnected.
        attemptLive_ = false;
        if (reconnectWanted_) {
          // connectedAtMs_ only describes this connection if the previous update saw it up, hence
          // the state test before the duration.
          if (previousState_ == TCPManager::kConnected && now - connectedAtMs_ >= kStableConnectionMs)
            redialDelayMs_ = kRedialFirstDelayMs;
          redialAtMs_ = now + redialDelayMs_;
          host::Log::Infof(kTag, "dialling the socket server again in %.0f ms", redialDelayMs_);
          // The delay just used is doubled for the next loss: from a first delay d the waits are
          // d, 2d, 4d and so on, up to the maximum.
          redialDelayMs_ = std::min(redialDelayMs_ * 2, kRedialMaxDelayMs);
        }
      }
      if (reconnectWanted_ && redialAtMs_ >= 0 && now >= redialAtMs_) {
        // -1 means no redial is pending. It is reset before dialling so that later updates do not
        // dial again while this attempt runs.
        redialAtMs_ = -1;
        Dial();
      }
      break;
    }
    case TCPManager::kConnecting:
      if (previousState_ != TCPManager::kConnecting) host::Log::Infof(kTag, "CONNECTING TO SOCKET SERVER");
      break;
    case TCPManager::kConnected: {
      // True on the first update that sees the connection up. The registration goes out before the
      // room is joined, addressed to our own sender id, and a negative room selects room 8.
      if (previousState_ != TCPManager::kConnected) {
        connectedAtMs_ = host::RunLoop::Main().NowMs();
        host::Log::Infof(kTag, "registering with socket server...");
        SendData(nullptr, 0, ROUTING_REGISTER, ENCRYPTION_NONE, messenger_.getSenderID(), DELIVERY_RELIABLE);
        host::Log::Infof(kTag, "CONNECTED TO SOCKET SERVER");
        JoinRoom(room < 0 ? 8 : room);
      }
      size_t size = connection_.getDataSize();
      if (size > 0) {
        // Sized to what is waiting now. A frame may be split between two reads, as the messenger
        // keeps the partial one.
        std::vector<uint8_t> bytes(size);
        if (connection_.getData(bytes.data(), size)) ProcessData(bytes.data(), size, DELIVERY_RELIABLE);
      }
      break;
    }
    default:
      break;
  }
  previousState_ = state_;
  return 0;
}

void NetworkManager::ProcessData(const uint8_t* bytes, size_t length, int deliveryMethod) {
  // Failure means the stream cannot be followed any further. Only the connection is closed and
  // reconnectWanted_ is kept, so a later update schedules a redial.
  if (!messenger_.appendData(bytes, length)) {
    host::Log::Warningf(kTag, "oversized frame from the socket server; disconnecting");
    connection_.disconnect();
    return;
  }
  while (messenger_.hasMessages()) {
    messenger_.getNextMessage(currentMessage_);
    if (deliveryMethod == DELIVERY_RELIABLE) {
      const uint8_t* recipient = currentMessage_.header().recipientId();
      // The comparison is bounded because an id that fills its field has no terminating zero.
      // Shorter ids end at their zero padding.
      if (std::strncmp(reinterpret_cast<const char*>(recipient),
                       reinterpret_cast<const char*>(messenger_.getSenderID()), TCPHeader::kIdSize) != 0) {
        host::Log::Infof(kTag, "recipient ID doesn't match our user ID!");
        continue;
      }
    }
    ProcessRecieveMessage();
  }
}

void NetworkManager::ProcessRecieveMessage() {
  // The length is tested first, since an empty payload has no type byte to read.
  if (currentMessage_.length() == 0 || currentMessage_.data()[0] != CHAT_LINE) return;
  SendChatMessage line;
  if (!line.deserialize(currentMessage_.data(), currentMessage_.length())) {
    host::Log::Warningf(kTag, "malformed chat line dropped");
    return;
  }
  ChatLineStore* store = Store();
  // The block list is asked with the full sender name, before clipping could make it differ from
  // the blocked one. A blocked line does not set lineReceived_ either.
  if (store != nullptr && store->isBlocked(line.senderName())) return;
  // Kept no longer than the page can show: a peer's 64 KiB line is neither held nor measured.
  ChatMessage message;
  message.senderName = ChatMessage::Clipped(line.senderName(), ChatMessage::kMaxNameBytes);
  message.text = ChatMessage::Clipped(line.text(), ChatMessage::kMaxTextBytes);
  message.measure();
  // Set even when no store is installed, so recievedMessage still reports the line.
  lineReceived_ = true;
  if (store != nullptr) store->append(message);
}

bool NetworkManager::recievedMessage() {
  bool received = lineReceived_;
  // Reading resets the flag, so several lines received between two calls are reported once.
  lineReceived_ = false;
  return received;
}
