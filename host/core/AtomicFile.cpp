#include "host/core/AtomicFile.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <random>
#include <vector>

#include "host/core/AtomicFileForTesting.h"
#include "host/core/Ending.h"
#include "host/core/FileHolds.h"

namespace host {

namespace {

std::atomic<AtomicWriteStep> gFailAt{AtomicWriteStep::None};
std::mutex gFailOnlyLock;
std::function<bool(const std::string&)> gFailOnly;     // null: every path
std::function<void(const std::string&)> gAfterRename;  // tests only
std::atomic<bool> gHasAfterRename{false};
std::function<void(const std::string&)>
    gAtStep[static_cast<int>(AtomicWriteStep::PutBack) + 1];  // tests only
std::atomic<bool> gHasAtStep{false};
std::function<void(const std::string&)> gAfterRead;  // tests only
std::atomic<bool> gHasAfterRead{false};
std::atomic<bool> gNoExchange{false};  // tests only

// Runs the tests' hook of `step` (SetAtWriteStepForTesting), if any.
void AtStep(AtomicWriteStep step, const std::string& target) {
  if (!gHasAtStep.load()) return;
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard<std::mutex> lock(gFailOnlyLock);
    hook = gAtStep[static_cast<int>(step)];
  }
  if (hook) hook(target);
}

// renameat2 with `flags`, as a file system that cannot exchange two files answers it when tests say so.
int RenameWith(const std::string& from, const std::string& to, unsigned flags) {
  if (gNoExchange.load()) {
    errno = EINVAL;
    return -1;
  }
  return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags);
}

// Whether renameat2 failed because the file system (or the system) has no such rename at all.
bool CannotExchange(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Renames `from` to the first free name of "<path>.corrupt", "<path>.corrupt.1", ... (up to .1000),
// never over a file that took the name meanwhile where the file system can say so.
ErrorPtr MoveAsideAs(const std::string& from, const std::string& path, std::string* movedTo) {
  std::string target = path + ".corrupt";
  for (int i = 1;; ++i) {
    if (access(target.c_str(), F_OK) != 0) {
      if (RenameWith(from, target, RENAME_NOREPLACE) == 0 ||
          (CannotExchange(errno) && rename(from.c_str(), target.c_str()) == 0)) {
        if (movedTo) *movedTo = target;
        return nullptr;
      }
      if (errno != EEXIST) return MakePosixError(errno, "cannot move aside " + path);
    }
    if (i > 1000) return MakePosixError(EEXIST, "no free name to keep a damaged copy of " + path);
    target = path + ".corrupt." + std::to_string(i);
  }
}

// How many random names a copy to be met is given before it gives up, each taken meanwhile.
constexpr int kCopyNameAttempts = 16;

// Renames `from` (the writer's copy, of inode `own`, beside `target`) to a new name of a copy of target
// to be met that names the inodes of the file compared and of the copy (Temporaries.h), never over a
// file that has the name; *named on success. An error of the code CannotExchange takes where the file
// system cannot rename so.
ErrorPtr NameAsCopyToMeet(const std::string& from, const std::string& target, uint64_t compared, uint64_t own,
                          std::string* named) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mutex randomLock;
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < kCopyNameAttempts; ++attempt) {
    std::string letters;
    {
      std::lock_guard<std::mutex> lock(randomLock);
      for (int i = 0; i < 6; ++i) letters += kLetters[random() % (sizeof kLetters - 1)];
    }
    std::string name = CopyToMeetName(target, compared, own, letters);
    if (RenameWith(from, name, RENAME_NOREPLACE) == 0) {
      *named = std::move(name);
      return nullptr;
    }
    if (errno != EEXIST) return MakePosixError(errno, "cannot name a copy of " + target);
  }
  return MakePosixError(EEXIST, "no free name for a copy of " + target);
}

bool Injected(AtomicWriteStep step, const std::string& path) {
  if (gFailAt.load() != step) return false;
  {
    std::lock_guard<std::mutex> lock(gFailOnlyLock);
    if (gFailOnly && !gFailOnly(path)) return false;
  }
  errno = EIO;
  return true;
}

