// TextTable: reads the sources of the game's texts in assets/texts: the tables of one language
// ("id<TAB>text" lines, UTF-8) and the list of languages. Texts come out as 8-bit Latin-1 strings,
// the characters the bitmap fonts are made of. Used by the texts stage of mkbundle and its tests;
// stands on the C++ library only.
//
// Table: one text per line, the id (decimal), a tab, the text. Empty lines and lines starting with
// '#' are skipped. In a text "\n" is a line break and "\\" a backslash; other control characters and
// characters beyond Latin-1 are refused.
// Language list: one language per line: its number, a tab, its name, a tab, its table's file name.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace mkbundle {

// Texts by id, as Latin-1 bytes.
using TextTable = std::map<int, std::string>;

struct LanguageSource {
  int number = 0;
  std::string name;  // Latin-1
  std::string file;  // table file name, in the same folder as the list
};

// UTF-8 to Latin-1. False, with *badAt the byte offset of the problem, for malformed UTF-8 or a
// character above U+00FF.
bool Utf8ToLatin1(std::string_view utf8, std::string* out, size_t* badAt);

// Reads a table; `source` names it in errors ("en.txt:12: ..."). Ids must lie in [0, maxId) and
// appear once.
bool ParseTextTable(std::string_view text, const std::string& source, int maxId, TextTable* out,
                    std::string* error);

// Reads the language list: numbers 0-255, non-empty names, plain file names.
bool ParseLanguageList(std::string_view text, const std::string& source, std::vector<LanguageSource>* out,
                       std::string* error);

}  // namespace mkbundle
