/*
 * Writes the two size bytes of the language index, then one record per language in the order
 * given, since a language's position is its index. The sizes are checked against each other before
 * any record goes out.
 */
#include "tools/bundle/LanguageIndex.h"

#include "tools/bundle/ByteWriter.h"

namespace bundle {

Encoded EncodeLanguageIndex(const LanguageIndexDescription& index) {
  ByteWriter out;
  int64_t count = static_cast<int64_t>(index.languages.size());
  // The field holds the last index, not the number of entries: 3 languages give 2.
  int64_t tableSize = index.nameTableSize ? *index.nameTableSize : (count > 0 ? count - 1 : 0);
  out.Put(Field::kU8, count, "language count");
  out.Put(Field::kU8, tableSize, "language name table size");
  // Skipped after a failed Put, so the range error stays the one reported.
  if (out.ok() && count > tableSize + 1) {
    out.Fail(MakeBundleError(BundleError::kInvalid, std::to_string(count) +
                                                        " languages do not fit a name table of " +
                                                        std::to_string(tableSize + 1) + " entries"));
  }
  for (size_t i = 0; i < index.languages.size() && out.ok(); ++i) {
    const Language& language = index.languages[i];
    std::string what = "language " + std::to_string(i) + " ";
    out.Put(Field::kU8, language.number, what + "number");
    out.Put(Field::kU16BE, static_cast<int64_t>(language.name.size()), what + "name length");
    out.Raw(reinterpret_cast<const uint8_t*>(language.name.data()), language.name.size());
  }
  return std::move(out).Finish();
}

}  // namespace bundle
