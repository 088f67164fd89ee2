// Entry point of every test suite: sanitizer defaults, a headless environment, GoogleTest.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/gl/GlDriver.h"

extern "C" {
// Compiled into the test binaries so a bare `ctest` or a direct run behaves like CI.
// intercept_tls_get_addr=0: the leak checker's walk of dynamic TLS blocks reads a garbage block
// range left by the GL driver's dlopen'ed libraries and crashes at exit; static TLS and every
// stack and heap are still scanned.
const char* __asan_default_options() {
  return "detect_leaks=1:strict_string_checks=1:check_initialization_order=1:intercept_tls_get_addr=0";
}
const char* __ubsan_default_options() {
  return "print_stacktrace=1:halt_on_error=1";
}
// The GL driver keeps a few allocations until process end; nothing of ours is listed here.
const char* __lsan_default_suppressions() {
  return host::gl::kGlDriverLeakSuppressions;
}
}

int main(int argc, char** argv) {
  setenv("ALSOFT_DRIVERS", "null", 0);
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("LP_NUM_THREADS", "1", 0);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
