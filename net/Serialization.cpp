#include "net/Serialization.h"

#include <cstring>

namespace TovanNet {
namespace Serialization {

size_t serialize_uint16(uint16_t value, uint8_t* out) {
  out[0] = static_cast<uint8_t>(value >> 8);
  out[1] = static_cast<uint8_t>(value);
  return 2;
}

size_t deserialize_uint16(uint16_t& value, const uint8_t* in) {
  value = static_cast<uint16_t>((static_cast<unsigned>(in[0]) << 8) | in[1]);
  return 2;
}

size_t serialize_uint32(uint32_t value, uint8_t* out) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(value >> (24 - 8 * i));
  return 4;
}

size_t deserialize_uint32(uint32_t& value, const uint8_t* in) {
  value = (static_cast<uint32_t>(in[0]) << 24) | (static_cast<uint32_t>(in[1]) << 16) |
          (static_cast<uint32_t>(in[2]) << 8) | static_cast<uint32_t>(in[3]);
  return 4;
}

size_t serialize_uint64(uint64_t value, uint8_t* out) {
  serialize_uint32(static_cast<uint32_t>(value >> 32), out);
  serialize_uint32(static_cast<uint32_t>(value), out + 4);
  return 8;
}

size_t deserialize_uint64(uint64_t& value, const uint8_t* in) {
  uint32_t high = 0, low = 0;
  deserialize_uint32(high, in);
  deserialize_uint32(low, in + 4);
  value = (static_cast<uint64_t>(high) << 32) | low;
  return 8;
}

size_t serialize_string(const std::string& text, uint8_t* out) {
  serialize_uint32(static_cast<uint32_t>(text.size()), out);
  if (!text.empty()) std::memcpy(out + 4, text.data(), text.size());
  return text.size() + 4;
}

size_t deserialize_string(std::string& text, const uint8_t* in) {
  uint32_t length = 0;
  deserialize_uint32(length, in);
  text.assign(reinterpret_cast<const char*>(in + 4), length);
  return static_cast<size_t>(length) + 4;
}

size_t deserialize_string_bounded(std::string& text, const uint8_t* in, size_t available) {
  if (in == nullptr || available < 4) return 0;
  uint32_t length = 0;
  deserialize_uint32(length, in);
  if (length > available - 4) return 0;
  text.assign(reinterpret_cast<const char*>(in + 4), length);
  return static_cast<size_t>(length) + 4;
}

}  // namespace Serialization
}  // namespace TovanNet
