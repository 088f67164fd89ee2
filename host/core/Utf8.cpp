/*
 * Decode alone judges whether a sequence is strict; IsValid skips ASCII in blocks and leaves the
 * rest to it, while Encode and Append go the other way and check nothing.
 */
#include "host/core/Utf8.h"

#include <cstring>

namespace host::utf8 {

size_t Decode(std::string_view text, size_t at, uint32_t* c) {
  if (at >= text.size()) return 0;
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    *c = lead;
    return 1;
  }
  size_t length = 0;
  uint32_t cp = 0, least = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, least = 0x10000;
  } else {
    return 0;  // a continuation byte, or a lead byte no character has
  }
  // Subtracting cannot wrap, since at is below the size here, and it keeps the loop's reads inside
  // the text.
  if (text.size() - at < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (next & 0x3F);
  }
  // The bytes C1 BF give 0x7F, below the 0x80 a two-byte form must reach, so they are refused; *c
  // stays untouched on failure.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  *c = cp;
  return length;
}

bool IsValid(std::string_view text) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    while (n - i >= 8) {
      uint64_t block = 0;
      std::memcpy(&block, text.data() + i, sizeof block);
      // The mask is the same in every byte, so the host's byte order does not matter.
      if ((block & 0x8080808080808080ull) != 0) break;
      i += 8;
    }
    // At the end Decode returns 0, which would make valid text ending in an ASCII block look
    // invalid.
    if (i >= n) break;
    uint32_t c = 0;
    const size_t length = Decode(text, i, &c);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

size_t Encode(uint32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  // U+20AC becomes E2 82 AC.
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

void Append(uint32_t c, std::string* out) {
  char bytes[kLongest];
  out->append(bytes, Encode(c, bytes));
}

}  // namespace host::utf8
