// HeapBytesInUse: the bytes the process's heap hands out right now (malloc and operator new, every
// thread), for tests that bound what a transfer or a parser holds at once; HeapGrowth: how many
// more than when it was made; HeapPeak: the most more at any moment while it lives, a block that
// comes and goes within one call included. Under AddressSanitizer
// it is the sanitizer's own count, which leaves out the freed blocks it keeps in quarantine;
// otherwise the C library's count of blocks in use. Header only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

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
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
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

namespace heappeak {
inline std::atomic<bool> armed{false};
inline std::atomic<int64_t> live{0};
inline std::atomic<int64_t> most{0};
inline void Allocated(const volatile void*, size_t size) {
  if (!armed.load(std::memory_order_relaxed)) return;
  const int64_t now = live.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
  int64_t seen = most.load(std::memory_order_relaxed);
  while (now > seen && !most.compare_exchange_weak(seen, now)) {
  }
}
#if defined(SKYVEXER_HEAP_FROM_SANITIZER)
inline void Freed(const volatile void* p) {
  if (!armed.load(std::memory_order_relaxed) || p == nullptr) return;
  live.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(p)));
}
#endif
}  // namespace heappeak

// The most bytes in use at once above those in use when it was made, while it lives. Under
// AddressSanitizer every allocation and release of every thread is counted as it happens (the
// sanitizer's hooks), so even a block that lives only inside one call counts. Elsewhere only
// the bytes in use when Peak() is asked are known (Exact() is false). One at a time.
class HeapPeak {
 public:
  HeapPeak() {
#if defined(SKYVEXER_HEAP_FROM_SANITIZER)
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks(heappeak::Allocated, heappeak::Freed) != 0;
    (void)installed;
#endif
    heappeak::live.store(0);
    heappeak::most.store(0);
    heappeak::armed.store(true);
  }
  ~HeapPeak() {
    heappeak::armed.store(false);
  }
  HeapPeak(const HeapPeak&) = delete;
  HeapPeak& operator=(const HeapPeak&) = delete;

  size_t Peak() const {
    if (!Exact()) return growth_.Now();
    const int64_t most = heappeak::most.load();
    return most > 0 ? static_cast<size_t>(most) : 0;
  }
  static constexpr bool Exact() {
#if defined(SKYVEXER_HEAP_FROM_SANITIZER)
    return true;
#else
    return false;
#endif
  }

 private:
  HeapGrowth growth_;
};

}  // namespace testsupport
