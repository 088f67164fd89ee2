// A folder of its own for one benchmark: made afresh under the temporary folder with a name no other
// run shares, and removed with all it holds when the benchmark ends. A benchmark that cannot have one
// stops with a line that says why. Header only; stands on the standard library.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace bench {

class Folder {
 public:
  Folder() {
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "skyvexer-bench-XXXXXX").string();
    if (error) pattern = "/tmp/skyvexer-bench-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::fprintf(stderr, "no folder for the benchmark at %s: %s\n", pattern.c_str(), std::strerror(errno));
      std::exit(1);
    }
    path_ = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` in the folder.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace bench
