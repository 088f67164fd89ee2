// TovanMessenger: the chat frame layer. It frames outgoing payloads behind a 92-byte header and
// cuts the incoming byte stream back into frames, queued as NetworkMessage records. The chat
// manager owns one. Stands on TCPHeader and TCPManager.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "net/TCPHeader.h"

namespace TovanNet {

class TCPManager;

class TovanMessenger {
 public:
  // A frame announcing a longer payload is refused: appendData returns false and the owner
  // drops the connection.
  static constexpr uint32_t kMaxPayload = 64 * 1024;

  void setSessionProperties(uint64_t sessionId, const uint8_t* senderId, uint16_t gameId,
                            uint8_t sessionByte);
  const uint8_t* getSenderID() const { return senderId_; }
  uint64_t sessionId() const { return sessionId_; }

  // Frames payload and hands header and payload to the manager in one call. False without a
  // manager, for a null payload with a non-zero length, when the manager is not connected, or
  // when the frame cannot be built.
  bool sendMessage(TCPManager* manager, const uint8_t* payload, uint32_t length, uint8_t routing,
                   uint8_t encryption, const uint8_t* recipientId);

  // Adds received bytes and queues every complete frame. False when a header announces more
  // than kMaxPayload bytes; the partial frame is then discarded.
  bool appendData(const uint8_t* bytes, size_t length);
  bool hasMessages() const { return !queue_.empty(); }
  bool getNextMessage(NetworkMessage& out);

  // Forgets a partial frame and the queue (a new connection starts clean).
  void reset();
  size_t bufferedBytes() const { return receive_.size() - consumed_; }

 private:
  uint64_t sessionId_ = 0;
  uint16_t gameId_ = 0;
  uint8_t sessionByte_ = 0;
  uint8_t senderId_[TCPHeader::kIdSize] = {};
  std::string receive_;
  size_t consumed_ = 0;  // bytes at the front of receive_ already cut into frames
  std::deque<NetworkMessage> queue_;
  TCPHeader current_;
  bool awaitingHeader_ = true;
};

}  // namespace TovanNet
