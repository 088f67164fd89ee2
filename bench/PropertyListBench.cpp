// Reading property lists whose keys all share one value of the standard library's unkeyed string
// hash (32,767 keys of 16 printable bytes, tests/support/CollidingKeys.h) against lists of as many
// ordinary keys of the same size, in both formats, in one run: the "ratio" counter is the colliding
// lists' time over the ordinary ones'. Goal: at most 1.5 (the readers tell keys apart under a keyed
// hash). For scale, the reference run puts the same keys in a std::unordered_set<std::string>, whose
// ratio is what a reader that used it would pay. Also Value's equality of two such dictionaries.
// Through the program: the CPU time (user and system, from the child's resource usage) of a
// headless start of 20 frames with each list as the preferences, colliding over ordinary, also in
// one run (same goal); and whether a start runs under a bounded address space, with no preferences and
// with a list whose counts claim far more than it holds. Build the release preset for numbers that
// mean anything.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/ChildProcess.h"
#include "host/core/PropertyList.h"
#include "tests/support/CollidingKeys.h"
#include "tests/support/HostilePlists.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kKeys = 32767;  // with a value each and the dictionary: 65,535 values, within the budget

const std::vector<std::string>& Keys(bool colliding) {
  static const std::vector<std::string> collide = testsupport::CollidingKeys(kKeys);
  static const std::vector<std::string> ordinary = testsupport::OrdinaryKeys(kKeys);
  return colliding ? collide : ordinary;
}

host::Value Tree(bool colliding) {
  host::ValueDictionary entries;
  for (const std::string& key : Keys(colliding)) entries.append(key, host::Value(true));
  return host::Value(std::move(entries));
}

const host::Bytes& List(bool colliding, host::PropertyListFormat format) {
  static const host::Bytes lists[2][2] = {
      {[] {
         host::Bytes b;
         host::PropertyList::Serialize(Tree(false), host::PropertyListFormat::Binary, b);
         return b;
       }(),
       [] {
         host::Bytes b;
         host::PropertyList::Serialize(Tree(false), host::PropertyListFormat::Xml, b);
         return b;
       }()},
      {[] {
         host::Bytes b;
         host::PropertyList::Serialize(Tree(true), host::PropertyListFormat::Binary, b);
         return b;
       }(),
       [] {
         host::Bytes b;
         host::PropertyList::Serialize(Tree(true), host::PropertyListFormat::Xml, b);
         return b;
       }()}};
  return lists[colliding ? 1 : 0][format == host::PropertyListFormat::Xml ? 1 : 0];
}

double Seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

bool Read(const host::Bytes& list) {
  host::Value out;
  return host::PropertyList::Parse(list, out) == nullptr && out.size() == kKeys;
}

// range(0): 0 binary, 1 XML; range(1): 0 ordinary keys, 1 colliding keys.
void ReadList(benchmark::State& state) {
  const auto format = state.range(0) == 0 ? host::PropertyListFormat::Binary : host::PropertyListFormat::Xml;
  const host::Bytes& list = List(state.range(1) != 0, format);
  for (auto _ : state) {
    if (!Read(list)) {
      state.SkipWithError("the list was not read");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * list.size()));
  state.counters["bytes"] = static_cast<double>(list.size());
}

// Both lists of a format read in turn in the same run (which goes first alternates); the colliding
// one's time over the other's.
void CollidingOverOrdinary(benchmark::State& state) {
  const auto format = state.range(0) == 0 ? host::PropertyListFormat::Binary : host::PropertyListFormat::Xml;
  const host::Bytes& collidingList = List(true, format);
  const host::Bytes& ordinary = List(false, format);
  double worst = 0, usual = 0;
  bool collidingFirst = true;
  for (auto _ : state) {
    for (bool colliding : {collidingFirst, !collidingFirst}) {
      const auto t0 = std::chrono::steady_clock::now();
      const bool read = Read(colliding ? collidingList : ordinary);
      (colliding ? worst : usual) += Seconds(t0);
      if (!read) {
        state.SkipWithError("a list was not read");
        return;
      }
    }
    collidingFirst = !collidingFirst;
  }
  state.counters["ratio"] = usual > 0 ? worst / usual : 0;
  state.counters["colliding_ms"] = 1e3 * worst / static_cast<double>(state.iterations());
  state.counters["ordinary_ms"] = 1e3 * usual / static_cast<double>(state.iterations());
}

// The reference: the keys into an unordered set under the standard library's hash.
void UnkeyedSetReference(benchmark::State& state) {
  double worst = 0, usual = 0;
  for (auto _ : state) {
    for (bool colliding : {true, false}) {
      const auto t0 = std::chrono::steady_clock::now();
      std::unordered_set<std::string> set;
      for (const std::string& key : Keys(colliding)) set.insert(key);
      benchmark::DoNotOptimize(set.size());
      (colliding ? worst : usual) += Seconds(t0);
    }
  }
  state.counters["ratio"] = usual > 0 ? worst / usual : 0;
}

