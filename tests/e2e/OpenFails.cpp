// A library an end-to-end test preloads into the program (LD_PRELOAD) to make the opens of chosen
// files fail as they fail for a process out of descriptors, or with another error: every open of a
// file whose name (the last part of its path) is listed in $SKYVEXER_TEST_FAIL_OPEN (names
// separated by ',') fails with EMFILE, or with the errno value in $SKYVEXER_TEST_FAIL_OPEN_ERRNO,
// for the whole run, or only for the first $SKYVEXER_TEST_FAIL_OPEN_TIMES opens of listed files
// when that is set (an open a signal interrupted once). The other files of the run open as they
// would. Opens that create a file (O_CREAT) pass, so the program can still write; what it must not
// do is write over a file it could not read. Each failed open appends the file's name as a line to
// $SKYVEXER_TEST_FAIL_OPEN_MARK when that is set, so a test sees that the door was reached.
// The program itself has no such door; without the variables nothing fails.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "tests/e2e/Preloaded.h"

namespace {

using preloaded::Next;

bool Listed(const char* path) {
  const char* list = std::getenv("SKYVEXER_TEST_FAIL_OPEN");
  if (list == nullptr || path == nullptr) return false;
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  const size_t length = std::strlen(name);
  if (length == 0) return false;
  for (const char* at = list; *at != '\0';) {
    const char* end = std::strchr(at, ',');
    const size_t n = end != nullptr ? static_cast<size_t>(end - at) : std::strlen(at);
    if (n == length && std::strncmp(at, name, n) == 0) return true;
    if (end == nullptr) break;
    at = end + 1;
  }
  return false;
}

// Whether this open is to fail; sets errno then.
bool Fails(const char* path, int flags) {
  if ((flags & O_CREAT) != 0 || !Listed(path)) return false;
  if (const char* times = std::getenv("SKYVEXER_TEST_FAIL_OPEN_TIMES")) {
    static std::atomic<long> failed{0};
    if (failed.fetch_add(1) >= std::atol(times)) return false;
  }
  const char* mark = std::getenv("SKYVEXER_TEST_FAIL_OPEN_MARK");
  if (mark != nullptr) {
    using Open = int (*)(const char*, int, ...);
    static const Open real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "open"));
    const int fd = real != nullptr ? real(mark, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600) : -1;
    if (fd >= 0) {
      const char* slash = std::strrchr(path, '/');
      const char* name = slash != nullptr ? slash + 1 : path;
      if (write(fd, name, std::strlen(name)) < 0 || write(fd, "\n", 1) < 0) {
        // The test sees no mark and says so.
      }
      close(fd);
    }
  }
  const char* code = std::getenv("SKYVEXER_TEST_FAIL_OPEN_ERRNO");
  errno = code != nullptr ? std::atoi(code) : EMFILE;
  return true;
}

int FopenFlags(const char* mode) {
  if (mode == nullptr) return 0;
  return (std::strchr(mode, 'w') != nullptr || std::strchr(mode, 'a') != nullptr) ? O_CREAT : 0;
}

}  // namespace

extern "C" {

SKYVEXER_PRELOADED_OPENS(Fails)

FILE* fopen(const char* path, const char* mode) {
  if (Fails(path, FopenFlags(mode))) return nullptr;
  static const auto real = Next<FILE* (*)(const char*, const char*)>("fopen");
  return real != nullptr ? real(path, mode) : nullptr;
}

FILE* fopen64(const char* path, const char* mode) {
  if (Fails(path, FopenFlags(mode))) return nullptr;
  static const auto real = Next<FILE* (*)(const char*, const char*)>("fopen64");
  return real != nullptr ? real(path, mode) : nullptr;
}

}  // extern "C"
