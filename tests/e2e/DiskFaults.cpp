// A library an end-to-end test preloads into the program (LD_PRELOAD) to give chosen files the
// faults of a disk. A full disk: for the file named $SKYVEXER_TEST_NO_SPACE (the last part of its
// path, or of the hidden temporary ".<name>.skyvexer-tmp-XXXXXX" an atomic write fills before it
// renames it into place), the steps listed in $SKYVEXER_TEST_NO_SPACE_AT (comma-separated; "write"
// when unset) fail with ENOSPC, as a full disk fails them: "create" the creation of its temporary
// (open and openat with O_CREAT, mkstemp, mkostemp), "write" every write into it (write, pwrite,
// writev), "sync" its flush (fsync, fdatasync) and "close" the close of a descriptor that writes
// it (the descriptor is released all the same, as the system releases it). A kill: the process is
// killed (SIGKILL) right after a rename onto a file named $SKYVEXER_TEST_KILL_AFTER_RENAME
// succeeds, the first one that follows a rename onto a file named
// $SKYVEXER_TEST_KILL_AFTER_RENAME_OF when that is set (the rename of a save that follows the
// store's record of a purchase, say). Each fault writes its file's name as a line to
// $SKYVEXER_TEST_DISK_FAULT_MARK when that is set, so a test sees that the door was reached. The
// program itself has no such door; without the variables nothing fails.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "tests/e2e/Preloaded.h"

namespace {

using preloaded::Next;

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// What stands between a temporary's target name and its six random characters (the program's
// host/core/Temporaries.h).
constexpr char kTemporaryMark[] = ".skyvexer-tmp-";

// Whether `name` is an atomic write's temporary of `file` (".<file>.skyvexer-tmp-" and six
// characters, "XXXXXX" in a name not made yet).
bool NamesTemporary(const char* name, const char* file) {
  const size_t n = std::strlen(file);
  const size_t mark = sizeof kTemporaryMark - 1;
  return n != 0 && name[0] == '.' && std::strncmp(name + 1, file, n) == 0 &&
         std::strncmp(name + 1 + n, kTemporaryMark, mark) == 0 && std::strlen(name + 1 + n + mark) == 6;
}

// Whether `name` is `file` or its temporary.
bool NamesFile(const char* name, const char* file) {
  return (file[0] != '\0' && std::strcmp(name, file) == 0) || NamesTemporary(name, file);
}

// Whether the full disk fails `step` ("create", "write", "sync", "close").
bool FailsAt(const char* step) {
  const char* list = std::getenv("SKYVEXER_TEST_NO_SPACE_AT");
  if (list == nullptr) return std::strcmp(step, "write") == 0;
  const size_t length = std::strlen(step);
  for (const char* at = list; *at != '\0';) {
    const char* end = std::strchr(at, ',');
    const size_t n = end != nullptr ? static_cast<size_t>(end - at) : std::strlen(at);
    if (n == length && std::strncmp(at, step, n) == 0) return true;
    if (end == nullptr) break;
    at = end + 1;
  }
  return false;
}

// The descriptor closed without this library's close (which would look at it again).
void CloseQuietly(int fd) {
  syscall(SYS_close, fd);
}

void Mark(const char* name) {
  const char* mark = std::getenv("SKYVEXER_TEST_DISK_FAULT_MARK");
  if (mark == nullptr) return;
  using Open = int (*)(const char*, int, ...);
  static const Open real = Next<Open>("open");
  const int fd = real != nullptr ? real(mark, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
  if (fd < 0) return;
  using Write = ssize_t (*)(int, const void*, size_t);
  static const Write write = Next<Write>("write");
  if (write != nullptr && (write(fd, name, std::strlen(name)) < 0 || write(fd, "\n", 1) < 0)) {
    // The test sees no mark and says so.
  }
  CloseQuietly(fd);
}

// The file a full disk fails, when `step` is one it fails; null otherwise.
const char* FullDiskFile(const char* step) {
  const char* file = std::getenv("SKYVEXER_TEST_NO_SPACE");
  if (file == nullptr || file[0] == '\0' || !FailsAt(step)) return nullptr;
  return file;
}

// Whether `step` on descriptor fd is to fail for want of space; sets errno then.
bool NoSpace(int fd, const char* step) {
  const char* file = FullDiskFile(step);
  if (file == nullptr || fd < 0) return false;
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[4096];
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  if (!NamesFile(BaseName(path), file)) return false;
  Mark(file);
  errno = ENOSPC;
  return true;
}

// Whether creating the temporary at `path` (a name or mkstemp's template) is to fail for want of
// space; sets errno then.
bool NoSpaceToCreate(const char* path, int flags) {
  const char* file = FullDiskFile("create");
  if (file == nullptr || path == nullptr || (flags & O_CREAT) == 0) return false;
  if (!NamesTemporary(BaseName(path), file)) return false;
  Mark(file);
  errno = ENOSPC;
  return true;
}

std::atomic<bool> gArmed{false};

// After a rename onto `to` succeeded: kills the process when it is the file named, once armed.
void AfterRename(const char* to) {
  const char* file = std::getenv("SKYVEXER_TEST_KILL_AFTER_RENAME");
  if (file == nullptr || to == nullptr) return;
  const char* name = BaseName(to);
  const char* after = std::getenv("SKYVEXER_TEST_KILL_AFTER_RENAME_OF");
  if (after != nullptr && std::strcmp(name, after) == 0) gArmed.store(true);
  if (std::strcmp(name, file) != 0 || (after != nullptr && !gArmed.load())) return;
  Mark(file);
  kill(getpid(), SIGKILL);
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t size) {
  if (NoSpace(fd, "write")) return -1;
  static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  return real != nullptr ? real(fd, data, size) : (errno = ENOSYS, -1);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t at) {
  if (NoSpace(fd, "write")) return -1;
  static const auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return real != nullptr ? real(fd, data, size, at) : (errno = ENOSYS, -1);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
  if (NoSpace(fd, "write")) return -1;
  static const auto real = Next<ssize_t (*)(int, const struct iovec*, int)>("writev");
  return real != nullptr ? real(fd, parts, count) : (errno = ENOSYS, -1);
}

int fsync(int fd) {
  if (NoSpace(fd, "sync")) return -1;
  static const auto real = Next<int (*)(int)>("fsync");
  return real != nullptr ? real(fd) : (errno = ENOSYS, -1);
}

int fdatasync(int fd) {
  if (NoSpace(fd, "sync")) return -1;
  static const auto real = Next<int (*)(int)>("fdatasync");
  return real != nullptr ? real(fd) : (errno = ENOSYS, -1);
}

// Only a descriptor that writes reports a full disk at its close (what it wrote is flushed then);
// it is released either way.
int close(int fd) {
  if (fd >= 0 && FullDiskFile("close") != nullptr) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1 && (flags & O_ACCMODE) != O_RDONLY && NoSpace(fd, "close")) {
      CloseQuietly(fd);
      errno = ENOSPC;
      return -1;
    }
  }
  static const auto real = Next<int (*)(int)>("close");
  return real != nullptr ? real(fd) : (errno = ENOSYS, -1);
}

