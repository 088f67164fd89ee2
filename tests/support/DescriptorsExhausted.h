// Runs out of file descriptors on purpose, for tests of what a failed open must not do.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "host/core/AtomicFile.h"
#include "host/core/StoreFile.h"

namespace testsupport {

// Exhausts the process's descriptors for as long as it lives: the soft limit comes down to the
// highest descriptor open, and every free one below it is taken, so the next open fails (EMFILE).
class DescriptorsExhausted {
 public:
  DescriptorsExhausted() {
    // The undefined-behaviour checker checks an object's type the first time it meets it and needs
    // a descriptor to do so: the error every failed open makes is met once while there are some.
    host::OutcomeOf(host::MakePosixError(EMFILE, "warm-up"));
    getrlimit(RLIMIT_NOFILE, &saved_);
    int highest = 2;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
      highest = std::max(highest, std::stoi(entry.path().filename().string()));
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(highest + 1);
    setrlimit(RLIMIT_NOFILE, &lowered);
    for (int fd = open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0;
         fd = open("/dev/null", O_RDONLY | O_CLOEXEC))
      taken_.push_back(fd);
    exhausted_ = errno == EMFILE;
  }
  ~DescriptorsExhausted() {
    for (int fd : taken_) close(fd);
    setrlimit(RLIMIT_NOFILE, &saved_);
  }
  DescriptorsExhausted(const DescriptorsExhausted&) = delete;
  DescriptorsExhausted& operator=(const DescriptorsExhausted&) = delete;

  // False when the next open would still succeed (the limits could not be lowered).
  bool exhausted() const { return exhausted_; }

 private:
  rlimit saved_{};
  std::vector<int> taken_;
  bool exhausted_ = false;
};

}  // namespace testsupport
