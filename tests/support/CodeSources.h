// The program's own sources, read whole, for tests that hold a rule across the tree (the settings
// keys the code reads, the hash of every table keyed by text). Header only; the test names the
// repository's root (SKYVEXER_SOURCE_DIR).
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport {

// The folders of the program's code.
inline constexpr const char* kCodeFolders[] = {"host",      "vuz", "modules", "game", "ios-sdk",
                                               "analytics", "net", "overlay", "app"};

struct CodeSource {
  std::string path;  // from the root, as "host/core/Value.cpp"
  std::string text;
};

// Every C and C++ source and header under the named folders of `root`.
template <class Folders>
std::vector<CodeSource> ReadCodeSources(const std::filesystem::path& root, const Folders& folders) {
  std::vector<CodeSource> sources;
  for (const char* folder : folders) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() ||
          (extension != ".cpp" && extension != ".h" && extension != ".c" && extension != ".inc")) {
        continue;
      }
      std::ifstream in(entry.path());
      sources.push_back({entry.path().lexically_relative(root).generic_string(),
                         std::string(std::istreambuf_iterator<char>(in), {})});
    }
  }
  return sources;
}

inline std::vector<CodeSource> ReadCodeSources(const std::filesystem::path& root) {
  return ReadCodeSources(root, kCodeFolders);
}

}  // namespace testsupport
