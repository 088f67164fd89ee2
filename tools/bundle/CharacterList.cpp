/*
 * Encodes the list of characters a font covers and translates text into positions in such a list.
 * Both functions must be given the same list in the same order, since a glyph number is simply the
 * index of a character in it.
 */
#include "tools/bundle/CharacterList.h"

#include <cstdio>

#include "tools/bundle/ByteWriter.h"

namespace bundle {

Encoded EncodeCharacterList(std::string_view characters) {
  ByteWriter out;
  // Put refuses a list of more than 65535 characters, and the writes in the loop then have no
  // effect.
  out.Put(Field::kU16BE, static_cast<int64_t>(characters.size()), "character list length");
  for (char c : characters) {
    // Each character takes two bytes, high byte first and zero: the list "A" becomes 00 01 00 41.
    out.U8(0);
    out.U8(static_cast<uint8_t>(c));
  }
  return std::move(out).Finish();
}

Encoded ToGlyphs(std::string_view characters, std::string_view text) {
  host::Bytes glyphs;
  glyphs.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Handled before the lookup, so a line break needs no entry in the list.
    if (c == '\n') {
      glyphs.push_back(kGlyphLineBreak);
      continue;
    }
    // Finds the first occurrence, so duplicates in the list are never used: with "abc", the text
    // "cab" gives 2, 0, 1.
    size_t at = characters.find(c);
    if (at == std::string_view::npos || at >= kGlyphLineBreak) {
      char hex[8];
      // Going through uint8_t keeps a negative char from being widened to eight hex digits.
      std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(static_cast<uint8_t>(c)));
      return {{},
              MakeBundleError(BundleError::kInvalid,
                              std::string("character ") + hex + " at position " + std::to_string(i) +
                                  (at == std::string_view::npos ? " is not in the character list"
                                                                : " lies beyond glyph number 253"))};
    }
    glyphs.push_back(static_cast<uint8_t>(at));
  }
  return {std::move(glyphs), nullptr};
}

}  // namespace bundle
