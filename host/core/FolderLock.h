// FolderLock: one program at a time on a data folder. The program takes the lock of its data
// folder as it starts, before anything reads or writes there, and holds it for the whole run: a
// second program started on the folder finds it taken and ends at once, so that two programs never
// write each other's saves over. The lock is the system's (flock on the file kFolderLockName in
// the folder, through a descriptor closed on exec): it goes with the process however that ends, a
// crash or SIGKILL included, and a lock file left behind holds nothing. Used by app/'s main();
// stands on Error.
#pragma once

#include <string>

#include "host/core/Error.h"

namespace host {

// The lock file's name in the folder it locks.
inline constexpr const char* kFolderLockName = "skyvexer.lock";

// The domain of a lock that another process holds.
inline constexpr const char* kFolderLockErrorDomain = "host.folderlock";
inline constexpr int kFolderInUse = 1;

class FolderLock {
 public:
  FolderLock() = default;
  // Lets the lock go (the process's end lets it go as well).
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the lock of `folder` (which must exist), making its lock file when there is none. Null
  // when it is held now, or when the folder's file system keeps no locks (`unlocked()` then says
  // so, and the run goes on as the only one it can be). Otherwise the error: another process
  // holds it (kFolderLockErrorDomain, kFolderInUse), or the lock file cannot be made or opened
  // (a folder that takes no file, something other than a file in its place: a posix error naming
  // the lock file). Taking a second lock with one object lets the first go.
  ErrorPtr Take(const std::string& folder);

  bool held() const { return fd_ >= 0; }
  // Take() found a file system that keeps no locks: why, or empty.
  const std::string& unlocked() const { return unlocked_; }

 private:
  void Let();
  int fd_ = -1;
  std::string unlocked_;
};

}  // namespace host
