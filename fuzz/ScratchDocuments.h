// The scratch Documents folder of the texture pack fuzz targets: a data folder of the process's
// own (removed when it ends) set as the current paths, a quiet log, and the one pack file the
// targets write their input to.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "host/core/Log.h"
#include "host/core/Paths.h"

namespace texturepackfuzz {

class ScratchDocuments {
 public:
  // `pattern`: the folder's path with six trailing X (mkdtemp's form).
  explicit ScratchDocuments(std::string pattern) {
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

 private:
  std::string root_;
  std::string documents_;
};

}  // namespace texturepackfuzz
