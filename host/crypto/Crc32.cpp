/*
 * Keeps a running CRC-32 in value_ by means of zlib, so a message passed in pieces gives the same
 * result as in one call. The one-shot and file forms each run a local object through Update.
 */
#include "host/crypto/Crc32.h"

#include <zlib.h>

#include "host/core/AtomicFile.h"

namespace host::crypto {

void Crc32::Update(const void* data, size_t size) {
  if (size == 0 || data == nullptr) return;
  // zlib takes a 32-bit length; feed larger inputs in chunks.
  const auto* p = static_cast<const Bytef*>(data);
  constexpr size_t kChunk = size_t{1} << 30;
  // zlib's crc32 takes and returns the finished value, so value_ can be read between updates and
  // still be continued.
  uLong crc = value_;
  while (size > 0) {
    size_t n = size < kChunk ? size : kChunk;
    crc = crc32(crc, p, static_cast<uInt>(n));
    p += n;
    size -= n;
  }
  value_ = static_cast<uint32_t>(crc);
}

uint32_t Crc32::Compute(const void* data, size_t size) {
  Crc32 crc;
  crc.Update(data, size);
  return crc.value();
}

ErrorPtr Crc32::OfFile(const std::string& path, uint32_t* crc, uint64_t* size, uint64_t maxBytes) {
  Crc32 sum;
  uint64_t total = 0;
  if (ErrorPtr error = ReadFileInSlices(
          path, maxBytes, [&sum](const uint8_t* data, size_t n) { sum.Update(data, n); }, &total))
    return error;
  // Both outputs are optional and stay untouched when reading fails.
  if (crc != nullptr) *crc = sum.value();
  if (size != nullptr) *size = total;
  return nullptr;
}

}  // namespace host::crypto
