// LzoBlock: the compressed wrapper shared by level files and model files: a 16-byte header of four
// little-endian int32 values (the magic 0x6C7A6F64, the block length B including the header, the
// unpacked length U, a value not used) followed by B - 16 bytes of LZO1X data. Unpacking is bounded
// by U, and U by the bytes present. Used by GameLevel and the POD importer. Stands on liblzo2.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VUZ::GameLogic {

constexpr int32_t kLzoBlockMagic = 0x6C7A6F64;
constexpr int kLzoBlockHeader = 16;
// Largest unpacked size accepted (a bound against hostile headers).
constexpr int32_t kLzoBlockMaxUnpacked = 64 * 1024 * 1024;
// Most bytes LZO1X data unpacks to per byte of it: a long match grows by 255 bytes for each further
// byte of its length, and nothing grows faster. A header whose unpacked length the data present
// cannot give is refused before the buffer is allocated.
constexpr int64_t kLzoMaxExpansion = 256;

// True when the bytes start with the magic.
bool IsLzoBlock(const unsigned char* data, size_t size);
// Unpacks a whole block into a new array of exactly U bytes (the caller frees it with delete[]);
// null when the header is inconsistent with the data, the stream is corrupt or it does not give
// exactly U bytes.
unsigned char* UnpackLzoBlock(const unsigned char* data, size_t size, int32_t& unpacked);

}  // namespace VUZ::GameLogic
