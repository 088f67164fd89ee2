// RecipeText: the line handling shared by the readers of mkbundle's text sources (sound recipes,
// music scores, text tables): numbered lines, "file:line: " error prefixes, and the comment and
// blank rules of the recipe and score files. Used by SoundRecipe, MusicScore and TextTable; stands
// on the standard library only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mkbundle {

// "source:line: ", the prefix of every error about one line of a source.
std::string SourceLine(const std::string& source, int line);

// Blanks, tabs and carriage returns removed from both ends.
std::string_view TrimBlanks(std::string_view s);

// The line up to its comment: a '#' at the start of a line or after a blank starts one ("F#5" is a
// note, not a comment).
std::string_view StripComment(std::string_view line);

// The noise seed of a tone or instrument given on `line`, so that each one sounds different unless
// its settings fix a seed.
inline uint32_t LineSeed(int line) {
  return static_cast<uint32_t>(line) * 2654435761u;
}

// Calls fn(lineNumber, line) for every line of text (numbered from 1, without its '\n'); stops at
// the first false and returns it.
template <typename Fn>
bool ForEachLine(std::string_view text, Fn fn) {
  int lineNo = 0;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    ++lineNo;
    if (!fn(lineNo, line)) return false;
  }
  return true;
}

// ForEachLine for recipe and score files: comments stripped, blanks trimmed, empty lines skipped.
template <typename Fn>
bool ForEachRecipeLine(std::string_view text, Fn fn) {
  return ForEachLine(text, [&fn](int lineNo, std::string_view line) {
    line = TrimBlanks(StripComment(line));
    return line.empty() || fn(lineNo, line);
  });
}

}  // namespace mkbundle