// Flushes a folder's entries (the rename) to disk. File systems that cannot sync a folder
// report EINVAL; that is not a failure of the write.
ErrorPtr SyncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return MakePosixError(errno, "cannot open folder " + folder);
  ErrorPtr err;
  if (fsync(fd) != 0 && errno != EINVAL) err = MakePosixError(errno, "cannot sync folder " + folder);
  close(fd);
  return err;
}

// How many symbolic links a write follows from the path it was given to the file it writes, as
// the system follows them on an open; a longer chain is a loop.
constexpr int kMaxLinkHops = 40;

// The file a write of path replaces: path itself, or, when path is a symbolic link, the end of its
// chain of links (a relative link read from the folder of the link that names it), so that the link
// stays a link and what it points at gets the file. The end may be missing (a dangling link: the
// file is made there when its folder exists). A chain that never ends is ELOOP, as an open of it is.
ErrorPtr LinkTarget(const std::string& path, std::string* target) {
  std::string at = path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    // Missing, unreachable or no link: written here, and any failure is the write's own.
    if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (hops == kMaxLinkHops) return MakePosixError(ELOOP, "cannot write " + path);
    std::vector<char> link(static_cast<size_t>(std::max<off_t>(st.st_size, 255)) + 1);
    const ssize_t n = readlink(at.c_str(), link.data(), link.size());
    if (n < 0) return MakePosixError(errno, "cannot follow the link " + at);
    if (n == 0 || static_cast<size_t>(n) >= link.size())  // changed under us: taken as a loop
      return MakePosixError(ELOOP, "cannot write " + path);
    const std::string next(link.data(), static_cast<size_t>(n));
    at = next[0] == '/' ? next : FolderOfPath(at) + "/" + next;
  }
  const std::string base = NameOfPath(at);
  if (base.empty() || base == "." || base == "..")
    return MakePosixError(EISDIR, "cannot write " + path + ": its link names a folder");
  *target = at;
  return nullptr;
}

}  // namespace

void SetAtomicWriteFailureForTesting(AtomicWriteStep step) {
  SetAtomicWriteFailureForTesting(step, nullptr);
}

void SetAtomicWriteFailureForTesting(AtomicWriteStep step,
                                     std::function<bool(const std::string& path)> only) {
  {
    std::lock_guard<std::mutex> lock(gFailOnlyLock);
    gFailOnly = std::move(only);
  }
  gFailAt.store(step);
}

void SetAfterRenameForTesting(std::function<void(const std::string& target)> hook) {
  std::lock_guard<std::mutex> lock(gFailOnlyLock);
  gHasAfterRename.store(static_cast<bool>(hook));
  gAfterRename = std::move(hook);
}

void SetAtWriteStepForTesting(AtomicWriteStep step, std::function<void(const std::string& target)> hook) {
  std::lock_guard<std::mutex> lock(gFailOnlyLock);
  if (step == AtomicWriteStep::None) {
    for (auto& each : gAtStep) each = nullptr;
  } else {
    gAtStep[static_cast<int>(step)] = std::move(hook);
  }
  bool any = false;
  for (const auto& each : gAtStep) any = any || static_cast<bool>(each);
  gHasAtStep.store(any);
}

void SetNoExchangeForTesting(bool noExchange) {
  gNoExchange.store(noExchange);
}

void SetAfterReadForTesting(std::function<void(const std::string& path)> hook) {
  std::lock_guard<std::mutex> lock(gFailOnlyLock);
  gHasAfterRead.store(static_cast<bool>(hook));
  gAfterRead = std::move(hook);
}

