// TextPack: writes the text file that holds every user-visible text of the game, by language and by
// pack, as glyph strings ready for the bitmap fonts. Used by mkbundle and by text fixtures of tests.
// Stands on ByteWriter; CharacterList's ToGlyphs turns plain text into glyph strings.
//
// File (16-bit big-endian values; every offset counts from the byte right after the value holding
// it). This writer lays it out as: the language table, then per language its block.
//   language table: one uint16 r1 per language; language l's block starts at 2l + 2 + r1.
//   block: one int16 r2 per pack; pack p's record starts at block + 2p + 2 + r2; the pack records of
//     the language follow the table in pack order.
//   record: int16 first text id, int16 text count N, N texts of int16 length n and n glyph bytes.
// The 16-bit offsets bound the file: a language block must start within 65535 bytes of its table
// entry and a record within 32767 bytes of its; a layout beyond that is refused.
#pragma once

#include <vector>

#include "host/core/Value.h"
#include "tools/bundle/Encoded.h"

namespace bundle {

struct TextPackContent {
  int firstId = 0;                 // int16, not negative; the pack's texts get ids firstId, firstId + 1, ...
  std::vector<host::Bytes> texts;  // glyph strings, at most 32767 texts of at most 32767 glyphs
};

struct TextLanguage {
  std::vector<TextPackContent> packs;
};

struct TextsDescription {
  // Indexed by language index (as in the language index file), then by pack number. Every language
  // has the same number of packs: the engine loads pack p of whichever language is current.
  std::vector<TextLanguage> languages;
};

Encoded EncodeTexts(const TextsDescription& texts);

}  // namespace bundle
