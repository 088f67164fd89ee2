// The language index and the text pack: the languages the texts come in, and every user-visible
// text by language and pack as glyph strings for the bitmap fonts. The engine's text manager reads
// them (vuz/legacy/TextManager), the bundle writers write them (tools/bundle/LanguageIndex,
// TextPack). Stands on nothing.
//
// Language index "I": uint8 language count L; uint8 name table size S (the reader makes room for
//   S + 1 names, so L must not exceed S + 1); L records: uint8 language number, uint16 big-endian
//   name length n, n bytes of name in plain characters (converted through the character list).
// Text pack "texts" (16-bit big-endian values; every offset counts from the byte right after the
//   value holding it):
//   language table: one uint16 r1 per language; language l's block starts at 2l + 2 + r1.
//   block: one int16 r2 per pack; pack p's record starts at block + 2p + 2 + r2.
//   record: int16 first text id, int16 text count N, N texts of int16 length n and n glyph bytes.
// The 16-bit offsets bound the file: a language block starts within 65535 bytes of its table
// entry and a record within 32767 bytes of its.
#pragma once

namespace VUZ::Formats::Text {

// The files' names in the bundle.
constexpr const char* kLanguageIndexFile = "I";
constexpr const char* kTextPackFile = "texts";

}  // namespace VUZ::Formats::Text
