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

size_t serialize_uint16(uint16_t value, uint8_t* out);
size_t deserialize_uint16(uint16_t& value, const uint8_t* in);
size_t serialize_uint32(uint32_t value, uint8_t* out);
size_t deserialize_uint32(uint32_t& value, const uint8_t* in);
size_t serialize_uint64(uint64_t value, uint8_t* out);
size_t deserialize_uint64(uint64_t& value, const uint8_t* in);
// Unsigned 32-bit length n, then the n bytes; returns n + 4.
size_t serialize_string(const std::string& text, uint8_t* out);
size_t deserialize_string(std::string& text, const uint8_t* in);

// The string form read from at most `available` bytes: returns n + 4, or 0 (text untouched) when
// the length field or the announced bytes do not fit.
size_t deserialize_string_bounded(std::string& text, const uint8_t* in, size_t available);

}  // namespace Serialization
}  // namespace TovanNet
