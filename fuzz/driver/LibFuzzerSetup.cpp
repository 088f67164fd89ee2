// Linked into every libFuzzer target (the "fuzz" preset).
// - Undefined behaviour halts the run, as in the sanitizer build of the suite: a report is a
//   finding, never a line to scroll past (UBSAN_OPTIONS given at run time still take precedence).
// - Hands the target's seeds to libFuzzer: when SKYVEXER_FUZZ_SEEDS_TO names a folder, the seeds
//   that the target offers through FuzzSeeds() are written there, one file each, and the program
//   exits without fuzzing. The build does this after linking each target, so
//   build/fuzz/fuzz/corpus/<Target>/ is the starting corpus that fuzz/run passes to libFuzzer.
// - Gives the target its longest input: a target whose parser takes more than libFuzzer's default
//   of 4,096 bytes is built with SKYVEXER_FUZZ_MAX_LEN (MAX_LEN in its .cmake file), and
//   -max_len=<that> is added unless the command line sets -max_len.
// - Tells which flags the target sets itself: when SKYVEXER_FUZZ_OWN_FLAGS is set, the flags that
//   the target's FuzzInitialize and its MAX_LEN add to a bare command line are printed, one a
//   line, and the program exits. fuzz/run passes only the limits that a target does not set itself.
// - Keeps the product's log out of the run: its lines would fill the run's output at every input
//   (a campaign of hours writes gigabytes), so the log's sink discards them. With SKYVEXER_FUZZ_LOG
//   set (replaying a finding) the log goes to stderr as in the program.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/Log.h"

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

// The target's own flags added to the command line: FuzzInitialize's, then -max_len unless given.
void AddOwnFlags(int* argc, char*** argv) {
  if (FuzzInitialize) FuzzInitialize(argc, argv);
#ifdef SKYVEXER_FUZZ_MAX_LEN
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) return;
  }
  static std::string maxLen = "-max_len=" + std::to_string(SKYVEXER_FUZZ_MAX_LEN);
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  args.push_back(maxLen.data());
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size()) - 1;
  *argv = args.data();
#endif
}

int PrintOwnFlags(char* program) {
  char* bare[] = {program, nullptr};
  int argc = 1;
  char** argv = bare;
  AddOwnFlags(&argc, &argv);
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
  const char* keepLog = getenv("SKYVEXER_FUZZ_LOG");
  if (keepLog == nullptr || *keepLog == '\0') {
    host::Log::SetSink([](host::LogLevel, std::string_view, std::string_view) {});
    host::Log::SetMinLevel(host::LogLevel::kError);
  }
  AddOwnFlags(argc, argv);
  return 0;
}
