// LanguageIndex: writes the language index file (the languages the texts come in, with their
// numbers and display names) that the engine's text manager reads at start-up. Used by mkbundle and
// by text fixtures of tests. Stands on ByteWriter.
//
// The layout is described once, in vuz/formats/TextFormat.h, which the engine's reader uses too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/bundle/Encoded.h"

namespace bundle {

struct Language {
  int number = 0;    // uint8
  std::string name;  // at most 65535 bytes
};

struct LanguageIndexDescription {
  std::vector<Language> languages;  // at most 255; position = the language index used by the texts
  // S; when not given, the smallest that holds every language (L - 1, or 0 with no languages).
  std::optional<int> nameTableSize;
};

Encoded EncodeLanguageIndex(const LanguageIndexDescription& index);

}  // namespace bundle