// Two equal dictionaries of the keys, built apart, compared by Value's deep equality (which
// indexes one side's keys in a table), colliding over ordinary. Goal: at most 1.5.
void DictionaryEqualityCollidingOverOrdinary(benchmark::State& state) {
  const host::Value colliding[2] = {Tree(true), Tree(true)};
  const host::Value ordinary[2] = {Tree(false), Tree(false)};
  double worst = 0, usual = 0;
  bool collidingFirst = true;
  for (auto _ : state) {
    for (bool which : {collidingFirst, !collidingFirst}) {
      const host::Value* pair = which ? colliding : ordinary;
      const auto t0 = std::chrono::steady_clock::now();
      const bool equal = pair[0] == pair[1];
      (which ? worst : usual) += Seconds(t0);
      if (!equal) {
        state.SkipWithError("equal dictionaries compared unequal");
        return;
      }
    }
    collidingFirst = !collidingFirst;
  }
  state.counters["ratio"] = usual > 0 ? worst / usual : 0;
}

// CPU seconds (user and system) of one run of the program, or a negative number when it failed.
double ProgramCpuSeconds(const std::vector<std::string>& args) {
  const pid_t pid = benchchild::StartQuiet(args);
  if (pid == 0) return -1;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Headless starts of 20 frames with each binary list as the preferences (written afresh before
// each start, which saves them back at its end), in turn.
void ProgramStartWithThePreferences(benchmark::State& state) {
  const fs::path data = fs::temp_directory_path() / ("skyvexer-plist-bench-" + std::to_string(getpid()));
  const fs::path preferences = data / "Library" / "Preferences" / "skyvexer.plist";
  fs::create_directories(preferences.parent_path());
  const char* named = std::getenv("SKYVEXER_BUNDLE");
  const std::string bundle = named != nullptr && named[0] != '\0' ? named : SKYVEXER_BUNDLE_DIR;
  const std::vector<std::string> args = {
      SKYVEXER_PROGRAM, "--headless",  "--launch-wait", "0",  "--device",      "3", "--bundle", bundle,
      "--data",         data.string(), "--frames",      "20", "--virtual-time"};
  double worst = 0, usual = 0;
  bool collidingFirst = true;
  for (auto _ : state) {
    for (bool colliding : {collidingFirst, !collidingFirst}) {
      if (host::PropertyList::WriteToFile(preferences.string(), Tree(colliding),
                                          host::PropertyListFormat::Binary) != nullptr) {
        state.SkipWithError("the preferences were not written");
        return;
      }
      const double cpu = ProgramCpuSeconds(args);
      if (cpu < 0) {
        state.SkipWithError("the program failed");
        return;
      }
      (colliding ? worst : usual) += cpu;
      std::error_code ec;
      if (fs::exists(preferences.string() + ".corrupt", ec)) {
        state.SkipWithError("the preferences were set aside");
        return;
      }
    }
    collidingFirst = !collidingFirst;
  }
  std::error_code ec;
  fs::remove_all(data, ec);
  state.counters["ratio"] = usual > 0 ? worst / usual : 0;
  state.counters["colliding_cpu_ms"] = 1e3 * worst / static_cast<double>(state.iterations());
  state.counters["ordinary_cpu_ms"] = 1e3 * usual / static_cast<double>(state.iterations());
}

// Headless starts of 60 frames under a 1.5 GB address space (RLIMIT_AS, as ulimit -v 1500000 sets):
// range(0) 0 with no preferences, 1 with 254 open dictionaries each claiming 65,535 entries as the
// preferences (which the reader refuses, setting them aside, without reserving for the counts).
// The "started" counter is the share of starts that ended with status 0. Goal: 1 on both.
void ProgramStartUnderABoundedAddressSpace(benchmark::State& state) {
  const bool claiming = state.range(0) == 1;
  const fs::path data = fs::temp_directory_path() / ("skyvexer-plist-as-bench-" + std::to_string(getpid()));
  const fs::path preferences = data / "Library" / "Preferences" / "skyvexer.plist";
  const char* named = std::getenv("SKYVEXER_BUNDLE");
  const std::string bundle = named != nullptr && named[0] != '\0' ? named : SKYVEXER_BUNDLE_DIR;
  // The default device, the largest screen a start makes without one named.
  std::vector<std::string> store = {SKYVEXER_PROGRAM, "--headless",  "--launch-wait", "0",  "--bundle",
                                    bundle,           "--data",      data.string(),   "--frames", "60"};
  std::vector<char*> argv;
  for (std::string& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::vector<uint8_t> list = testsupport::hostileplist::NestedDictionariesClaimingFullCounts(254);
  int started = 0, runs = 0;
  for (auto _ : state) {
    std::error_code ec;
    fs::remove_all(data, ec);
    fs::create_directories(preferences.parent_path());
    if (claiming) {
      std::FILE* f = std::fopen(preferences.c_str(), "wb");
      if (f == nullptr || std::fwrite(list.data(), 1, list.size(), f) != list.size() || std::fclose(f) != 0) {
        state.SkipWithError("the preferences were not written");
        return;
      }
    }
    const pid_t pid = fork();
    if (pid == 0) {
      const struct rlimit bound = {1500000ull * 1024, 1500000ull * 1024};
      const int quiet = open("/dev/null", O_WRONLY);
      if (setrlimit(RLIMIT_AS, &bound) != 0 || quiet < 0 || dup2(quiet, 1) < 0 || dup2(quiet, 2) < 0) _exit(127);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    ++runs;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) ++started;
  }
  std::error_code ec;
  fs::remove_all(data, ec);
  state.counters["started"] = runs > 0 ? static_cast<double>(started) / runs : 0;
}

}  // namespace

BENCHMARK(ReadList)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(CollidingOverOrdinary)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(DictionaryEqualityCollidingOverOrdinary)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(UnkeyedSetReference)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ProgramStartWithThePreferences)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ProgramStartUnderABoundedAddressSpace)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(6);
