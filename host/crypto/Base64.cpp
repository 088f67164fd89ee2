#include "host/crypto/Base64.h"

#include <array>

namespace host::crypto {

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr int8_t kInvalid = -1;

// Maps a character to its 6-bit value, or kInvalid.
using DecodeTable = std::array<int8_t, 256>;

constexpr DecodeTable MakeTable(const char* alphabet) {
  DecodeTable table{};
  for (auto& v : table) v = kInvalid;
  for (int i = 0; i < 64; ++i) table[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
  return table;
}

constexpr DecodeTable kStandardTable = MakeTable(kStandard);
constexpr DecodeTable kUrlSafeTable = MakeTable(kUrlSafe);

std::string Encode(const void* data, size_t size, const char* alphabet, bool pad) {
  const auto* in = static_cast<const uint8_t*>(data);
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += alphabet[(v >> 6) & 63];
    out += alphabet[v & 63];
  }
  size_t rest = size - i;
  if (rest > 0) {
    uint32_t v = uint32_t{in[i]} << 16;
    if (rest == 2) v |= uint32_t{in[i + 1]} << 8;
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    if (rest == 2) out += alphabet[(v >> 6) & 63];
    if (pad) out.append(rest == 1 ? "==" : "=");
  }
  return out;
}

// Decodes a run of alphabet characters (no padding); the run's length modulo 4 must not be 1.
std::optional<Bytes> DecodeDigits(std::string_view digits, const DecodeTable& table) {
  if (digits.size() % 4 == 1) return std::nullopt;
  Bytes out;
  out.reserve(digits.size() / 4 * 3 + 2);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : digits) {
    int8_t v = table[static_cast<uint8_t>(c)];
    if (v == kInvalid) return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  return out;
}

// Splits off trailing "=" and checks the padded form: a multiple of four characters with at
// most two "=". Returns the digits, or nothing when the padding is wrong.
std::optional<std::string_view> StripPadding(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t end = text.size();
  while (end > 0 && text[end - 1] == '=') --end;
  if (text.size() - end > 2) return std::nullopt;
  return text.substr(0, end);
}

}  // namespace

std::string Base64Encode(const void* data, size_t size) {
  return Encode(data, size, kStandard, true);
}

std::string Base64UrlEncode(const void* data, size_t size) {
  return Encode(data, size, kUrlSafe, false);
}

std::optional<Bytes> Base64Decode(std::string_view text, Base64Decoding mode) {
  std::string kept;
  if (mode == Base64Decoding::IgnoreUnknown) {
    kept.reserve(text.size());
    for (char c : text) {
      if (c == '=' || kStandardTable[static_cast<uint8_t>(c)] != kInvalid) kept += c;
    }
    text = kept;
  }
  std::optional<std::string_view> digits = StripPadding(text);
  if (!digits) return std::nullopt;
  // A "=" left inside the digits (padding in the middle) fails as an invalid character.
  return DecodeDigits(*digits, kStandardTable);
}

std::optional<Bytes> Base64UrlDecode(std::string_view text) {
  std::string_view digits = text;
  if (!text.empty() && text.back() == '=') {
    std::optional<std::string_view> stripped = StripPadding(text);
    if (!stripped) return std::nullopt;
    digits = *stripped;
  }
  return DecodeDigits(digits, kUrlSafeTable);
}

}  // namespace host::crypto
