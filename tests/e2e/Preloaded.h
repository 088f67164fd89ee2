// What the libraries the end-to-end tests preload into the program (LD_PRELOAD) share: the next
// definition of a function they stand in for, and the four opens (open, open64, openat,
// openat64) made to fail where a library's own rule says so. Header-only; each library is built
// alone, without the sanitizers, and stands on dlsym.
#pragma once

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/types.h>

namespace preloaded {

// The definition of `name` that this library stands in front of.
template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace preloaded

// Defines open, open64, openat and openat64 (inside an extern "C" block): each fails with -1
// when `refuses(path, flags)` says so (having set errno itself), and otherwise opens as the next
// definition does.
#define SKYVEXER_PRELOADED_OPENS(refuses)         \
  SKYVEXER_PRELOADED_OPEN_LIKE(open, refuses)     \
  SKYVEXER_PRELOADED_OPEN_LIKE(open64, refuses)   \
  SKYVEXER_PRELOADED_OPENAT_LIKE(openat, refuses) \
  SKYVEXER_PRELOADED_OPENAT_LIKE(openat64, refuses)

#define SKYVEXER_PRELOADED_MODE_OF(flags, mode)    \
  mode_t mode = 0;                                 \
  if (((flags) & (O_CREAT | O_TMPFILE)) != 0) {    \
    va_list args;                                  \
    va_start(args, flags);                         \
    mode = static_cast<mode_t>(va_arg(args, int)); \
    va_end(args);                                  \
  }

#define SKYVEXER_PRELOADED_OPEN_LIKE(fn, refuses)                                  \
  int fn(const char* path, int flags, ...) {                                       \
    SKYVEXER_PRELOADED_MODE_OF(flags, mode)                                        \
    if (refuses(path, flags)) return -1;                                           \
    static const auto real = preloaded::Next<int (*)(const char*, int, ...)>(#fn); \
    return real != nullptr ? real(path, flags, mode) : (errno = ENOSYS, -1);       \
  }

#define SKYVEXER_PRELOADED_OPENAT_LIKE(fn, refuses)                                     \
  int fn(int dir, const char* path, int flags, ...) {                                   \
    SKYVEXER_PRELOADED_MODE_OF(flags, mode)                                             \
    if (refuses(path, flags)) return -1;                                                \
    static const auto real = preloaded::Next<int (*)(int, const char*, int, ...)>(#fn); \
    return real != nullptr ? real(dir, path, flags, mode) : (errno = ENOSYS, -1);       \
  }
