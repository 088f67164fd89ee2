/*
 * Converts chat frame headers to and from their wire bytes and holds received frames with their
 * own copy of the payload. Header fields are written and read in the same order, so a change to
 * one side needs the same change to the other. A message owns its payload buffer: copying
 * duplicates it, moving hands it over, and an empty payload is kept as null with length 0.
 */
#include "net/TCPHeader.h"

#include <cstring>

#include "net/Serialization.h"

namespace TovanNet {

using namespace Serialization;

TCPHeader::TCPHeader(uint32_t length, uint8_t routing, uint8_t encryption, uint64_t sessionId,
                     const uint8_t* senderId, const uint8_t* recipientId, uint16_t gameId,
                     uint8_t sessionByte)
    : length_(length),
      routing_(routing),
      encryption_(encryption),
      sessionId_(sessionId),
      gameId_(gameId),
      sessionByte_(sessionByte) {
  // Exactly 36 bytes are read whatever they contain, so a shorter id must be padded by the caller.
  if (senderId != nullptr) std::memcpy(senderId_, senderId, kIdSize);
  if (recipientId != nullptr) std::memcpy(recipientId_, recipientId, kIdSize);
}

void TCPHeader::serialize(uint8_t* out, size_t& length) const {
  uint8_t* p = out;
  p += serialize_uint32(length_, p);
  *p++ = routing_;
  *p++ = encryption_;
  p += serialize_uint64(sessionId_, p);
  std::memcpy(p, senderId_, kIdSize);
  p += kIdSize;
  std::memcpy(p, recipientId_, kIdSize);
  p += kIdSize;
  p += serialize_uint16(gameId_, p);
  *p++ = sessionByte_;
  *p++ = reserved8_;
  p += serialize_uint16(reserved16_, p);
  length = static_cast<size_t>(p - out);
}

bool TCPHeader::deserialize(const uint8_t* in, size_t length) {
  if (in == nullptr || length < kSize) return false;
  const uint8_t* p = in;
  p += deserialize_uint32(length_, p);
  routing_ = *p++;
  encryption_ = *p++;
  p += deserialize_uint64(sessionId_, p);
  std::memcpy(senderId_, p, kIdSize);
  p += kIdSize;
  std::memcpy(recipientId_, p, kIdSize);
  p += kIdSize;
  p += deserialize_uint16(gameId_, p);
  sessionByte_ = *p++;
  reserved8_ = *p++;
  deserialize_uint16(reserved16_, p);
  return true;
}

std::string TCPHeader::getRecipientID() const {
  // The explicit length keeps zero bytes, so the result can be compared with a RoomRecipientId
  // string.
  return std::string(reinterpret_cast<const char*>(recipientId_), kIdSize);
}

NetworkMessage::NetworkMessage(const uint8_t* data, uint32_t length, const NetworkAddress& source,
                               const TCPHeader& header)
    : source_(source), header_(header) {
  setData(data, length);
}

NetworkMessage::NetworkMessage(const NetworkMessage& other) : source_(other.source_), header_(other.header_) {
  setData(other.data_, other.length_);
}

NetworkMessage& NetworkMessage::operator=(const NetworkMessage& other) {
  if (this != &other) {
    setData(other.data_, other.length_);
    source_ = other.source_;
    header_ = other.header_;
  }
  return *this;
}

NetworkMessage::NetworkMessage(NetworkMessage&& other) noexcept
    : data_(other.data_), length_(other.length_), source_(other.source_), header_(other.header_) {
  other.data_ = nullptr;
  other.length_ = 0;
}

NetworkMessage& NetworkMessage::operator=(NetworkMessage&& other) noexcept {
  // Without this check a self-move would free the payload and leave the message empty.
  if (this != &other) {
    delete[] data_;
    data_ = other.data_;
    length_ = other.length_;
    source_ = other.source_;
    header_ = other.header_;
    other.data_ = nullptr;
    other.length_ = 0;
  }
  return *this;
}

NetworkMessage::~NetworkMessage() {
  delete[] data_;
}

void NetworkMessage::setData(const uint8_t* data, uint32_t length) {
  uint8_t* copy = nullptr;
  if (length > 0 && data != nullptr) {
    // The copy is made before the old buffer is freed, so data may point into this message's own
    // payload, and a failed allocation leaves the message as it was.
    copy = new uint8_t[length];
    std::memcpy(copy, data, length);
  } else {
    length = 0;
  }
  delete[] data_;
  data_ = copy;
  length_ = length;
}

bool NetworkMessage::readFrame(const uint8_t* frame, size_t size) {
  if (frame == nullptr || size < TCPHeader::kSize) return false;
  uint32_t length = 0;
  deserialize_uint32(length, frame);
  // size is at least 92 here, so the subtraction cannot wrap: 100 bytes hold a payload of up to 8.
  // Bytes beyond the frame are ignored, so the caller can pass a buffer of several frames.
  if (size - TCPHeader::kSize < length) return false;
  // The header is decoded where it is kept: a decoded copy moved in afterwards would cost more
  // than the decoding.
  setData(frame + TCPHeader::kSize, length);
  header_.deserialize(frame, TCPHeader::kSize);
  source_ = NetworkAddress();
  return true;
}

void NetworkMessage::clearData() {
  delete[] data_;
  data_ = nullptr;
  length_ = 0;
}

std::string RoomRecipientId(int room) {
  std::string id(TCPHeader::kIdSize, '\0');
  // Room 300 gives 300 - 256 = 44, so rooms 256 apart share an id.
  id[0] = static_cast<char>(room & 0xff);
  return id;
}

}  // namespace TovanNet
