// A library an end-to-end test preloads into the program (LD_PRELOAD) to hold the theme check's
// worker inside the unpacking of a large picture, the moment the program's end must not wait for:
// it stands in for LZO's decompressor, and a call off the main thread that unpacks at least
// $SKYVEXER_TEST_LZO_HOLD_BYTES bytes writes the file $SKYVEXER_TEST_LZO_HOLD_MARK and never
// returns (the thread sleeps until the process ends). Every other call goes to the library's own
// decompressor. The program itself has no such door; without the variables nothing is held.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

extern "C" {

using LzoUint = unsigned long;
using Decompress = int (*)(const unsigned char*, LzoUint, unsigned char*, LzoUint*, void*);

int lzo1x_decompress_safe(const unsigned char* src, LzoUint srcLength, unsigned char* dst, LzoUint* dstLength,
                          void* work) {
  static const Decompress real = reinterpret_cast<Decompress>(dlsym(RTLD_NEXT, "lzo1x_decompress_safe"));
  const char* mark = std::getenv("SKYVEXER_TEST_LZO_HOLD_MARK");
  const char* bytes = std::getenv("SKYVEXER_TEST_LZO_HOLD_BYTES");
  const bool offMain = syscall(SYS_gettid) != getpid();
  if (mark != nullptr && bytes != nullptr && offMain && dstLength != nullptr &&
      *dstLength >= std::strtoul(bytes, nullptr, 10)) {
    const int fd = open(mark, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
      const char line[] = "held\n";
      if (write(fd, line, sizeof line - 1) < 0) {
        // The test sees no mark and says so.
      }
      close(fd);
    }
    for (;;) pause();
  }
  return real != nullptr ? real(src, srcLength, dst, dstLength, work) : -1;
}

}  // extern "C"
