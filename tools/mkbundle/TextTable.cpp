/*
 * Parses the tab-separated text tables and the language list into Latin-1 strings. Both parsers
 * walk their input through ForEachTableLine, whose callback returns false to stop at the first bad
 * line, having set the error. They split a line at its tabs, check the number with ParseInt and
 * convert the wording with Utf8ToLatin1. Results are gathered in a local container and moved to
 * the caller's on success, so a failure leaves *out as it was.
 */
#include "tools/mkbundle/TextTable.h"

#include <charconv>

#include "tools/mkbundle/RecipeText.h"

namespace mkbundle {
namespace {

// Calls fn(lineNumber, line) for every line that is neither empty nor a comment (a '#' first); a
// text keeps its blanks, so only a closing carriage return is dropped. Stops at the first false.
template <typename Fn>
bool ForEachTableLine(std::string_view text, Fn fn) {
  return ForEachLine(text, [&fn](int lineNo, std::string_view line) {
    // The carriage return goes first, so a blank line of a CRLF file counts as empty. Skipped
    // lines yield true, which keeps the walk going.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line.empty() || line.front() == '#' || fn(lineNo, line);
  });
}

// Takes the whole field or fails: "12 " and "+12" are refused, as is a number too large for int. A
// minus sign passes, so callers check the range themselves.
bool ParseInt(std::string_view text, int* value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool Utf8ToLatin1(std::string_view utf8, std::string* out, size_t* badAt) {
  std::string result;
  result.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      result.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // Latin-1 needs at most two-byte sequences: 110xxxxx 10xxxxxx for U+0080..U+07FF.
    if ((c & 0xE0) != 0xC0 || i + 1 >= utf8.size() ||
        (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) != 0x80) {
      *badAt = i;
      return false;
    }
    // For example C3 A9 gives (3 << 6) | 0x29 = 0xE9, an e with acute accent.
    const unsigned code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
    // C1 81 would decode to 0x41, a plain "A" in two bytes, and C4 80 to 0x100, one past the end
    // of Latin-1.
    if (code < 0x80 || code > 0xFF) {  // overlong, or beyond Latin-1
      *badAt = i;
      return false;
    }
    result.push_back(static_cast<char>(code));
    i += 2;
  }
  *out = std::move(result);
  return true;
}

bool ParseTextTable(std::string_view text, const std::string& source, int maxId, TextTable* out,
                    std::string* error) {
  TextTable table;
  const bool ok = ForEachTableLine(text, [&](int lineNo, std::string_view line) {
    const std::string where = SourceLine(source, lineNo);
    // Only the first tab separates. A further one stays in the text and is refused below as a
    // control character.
    const size_t tab = line.find('\t');
    int id = 0;
    if (tab == std::string_view::npos || !ParseInt(line.substr(0, tab), &id)) {
      *error = where + "expected a text id, a tab and the text";
      return false;
    }
    if (id < 0 || id >= maxId) {
      *error = where + "text id " + std::to_string(id) + " is outside 0-" + std::to_string(maxId - 1);
      return false;
    }
    std::string latin1;
    size_t badAt = 0;
    if (!Utf8ToLatin1(line.substr(tab + 1), &latin1, &badAt)) {
      *error = where + "text " + std::to_string(id) +
               " has a character beyond Latin-1 (or bad UTF-8) at byte " + std::to_string(badAt);
      return false;
    }
    std::string value;
    // Escapes are read from left to right in pairs, so two backslashes followed by n give a
    // backslash and an n, not a line break. A single backslash at the end has no partner and is an
    // error.
    for (size_t i = 0; i < latin1.size(); ++i) {
      const auto c = static_cast<unsigned char>(latin1[i]);
      if (c == '\\' && i + 1 < latin1.size() && (latin1[i + 1] == 'n' || latin1[i + 1] == '\\')) {
        value.push_back(latin1[i + 1] == 'n' ? '\n' : '\\');
        ++i;
      } else if (c == '\\') {
        *error = where + "text " + std::to_string(id) + ": unknown escape (use \\n or \\\\)";
        return false;
      } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
        *error = where + "text " + std::to_string(id) + " holds a control character";
        return false;
      } else {
        value.push_back(static_cast<char>(c));
      }
    }
    // emplace keeps an existing entry and reports false, which exposes a repeated id.
    if (!table.emplace(id, std::move(value)).second) {
      *error = where + "text id " + std::to_string(id) + " is given twice";
      return false;
    }
    return true;
  });
  if (!ok) return false;
  *out = std::move(table);
  return true;
}

bool ParseLanguageList(std::string_view text, const std::string& source, std::vector<LanguageSource>* out,
                       std::string* error) {
  std::vector<LanguageSource> list;
  const bool ok = ForEachTableLine(text, [&](int lineNo, std::string_view line) {
    const std::string where = SourceLine(source, lineNo);
    const size_t tab1 = line.find('\t');
    // Passes a missing first tab on as npos, so the single test of tab2 below covers both. That
    // test must stay first in its condition, before tab1 is used.
    const size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    LanguageSource lang;
    size_t badAt = 0;
    if (tab2 == std::string_view::npos || !ParseInt(line.substr(0, tab1), &lang.number) || lang.number < 0 ||
        lang.number > 255) {
      *error = where + "expected a language number 0-255, a tab, a name, a tab and a file name";
      return false;
    }
    if (!Utf8ToLatin1(line.substr(tab1 + 1, tab2 - tab1 - 1), &lang.name, &badAt) || lang.name.empty()) {
      *error = where + "the language name is empty or not Latin-1";
      return false;
    }
    // Everything after the second tab belongs to the file name, blanks included.
    lang.file = std::string(line.substr(tab2 + 1));
    // Refusing separators and a leading dot rules out sub-folders and "..", as the name is joined
    // to the list's own folder.
    if (lang.file.empty() || lang.file.front() == '.' ||
        lang.file.find_first_of("/\\") != std::string::npos) {
      *error = where + "'" + lang.file + "' is not a plain file name";
      return false;
    }
    list.push_back(std::move(lang));
    return true;
  });
  if (!ok) return false;
  // BuildTexts takes the first language as the base for the others, so an empty list has to fail
  // here.
  if (list.empty()) {
    *error = source + ": no languages";
    return false;
  }
  *out = std::move(list);
  return true;
}

}  // namespace mkbundle
