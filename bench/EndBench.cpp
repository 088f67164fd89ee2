// The program's end while the network hangs: the time from SIGTERM to the process's exit, for a
// headless run on the default bundle whose ad service and analytics collector are named by host
// names that the preloaded Hangs library (tests/e2e/Hangs.cpp) makes hang. The reference is the
// same run whose look-ups fail at once (the library's hang set to 0 s), as on a machine with no
// name servers. A run is signalled once its look-ups of both names have begun (the library's mark
// names them); its end waits for the game's saves, then gives the agent's posts and the workers
// what is left of half a second. A third row also hangs the agent's session archive on the disk
// (its fsync), so that the end leaves the agent's worker and ends without its exit handlers. The
// last row signals the run inside the start's configuration fetch, the one wait on the network
// before the first frame, whose host's name hangs (its reference is the first row's).
// Goal: every row within a second.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench/ChildProcess.h"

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

// One run: started with its look-ups hanging `hangSeconds`, signalled once under way; the time
// from the signal to its exit in `seconds`. False when it did not get under way or end.
bool TimeTheEnd(const std::string& hangSeconds, bool diskHangs, At at, double& seconds) {
  std::error_code ec;
  fs::remove_all(Folder() / "data", ec);
  fs::create_directories(Folder(), ec);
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
  setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
  setenv("ALSOFT_DRIVERS", "null", 1);
  setenv("LP_NUM_THREADS", "1", 1);
  setenv("SKYVEXER_TEST_HANG_SECONDS", hangSeconds.c_str(), 1);
  setenv("SKYVEXER_TEST_LOOKUP_MARK", mark.c_str(), 1);
  // The library's pause for the threads at exit is for the tests' sanitizer, not timed here.
  setenv("SKYVEXER_TEST_HANG_EXIT_WAIT", "0", 1);
  if (diskHangs) {
    setenv("SKYVEXER_TEST_HANG_FSYNC_OF", ".ostrelStored", 1);
  } else {
    unsetenv("SKYVEXER_TEST_HANG_FSYNC_OF");
  }
  const pid_t pid = benchchild::StartQuiet({SKYVEXER_PROGRAM, "--headless", "--launch-wait", "0", "--device", "3",
                                            "--bundle", BundleDir(), "--data", (Folder() / "data").string(),
                                            "--settings", settings.string()});
  unsetenv("LD_PRELOAD");
  if (pid == 0) return false;
  const auto start = Clock::now();
  bool underWay = false;
  int status = 0;
  while (!underWay && Clock::now() - start < kUnderWayWithin) {
    const std::string marks = ReadFile(mark);
    underWay = at == At::kConfigurationFetch
                   ? marks.find(kConfigHost) != std::string::npos
                   : marks.find(kAdHost) != std::string::npos && marks.find(kReportHost) != std::string::npos;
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

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(Folder(), ec);
  return 0;
}
