// NetworkManager: the chat client. It owns the chat connection and its frame layer, registers
// with the chat server as soon as the connection opens, joins the room the web service assigned,
// turns incoming chat frames into ChatMessage lines and drops lines of blocked players. The chat
// page drives it with HandleUpdate on every overlay tick. A lost connection is dialled again after
// a wait that doubles with each dial that does not last, up to a ceiling; the page leaving and
// the player logging out close it for good. The block list and the line list belong to the
// service client, which installs a ChatLineStore; this library does not link it.
// Stands on TCPManager, TovanMessenger, Reachability, the chat payloads and the main run loop's
// clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "net/ChatPayloads.h"
#include "net/Reachability.h"
#include "net/TCPManager.h"
#include "net/TovanMessenger.h"

namespace TovanNet {

// Where received lines go and who is blocked; filled in by the service client.
class ChatLineStore {
 public:
  virtual ~ChatLineStore() = default;
  virtual bool isBlocked(const std::string& senderName) = 0;
  virtual void append(const ChatMessage& line) = 0;
  virtual void clear() = 0;
};

enum NetworkDeliveryMethod : int { DELIVERY_RELIABLE = 0 };

}  // namespace TovanNet

class NetworkManager {
 public:
  // Port of the chat server (setting "chat.port").
  static constexpr const char* kChatPortSetting = "chat.port";
  // Waits before dialling a lost or failed connection again: the first, doubled after each dial
  // up to the ceiling, and back to the first once a connection has stayed up kStableConnectionMs.
  static constexpr double kRedialFirstDelayMs = 1000.0;
  static constexpr double kRedialMaxDelayMs = 60000.0;
  static constexpr double kStableConnectionMs = 30000.0;
  static uint16_t ChatPort();

  // The single instance, made on first use; it lives until the process ends.
  static NetworkManager* GetInstance();
  // Destroys the instance (tests only); the next GetInstance makes a fresh one.
  static void ResetInstance();
  // The store of lines and blocked names (not owned); null keeps lines nowhere.
  static void SetLineStore(TovanNet::ChatLineStore* store);
  static TovanNet::ChatLineStore* LineStore();

  virtual ~NetworkManager();
  // The per-tick driver; returns 0. The elapsed time is not used; a negative room joins room 8.
  virtual int HandleUpdate(float elapsed, int room);

  void SetSocketServerAddress(const std::string& host, uint16_t port);
  // Converts the hexadecimal session id and hands the session to the frame layer.
  void SetSessionProperties(const char* sessionId, const char* senderId, uint16_t gameId,
                            uint8_t sessionByte);
  // Connects to the stored server and keeps the connection up (redialling with back-off) until
  // Disconnect; the waits start again from the first.
  bool AttemptConnect();
  bool SendData(const uint8_t* payload, uint32_t length, uint8_t routing, uint8_t encryption,
                const uint8_t* recipientId, int deliveryMethod);
  void JoinRoom(int room);
  void LeaveCurrentRoom(int room);
  void ProcessData(const uint8_t* bytes, size_t length, int deliveryMethod);
  void ProcessRecieveMessage();
  bool recievedMessage();
  // Closes the connection and stops redialling (the chat page left, logout, the program's end);
  // a partial frame is forgotten.
  void Disconnect();

  static void ReachabilityCallback(TovanNet::Reachability* reachability, uint32_t flags);
  static TovanNet::Reachability* m_server_reachability;
  static uint32_t m_reachability_flags;

  // Read by tests and the chat page.
  const std::string& serverHost() const { return serverHost_; }
  uint16_t serverPort() const { return serverPort_; }
  int state() const { return state_; }
  TovanNet::TCPManager& connection() { return connection_; }
  TovanNet::TovanMessenger& messenger() { return messenger_; }

 private:
  NetworkManager();

  TovanNet::TCPManager connection_;
  TovanNet::TovanMessenger messenger_;
  TovanNet::NetworkMessage currentMessage_;
  int state_ = 0;
  int previousState_ = 0;
  bool reconnectWanted_ = false;
  std::string serverHost_;
  uint16_t serverPort_ = 0;
  bool lineReceived_ = false;
  // A connection was started and has not been seen to end yet.
  bool attemptLive_ = false;
  // Main-loop time of the next redial (negative: none planned), the wait after the next
  // lost connection, and when the current connection was first seen up.
  double redialAtMs_ = -1;
  double redialDelayMs_ = kRedialFirstDelayMs;
  double connectedAtMs_ = 0;

  bool Dial();
};