AtomicWriter::AtomicWriter(std::string path, mode_t mode) : path_(std::move(path)), mode_(mode) {
  if (path_.empty() || path_.back() == '/') {
    error_ = MakePosixError(EINVAL, "bad file path \"" + path_ + "\"");
    return;
  }
  if (IsHeld(path_)) {
    error_ = HeldError(path_);
    return;
  }
  if ((error_ = LinkTarget(path_, &target_))) return;
  if (target_ != path_ && IsHeld(target_)) {
    error_ = HeldError(path_);
    return;
  }
  // What a writer of this same file killed earlier left beside it (other files' leftovers are the
  // start's to sweep, by their folders' lists).
  const std::string name = NameOfPath(target_);
  RemoveLeftoverTemporaries(FolderOfPath(target_),
                            [&name](const std::string& target) { return target == name; });
  // A temporary beside the target, so that the rename stays inside one file system.
  AtStep(AtomicWriteStep::Create, target_);
  if (Injected(AtomicWriteStep::Create, path_)) {
    error_ = MakePosixError(errno, "cannot create a temporary file for " + path_);
    return;
  }
  error_ = CreateTemporary(target_, &fd_, &temporary_);
  if (error_) error_ = MakePosixError(error_->code(), "cannot create a temporary file for " + path_);
}

AtomicWriter::~AtomicWriter() {
  Discard();
}

void AtomicWriter::Discard() {
  if (fd_ < 0) return;
  // Unlinked before the descriptor (and with it the lock) goes: no sweep ever finds it unheld.
  unlink(temporary_.c_str());
  close(fd_);
  fd_ = -1;
  temporary_.clear();
}

ErrorPtr AtomicWriter::Fail(const std::string& what) {
  error_ = MakePosixError(errno, what + " " + path_);
  Discard();
  return error_;
}

ErrorPtr AtomicWriter::Write(const void* data, size_t size) {
  if (error_) return error_;
  if (fd_ < 0) return error_ = MakePosixError(EBADF, "already written: " + path_);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t left = size;
  do {
    if (Injected(AtomicWriteStep::Write, path_)) return Fail("cannot write");
    if (left == 0) break;
    const ssize_t n = write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail("cannot write");
    }
    p += n;
    left -= static_cast<size_t>(n);
  } while (left > 0);
  return nullptr;
}

ErrorPtr AtomicWriter::Flush() {
  if (error_) return error_;
  if (fd_ < 0) return error_ = MakePosixError(EBADF, "already written: " + path_);
  if (Injected(AtomicWriteStep::Write, path_)) return Fail("cannot write");
  // The mode is given only now: until then the temporary stays its writer's alone, and readable by
  // a sweep of the folder whatever the mode asked.
  if (fchmod(fd_, mode_ & 07777) != 0) return Fail("cannot set the mode of");
  AtStep(AtomicWriteStep::Sync, target_);
  if (Injected(AtomicWriteStep::Sync, path_) || fsync(fd_) != 0) return Fail("cannot sync");
  // The descriptor that wrote is closed before the rename, for a close can still report what the
  // disk could not take (a full disk on a file system that writes back at close); a duplicate of it
  // keeps the lock until the temporary's name is gone. A close that fails has released the
  // descriptor all the same.
  const int hold = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (hold < 0) return Fail("cannot hold the temporary file of");
  const int wrote = fd_;
  fd_ = hold;
  const int closed = close(wrote);
  if (Injected(AtomicWriteStep::Close, path_) || (closed != 0 && errno != EINTR)) return Fail("cannot close");
  return nullptr;
}

ErrorPtr AtomicWriter::Commit() {
  if (ErrorPtr error = Flush()) return error;
  AtStep(AtomicWriteStep::Rename, target_);
  if (Injected(AtomicWriteStep::Rename, path_) || rename(temporary_.c_str(), target_.c_str()) != 0) {
    return Fail("cannot replace");
  }
  return Named();
}

