// Uuid: 128-bit universally unique identifiers (RFC 4122): random version-4 values, the
// canonical 36-character text (upper case as the platform prints it, or lower case) and its
// parser. Used for file names, installation and session identifiers. Stands on libuuid and
// SecureRandom.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/Value.h"

namespace host::crypto {

enum class UuidCase { Upper, Lower };

class Uuid {
 public:
  using Octets = std::array<uint8_t, 16>;

  // The nil UUID (all zeros).
  Uuid() = default;
  explicit Uuid(const Octets& octets) : octets_(octets) {}

  // A fresh random (version 4, RFC 4122 variant) UUID.
  static Uuid Random();

  // Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" with hexadecimal digits of either case.
  // Nothing for any other length, layout or character (no braces, no "urn:uuid:" prefix).
  static std::optional<Uuid> Parse(std::string_view text);

  // Nothing unless exactly 16 bytes are given.
  static std::optional<Uuid> FromBytes(const Bytes& bytes);

  // Canonical text: 8-4-4-4-12 hexadecimal digits, upper case by default.
  std::string ToString(UuidCase letters = UuidCase::Upper) const;

  const Octets& octets() const { return octets_; }
  Bytes bytes() const { return Bytes(octets_.begin(), octets_.end()); }
  bool IsNil() const;
  // The version field (high nibble of octet 6): 4 for random UUIDs.
  int version() const { return octets_[6] >> 4; }

  auto operator<=>(const Uuid&) const = default;

 private:
  Octets octets_{};
};

}  // namespace host::crypto
