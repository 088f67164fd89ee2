// AllocationMeter: replaced global operator new and delete with a size header in front of each
// block (16 bytes, so blocks keep malloc's alignment), and the armed meter's accounting.
#include "tests/support/AllocationMeter.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

constexpr size_t kHeader = 16;

// Sum of requested sizes without their headers, kept whether or not a meter is armed. A block
// freed while armed may have been taken earlier, so this can fall below g_base.
std::atomic<int64_t> g_live{0};
std::atomic<bool> g_armed{false};
std::atomic<int64_t> g_base{0};
std::atomic<int64_t> g_peak{0};
std::atomic<int64_t> g_ceiling{0};
std::atomic<bool> g_refused{false};

// Null means either a refusal by the armed ceiling or a failed malloc; only the refusal sets
// g_refused. With base 1000, live 1600 and ceiling 1000, a request for 400 lands exactly on the
// ceiling and passes, while 401 is refused.
void* Take(size_t size) {
  if (g_armed.load(std::memory_order_relaxed)) {
    const int64_t above = g_live.load(std::memory_order_relaxed) - g_base.load(std::memory_order_relaxed);
    // Tested before the cast below: a size past INT64_MAX would turn negative there and slip under
    // the ceiling.
    if (size > static_cast<size_t>(INT64_MAX / 2) ||
        above + static_cast<int64_t>(size) > g_ceiling.load(std::memory_order_relaxed)) {
      g_refused.store(true);
      return nullptr;
    }
  }
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (block == nullptr) return nullptr;
  *reinterpret_cast<size_t*>(block) = size;
  // fetch_add returns the count before the addition, so the size is added again to get the total
  // that includes this block.
  const int64_t live = g_live.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
  if (g_armed.load(std::memory_order_relaxed)) {
    const int64_t above = live - g_base.load(std::memory_order_relaxed);
    int64_t peak = g_peak.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends once this thread's value is stored or
    // another thread has recorded one at least as high.
    while (above > peak && !g_peak.compare_exchange_weak(peak, above)) {
    }
  }
  return block + kHeader;
}

// Takes only pointers that Take returned, since it steps back over the header to find the size and
// the start of the malloc block. The count drops even when no meter is armed, matching Take.
void Give(void* p) {
  if (p == nullptr) return;
  unsigned char* block = static_cast<unsigned char*>(p) - kHeader;
  g_live.fetch_sub(static_cast<int64_t>(*reinterpret_cast<size_t*>(block)));
  std::free(block);
}

void* TakeOrThrow(size_t size) {
  void* p = Take(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(size_t size) {
  return TakeOrThrow(size);
}
void* operator new[](size_t size) {
  return TakeOrThrow(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return Take(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return Take(size);
}
void operator delete(void* p) noexcept {
  Give(p);
}
void operator delete[](void* p) noexcept {
  Give(p);
}
// The size passed in is ignored, because the header already holds the requested one.
void operator delete(void* p, size_t) noexcept {
  Give(p);
}
void operator delete[](void* p, size_t) noexcept {
  Give(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  Give(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  Give(p);
}

// Over-aligned blocks: not counted.
namespace {
// aligned_alloc wants a multiple of the alignment, so the size is rounded up: 100 bytes at
// alignment 64 become 163 / 64 * 64 = 128.
void* TakeAligned(size_t size, std::align_val_t align) {
  const size_t a = static_cast<size_t>(align);
  return std::aligned_alloc(a, (size + a - 1) / a * a);
}
}  // namespace
void* operator new(size_t size, std::align_val_t align) {
  void* p = TakeAligned(size, align);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size, std::align_val_t align) {
  void* p = TakeAligned(size, align);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return TakeAligned(size, align);
}
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return TakeAligned(size, align);
}
// These blocks carry no header, so they go straight to free; Give would read a size from memory in
// front of the block.
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace testsupport {

AllocationMeter::AllocationMeter(size_t ceiling) {
  g_refused.store(false);
  g_peak.store(0);
  g_ceiling.store(static_cast<int64_t>(ceiling));
  g_base.store(g_live.load());
  // Armed last, so this thread's next allocation is measured against the new base and ceiling.
  g_armed.store(true);
}

AllocationMeter::~AllocationMeter() {
  g_armed.store(false);
}

size_t AllocationMeter::Peak() const {
  return static_cast<size_t>(g_peak.load());
}

size_t AllocationMeter::Live() const {
  const int64_t above = g_live.load() - g_base.load();
  // Clamped before the cast, as a negative difference would become a huge size_t: base 1000 and
  // live 900 give 0.
  return above > 0 ? static_cast<size_t>(above) : 0;
}

bool AllocationMeter::Refused() const {
  return g_refused.load();
}

}  // namespace testsupport
