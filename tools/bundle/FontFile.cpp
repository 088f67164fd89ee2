/*
 * Serialises a font description in one forward pass: optional magic, header with the record
 * counts, glyph records, then composite records. Each field goes through the writer with its width
 * and a label, so a value that does not fit is reported by record and field. The writer carries
 * that error to Finish, which yields either the whole file or the error.
 */
#include "tools/bundle/FontFile.h"

#include <string>

#include "tools/bundle/ByteWriter.h"
#include "vuz/formats/FontFormat.h"

namespace bundle {

Encoded EncodeFont(const FontDescription& font) {
  ByteWriter out;
  // The plain form has no field for a composite count, so composites are refused before any byte
  // is written.
  if (!font.extended && !font.composites.empty()) {
    out.Fail(
        MakeBundleError(BundleError::kInvalid, "composite glyphs need the extended (\"FAC\") font form"));
    return std::move(out).Finish();
  }
  if (font.extended) {
    out.Raw(reinterpret_cast<const uint8_t*>(VUZ::Formats::FontFile::kExtendedMagic),
            VUZ::Formats::FontFile::kMagicSize);
  }
  out.Put(Field::kU8, font.height, "font height");
  out.U8(0);
  out.Put(Field::kI8, font.spaceWidth, "font space width");
  out.Put(Field::kI8, font.letterSpacing, "font letter spacing");
  out.Put(Field::kU16BE, static_cast<int64_t>(font.glyphs.size()), "font glyph count");
  if (font.extended)
    out.Put(Field::kU16BE, static_cast<int64_t>(font.composites.size()), "font composite count");
  out.U16BE(0);
  // A count that already failed skips both loops: 70000 glyphs stop here with no label built. A
  // glyph record takes 8 bytes.
  for (size_t i = 0; i < font.glyphs.size() && out.ok(); ++i) {
    const FontGlyph& g = font.glyphs[i];
    std::string what = "glyph record " + std::to_string(i) + " ";
    out.Put(Field::kU8, g.glyph, what + "glyph number");
    out.Put(Field::kI8, g.advance, what + "advance");
    out.Put(Field::kI8, g.height, what + "height");
    out.Put(Field::kU16BE, g.textureX, what + "texture x");
    out.Put(Field::kU16BE, g.textureY, what + "texture y");
    out.Put(Field::kI8, g.baseline, what + "baseline offset");
  }
  for (size_t i = 0; i < font.composites.size() && out.ok(); ++i) {
    const FontComposite& c = font.composites[i];
    std::string what = "composite record " + std::to_string(i) + " ";
    out.Put(Field::kU8, c.glyph, what + "glyph number");
    out.Put(Field::kI8, c.advance, what + "advance");
    out.Put(Field::kI8, c.height, what + "height");
    out.Put(Field::kI8, c.baseline, what + "baseline offset");
    // Two parts of 3 bytes follow 4 bytes of metrics, so a composite record takes 10 bytes.
    for (const FontCompositePart& part : c.parts) {
      out.Put(Field::kU8, part.glyph, what + "part glyph");
      out.Put(Field::kI8, part.x, what + "part x offset");
      out.Put(Field::kI8, part.y, what + "part y offset");
    }
  }
  return std::move(out).Finish();
}

}  // namespace bundle
