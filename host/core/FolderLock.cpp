// FolderLock: flock on a file of the folder; the descriptor is the lock, held until it is closed.
#include "host/core/FolderLock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

FolderLock::~FolderLock() {
  Let();
}

void FolderLock::Let() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  unlocked_.clear();
}

ErrorPtr FolderLock::Take(const std::string& folder) {
  Let();
  const std::string path = folder + "/" + kFolderLockName;
  // Read-only is all a lock needs, so a lock file another user made is taken as well. Neither a
  // link (whose target could be made anywhere) nor a FIFO (whose open would wait for a writer) is
  // followed or waited on.
  const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) {
    const int err = errno;
    return MakePosixError(err, "cannot make its lock file " + path);
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return Error::Make(kPosixErrorDomain, EEXIST,
                       "cannot make its lock file " + path + ": something other than a file is there");
  }
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    fd_ = fd;
    return nullptr;
  }
  const int err = errno;
  close(fd);
  if (err == EWOULDBLOCK) {
    return Error::Make(kFolderLockErrorDomain, kFolderInUse,
                       "in use by another skyvexer program (one program runs on a data folder at a time)");
  }
  if (err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS) {
    unlocked_ = MakePosixError(err, "the lock of " + path + " cannot be taken")->localizedDescription();
    return nullptr;
  }
  return MakePosixError(err, "cannot lock its lock file " + path);
}

}  // namespace host
