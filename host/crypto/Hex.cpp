/*
 * Turns bytes into hexadecimal text and back, two digits per byte with the high half first.
 * Decoding is all or nothing: one bad character discards what was decoded before it.
 */
#include "host/crypto/Hex.h"

namespace host::crypto {

namespace {

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string HexEncode(const void* data, size_t size, HexCase letters) {
  const char* digits = letters == HexCase::Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  const auto* in = static_cast<const uint8_t*>(data);
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    // For example, 0x3f splits into 3 and 15 and gives "3f".
    out += digits[in[i] >> 4];
    out += digits[in[i] & 15];
  }
  return out;
}

std::optional<Bytes> HexDecode(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = DigitValue(text[i]);
    int lo = DigitValue(text[i + 1]);
    // DigitValue's -1 must be caught before the shift below mixes it into a byte.
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return out;
}

}  // namespace host::crypto
