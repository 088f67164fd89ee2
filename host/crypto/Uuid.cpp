/*
 * Makes random UUIDs and converts between 16 raw octets and 36-character text. Text and byte
 * inputs are checked for exact size before they are copied, which keeps the copies within the
 * fixed-size arrays.
 */
#include "host/crypto/Uuid.h"

#include <uuid/uuid.h>

#include <algorithm>

#include "host/crypto/SecureRandom.h"

namespace host::crypto {

Uuid Uuid::Random() {
  Octets octets;
  if (FillSecureRandom(octets.data(), octets.size())) {
    // Keeps the low nibble and sets the high one to 4: 0xB7 becomes 0x47.
    octets[6] = static_cast<uint8_t>((octets[6] & 0x0F) | 0x40);  // version 4
    // Forces the top two bits to binary 10: 0xFF becomes 0xBF.
    octets[8] = static_cast<uint8_t>((octets[8] & 0x3F) | 0x80);  // RFC 4122 variant
  } else {
    // No secure source: libuuid still produces a unique (if less unpredictable) version 4.
    uuid_generate_random(octets.data());
  }
  return Uuid(octets);
}

std::optional<Uuid> Uuid::Parse(std::string_view text) {
  // libuuid wants a terminated string of exactly the canonical length.
  if (text.size() != 36) return std::nullopt;
  char buffer[37];
  std::copy(text.begin(), text.end(), buffer);
  buffer[36] = '\0';
  Octets octets;
  if (uuid_parse(buffer, octets.data()) != 0) return std::nullopt;
  return Uuid(octets);
}

std::optional<Uuid> Uuid::FromBytes(const Bytes& bytes) {
  if (bytes.size() != 16) return std::nullopt;
  Octets octets;
  std::copy(bytes.begin(), bytes.end(), octets.begin());
  return Uuid(octets);
}

std::string Uuid::ToString(UuidCase letters) const {
  // Room for 36 characters plus the terminator libuuid writes; the returned string leaves the
  // terminator out.
  char buffer[37];
  if (letters == UuidCase::Upper) {
    uuid_unparse_upper(octets_.data(), buffer);
  } else {
    uuid_unparse_lower(octets_.data(), buffer);
  }
  return std::string(buffer, 36);
}

bool Uuid::IsNil() const {
  return std::all_of(octets_.begin(), octets_.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace host::crypto
