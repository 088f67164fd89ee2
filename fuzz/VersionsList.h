// What a versions list ("theme.txt", as fetched and as kept) names, worked out apart from the
// game's reader for the fuzz targets to hold it to: entries each ended by ';', spaces and line
// breaks around an entry not part of it, a version named only by a whole entry.
#pragma once

#include <string>

namespace fuzzsupport {

inline bool ListNames(const std::string& list, const std::string& version) {
  if (version.empty()) return false;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::string entry;
  for (char c : list) {
    if (c != ';') {
      entry.push_back(c);
      continue;
    }
    while (!entry.empty() && space(entry.back())) entry.pop_back();
    size_t first = 0;
    while (first < entry.size() && space(entry[first])) ++first;
    if (entry.substr(first) == version) return true;
    entry.clear();
  }
  return false;
}

}  // namespace fuzzsupport
