// The program's end while the network hangs: the time from SIGTERM to the process's exit, for a
// headless run on the default bundle whose ad service and analytics collector are named by host
// names that the preloaded Hangs library (tests/e2e/Hangs.cpp) makes hang. The reference is the
// same run whose look-ups fail at once (the library's hang set to 0 s), as on a machine with no
// name servers. A run is signalled once its look-ups of both names have begun (the library's mark
// names them); its end waits for the game's saves, then gives the agent's posts and the workers
// what is left of half a second. A third row also hangs the agent's session archive on the disk
// (its fsync), so that the end leaves the agent's worker and ends without its exit handlers. The
// fourth row signals the run inside the start's configuration fetch, the one wait on the network
// before the first frame, whose host's name hangs (its reference is the first row's). The next
// rows signal a start whose every read of the bundle takes 200 ms (the preloaded SlowReads library,
// tests/e2e/SlowReads.cpp: a bundle on a network file system or a busy disk) 1 s and 3 s after its
// first read of the bundle; their reference is the same start on a disk of its usual speed. The row
// after them makes the GL driver slow, as a loaded machine does (the same library: each change of a
// thread's cores waits 400 ms, and the driver's start 3 s more), and signals the start 1 s after its
// first read of the bundle, inside the driver's start; its reference is the start of usual speed. The last
// row points every host of the settings table at a loopback host that takes each connection and
// never answers, not even the secure handshake (the analytics collector at one of its own), and
// signals the run once it is under way (a second after the agent's first post reached its
// collector); its reference is the first row's. The last rows put the data folder on a slow disk
// (each of its reads waits 1 s: the same library), holding what a first start of usual speed left
// there, and have the library itself send SIGTERM as the menu comes up: as the preferences are first
// read (the ad client's opening report reads them as the menu's first frames run), or as the menu
// reads the saves again; the time runs from the library's signal to the exit. Their goal is the
// read under way at most, and half a second: within 1.5 s.
// Goal: every other row within a second.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/ChildProcess.h"
#include "tests/peers/SilentHost.h"

