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
#include <cstring>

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

#if defined(SKYVEXER_HEAP_FROM_SANITIZER)
// The blocks a HeapPeak saw allocated, so that it counts their release and no other: a block
// allocated before it was armed and freed while it is armed must not lower its count (that would
// hide as many bytes of a later allocation). The sanitizer's hooks run inside the allocator, on
// every thread, so the record allocates nothing: a fixed open-addressing table (address -> size;
// linear probing, removal by shifting the probe run back) behind a spin lock.
namespace heappeak {

inline constexpr size_t kSlotBits = 18;
inline constexpr size_t kSlots = size_t{1} << kSlotBits;
// Past this many blocks at once a probe run gets long; further blocks are counted but cannot be
// told apart when they go (overflowed: the peak may then be too high, never too low).
inline constexpr size_t kMaxTracked = kSlots / 4 * 3;

struct Slot {
  uintptr_t address;  // 0: empty
  size_t size;
};

inline Slot table[kSlots];
inline size_t tracked = 0;
inline bool overflowed = false;
inline std::atomic_flag lock = ATOMIC_FLAG_INIT;
inline std::atomic<bool> armed{false};
inline std::atomic<int64_t> live{0};
inline std::atomic<int64_t> most{0};

class Locked {
 public:
  Locked() {
    while (lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~Locked() { lock.clear(std::memory_order_release); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;
};

inline size_t Home(uintptr_t address) {
  return static_cast<size_t>((static_cast<uint64_t>(address) * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
}

// The slot holding address, or the empty slot where it would go. Under the lock.
inline size_t Find(uintptr_t address) {
  size_t i = Home(address);
  while (table[i].address != 0 && table[i].address != address) i = (i + 1) & (kSlots - 1);
  return i;
}

// Empties slot i and moves back the entries of its probe run that would no longer be found.
// Under the lock.
inline void Remove(size_t i) {
  size_t j = i;
  for (;;) {
    table[i].address = 0;
    for (;;) {
      j = (j + 1) & (kSlots - 1);
      if (table[j].address == 0) return;
      const size_t home = Home(table[j].address);
      // An entry whose home lies cyclically in (i, j] is still reached from it.
      const bool reached = i <= j ? (i < home && home <= j) : (i < home || home <= j);
      if (!reached) break;
    }
    table[i] = table[j];
    i = j;
  }
}

inline void Raise(int64_t now) {
  int64_t seen = most.load(std::memory_order_relaxed);
  while (now > seen && !most.compare_exchange_weak(seen, now)) {
  }
}

inline void Allocated(const volatile void* p, size_t size) {
  if (!armed.load(std::memory_order_relaxed) || p == nullptr) return;
  const uintptr_t address = reinterpret_cast<uintptr_t>(p);
  int64_t now = 0;
  {
    Locked locked;
    if (!armed.load(std::memory_order_relaxed)) return;
    int64_t change = static_cast<int64_t>(size);
    const size_t i = Find(address);
    if (table[i].address == address) {
      // Its release went unseen (it raced with the arming): this block takes its place.
      change -= static_cast<int64_t>(table[i].size);
      table[i].size = size;
    } else if (tracked < kMaxTracked) {
      table[i] = {address, size};
      ++tracked;
    } else {
      overflowed = true;
    }
    now = live.fetch_add(change) + change;
  }
  Raise(now);
}

inline void Freed(const volatile void* p) {
  if (!armed.load(std::memory_order_relaxed) || p == nullptr) return;
  const uintptr_t address = reinterpret_cast<uintptr_t>(p);
  Locked locked;
  if (!armed.load(std::memory_order_relaxed)) return;
  const size_t i = Find(address);
  if (table[i].address != address) return;  // allocated before the arming: not ours to count
  live.fetch_sub(static_cast<int64_t>(table[i].size));
  Remove(i);
  --tracked;
}

// Forgets every block and starts counting from zero.
inline void Arm() {
  Locked locked;
  if (tracked != 0) std::memset(table, 0, sizeof table);
  tracked = 0;
  overflowed = false;
  live.store(0);
  most.store(0);
  armed.store(true);
}

inline void Disarm() {
  Locked locked;
  armed.store(false);
}

}  // namespace heappeak
#endif

// The most bytes in use at once above those in use when it was made, while it lives. Under
// AddressSanitizer every allocation and release of every thread is counted as it happens (the
// sanitizer's hooks), so even a block that lives only inside one call counts; only blocks
// allocated while it lives are counted, and their release, not that of older blocks. Elsewhere
// only the bytes in use when Peak() is asked are known (Exact() is false). One at a time.
class HeapPeak {
 public:
  HeapPeak() {
#if defined(SKYVEXER_HEAP_FROM_SANITIZER)
    static const bool installed =
        __sanitizer_install_malloc_and_free_hooks(heappeak::Allocated, heappeak::Freed) != 0;
    (void)installed;
    heappeak::Arm();
#endif
  }
  ~HeapPeak() {
#if defined(SKYVEXER_HEAP_FROM_SANITIZER)
    heappeak::Disarm();
#endif
  }
  HeapPeak(const HeapPeak&) = delete;
  HeapPeak& operator=(const HeapPeak&) = delete;

  size_t Peak() const {
#if defined(SKYVEXER_HEAP_FROM_SANITIZER)
    const int64_t most = heappeak::most.load();
    return most > 0 ? static_cast<size_t>(most) : 0;
#else
    return growth_.Now();
#endif
  }
  // True when more blocks were live at once than the record holds (heappeak::kMaxTracked): those
  // past it stay counted once freed, so Peak() may be too high.
  bool Overflowed() const {
#if defined(SKYVEXER_HEAP_FROM_SANITIZER)
    heappeak::Locked locked;
    return heappeak::overflowed;
#else
    return false;
#endif
  }
  static constexpr bool Exact() {
#if defined(SKYVEXER_HEAP_FROM_SANITIZER)
    return true;
#else
    return false;
#endif
  }

#if !defined(SKYVEXER_HEAP_FROM_SANITIZER)
 private:
  HeapGrowth growth_;
#endif
};

}  // namespace testsupport
