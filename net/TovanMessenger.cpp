#include "net/TovanMessenger.h"

#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "net/TCPManager.h"

namespace TovanNet {

void TovanMessenger::setSessionProperties(uint64_t sessionId, const uint8_t* senderId, uint16_t gameId,
                                          uint8_t sessionByte) {
  sessionId_ = sessionId;
  gameId_ = gameId;
  sessionByte_ = sessionByte;
  std::memset(senderId_, 0, sizeof(senderId_));
  if (senderId != nullptr) std::memcpy(senderId_, senderId, TCPHeader::kIdSize);
}

bool TovanMessenger::sendMessage(TCPManager* manager, const uint8_t* payload, uint32_t length,
                                 uint8_t routing, uint8_t encryption, const uint8_t* recipientId) {
  if (manager == nullptr || (payload == nullptr && length != 0)) return false;
  if (manager->getState() != TCPManager::kConnected) return false;
  uint8_t recipient[TCPHeader::kIdSize] = {};
  if (recipientId != nullptr) std::memcpy(recipient, recipientId, TCPHeader::kIdSize);
  TCPHeader header(length, routing, encryption, sessionId_, senderId_, recipient, gameId_, sessionByte_);
  std::unique_ptr<uint8_t[]> frame(new (std::nothrow) uint8_t[TCPHeader::kSize + length]);
  if (!frame) return false;
  size_t headerLength = 0;
  header.serialize(frame.get(), headerLength);
  if (length > 0) std::memcpy(frame.get() + TCPHeader::kSize, payload, length);
  return manager->sendData(frame.get(), TCPHeader::kSize + length);
}

bool TovanMessenger::appendData(const uint8_t* bytes, size_t length) {
  if (bytes == nullptr || length == 0) return true;
  // With nothing buffered the frames are cut straight from the caller's bytes; only a partial
  // frame at the end is kept. Otherwise the bytes join the buffer first.
  const uint8_t* data = bytes;
  size_t size = length;
  size_t at = 0;
  bool buffered = consumed_ < receive_.size();
  if (buffered) {
    receive_.append(reinterpret_cast<const char*>(bytes), length);
    data = reinterpret_cast<const uint8_t*>(receive_.data());
    size = receive_.size();
    at = consumed_;
  }
  for (;;) {
    size_t available = size - at;
    if (awaitingHeader_) {
      if (available < TCPHeader::kSize) break;
      current_.deserialize(data + at, TCPHeader::kSize);
      at += TCPHeader::kSize;
      awaitingHeader_ = false;
      if (current_.getLength() > kMaxPayload) {
        reset();
        return false;
      }
      continue;
    }
    if (available < current_.getLength()) break;
    queue_.emplace_back(data + at, current_.getLength(), NetworkAddress(), current_);
    at += current_.getLength();
    awaitingHeader_ = true;
  }
  if (!buffered) {
    receive_.assign(reinterpret_cast<const char*>(data) + at, size - at);
    consumed_ = 0;
    return true;
  }
  consumed_ = at;
  // Cut frames leave the buffer in one move, so a chunk of many frames costs the same per frame
  // as a chunk of one.
  if (consumed_ == receive_.size()) {
    receive_.clear();
    consumed_ = 0;
  } else if (consumed_ >= 4096 || consumed_ * 2 >= receive_.size()) {
    receive_.erase(0, consumed_);
    consumed_ = 0;
  }
  return true;
}

bool TovanMessenger::getNextMessage(NetworkMessage& out) {
  if (queue_.empty()) return false;
  out = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

void TovanMessenger::reset() {
  receive_.clear();
  consumed_ = 0;
  queue_.clear();
  current_ = TCPHeader();
  awaitingHeader_ = true;
}

}  // namespace TovanNet
