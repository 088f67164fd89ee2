// TCPHeader and NetworkMessage: the 92-byte big-endian header of every chat frame and one received
// frame (payload, source address, header copy). Written and read by TovanMessenger; the chat
// manager reads recipient and payload. Stands on Serialization and NetworkAddress.
//
// Frame layout (big-endian): 0 length u32 | 4 routing u8 | 5 encryption u8 | 6 session id u64 |
// 14 sender id 36 bytes | 50 recipient id 36 bytes | 86 game id u16 | 88 session byte u8 |
// 89 reserved u8 | 90 reserved u16 | 92 payload (length bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "net/NetworkAddress.h"

namespace TovanNet {

enum eMessageRoutingType : uint8_t { ROUTING_ROOM = 1, ROUTING_REGISTER = 254 };
enum eMessageEncryptionType : uint8_t { ENCRYPTION_NONE = 0 };

class TCPHeader {
 public:
  static constexpr size_t kSize = 92;
  static constexpr size_t kIdSize = 36;

  TCPHeader() = default;
  // Copies 36 bytes of each id (null ids give zero bytes).
  TCPHeader(uint32_t length, uint8_t routing, uint8_t encryption, uint64_t sessionId, const uint8_t* senderId,
            const uint8_t* recipientId, uint16_t gameId, uint8_t sessionByte);

  // Writes the 92 bytes into out (which holds at least 92) and sets length to 92.
  void serialize(uint8_t* out, size_t& length) const;
  // Reads 92 bytes; false (nothing changed) when fewer are given.
  bool deserialize(const uint8_t* in, size_t length);

  uint32_t getLength() const { return length_; }
  std::string getRecipientID() const;
  uint8_t routing() const { return routing_; }
  uint8_t encryption() const { return encryption_; }
  uint64_t sessionId() const { return sessionId_; }
  const uint8_t* senderId() const { return senderId_; }
  const uint8_t* recipientId() const { return recipientId_; }
  uint16_t gameId() const { return gameId_; }
  uint8_t sessionByte() const { return sessionByte_; }

 private:
  uint32_t length_ = 0;
  uint8_t routing_ = 0;
  uint8_t encryption_ = 0;
  uint64_t sessionId_ = 0;
  uint8_t senderId_[kIdSize] = {};
  uint8_t recipientId_[kIdSize] = {};
  uint16_t gameId_ = 0;
  uint8_t sessionByte_ = 0;
  uint8_t reserved8_ = 0;
  uint16_t reserved16_ = 0;
};

class NetworkMessage {
 public:
  NetworkMessage() = default;
  NetworkMessage(const uint8_t* data, uint32_t length, const NetworkAddress& source, const TCPHeader& header);
  NetworkMessage(const NetworkMessage& other);
  NetworkMessage& operator=(const NetworkMessage& other);
  NetworkMessage(NetworkMessage&& other) noexcept;
  NetworkMessage& operator=(NetworkMessage&& other) noexcept;
  ~NetworkMessage();

  void setData(const uint8_t* data, uint32_t length);
  void clearData();
  // Takes one received frame, a 92-byte header then its payload, from size bytes: decodes the
  // header into this message, copies the payload and resets the source address. False, with the
  // message unchanged, when the bytes do not hold the whole frame.
  bool readFrame(const uint8_t* frame, size_t size);

  const uint8_t* data() const { return data_; }
  uint32_t length() const { return length_; }
  const NetworkAddress& source() const { return source_; }
  const TCPHeader& header() const { return header_; }

 private:
  uint8_t* data_ = nullptr;
  uint32_t length_ = 0;
  NetworkAddress source_;
  TCPHeader header_;
};

// The 36-byte recipient id of a chat room: the room number's low byte, then 35 zero bytes.
std::string RoomRecipientId(int room);

}  // namespace TovanNet
