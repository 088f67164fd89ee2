// Scripted runs of the program on the small screen with the default bundle, each in a folder of its
// own, whose pictures are kept in one folder for a look (named after the run, then the shot).
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/ProgramRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestBundles.h"

namespace e2e {

class KeptRuns {
 public:
  explicit KeptRuns(std::filesystem::path kept) : kept_(std::move(kept)) {
    std::filesystem::create_directories(kept_);
  }
  // Runs the script in a folder of its own; its pictures are named after `name`.
  ScriptedRun Run(const std::string& name, const std::string& script, int endMs,
                  const std::vector<Shot>& shots) {
    const std::filesystem::path folder = dir_.path() / name;
    std::filesystem::create_directories(folder);
    return RunScript(kDeviceClasses[0], testsupport::DefaultBundle(), folder, script, "", endMs, shots, kept_,
                     name + "-");
  }
  // Where the picture `picture` (the run's name, "-", the shot's) is kept.
  std::string See(const std::string& picture) const { return (kept_ / (picture + ".png")).string(); }

 private:
  testsupport::TempDir dir_;
  std::filesystem::path kept_;
};

}  // namespace e2e
