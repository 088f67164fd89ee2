// FolderLock: flock on a file of the folder; the descriptor is the lock, held until it is closed.
#include "host/core/FolderLock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "host/core/Log.h"

namespace host {

namespace {

constexpr const char* kTag = "lock";

// Opens (making it when none is there) the lock file at `path` and takes its lock without waiting:
// the descriptor, or -1 with the system's error in `err` (EWOULDBLOCK: another process holds it)
// and what failed in `error`.
int OpenAndLock(const std::string& path, int& err, ErrorPtr& error) {
  // Read-only is all a lock needs, so a lock file another user made is taken as well. Neither a
  // link (whose target could be made anywhere) nor a FIFO (whose open would wait for a writer) is
  // followed or waited on.
  const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) {
    err = errno;
    error = MakePosixError(err, "cannot make its lock file " + path);
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    err = EEXIST;
    error = Error::Make(kPosixErrorDomain, EEXIST,
                        "cannot make its lock file " + path + ": something other than a file is there");
    return -1;
  }
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return fd;
  err = errno;
  error = MakePosixError(err, "cannot lock its lock file " + path);
  close(fd);
  return -1;
}

bool InUse(int err) {
  return err == EWOULDBLOCK;
}

bool KeepsNoLocks(int err) {
  return err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS;
}

std::atomic<FolderLock*> gDataFolderLock{nullptr};
// A loss said, not yet followed by the lock taken again.
std::atomic<bool> gLossSaid{false};

}  // namespace

FolderLock::~FolderLock() {
  Let();
}

void FolderLock::Let() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  path_.clear();
  unlocked_.clear();
}

ErrorPtr FolderLock::Take(const std::string& folder) {
  Let();
  const std::string path = folder + "/" + kFolderLockName;
  int err = 0;
  ErrorPtr error;
  const int fd = OpenAndLock(path, err, error);
  if (fd >= 0) {
    fd_ = fd;
    path_ = path;
    return nullptr;
  }
  if (InUse(err)) {
    return Error::Make(kFolderLockErrorDomain, kFolderInUse,
                       "in use by another skyvexer program (one program runs on a data folder at a time)");
  }
  if (KeepsNoLocks(err)) {
    unlocked_ = MakePosixError(err, "the lock of " + path + " cannot be taken")->localizedDescription();
    return nullptr;
  }
  return error;
}

FolderLock::Standing FolderLock::Recheck() {
  if (fd_ < 0) return Standing::kNone;
  struct stat held {};
  struct stat there {};
  if (fstat(fd_, &held) == 0 && lstat(path_.c_str(), &there) == 0 && held.st_dev == there.st_dev &&
      held.st_ino == there.st_ino) {
    return Standing::kHeld;
  }
  int err = 0;
  ErrorPtr error;
  const int fd = OpenAndLock(path_, err, error);
  if (fd < 0) return Standing::kLost;
  close(fd_);
  fd_ = fd;
  return Standing::kTakenAgain;
}

void SetDataFolderLock(FolderLock* lock) {
  gDataFolderLock.store(lock);
  gLossSaid.store(false);
}

FolderLock::Standing RecheckDataFolderLock() {
  FolderLock* lock = gDataFolderLock.load();
  if (lock == nullptr) return FolderLock::Standing::kNone;
  const FolderLock::Standing standing = lock->Recheck();
  switch (standing) {
    case FolderLock::Standing::kTakenAgain:
      gLossSaid.store(false);
      Log::Warningf(kTag,
                    "the data folder's lock file %s was removed or replaced while this program ran: its lock "
                    "is taken again",
                    lock->path().c_str());
      break;
    case FolderLock::Standing::kLost:
      if (!gLossSaid.exchange(true)) {
        Log::Warningf(
            kTag,
            "this program no longer holds its data folder: its lock file %s was removed or replaced, "
            "and another program holds the one there now (or it cannot be made); each save is "
            "merged with what is on disk before it is written",
            lock->path().c_str());
      }
      break;
    case FolderLock::Standing::kHeld:
    case FolderLock::Standing::kNone:
      break;
  }
  return standing;
}

}  // namespace host
