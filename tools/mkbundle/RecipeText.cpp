/*
 * Trims and cuts lines by narrowing views into the caller's text, so a result is valid only while
 * that text lives.
 */
#include "tools/mkbundle/RecipeText.h"

namespace mkbundle {

std::string SourceLine(const std::string& source, int line) {
  return source + ":" + std::to_string(line) + ": ";
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string_view StripComment(std::string_view line) {
  for (size_t i = 0; i < line.size(); ++i) {
    // "F#5 # lead" is cut at index 4, which leaves "F#5 " with its blank.
    if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
  }
  return line;
}

}  // namespace mkbundle
