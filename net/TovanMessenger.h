// TovanMessenger: the chat frame layer. It frames outgoing payloads behind a 92-byte header and
// cuts the incoming byte stream back into frames, handed out in order as NetworkMessage records.
// The chat manager owns one. Stands on TCPHeader and TCPManager.
#pragma once

#include <cstddef>
#include <cstdint>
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
  // than kMaxPayload bytes; the partial frame and the queue are then discarded.
  bool appendData(const uint8_t* bytes, size_t length);
  bool hasMessages() const { return taken_ < complete_; }
  // Copies the oldest queued frame into out and removes it; false when none is queued.
  bool getNextMessage(NetworkMessage& out);

  // Forgets a partial frame and the queue (a new connection starts clean).
  void reset();
  // Bytes held of a frame not yet complete.
  size_t bufferedBytes() const { return receive_.size() - complete_; }

 private:
  // Moves complete_ past every frame whose header and payload are both held; false when a
  // header announces more than kMaxPayload bytes, checked as soon as its 92 bytes are here.
  bool MarkCompleteFrames();

  uint64_t sessionId_ = 0;
  uint16_t gameId_ = 0;
  uint8_t sessionByte_ = 0;
  uint8_t senderId_[TCPHeader::kIdSize] = {};
  // The received bytes not yet taken, as they arrived: the queued complete frames back to back
  // (from taken_ to complete_), then the start of the next frame. A frame is decoded when it is
  // taken, so queueing costs no allocation per frame and the buffer keeps its capacity between
  // reads.
  std::string receive_;
  size_t taken_ = 0;
  size_t complete_ = 0;
};

}  // namespace TovanNet
