// The scratch Documents folder of the texture pack fuzz targets: a data folder of the process's
// own (removed when it ends) set as the current paths, a quiet log, and the one pack file the
// targets write their input to. The folder's name carries the process id; a run that ended without
// removing its folder (an abort on a finding, a kill) leaves it to the next run, which removes the
// folders of every process that is gone.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "host/core/Log.h"
#include "host/core/Paths.h"

namespace texturepackfuzz {

class ScratchDocuments {
 public:
  // `prefix`: the folder's path up to the process id ("/tmp/skyvexer-fuzz-texpeek").
  explicit ScratchDocuments(const std::string& prefix) {
    RemoveFoldersOfEndedRuns(prefix);
    std::string pattern = prefix + "-" + std::to_string(getpid()) + "-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    root_ = made != nullptr ? made : "/tmp";
    host::Paths::SetCurrent(std::make_shared<host::Paths>(root_));
    documents_ = host::Paths::Current().documents();
    host::Log::SetMinLevel(host::LogLevel::kError);
  }
  ~ScratchDocuments() {
    std::error_code ignored;
    if (root_ != "/tmp") std::filesystem::remove_all(root_, ignored);
  }
  ScratchDocuments(const ScratchDocuments&) = delete;
  ScratchDocuments& operator=(const ScratchDocuments&) = delete;

  // The pack file, named "fuzz.bin" in Documents.
  std::string packPath() const { return documents_ + "/fuzz.bin"; }

  // Removes "<prefix>-<pid>-XXXXXX" folders whose process no longer runs.
  static void RemoveFoldersOfEndedRuns(const std::string& prefix) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(prefix).parent_path();
    const std::string stem = fs::path(prefix).filename().string() + "-";
    std::error_code error;
    std::vector<fs::path> ended;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
      const std::string name = it->path().filename().string();
      if (name.rfind(stem, 0) != 0) continue;
      const size_t dash = name.find('-', stem.size());
      if (dash == std::string::npos || dash == stem.size()) continue;
      const std::string digits = name.substr(stem.size(), dash - stem.size());
      if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
      const pid_t pid = static_cast<pid_t>(std::stol(digits));
      if (pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
      ended.push_back(it->path());
    }
    for (const fs::path& path : ended) {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  }

 private:
  std::string root_;
  std::string documents_;
};

}  // namespace texturepackfuzz
