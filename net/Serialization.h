// Serialization: the big-endian field codec of the chat frame and its payloads (16, 32 and 64-bit
// numbers and length-prefixed strings). Each function writes into or reads from a caller's buffer
// that is large enough and returns the bytes written or consumed. The bounded readers below are
// what code reading outside input calls. Stands on the standard library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace TovanNet {
namespace Serialization {

// The fixed-width numbers are inline: the frame layer reads several per received frame.
inline size_t serialize_uint16(uint16_t value, uint8_t* out) {
  out[0] = static_cast<uint8_t>(value >> 8);
  out[1] = static_cast<uint8_t>(value);
  return 2;
}

inline size_t deserialize_uint16(uint16_t& value, const uint8_t* in) {
  value = static_cast<uint16_t>((static_cast<unsigned>(in[0]) << 8) | in[1]);
  return 2;
}

inline size_t serialize_uint32(uint32_t value, uint8_t* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  return 4;
}

inline size_t deserialize_uint32(uint32_t& value, const uint8_t* in) {
  value = (static_cast<uint32_t>(in[0]) << 24) | (static_cast<uint32_t>(in[1]) << 16) |
          (static_cast<uint32_t>(in[2]) << 8) | static_cast<uint32_t>(in[3]);
  return 4;
}

inline size_t serialize_uint64(uint64_t value, uint8_t* out) {
  serialize_uint32(static_cast<uint32_t>(value >> 32), out);
  serialize_uint32(static_cast<uint32_t>(value), out + 4);
  return 8;
}

inline size_t deserialize_uint64(uint64_t& value, const uint8_t* in) {
  uint32_t high = 0, low = 0;
  deserialize_uint32(high, in);
  deserialize_uint32(low, in + 4);
  value = (static_cast<uint64_t>(high) << 32) | low;
  return 8;
}

// Unsigned 32-bit length n, then the n bytes; returns n + 4.
size_t serialize_string(const std::string& text, uint8_t* out);
size_t deserialize_string(std::string& text, const uint8_t* in);

// The string form read from at most `available` bytes: returns n + 4, or 0 (text untouched) when
// the length field or the announced bytes do not fit.
size_t deserialize_string_bounded(std::string& text, const uint8_t* in, size_t available);

}  // namespace Serialization
}  // namespace TovanNet
