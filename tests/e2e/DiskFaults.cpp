// A library an end-to-end test preloads into the program (LD_PRELOAD) to give chosen files the
// faults of a disk: every write into a file named $SKYVEXER_TEST_NO_SPACE (the last part of its
// path, or of the hidden temporary ".<name>.XXXXXX" an atomic write fills before it renames it into
// place) fails with ENOSPC, as on a full disk; and the process is killed (SIGKILL) right after a
// rename onto a file named $SKYVEXER_TEST_KILL_AFTER_RENAME succeeds, the first one that follows a
// rename onto a file named $SKYVEXER_TEST_KILL_AFTER_RENAME_OF when that is set (the rename of a
// save that follows the store's record of a purchase, say). Each fault writes its file's name as a
// line to $SKYVEXER_TEST_DISK_FAULT_MARK when that is set, so a test sees that the door was
// reached. The program itself has no such door; without the variables nothing fails.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// Whether `name` is `file` or an atomic write's temporary of it (".<file>." and six characters).
bool NamesFile(const char* name, const char* file) {
  const size_t n = std::strlen(file);
  if (n == 0) return false;
  if (std::strcmp(name, file) == 0) return true;
  return name[0] == '.' && std::strncmp(name + 1, file, n) == 0 && name[n + 1] == '.' &&
         std::strlen(name + n + 2) == 6;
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
  close(fd);
}

// Whether a write into descriptor fd is to fail for want of space; sets errno then.
bool NoSpace(int fd) {
  const char* file = std::getenv("SKYVEXER_TEST_NO_SPACE");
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
  if (NoSpace(fd)) return -1;
  static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  return real != nullptr ? real(fd, data, size) : (errno = ENOSYS, -1);
}

ssize_t pwrite(int fd, const void* data, size_t size, off_t at) {
  if (NoSpace(fd)) return -1;
  static const auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return real != nullptr ? real(fd, data, size, at) : (errno = ENOSYS, -1);
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
  if (NoSpace(fd)) return -1;
  static const auto real = Next<ssize_t (*)(int, const struct iovec*, int)>("writev");
  return real != nullptr ? real(fd, parts, count) : (errno = ENOSYS, -1);
}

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

}  // extern "C"