SKYVEXER_PRELOADED_OPENS(NoSpaceToCreate)

// The C library's temporaries open their file inside it, past the opens above.
#define SKYVEXER_MKSTEMP_LIKE(fn)                               \
  int fn(char* name) {                                          \
    if (NoSpaceToCreate(name, O_CREAT)) return -1;              \
    static const auto real = Next<int (*)(char*)>(#fn);         \
    return real != nullptr ? real(name) : (errno = ENOSYS, -1); \
  }
SKYVEXER_MKSTEMP_LIKE(mkstemp)
SKYVEXER_MKSTEMP_LIKE(mkstemp64)
#undef SKYVEXER_MKSTEMP_LIKE

#define SKYVEXER_MKOSTEMP_LIKE(fn)                                     \
  int fn(char* name, int flags) {                                      \
    if (NoSpaceToCreate(name, O_CREAT)) return -1;                     \
    static const auto real = Next<int (*)(char*, int)>(#fn);           \
    return real != nullptr ? real(name, flags) : (errno = ENOSYS, -1); \
  }
SKYVEXER_MKOSTEMP_LIKE(mkostemp)
SKYVEXER_MKOSTEMP_LIKE(mkostemp64)
#undef SKYVEXER_MKOSTEMP_LIKE

int rename(const char* from, const char* to) {
  static const auto real = Next<int (*)(const char*, const char*)>("rename");
  const int rc = real != nullptr ? real(from, to) : (errno = ENOSYS, -1);
  if (rc == 0) AfterRename(to);
  return rc;
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  static const auto real = Next<int (*)(int, const char*, int, const char*)>("renameat");
  const int rc = real != nullptr ? real(fromDir, from, toDir, to) : (errno = ENOSYS, -1);
  if (rc == 0) AfterRename(to);
  return rc;
}

// An exchange of two files, or a rename into a free place only, names a file into place too.
int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
  static const auto real = Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  const int rc = real != nullptr ? real(fromDir, from, toDir, to, flags) : (errno = ENOSYS, -1);
  if (rc == 0) AfterRename(to);
  return rc;
}

}  // extern "C"
