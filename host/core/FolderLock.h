// FolderLock: one program at a time on a data folder. The program takes the lock of its data
// folder as it starts, before anything reads or writes there, and holds it for the whole run: a
// second program started on the folder finds it taken and ends at once, so that two programs never
// write each other's saves over. The lock is the system's (flock on the file kFolderLockName in
// the folder, through a descriptor closed on exec): it goes with the process however that ends, a
// crash or SIGKILL included, and a lock file left behind holds nothing. A lock file removed or
// replaced while the program runs (by hand, or with the whole folder put back from a backup) would
// let a second program in: the save store rechecks the lock before each write and takes the lock
// of the file there again, or says once that it no longer holds the folder. Used by app/'s main()
// and the game's save store; stands on Error and Log.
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

  // What a recheck found of a lock taken.
  enum class Standing {
    kHeld,        // the lock file the folder's path names is the one held
    kTakenAgain,  // it was removed or replaced: the lock of the file there now is taken (made anew
                  // when none was there), so a program started later finds the folder in use
    kLost,        // it was removed or replaced, and the file there now is locked by another program
                  // (or cannot be made or locked): this program no longer holds the folder
    kNone,        // no lock is held (none taken, or a file system that keeps none)
  };
  // Whether the folder's lock file is still the one this lock holds; when it is not, takes the lock
  // of the one there now, as Take() does. A lock lost stays held on the old file, and a later
  // recheck takes the folder's again once nobody holds it.
  Standing Recheck();
  const std::string& path() const { return path_; }

 private:
  void Let();
  int fd_ = -1;
  std::string path_;
  std::string unlocked_;
};

// The process's own lock of its data folder, which app/ takes at start and sets here (null: none).
void SetDataFolderLock(FolderLock* lock);
// Rechecks the data folder's lock (FolderLock::Recheck), for a store about to write a file of the
// player's, and says in the log what changed: each time the lock is taken again, and once a loss
// (again only after it was taken back). Returns what the recheck found (kNone without a lock set).
FolderLock::Standing RecheckDataFolderLock();

}  // namespace host
