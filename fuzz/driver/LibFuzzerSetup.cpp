// Linked into every libFuzzer target (the "fuzz" preset).
// - Undefined behaviour halts the run, as in the sanitizer build of the suite: a report is a
//   finding, never a line to scroll past (UBSAN_OPTIONS given at run time still take precedence).
// - Hands the target's seeds to libFuzzer: when SKYVEXER_FUZZ_SEEDS_TO names a folder, the seeds
//   that the target offers through FuzzSeeds() are written there, one file each, and the program
//   exits without fuzzing. The build does this after linking each target, so
//   build/fuzz/fuzz/corpus/<Target>/ is the starting corpus that fuzz/run passes to libFuzzer.
// - Tells which flags the target sets itself: when SKYVEXER_FUZZ_OWN_FLAGS is set, the flags that
//   the target's FuzzInitialize adds to a bare command line are printed, one a line, and the
//   program exits. fuzz/run passes only the limits that a target does not set itself.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

std::vector<std::vector<uint8_t>> FuzzSeeds() __attribute__((weak));
// A target's own setup under libFuzzer (its limits on the command line, say), called once the
// seeds are not asked for. libFuzzer takes a single LLVMFuzzerInitialize, and it is this file's.
void FuzzInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

// FNV-1a, so that a seed keeps its file name from one build to the next while it is unchanged.
uint64_t Fingerprint(const std::vector<uint8_t>& bytes) {
  uint64_t h = 1469598103934665603ull;
  for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

int PrintOwnFlags(char* program) {
  char* bare[] = {program, nullptr};
  int argc = 1;
  char** argv = bare;
  if (FuzzInitialize) FuzzInitialize(&argc, &argv);
  for (int i = 1; i < argc; ++i) printf("%s\n", argv[i]);
  return 0;
}

int WriteSeeds(const std::string& folder) {
  if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    perror(folder.c_str());
    return 1;
  }
  std::vector<std::vector<uint8_t>> seeds;
  if (FuzzSeeds) seeds = FuzzSeeds();
  for (const auto& seed : seeds) {
    char name[32];
    snprintf(name, sizeof name, "/seed-%016llx", static_cast<unsigned long long>(Fingerprint(seed)));
    const std::string path = folder + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr || fwrite(seed.data(), 1, seed.size(), f) != seed.size() || fclose(f) != 0) {
      perror(path.c_str());
      return 1;
    }
  }
  printf("%zu seeds written to %s\n", seeds.size(), folder.c_str());
  return 0;
}

}  // namespace

extern "C" const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const char* folder = getenv("SKYVEXER_FUZZ_SEEDS_TO");
  if (folder != nullptr && *folder != '\0') exit(WriteSeeds(folder));
  if (getenv("SKYVEXER_FUZZ_OWN_FLAGS") != nullptr) exit(PrintOwnFlags((*argv)[0]));
  if (FuzzInitialize) FuzzInitialize(argc, argv);
  return 0;
}
