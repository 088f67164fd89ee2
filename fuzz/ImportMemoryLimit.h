// The memory limit of the importer fuzz targets. Under libFuzzer the limits are added to the
// command line (FuzzInitialize, called by the libFuzzer setup), so a run without flags still has them; in the
// replay driver (and under libFuzzer too) an allocation meter caps what one input may have live at once, and
// an input that reaches the cap is reported as a crash: the importers must refuse such a file before
// allocating for it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "tests/support/AllocationMeter.h"

namespace importfuzz {

// Most bytes one input may have live at once: well above what the importers' budgets allow a file
// (vertex copies, particles, entities), far below what the faults they guard against asked for.
constexpr size_t kInputCeiling = 256u * 1024 * 1024;
// libFuzzer's own limits: the process's resident size, and the largest single allocation.
constexpr const char* kRssLimit = "-rss_limit_mb=1024";
constexpr const char* kMallocLimit = "-malloc_limit_mb=256";

// Appends the limits to libFuzzer's arguments unless the command line sets them already.
inline void AddLimits(int* argc, char*** argv) {
  static char* args[256];
  int n = 0;
  bool rss = false;
  bool malloc = false;
  for (int i = 0; i < *argc && n < 250; ++i) {
    rss = rss || std::strncmp((*argv)[i], "-rss_limit_mb=", 14) == 0;
    malloc = malloc || std::strncmp((*argv)[i], "-malloc_limit_mb=", 17) == 0;
    args[n++] = (*argv)[i];
  }
  if (!rss) args[n++] = const_cast<char*>(kRssLimit);
  if (!malloc) args[n++] = const_cast<char*>(kMallocLimit);
  args[n] = nullptr;
  *argc = n;
  *argv = args;
}

// Armed for one input: a refused allocation (past the ceiling) ends the run as a crash.
class InputMeter {
 public:
  InputMeter() : meter_(kInputCeiling) {}
  ~InputMeter() {
    if (meter_.Refused()) __builtin_trap();
  }

 private:
  testsupport::AllocationMeter meter_;
};

}  // namespace importfuzz
