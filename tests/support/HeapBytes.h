// HeapBytesInUse: the bytes the process's heap hands out right now (malloc and operator new, every
// thread), for tests that bound what a transfer or a parser holds at once; HeapGrowth: how many
// more than when it was made. Under AddressSanitizer
// it is the sanitizer's own count, which leaves out the freed blocks it keeps in quarantine;
// otherwise the C library's count of blocks in use. Header only.
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define SKYVEXER_HEAP_FROM_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SKYVEXER_HEAP_FROM_SANITIZER 1
#endif
#endif

#if defined(SKYVEXER_HEAP_FROM_SANITIZER)
// The sanitizer runtime's own count (declared here: not every compiler ships its header).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace testsupport {

inline size_t HeapBytesInUse() {
#if defined(SKYVEXER_HEAP_FROM_SANITIZER)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

// Bytes in use above those in use when it was made (0 when fewer).
class HeapGrowth {
 public:
  HeapGrowth() : base_(HeapBytesInUse()) {}
  size_t Now() const {
    const size_t now = HeapBytesInUse();
    return now > base_ ? now - base_ : 0;
  }

 private:
  size_t base_;
};

}  // namespace testsupport
