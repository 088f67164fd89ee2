// LzoBlock: bounded unpacking of compressed level and model files.
#include "vuz/gamelogic/LzoBlock.h"

#include <lzo/lzo1x.h>

namespace VUZ::GameLogic {

namespace {

// The bytes are joined as unsigned values, so the result does not depend on the machine's byte
// order: 64 6F 7A 6C reads as 0x6C7A6F64.
int32_t ReadLe32(const unsigned char* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

}  // namespace

bool IsLzoBlock(const unsigned char* data, size_t size) {
  return data != nullptr && size >= 4 && ReadLe32(data) == kLzoBlockMagic;
}

unsigned char* UnpackLzoBlock(const unsigned char* data, size_t size, int32_t& unpacked) {
  unpacked = 0;
  if (data == nullptr || size < static_cast<size_t>(kLzoBlockHeader) || !IsLzoBlock(data, size))
    return nullptr;
  // Runs once, on the first block that passes the header test; a failure is remembered and refuses
  // every later block.
  static const bool ready = lzo_init() == LZO_E_OK;
  if (!ready) return nullptr;
  const int32_t block = ReadLe32(data + 4);
  const int32_t length = ReadLe32(data + 8);
  // The lower bound comes first, so the cast never sees a negative length. Bytes after the block
  // are allowed and ignored.
  if (block < kLzoBlockHeader || static_cast<size_t>(block) > size) return nullptr;
  if (length <= 0 || length > kLzoBlockMaxUnpacked) return nullptr;
  // The product is 64-bit and cannot overflow. A block of 26 has 10 data bytes, so a length above
  // 2560 is refused.
  if (length > kLzoMaxExpansion * (block - kLzoBlockHeader)) return nullptr;
  auto* out = new unsigned char[static_cast<size_t>(length)];
  // Holds the buffer's capacity going in and the bytes written coming out.
  lzo_uint produced = static_cast<lzo_uint>(length);
  const int result = lzo1x_decompress_safe(
      data + kLzoBlockHeader, static_cast<lzo_uint>(block - kLzoBlockHeader), out, &produced, nullptr);
  if (result != LZO_E_OK || produced != static_cast<lzo_uint>(length)) {
    delete[] out;
    return nullptr;
  }
  unpacked = length;
  return out;
}

}  // namespace VUZ::GameLogic