namespace {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

constexpr const char* kAdHost = "ads.hang.skyvexer.test";
constexpr const char* kReportHost = "reports.hang.skyvexer.test";
constexpr const char* kConfigHost = "config.hang.skyvexer.test";

// When a run is signalled: once the look-ups of the ad service and the collector have begun, or
// inside the start's configuration fetch (its host's look-up has begun).
enum class At { kUnderWay, kConfigurationFetch };
// How long a run may take to get under way before the row gives up.
constexpr std::chrono::seconds kUnderWayWithin{120};
// How long its end may take before the row gives up (and kills it).
constexpr std::chrono::seconds kEndWithin{60};

fs::path Folder() {
  static const fs::path dir = fs::temp_directory_path() / ("skyvexer-end-" + std::to_string(getpid()));
  return dir;
}

std::string BundleDir() {
  const char* named = std::getenv("SKYVEXER_BUNDLE");
  return named != nullptr && named[0] != '\0' ? named : SKYVEXER_BUNDLE_DIR;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits (at most kUnderWayWithin) until `ready` holds for run `pid`, signals it (SIGTERM) and
// waits for its end; the time from the signal to its exit in `seconds`. False when it did not get
// under way, or did not end by itself with status 0 within kEndWithin (it is then killed).
bool SignalOnceAndTime(pid_t pid, const std::function<bool()>& ready, double& seconds) {
  const auto start = Clock::now();
  bool underWay = false;
  int status = 0;
  while (!underWay && Clock::now() - start < kUnderWayWithin) {
    underWay = ready();
    if (!underWay && waitpid(pid, &status, WNOHANG) == pid) return false;
    if (!underWay) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!underWay) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
  }
  const auto signalled = Clock::now();
  kill(pid, SIGTERM);
  bool ended = false;
  while (!ended && Clock::now() - signalled < kEndWithin) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!ended) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  seconds = std::chrono::duration<double>(Clock::now() - signalled).count();
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A fresh data folder and the child's environment of the preloaded libraries cleared.
void FreshRun() {
  std::error_code ec;
  fs::remove_all(Folder() / "data", ec);
  fs::create_directories(Folder(), ec);
  for (const char* name :
       {"LD_PRELOAD", "SKYVEXER_TEST_HANG_SECONDS", "SKYVEXER_TEST_LOOKUP_MARK",
        "SKYVEXER_TEST_HANG_FSYNC_OF", "SKYVEXER_TEST_SLOW_READS_UNDER", "SKYVEXER_TEST_SLOW_READ_MS",
        "SKYVEXER_TEST_SLOW_READS_MARK", "SKYVEXER_TEST_AFFINITY_WAIT_MS", "SKYVEXER_TEST_DRIVER_START_MS",
        "SKYVEXER_TEST_SLOW_READS_SIGTERM_AT"})
    unsetenv(name);
  setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
  setenv("ALSOFT_DRIVERS", "null", 1);
  setenv("LP_NUM_THREADS", "1", 1);
}

std::vector<std::string> ProgramArgs(const std::string& bundle, const fs::path& settings) {
  std::vector<std::string> args = {SKYVEXER_PROGRAM, "--headless",
                                   "--launch-wait",  "0",
                                   "--device",       "3",
                                   "--bundle",       bundle,
                                   "--data",         (Folder() / "data").string()};
  if (!settings.empty()) args.insert(args.end(), {"--settings", settings.string()});
  return args;
}

// One run: started with its look-ups hanging `hangSeconds`, signalled once under way; the time
// from the signal to its exit in `seconds`. False when it did not get under way or end.
bool TimeTheEnd(const std::string& hangSeconds, bool diskHangs, At at, double& seconds) {
  FreshRun();
  std::error_code ec;
  const fs::path mark = Folder() / "mark.txt";
  fs::remove(mark, ec);
  const fs::path settings = Folder() / "settings.cfg";
  std::ofstream(settings) << "velmora.api_base_url = https://" << kAdHost << ":8443\n"
                          << "velmora.media_base_url = https://" << kAdHost << ":8443\n"
                          << "analytics.report_url_secure = https://" << kReportHost << ":8443/v26/report\n";
  if (at == At::kConfigurationFetch)
    std::ofstream(settings, std::ios::app) << "config.host = " << kConfigHost << ":8443\n";
  // The child inherits the benchmark's environment, with the library and its settings added.
  setenv("LD_PRELOAD", SKYVEXER_HANGS, 1);
  setenv("SKYVEXER_TEST_HANG_SECONDS", hangSeconds.c_str(), 1);
  setenv("SKYVEXER_TEST_LOOKUP_MARK", mark.c_str(), 1);
  // The library's pause for the threads at exit is for the tests' sanitizer, not timed here.
  setenv("SKYVEXER_TEST_HANG_EXIT_WAIT", "0", 1);
  if (diskHangs) setenv("SKYVEXER_TEST_HANG_FSYNC_OF", ".ostrelStored", 1);
  const pid_t pid = benchchild::StartQuiet(ProgramArgs(BundleDir(), settings));
  unsetenv("LD_PRELOAD");
  if (pid == 0) return false;
  return SignalOnceAndTime(
      pid,
      [&] {
        const std::string marks = ReadFile(mark);
        return at == At::kConfigurationFetch
                   ? marks.find(kConfigHost) != std::string::npos
                   : marks.find(kAdHost) != std::string::npos && marks.find(kReportHost) != std::string::npos;
      },
      seconds);
}

void Timed(benchmark::State& state, const std::string& hangSeconds, bool diskHangs, At at = At::kUnderWay) {
  for (auto _ : state) {
    double seconds = 0.0;
    if (!TimeTheEnd(hangSeconds, diskHangs, at, seconds)) {
      state.SkipWithError("the run did not get under way, or did not end by itself");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

// One run whose every read of the bundle takes `readMs` (0: the disk's own speed), signalled
// `atSeconds` after its first read of the bundle.
bool TimeTheEndOfASlowStart(int readMs, double atSeconds, double& seconds, bool slowDriver = false) {
  FreshRun();
  if (slowDriver) {
    setenv("SKYVEXER_TEST_AFFINITY_WAIT_MS", "400", 1);
    setenv("SKYVEXER_TEST_DRIVER_START_MS", "3000", 1);
  }
  std::error_code ec;
  const fs::path mark = Folder() / "reads.txt";
  fs::remove(mark, ec);
  const std::string bundle = fs::canonical(BundleDir(), ec).string();
  setenv("LD_PRELOAD", SKYVEXER_SLOW_READS, 1);
  setenv("SKYVEXER_TEST_SLOW_READS_UNDER", (bundle + "/").c_str(), 1);
  setenv("SKYVEXER_TEST_SLOW_READ_MS", std::to_string(readMs).c_str(), 1);
  setenv("SKYVEXER_TEST_SLOW_READS_MARK", mark.c_str(), 1);
  const pid_t pid = benchchild::StartQuiet(ProgramArgs(bundle, {}));
  unsetenv("LD_PRELOAD");
  if (pid == 0) return false;
  std::optional<Clock::time_point> firstRead;
  const auto moment = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(atSeconds));
  return SignalOnceAndTime(
      pid,
      [&] {
        if (!firstRead && !ReadFile(mark).empty()) firstRead = Clock::now();
        return firstRead && Clock::now() - *firstRead >= moment;
      },
      seconds);
}

// One run whose every host of the settings table is silent, signalled a second after the
// analytics agent's first post reached its (silent) collector.
bool TimeTheEndWithSilentHosts(double& seconds) {
  FreshRun();
  std::optional<testpeers::SilentHost> silent;
  std::optional<testpeers::SilentHost> collector;
  try {
    silent.emplace();
    collector.emplace();
  } catch (const std::exception&) {
    return false;
  }
  const fs::path settings = Folder() / "silent.cfg";
  std::ofstream(settings) << testpeers::EveryHostAt(silent->host(), collector->host());
  const pid_t pid = benchchild::StartQuiet(ProgramArgs(BundleDir(), settings));
  if (pid == 0) return false;
  std::optional<Clock::time_point> posted;
  return SignalOnceAndTime(
      pid,
      [&] {
        if (!posted && collector->accepted() > 0) posted = Clock::now();
        return posted && Clock::now() - *posted >= std::chrono::seconds(1);
      },
      seconds);
}

// One run on a data folder on a slow disk (each read 1 s) that a first start of usual speed filled,
// signalled by the library as the first read of a file ending in `at` begins; the time from that
// signal to the exit in `seconds`.
bool TimeTheEndOnASlowDataDisk(const char* at, double& seconds) {
  FreshRun();
  std::error_code ec;
  const fs::path data = Folder() / "data";
  const std::string bundle = fs::canonical(BundleDir(), ec).string();
  std::vector<std::string> first = ProgramArgs(bundle, {});
  first.insert(first.end(), {"--frames", "300", "--virtual-time"});
  if (benchchild::RunQuiet(first) != 0) return false;
  fs::remove(data / "skyvexer.lock", ec);
  const fs::path mark = Folder() / "reads.txt";
  fs::remove(mark, ec);
  setenv("LD_PRELOAD", SKYVEXER_SLOW_READS, 1);
  setenv("SKYVEXER_TEST_SLOW_READS_UNDER", (fs::canonical(data, ec).string() + "/").c_str(), 1);
  setenv("SKYVEXER_TEST_SLOW_READ_MS", "1000", 1);
  setenv("SKYVEXER_TEST_SLOW_READS_MARK", mark.c_str(), 1);
  setenv("SKYVEXER_TEST_SLOW_READS_SIGTERM_AT", at, 1);
  const pid_t pid = benchchild::StartQuiet(ProgramArgs(bundle, {}));
  unsetenv("LD_PRELOAD");
  if (pid == 0) return false;
  // The signal's mark: "<milliseconds since the epoch> <thread> [sigterm]".
  const auto signalledAtMs = [&]() -> std::optional<int64_t> {
    const std::string marks = ReadFile(mark);
    const size_t line = marks.find(" [sigterm]");
    if (line == std::string::npos) return std::nullopt;
    const size_t begin = marks.rfind('\n', line);
    return std::stoll(marks.substr(begin == std::string::npos ? 0 : begin + 1));
  };
  const auto start = Clock::now();
  int status = 0;
  bool ended = false;
  std::optional<int64_t> signalled;
  while (!ended && Clock::now() - start < kUnderWayWithin + kEndWithin) {
    ended = waitpid(pid, &status, WNOHANG) == pid;
    if (!signalled) signalled = signalledAtMs();
    if (!ended) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const int64_t endedAtMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return false;
  }
  if (!signalled) signalled = signalledAtMs();
  if (!signalled) return false;
  seconds = static_cast<double>(endedAtMs - *signalled) / 1000.0;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void TimedRuns(benchmark::State& state, const std::function<bool(double&)>& run) {
  for (auto _ : state) {
    double seconds = 0.0;
    if (!run(seconds)) {
      state.SkipWithError("the run did not get under way, or did not end by itself");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

void SigtermToExitLookUpsFail(benchmark::State& state) {
  Timed(state, "0", false);
}
void SigtermToExitLookUpsHang(benchmark::State& state) {
  Timed(state, "900", false);
}
void SigtermToExitLookUpsAndTheDiskHang(benchmark::State& state) {
  Timed(state, "900", true);
}
void SigtermToExitInsideTheConfigurationFetch(benchmark::State& state) {
  Timed(state, "900", false, At::kConfigurationFetch);
}
void SigtermOneSecondIntoAStart(benchmark::State& state) {
  TimedRuns(state, [](double& seconds) { return TimeTheEndOfASlowStart(0, 1.0, seconds); });
}
void SigtermOneSecondIntoASlowStart(benchmark::State& state) {
  TimedRuns(state, [](double& seconds) { return TimeTheEndOfASlowStart(200, 1.0, seconds); });
}
void SigtermThreeSecondsIntoASlowStart(benchmark::State& state) {
  TimedRuns(state, [](double& seconds) { return TimeTheEndOfASlowStart(200, 3.0, seconds); });
}
void SigtermOneSecondIntoAStartWhoseDriverIsSlow(benchmark::State& state) {
  TimedRuns(state, [](double& seconds) { return TimeTheEndOfASlowStart(0, 1.0, seconds, true); });
}
void SigtermToExitHostsSilent(benchmark::State& state) {
  TimedRuns(state, [](double& seconds) { return TimeTheEndWithSilentHosts(seconds); });
}
void SigtermAsTheMenuComesUpOnASlowDataDisk(benchmark::State& state) {
  TimedRuns(state, [](double& seconds) { return TimeTheEndOnASlowDataDisk("skyvexer.plist", seconds); });
}
void SigtermAsTheMenuReadsTheSavesOnASlowDataDisk(benchmark::State& state) {
  TimedRuns(state,
            [](double& seconds) { return TimeTheEndOnASlowDataDisk("skyvexer.plist>save59.rms", seconds); });
}

}  // namespace

// Each row: seven runs, their mean, median and spread.
BENCHMARK(SigtermToExitLookUpsFail)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(SigtermToExitLookUpsHang)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(SigtermToExitLookUpsAndTheDiskHang)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(SigtermToExitInsideTheConfigurationFetch)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

BENCHMARK(SigtermOneSecondIntoAStart)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(SigtermOneSecondIntoASlowStart)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(SigtermThreeSecondsIntoASlowStart)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(SigtermOneSecondIntoAStartWhoseDriverIsSlow)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(SigtermToExitHostsSilent)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(SigtermAsTheMenuComesUpOnASlowDataDisk)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(SigtermAsTheMenuReadsTheSavesOnASlowDataDisk)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(Folder(), ec);
  return 0;
}