ErrorPtr AtomicWriter::CommitOver(const FileIdentity& expected, Over* over, SwappedOut* out) {
  if (ErrorPtr error = Flush()) return error;
  // The last look before the naming: a file named there since the caller's compare (a slow disk's
  // flush can take many seconds) is the caller's to read, and nothing is named over it.
  if (IdentityOf(target_) != expected) {
    Discard();
    *over = Over::kOther;
    return nullptr;
  }
  *over = Over::kPlaced;
  if (!expected.present) {
    AtStep(AtomicWriteStep::Rename, target_);
    if (Injected(AtomicWriteStep::Rename, path_)) return Fail("cannot replace");
    // Nothing to take out: named into a place still free.
    if (RenameWith(temporary_, target_, RENAME_NOREPLACE) != 0) {
      if (errno == EEXIST) {
        // A file made where none was expected, since the look above.
        Discard();
        *over = Over::kOther;
        return nullptr;
      }
      if (!CannotExchange(errno) || rename(temporary_.c_str(), target_.c_str()) != 0)
        return Fail("cannot replace");
    }
    return Named();
  }
  // Before the exchange the copy takes the name of a copy to be met, so that what the exchange takes
  // out of its place lies at once under a name that no sweep removes, whenever the program is killed.
  // The name says which inodes are this run's own there: the file compared (killed just after the
  // exchange) and this copy (killed just before it), which the next write removes unmerged.
  std::string toMeet;
  if (ErrorPtr named =
          NameAsCopyToMeet(temporary_, target_, expected.inode, IdentityOfDescriptor(fd_).inode, &toMeet)) {
    if (!CannotExchange(named->code())) {
      errno = named->code();
      return Fail("cannot replace");
    }
  } else {
    temporary_ = toMeet;
  }
  AtStep(AtomicWriteStep::Rename, target_);
  if (Injected(AtomicWriteStep::Rename, path_)) return Fail("cannot replace");
  if (!toMeet.empty() && RenameWith(temporary_, target_, RENAME_EXCHANGE) == 0) {
    *over = Over::kSwapped;
  } else if (!toMeet.empty() && errno == ENOENT) {
    // The file compared was removed since: nothing of it to keep. Named into the free place.
    if (RenameWith(temporary_, target_, RENAME_NOREPLACE) != 0) {
      if (errno != EEXIST) return Fail("cannot replace");
      Discard();
      *over = Over::kOther;
      return nullptr;
    }
  } else if (toMeet.empty() || CannotExchange(errno)) {
    // This file system can neither exchange two files nor name one into a place only while it is
    // free: the look above, just before this rename and after the flush, is the compare, and a file
    // named there between the two is replaced unseen.
    if (rename(temporary_.c_str(), target_.c_str()) != 0) return Fail("cannot replace");
  } else {
    return Fail("cannot replace");
  }
  if (*over == Over::kSwapped) {
    // What stood there lies under the name of a copy to be met now. The file compared (the one its
    // caller removes at once, as nearly every write finds) is only looked at: no open, which a slow
    // disk or the end would pay for. Anything else is opened and locked, so that no other write's
    // meeting of the copies left to be met takes it while this one holds it.
    *out = SwappedOut();
    out->path_ = temporary_;
    out->target_ = target_;
    struct stat st;
    if (lstat(temporary_.c_str(), &st) == 0) out->identity_ = IdentityOfStat(st);
    if (!out->identity_.SameFileApartFromChangeTime(expected)) out->Hold();
    // The name is the swapped-out file's now, not the writer's to remove.
    temporary_.clear();
  }
  ErrorPtr error = Named();
  if (out->present()) out->replacedBy_ = written_;
  return error;
}

ErrorPtr AtomicWriter::Named() {
  if (gHasAfterRename.load()) {
    std::function<void(const std::string&)> hook;
    {
      std::lock_guard<std::mutex> lock(gFailOnlyLock);
      hook = gAfterRename;
    }
    if (hook) hook(target_);
  }
  // The file named into place, as its own descriptor tells it (the rename changed its change time).
  written_ = IdentityOfDescriptor(fd_);
  // Nothing was written through the duplicate: its close changes nothing of the file.
  close(fd_);
  fd_ = -1;
  temporary_.clear();
  return error_ = SyncFolder(FolderOfPath(target_));
}

