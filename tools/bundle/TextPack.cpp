/*
 * Writes a tree of offset tables: one slot per language, each leading to a block with one slot per
 * pack, each leading to that pack's first id, count and length-prefixed texts. Slots are written
 * as zeros and patched when their target's position is known. Equal pack counts are checked before
 * anything is written.
 */
#include "tools/bundle/TextPack.h"

#include <string>

#include "tools/bundle/ByteWriter.h"

namespace bundle {

Encoded EncodeTexts(const TextsDescription& texts) {
  ByteWriter out;
  const size_t languageCount = texts.languages.size();
  // With no languages the pack count is 0 and the loops write nothing.
  const size_t packCount = languageCount ? texts.languages[0].packs.size() : 0;
  for (size_t l = 0; l < languageCount; ++l) {
    if (texts.languages[l].packs.size() != packCount) {
      out.Fail(MakeBundleError(BundleError::kInvalid, "language " + std::to_string(l) + " has " +
                                                          std::to_string(texts.languages[l].packs.size()) +
                                                          " text packs; language 0 has " +
                                                          std::to_string(packCount)));
      return std::move(out).Finish();
    }
  }

  for (size_t l = 0; l < languageCount; ++l) out.U16BE(0);  // patched below
  for (size_t l = 0; l < languageCount && out.ok(); ++l) {
    const size_t block = out.size();
    // An offset counts from the end of its own two-byte slot, not from the start of the file. With
    // two languages the first block starts at byte 4, so slot 0 holds 4 - 2 = 2.
    out.PatchAt(2 * l, Field::kU16BE, static_cast<int64_t>(block - (2 * l + 2)),
                "offset of language " + std::to_string(l) + "'s texts");
    for (size_t p = 0; p < packCount; ++p) out.I16BE(0);  // patched below
    for (size_t p = 0; p < packCount && out.ok(); ++p) {
      const TextPackContent& pack = texts.languages[l].packs[p];
      std::string where = "language " + std::to_string(l) + " pack " + std::to_string(p);
      const size_t entry = block + 2 * p;
      // Same rule, but signed: a pack starting more than 32767 bytes past its slot does not fit.
      out.PatchAt(entry, Field::kI16BE, static_cast<int64_t>(out.size() - (entry + 2)), "offset of " + where);
      if (pack.firstId < 0) {
        out.Fail(MakeBundleError(BundleError::kOutOfRange, where + ": first text id must not be negative"));
        break;
      }
      out.Put(Field::kI16BE, pack.firstId, where + " first text id");
      out.Put(Field::kI16BE, static_cast<int64_t>(pack.texts.size()), where + " text count");
      for (size_t t = 0; t < pack.texts.size() && out.ok(); ++t) {
        out.Put(Field::kI16BE, static_cast<int64_t>(pack.texts[t].size()),
                where + " text " + std::to_string(t) + " length");
        out.Raw(pack.texts[t]);
      }
    }
  }
  return std::move(out).Finish();
}

}  // namespace bundle
