// The scratch folder of a store's fuzz target: one folder of the process's own under the system's
// temporary folder ("<temp>/fuzz-<name>-<pid>"), made on first use and removed when the process
// ends normally. The targets write their input there as the store's file and read it back through
// the store.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace fuzzing {

class RunFolder {
 public:
  // `beforeRemoval` runs before the folder goes (a store that holds it lets it go).
  explicit RunFolder(const std::string& name, std::function<void()> beforeRemoval = {})
      : path_((std::filesystem::temp_directory_path() / ("fuzz-" + name + "-" + std::to_string(getpid())))
                  .string()),
        beforeRemoval_(std::move(beforeRemoval)) {
    std::filesystem::create_directories(path_);
  }
  ~RunFolder() {
    if (beforeRemoval_) beforeRemoval_();
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::function<void()> beforeRemoval_;
};

}  // namespace fuzzing
