// Crc32: the standard CRC-32 (ISO-HDLC / IEEE 802.3: reflected polynomial 0xEDB88320, initial
// value and final complement all ones), streamed or in one call. Theme-pack downloads and the
// analytics session report check their bytes with it, and a theme's record of its check names
// its files' CRC-32s, which every start reads again (OfFile). Stands on zlib.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/core/Error.h"
#include "host/core/Value.h"

namespace host::crypto {

class Crc32 {
 public:
  Crc32() = default;

  void Update(const void* data, size_t size);
  void Update(std::string_view text) { Update(text.data(), text.size()); }
  void Update(const Bytes& bytes) { Update(bytes.data(), bytes.size()); }

  // The CRC of everything passed so far (0 for nothing); more bytes may follow.
  uint32_t value() const { return value_; }
  void Reset() { value_ = 0; }

  static uint32_t Compute(const void* data, size_t size);
  static uint32_t Compute(std::string_view text) { return Compute(text.data(), text.size()); }
  static uint32_t Compute(const Bytes& bytes) { return Compute(bytes.data(), bytes.size()); }
  // The CRC and the length of the regular file at path, read a slice at a time (never whole in
  // memory) by host::ReadFileInSlices: it is opened and checked as every whole-file read is, so what
  // is no regular file (a folder: EISDIR; a FIFO, a device or a socket: EINVAL), a link loop
  // (ELOOP) or a file longer than maxBytes (EFBIG) is refused without waiting on it, and
  // host::OutcomeOf tells what the error means.
  static ErrorPtr OfFile(const std::string& path, uint32_t* crc, uint64_t* size, uint64_t maxBytes);

 private:
  uint32_t value_ = 0;
};

}  // namespace host::crypto
