// A library of the tests' own that keeps an allocation it never frees, as the GL driver does: the
// probe of LibraryLoaderTest loads it, calls it and closes it again, as EGL loads and closes the
// driver. Built without the sanitizers, like the driver.
#include <cstdlib>
#include <cstring>

extern "C" __attribute__((visibility("default"))) void SkyvexerLeakOnce() {
  void* kept = std::realloc(nullptr, 128);
  if (kept == nullptr) return;
  std::memset(kept, 1, 128);
  // The pointer goes nowhere: a direct leak once this returns.
  asm volatile("" : : "r"(kept) : "memory");
}
