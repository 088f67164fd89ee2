#include "net/TovanMessenger.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "net/Serialization.h"
#include "net/TCPManager.h"

namespace TovanNet {

namespace {

// Received bytes join the buffer in slices of this size: one read of the connection, and small
// enough to stay in the first-level cache while the slice's headers are read.
constexpr size_t kSlice = 4096;

}  // namespace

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
  // Taken frames leave the front of the buffer once all are taken (only a partial frame, at most
  // one header and kMaxPayload bytes, then moves) or once they are half of it.
  if (taken_ > 0 && (taken_ == complete_ || taken_ * 2 >= receive_.size())) {
    receive_.erase(0, taken_);
    complete_ -= taken_;
    taken_ = 0;
  }
  // The bytes join the buffer one slice at a time and each slice's headers are read at once,
  // while the slice is still in the first-level cache; a chunk of many frames then costs about
  // as much per frame as a chunk of a few.
  receive_.reserve(receive_.size() + length);
  for (size_t at = 0; at < length; at += kSlice) {
    receive_.append(reinterpret_cast<const char*>(bytes + at), std::min(kSlice, length - at));
    if (!MarkCompleteFrames()) {
      reset();
      return false;
    }
  }
  return true;
}

bool TovanMessenger::MarkCompleteFrames() {
  const uint8_t* data = reinterpret_cast<const uint8_t*>(receive_.data());
  size_t size = receive_.size();
  while (size - complete_ >= TCPHeader::kSize) {
    uint32_t payload = 0;
    Serialization::deserialize_uint32(payload, data + complete_);
    if (payload > kMaxPayload) return false;
    if (size - complete_ - TCPHeader::kSize < payload) break;
    complete_ += TCPHeader::kSize + payload;
  }
  return true;
}

bool TovanMessenger::getNextMessage(NetworkMessage& out) {
  if (taken_ == complete_) return false;
  out.readFrame(reinterpret_cast<const uint8_t*>(receive_.data()) + taken_, complete_ - taken_);
  taken_ += TCPHeader::kSize + out.length();
  if (taken_ == receive_.size()) {
    receive_.clear();
    taken_ = 0;
    complete_ = 0;
  }
  return true;
}

void TovanMessenger::reset() {
  // The buffer's memory goes too: a burst on the old connection is not held for the next one.
  std::string().swap(receive_);
  taken_ = 0;
  complete_ = 0;
}

}  // namespace TovanNet
