// The ways a test makes a store's file impossible to read for a while, as rows of a table: the
// process out of descriptors (every open fails with EMFILE) and the file without permission
// (chmod 000; for the superuser, permissions are made to bind the test's own thread, so a store
// that reads on a thread of its own cannot be shown so then, and that row says why). Also a
// snapshot of a folder's files, to show that nothing of them changed.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/core/Error.h"
#include "tests/support/DescriptorsExhausted.h"
#include "tests/support/PermissionsBind.h"

namespace testsupport {

struct UnreadableWay {
  const char* name;
  bool outOfDescriptors;  // else: without permission
};

inline constexpr UnreadableWay kUnreadableWays[] = {{"out of descriptors", true},
                                                    {"without permission", false}};

// Why the way cannot be tried in this process for a store that reads its file on the test's
// thread or (readsOnItsOwnThread) on one of its own, or nothing.
inline std::optional<std::string> CannotMakeUnreadable(const UnreadableWay& way,
                                                       bool readsOnItsOwnThread = false) {
  if (!way.outOfDescriptors && readsOnItsOwnThread && geteuid() == 0)
    return std::string(
        "permissions bind only the test's own thread of the superuser, and the store reads on another");
  return std::nullopt;
}

// While it lives, `file` cannot be read the way given; afterwards it can again, as it was.
class Unreadable {
 public:
  Unreadable(const UnreadableWay& way, std::filesystem::path file) : file_(std::move(file)) {
    if (way.outOfDescriptors) {
      // The undefined-behaviour checker checks an object's type behind a virtual call the first
      // time it meets the type, and needs a descriptor to do so: the error a failed read makes is
      // made once while there are some.
      host::Error::Make("test", 0, "warm-up");
      exhausted_ = std::make_unique<DescriptorsExhausted>();
      made_ = exhausted_->exhausted();
    } else {
      struct stat st {};
      if (stat(file_.c_str(), &st) == 0 && chmod(file_.c_str(), 0) == 0) {
        mode_ = st.st_mode & 07777;
        bind_ = std::make_unique<PermissionsBind>();
        made_ = bind_->binds();
      }
    }
  }
  ~Unreadable() {
    exhausted_.reset();
    bind_.reset();
    if (mode_) chmod(file_.c_str(), *mode_);
  }
  Unreadable(const Unreadable&) = delete;
  Unreadable& operator=(const Unreadable&) = delete;

  // False when the file could not be made unreadable (the test has nothing to show then).
  bool made() const { return made_; }

 private:
  std::filesystem::path file_;
  std::unique_ptr<DescriptorsExhausted> exhausted_;
  std::unique_ptr<PermissionsBind> bind_;
  std::optional<mode_t> mode_;
  bool made_ = false;
};

// Every regular file below folder (its path relative to folder) with its size and a digest of its
// bytes, short enough for a failure message to show.
inline std::map<std::string, std::string> FilesOf(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    files[std::filesystem::relative(it->path(), folder, ec).string()] =
        std::to_string(bytes.size()) + " bytes #" + std::to_string(std::hash<std::string>{}(bytes));
  }
  return files;
}

}  // namespace testsupport
