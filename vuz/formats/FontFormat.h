// The character list and bitmap font formats, and the glyph codes of text in glyph form. The
// engine's fonts read them (vuz/legacy/Font), the bundle writers write them
// (tools/bundle/CharacterList, FontFile). Stands on nothing.
//
// Character list (big-endian): uint16 N, then N entries of 2 bytes whose second byte is the
//   8-bit character of glyph number i (the first byte is not read).
// Font file (16-bit values big-endian): either "FAC" (extended form) then height, one unused
//   byte and the space width, or (plain form) height, one unused byte and the space width; then
//   int8 letter spacing, uint16 glyph record count G, (extended only) uint16 composite count C,
//   a 16-bit value not read; G glyph records of 8 bytes: uint8 glyph, int8 advance, int8 height,
//   uint16 texture x, uint16 texture y, int8 baseline offset; C composite records of 10 bytes:
//   uint8 glyph, int8 advance, int8 height, int8 baseline offset, then two parts of uint8 glyph,
//   int8 x offset, int8 y offset.
#pragma once

#include <cstdint>

namespace VUZ::Formats::FontFile {

// Glyph codes with a meaning of their own in glyph text.
constexpr uint8_t kGlyphSpace = 0;  // the only place lines break between words
constexpr uint8_t kGlyphLineBreak = 254;
constexpr uint8_t kGlyphEscape = 255;  // the byte after it is skipped

// Character list.
constexpr int kCharListHeaderSize = 2;
constexpr int kCharListEntrySize = 2;

// Font file: the magic of the extended form, the bytes before the first record in each form,
// and the sizes of the records.
constexpr char kExtendedMagic[] = "FAC";
constexpr int kMagicSize = 3;
constexpr int kPlainFixedSize = 8;      // height, unused, space width, spacing, G, unused16
constexpr int kExtendedFixedSize = 13;  // "FAC", height, unused, space width, spacing, G, C, unused16
constexpr int kGlyphRecordSize = 8;
constexpr int kCompositeRecordSize = 10;

}  // namespace VUZ::Formats::FontFile
