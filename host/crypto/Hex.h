// Hex: bytes as hexadecimal text (two digits per byte, lower case unless asked otherwise) and
// back. Used for digests, identifiers and enciphered request queries. Standard library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/Value.h"

namespace host::crypto {

enum class HexCase { Lower, Upper };

std::string HexEncode(const void* data, size_t size, HexCase letters = HexCase::Lower);
inline std::string HexEncode(const Bytes& bytes, HexCase letters = HexCase::Lower) {
  return HexEncode(bytes.data(), bytes.size(), letters);
}

// Accepts digits of either case. Nothing when the length is odd or a character is not a
// hexadecimal digit (no blanks, separators or "0x" prefix).
std::optional<Bytes> HexDecode(std::string_view text);

}  // namespace host::crypto
