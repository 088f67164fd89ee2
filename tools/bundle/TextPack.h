// TextPack: writes the text file that holds every user-visible text of the game, by language and by
// pack, as glyph strings ready for the bitmap fonts. Used by mkbundle and by text fixtures of tests.
// Stands on ByteWriter; CharacterList's ToGlyphs turns plain text into glyph strings.
//
// The layout is described once, in vuz/formats/TextFormat.h, which the engine's reader uses too.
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
