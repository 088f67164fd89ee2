// Other programs naming their copies of a file of the player's over it while this process writes it:
// at the n-th naming of the following writes of a file of that name (after the write's last look,
// before its exchange: AtomicWriteStep::Rename), the n-th copy given is written beside it and renamed
// over it, as another program names its own save into place. Past the last copy nothing more is named.
// For the stores' suites: a write that meets several copies keeps what each holds. Stands on
// AtomicFileForTesting.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/core/AtomicFileForTesting.h"
#include "host/core/Value.h"

namespace testsupport {

class CopiesNamedIn {
 public:
  CopiesNamedIn(std::string fileName, std::vector<host::Bytes> copies)
      : state_(std::make_shared<State>(State{std::move(fileName), std::move(copies), 0})) {
    host::SetAtWriteStepForTesting(
        host::AtomicWriteStep::Rename, [state = state_](const std::string& target) {
          const std::filesystem::path path(target);
          if (path.filename() != state->fileName || state->named >= state->copies.size()) return;
          const host::Bytes& copy = state->copies[state->named++];
          const std::filesystem::path made = path.string() + ".another-program";
          std::ofstream(made, std::ios::binary)
              .write(reinterpret_cast<const char*>(copy.data()), static_cast<std::streamsize>(copy.size()));
          std::filesystem::rename(made, path);
        });
  }
  ~CopiesNamedIn() { host::SetAtWriteStepForTesting(host::AtomicWriteStep::Rename, nullptr); }
  CopiesNamedIn(const CopiesNamedIn&) = delete;
  CopiesNamedIn& operator=(const CopiesNamedIn&) = delete;

  // How many of the copies were named so far.
  size_t named() const { return state_->named; }

 private:
  struct State {
    std::string fileName;
    std::vector<host::Bytes> copies;
    size_t named;
  };
  std::shared_ptr<State> state_;
};

}  // namespace testsupport
