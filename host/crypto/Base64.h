// Base64: the standard alphabet with "=" padding and the URL-safe alphabet without padding
// (RFC 4648 sections 4 and 5). Used for signatures and tokens of the clients, and for binary
// values in text payloads. Decoding returns nothing on malformed text. Standard library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/Value.h"

namespace host::crypto {

enum class Base64Decoding {
  // Only alphabet characters and trailing padding; any other character (line breaks included)
  // fails the decode.
  Strict,
  // Characters outside the alphabet (line breaks, blanks, anything else) are skipped before
  // decoding, as for wrapped text from mail or files. "=" is still only valid at the end.
  IgnoreUnknown,
};

// Standard alphabet, padded to a multiple of four characters, no line breaks.
std::string Base64Encode(const void* data, size_t size);
inline std::string Base64Encode(const Bytes& bytes) {
  return Base64Encode(bytes.data(), bytes.size());
}
inline std::string Base64Encode(std::string_view text) {
  return Base64Encode(text.data(), text.size());
}

// Decodes standard base64. The text (after skipping, with IgnoreUnknown) must be a multiple of
// four characters with at most two "=" at the end. Unused low bits of the last character are
// ignored. Nothing when the text is malformed; an empty text gives empty bytes.
std::optional<Bytes> Base64Decode(std::string_view text, Base64Decoding mode = Base64Decoding::Strict);

// URL-safe alphabet ("-" and "_" for "+" and "/"), no padding: n bytes give (8n + 5) / 6
// characters.
std::string Base64UrlEncode(const void* data, size_t size);
inline std::string Base64UrlEncode(const Bytes& bytes) {
  return Base64UrlEncode(bytes.data(), bytes.size());
}
inline std::string Base64UrlEncode(std::string_view text) {
  return Base64UrlEncode(text.data(), text.size());
}

// Decodes URL-safe base64, with or without padding (padding, when present, must be
// complete). Nothing when the text holds a character outside the alphabet or has an
// impossible length.
std::optional<Bytes> Base64UrlDecode(std::string_view text);

}  // namespace host::crypto
