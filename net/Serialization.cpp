/*
 * Writes and reads strings as a length field followed by the raw bytes; only the bounded reader
 * checks that length against the bytes at hand.
 */
#include "net/Serialization.h"

#include <cstring>

namespace TovanNet {
namespace Serialization {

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
  // available is at least 4 here, so the subtraction cannot wrap; with 10 available, a length of 6
  // fits and 7 returns 0.
  if (length > available - 4) return 0;
  text.assign(reinterpret_cast<const char*>(in + 4), length);
  return static_cast<size_t>(length) + 4;
}

}  // namespace Serialization
}  // namespace TovanNet
