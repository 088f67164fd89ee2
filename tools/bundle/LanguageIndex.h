// LanguageIndex: writes the language index file (the languages the texts come in, with their
// numbers and display names) that the engine's text manager reads at start-up. Used by mkbundle and
// by text fixtures of tests. Stands on ByteWriter.
//
// File: uint8 language count L; uint8 name table size S (the engine makes room for S + 1 names, so
// L must not exceed S + 1); L records: uint8 language number, uint16 big-endian name length n, n bytes
// of name in plain characters (converted through the character list when read).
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
