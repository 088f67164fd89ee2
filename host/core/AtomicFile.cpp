#include "host/core/AtomicFile.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <functional>
#include <mutex>
#include <vector>

#include "host/core/StoreFile.h"

namespace host {

namespace {

std::atomic<AtomicWriteStep> gFailAt{AtomicWriteStep::None};
std::mutex gFailOnlyLock;
std::function<bool(const std::string&)> gFailOnly;  // null: every path

bool Injected(AtomicWriteStep step, const std::string& path) {
  if (gFailAt.load() != step) return false;
  {
    std::lock_guard<std::mutex> lock(gFailOnlyLock);
    if (gFailOnly && !gFailOnly(path)) return false;
  }
  errno = EIO;
  return true;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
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

}  // namespace

ErrorPtr MakePosixError(int err, const std::string& what) {
  return Error::Make(kPosixErrorDomain, err, what + ": " + strerror(err));
}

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

ErrorPtr WriteFileAtomically(const std::string& path, const Bytes& bytes, mode_t mode) {
  return WriteFileAtomically(path, bytes.data(), bytes.size(), mode);
}

ErrorPtr WriteFileAtomically(const std::string& path, const void* data, size_t size, mode_t mode) {
  if (path.empty() || path.back() == '/') return MakePosixError(EINVAL, "bad file path \"" + path + "\"");
  if (IsHeld(path)) return HeldError(path);
  const std::string folder = FolderOf(path);
  // A hidden name beside the target: the rename stays inside one file system.
  std::string temp = folder + "/." + BaseOf(path) + ".XXXXXX";
  int fd = Injected(AtomicWriteStep::Create, path) ? -1 : mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return MakePosixError(errno, "cannot create a temporary file for " + path);

  auto fail = [&](const std::string& what) {
    ErrorPtr err = MakePosixError(errno, what + " " + path);
    if (fd >= 0) close(fd);
    unlink(temp.c_str());
    return err;
  };

  if (fchmod(fd, mode & 07777) != 0) return fail("cannot set the mode of");
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t left = size;
  while (left > 0) {
    if (Injected(AtomicWriteStep::Write, path)) return fail("cannot write");
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write");
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (Injected(AtomicWriteStep::Write, path)) return fail("cannot write");
  if (Injected(AtomicWriteStep::Sync, path) || fsync(fd) != 0) return fail("cannot sync");
  int closed = close(fd);
  fd = -1;
  if (closed != 0) return fail("cannot close");
  if (Injected(AtomicWriteStep::Rename, path) || rename(temp.c_str(), path.c_str()) != 0) {
    return fail("cannot replace");
  }
  return SyncFolder(folder);
}

int RemoveLeftoverTemporaries(const std::string& folder,
                              const std::function<bool(const std::string& name)>& owned) {
  // mkostemp's suffix: six letters or digits.
  constexpr size_t kSuffix = 6;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return 0;
  int removed = 0;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() < 3 + kSuffix || name[0] != '.' || name[name.size() - kSuffix - 1] != '.') continue;
    const std::string suffix = name.substr(name.size() - kSuffix);
    if (!std::all_of(suffix.begin(), suffix.end(),
                     [](char c) { return isalnum(static_cast<unsigned char>(c)) != 0; }))
      continue;
    const std::string target = name.substr(1, name.size() - kSuffix - 2);
    if (target.empty() || !owned(target)) continue;
    if (unlinkat(dirfd(dir), name.c_str(), 0) == 0) ++removed;
  }
  closedir(dir);
  return removed;
}

namespace {

// Opens the file at path for reading, the one way every whole-file and sliced read opens: without
// waiting (opening a FIFO or a device for reading may block until a writer comes), then only a
// regular file of at most maxBytes is kept. Anything else is refused with what stands at the path,
// whatever the open itself said: a folder EISDIR, a FIFO, a device or a socket EINVAL (a socket
// cannot be opened at all: ENXIO), a link loop ELOOP, a file too large EFBIG. On success *fd is
// open, blocking, and *fileSize holds the size fstat gave.
ErrorPtr OpenForReading(const std::string& path, uint64_t maxBytes, int* fd, uint64_t* fileSize) {
  *fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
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

ErrorPtr ReadFile(const std::string& path, Bytes& out, size_t maxBytes) {
  out.clear();
  int fd = -1;
  uint64_t fileSize = 0;
  if (ErrorPtr error = OpenForReading(path, maxBytes, &fd, &fileSize)) return error;
  out.resize(static_cast<size_t>(fileSize));
  size_t got = 0;
  // Reads until end of file: the file may have changed size since fstat, and never beyond
  // maxBytes.
  for (;;) {
    if (got == out.size()) {
      if (out.size() >= maxBytes) {
        uint8_t probe;
        ssize_t n = read(fd, &probe, 1);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        close(fd);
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
      close(fd);
      out.clear();
      return err;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  close(fd);
  return nullptr;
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
  std::string target = path + ".corrupt";
  for (int i = 1; access(target.c_str(), F_OK) == 0; ++i) {
    if (i > 1000) return MakePosixError(EEXIST, "no free name to keep a damaged copy of " + path);
    target = path + ".corrupt." + std::to_string(i);
  }
  if (rename(path.c_str(), target.c_str()) != 0) return MakePosixError(errno, "cannot move aside " + path);
  if (movedTo) *movedTo = target;
  return nullptr;
}

}  // namespace host
