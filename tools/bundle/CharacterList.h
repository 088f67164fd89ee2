// CharacterList: writes the character list file that every bitmap font shares (glyph number i is
// the i-th character of the list) and turns plain text into glyph numbers the way the engine does.
// Used by mkbundle and by the font and text fixtures of tests. Stands on ByteWriter.
// The layout is described in vuz/formats/FontFormat.h, which the engine's reader uses too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/core/Value.h"
#include "tools/bundle/Encoded.h"
#include "vuz/formats/FontFormat.h"

namespace bundle {

// Glyph numbers with a meaning of their own in glyph strings.
inline constexpr uint8_t kGlyphSpace = VUZ::Formats::FontFile::kGlyphSpace;
inline constexpr uint8_t kGlyphLineBreak = VUZ::Formats::FontFile::kGlyphLineBreak;
inline constexpr uint8_t kGlyphEscape = VUZ::Formats::FontFile::kGlyphEscape;

// characters[i] is the 8-bit character of glyph number i; at most 65535 characters.
Encoded EncodeCharacterList(std::string_view characters);

// The glyph numbers of text: '\n' becomes the line break, any other byte its first position in
// characters. A byte that is not in the list, or a position above 253 (254 and 255 are taken),
// makes the conversion fail with an error naming the byte.
Encoded ToGlyphs(std::string_view characters, std::string_view text);

}  // namespace bundle