ErrorPtr WriteFileAtomically(const std::string& path, const Bytes& bytes, mode_t mode,
                             FileIdentity* written) {
  return WriteFileAtomically(path, bytes.data(), bytes.size(), mode, written);
}

ErrorPtr WriteFileAtomically(const std::string& path, const void* data, size_t size, mode_t mode,
                             FileIdentity* written) {
  AtomicWriter writer(path, mode);
  writer.Write(data, size);
  ErrorPtr error = writer.Commit();
  if (written != nullptr) *written = error ? FileIdentity{} : writer.written();
  return error;
}

namespace {

// How often a read's open is tried while signals interrupt it.
constexpr int kOpenAttempts = 100;

// Opens the file at path for reading, the one way every whole-file and sliced read opens: without
// waiting (opening a FIFO or a device for reading may block until a writer comes), then only a
// regular file of at most maxBytes is kept. Anything else is refused with what stands at the path,
// whatever the open itself said: a folder EISDIR, a FIFO, a device or a socket EINVAL (a socket
// cannot be opened at all: ENXIO), a link loop ELOOP, a file too large EFBIG. On success *fd is
// open, blocking, and *fileSize holds the size fstat gave.
ErrorPtr OpenForReading(const std::string& path, uint64_t maxBytes, int* fd, uint64_t* fileSize) {
  // A signal that interrupts the open says nothing of the file: the open is tried again.
  int attempts = 0;
  while ((*fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) < 0 && errno == EINTR &&
         ++attempts < kOpenAttempts) {
  }
  if (*fd < 0) {
    const int err = errno;
    // What stands at the path decides whether it is a file of ours at all: a folder or a socket
    // that cannot be opened is no file of ours, whatever the reason the open gave.
    struct stat st;
    if (err != ENOENT && err != ENOTDIR && stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return MakePosixError(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "not a regular file: " + path);
    return MakePosixError(err, "cannot open " + path);
  }
  auto refuse = [fd](ErrorPtr error) {
    close(*fd);
    *fd = -1;
    return error;
  };
  struct stat st;
  if (fstat(*fd, &st) != 0) return refuse(MakePosixError(errno, "cannot stat " + path));
  if (!S_ISREG(st.st_mode))
    return refuse(MakePosixError(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, "not a regular file: " + path));
  if (static_cast<uint64_t>(st.st_size) > maxBytes)
    return refuse(
        MakePosixError(EFBIG, "file too large (" + std::to_string(st.st_size) + " bytes): " + path));
  // A regular file reads the same either way; blocking reads keep the loops plain.
  const int flags = fcntl(*fd, F_GETFL);
  if (flags != -1) fcntl(*fd, F_SETFL, flags & ~O_NONBLOCK);
  *fileSize = static_cast<uint64_t>(st.st_size);
  return nullptr;
}

}  // namespace

namespace {

// How often a whole read is made again when the file changed while it was read.
constexpr int kReadAttempts = 3;

// Reads the open regular file fd (of fileSize bytes by its fstat) to its end, never beyond maxBytes.
ErrorPtr ReadOpenFile(const std::string& path, int fd, uint64_t fileSize, size_t maxBytes, Bytes& out) {
  out.resize(static_cast<size_t>(fileSize));
  size_t got = 0;
  // Reads until end of file: the file may have changed size since fstat, and never beyond
  // maxBytes.
  for (;;) {
    if (got == out.size()) {
      // Once the program is told to end, all the file held when it was opened is taken without the
      // read that finds its end: on a slow disk that read would hold the end up as long again. The
      // program's look is made here too, so that a window's close counts as a signal does.
      if (got == fileSize && LookForEnding()) break;
      if (out.size() >= maxBytes) {
        uint8_t probe;
        ssize_t n = read(fd, &probe, 1);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        out.clear();
        if (n < 0) return MakePosixError(errno, "cannot read " + path);
        return MakePosixError(EFBIG, "file too large: " + path);
      }
      out.resize(std::min(maxBytes, out.size() + 4096));
    }
    ssize_t n = read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      ErrorPtr err = MakePosixError(errno, "cannot read " + path);
      out.clear();
      return err;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  return nullptr;
}

}  // namespace

ErrorPtr ReadFile(const std::string& path, Bytes& out, size_t maxBytes, FileIdentity* identity) {
  out.clear();
  for (int attempt = 1;; ++attempt) {
    int fd = -1;
    uint64_t fileSize = 0;
    if (ErrorPtr error = OpenForReading(path, maxBytes, &fd, &fileSize)) return error;
    const FileIdentity before = identity != nullptr ? IdentityOfDescriptor(fd) : FileIdentity{};
    ErrorPtr error = ReadOpenFile(path, fd, fileSize, maxBytes, out);
    if (identity != nullptr && gHasAfterRead.load()) {
      std::function<void(const std::string&)> hook;
      {
        std::lock_guard<std::mutex> lock(gFailOnlyLock);
        hook = gAfterRead;
      }
      if (hook) hook(path);
    }
    const FileIdentity after = identity != nullptr && !error ? IdentityOfDescriptor(fd) : FileIdentity{};
    close(fd);
    if (error) return error;
    if (identity == nullptr) return nullptr;
    *identity = before;
    if (after == before || attempt >= kReadAttempts) return nullptr;
  }
}

ErrorPtr ReadFileInSlices(const std::string& path, uint64_t maxBytes,
                          const std::function<void(const uint8_t* data, size_t size)>& take, uint64_t* size,
                          size_t sliceBytes) {
  int fd = -1;
  uint64_t fileSize = 0;
  if (ErrorPtr error = OpenForReading(path, maxBytes, &fd, &fileSize)) return error;
  // No larger than the file (plus the byte that finds its end): a small file takes a small slice.
  std::vector<uint8_t> slice(
      static_cast<size_t>(std::min<uint64_t>(std::max<size_t>(sliceBytes, 1), fileSize + 1)));
  uint64_t total = 0;
  ErrorPtr error;
  for (;;) {
    const ssize_t n = read(fd, slice.data(), slice.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error = MakePosixError(errno, "cannot read " + path);
      break;
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    // The file grew past the limit since fstat.
    if (total > maxBytes) {
      error = MakePosixError(EFBIG, "file too large: " + path);
      break;
    }
    if (take) take(slice.data(), static_cast<size_t>(n));
  }
  close(fd);
  if (error) return error;
  if (size != nullptr) *size = total;
  return nullptr;
}

ErrorPtr MoveFileAside(const std::string& path, std::string* movedTo) {
  if (IsHeld(path)) return HeldError(path);
  return MoveAsideAs(path, path, movedTo);
}

SwappedOut::SwappedOut(SwappedOut&& other) noexcept {
  *this = std::move(other);
}

SwappedOut& SwappedOut::operator=(SwappedOut&& other) noexcept {
  if (this == &other) return *this;
  Drop();
  path_ = std::move(other.path_);
  target_ = std::move(other.target_);
  fd_ = other.fd_;
  identity_ = other.identity_;
  replacedBy_ = other.replacedBy_;
  takenOut_ = other.takenOut_;
  other.path_.clear();
  other.target_.clear();
  other.fd_ = -1;
  return *this;
}

SwappedOut::~SwappedOut() {
  Drop();
}

void SwappedOut::Drop() {
  if (!present()) return;
  if (takenOut_) {
    PutBack();
  } else {
    Keep();
  }
  Let();
}

void SwappedOut::Let() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  path_.clear();
  target_.clear();
  identity_ = {};
}

bool SwappedOut::Hold() {
  fd_ = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd_ < 0) return true;  // a link or a socket: read (and refused) by its path
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    close(fd_);
    fd_ = -1;
    return false;
  }
  identity_ = IdentityOfDescriptor(fd_);
  return true;
}

std::vector<SwappedOut> SwappedOut::CopiesToMeetOf(const std::string& path) {
  std::vector<SwappedOut> copies;
  std::string target;
  if (LinkTarget(path, &target)) return copies;
  for (const std::string& each : CopiesToMeet(target)) {
    SwappedOut copy;
    copy.path_ = each;
    copy.target_ = target;
    copy.takenOut_ = false;
    // One another write holds (a live program's, on a folder it shares) is that write's to meet; a
    // link is no copy of the program's (nor read where it leads).
    if (!copy.Hold() || copy.fd_ < 0) {
      copy.Let();
      continue;
    }
    // The file its writer compared (the copy that went over it holds all of it), or the writer's own
    // copy that was never named: nothing of another program's, removed unmerged.
    uint64_t compared = 0, own = 0;
    TargetOfCopyToMeet(NameOfPath(each), &compared, &own);
    if (copy.identity_.inode == compared || copy.identity_.inode == own) {
      copy.Remove();
      continue;
    }
    copies.push_back(std::move(copy));
  }
  return copies;
}

ErrorPtr SwappedOut::Read(Bytes& out, size_t maxBytes) const {
  out.clear();
  if (!present()) return MakePosixError(ENOENT, "nothing was swapped out");
  struct stat st;
  // Through the descriptor that holds it, when it is a regular file; anything else is refused as
  // ReadFile refuses it.
  if (fd_ < 0 || fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return ReadFile(path_, out, maxBytes);
  if (static_cast<uint64_t>(st.st_size) > maxBytes)
    return MakePosixError(EFBIG, "file too large (" + std::to_string(st.st_size) + " bytes): " + target_);
  if (lseek(fd_, 0, SEEK_SET) != 0) return MakePosixError(errno, "cannot read " + target_);
  return ReadOpenFile(target_, fd_, static_cast<uint64_t>(st.st_size), maxBytes, out);
}

void SwappedOut::Remove() {
  if (!present()) return;
  unlink(path_.c_str());
  Let();
}

void SwappedOut::Keep(std::string* keptAs) {
  if (keptAs) *keptAs = path_;
  Let();
}

ErrorPtr SwappedOut::MoveAside(std::string* movedTo) {
  if (!present()) return nullptr;
  if (ErrorPtr error = MoveAsideAs(path_, target_, movedTo)) return error;
  Let();
  return nullptr;
}

ErrorPtr SwappedOut::PutBack(std::string* keptAs) {
  if (keptAs) keptAs->clear();
  if (!present()) return nullptr;
  const FileIdentity there = IdentityOf(target_);
  if (!there.present) {
    // Nothing stands there now: named back into the free place.
    if (RenameWith(path_, target_, RENAME_NOREPLACE) == 0 ||
        (CannotExchange(errno) && rename(path_.c_str(), target_.c_str()) == 0)) {
      Let();
      return nullptr;
    }
  } else if (there.SameFileApartFromChangeTime(replacedBy_)) {
    AtStep(AtomicWriteStep::PutBack, target_);
    if (RenameWith(path_, target_, RENAME_EXCHANGE) == 0) {
      // What came out is the writer's file, unless another was named there in the moment between:
      // that one stays where it came out, a copy to be met like any other.
      if (fd_ >= 0) close(fd_);
      fd_ = -1;
      struct stat st;
      if (lstat(path_.c_str(), &st) == 0 && IdentityOfStat(st).SameFileApartFromChangeTime(replacedBy_)) {
        unlink(path_.c_str());
        Let();
        return nullptr;
      }
      Keep(keptAs);
      return nullptr;
    }
    // (This file system cannot exchange: the writer's file was there just now, and it goes.)
    if (CannotExchange(errno) && rename(path_.c_str(), target_.c_str()) == 0) {
      Let();
      return nullptr;
    }
  }
  // Another file stands there now (or it could not be put back): it is not put over that one, but
  // kept where it lies, a copy to be met.
  Keep(keptAs);
  return nullptr;
}

}  // namespace host
