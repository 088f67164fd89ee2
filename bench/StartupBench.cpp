// Start-up of the program beside a bare GL floor, in one run: the floor is a process (this
// program started with --bare-gl) that makes the headless OpenGL ES 1.1 context (EGL
// surfaceless), clears one frame, reads it back and exits; the program runs headless on the
// default bundle with no launch wait, and the time is taken when the frame asked for is written
// (--screenshot-at), so its exit does not count: its first frame, and the main menu's first frame
// (a tap at the end of loading). Goals: the first frame within twice the floor, the main menu
// within a second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/gl/GlContext.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

// Starts `program` with the arguments, its output to /dev/null; when `watch` is given, the time
// from the start until that file exists is stored in `seconds` (else until the exit). Its exit
// status, or -1.
int Run(const std::string& program, const std::vector<std::string>& args, const fs::path& watch,
        double& seconds) {
  std::error_code ec;
  if (!watch.empty()) fs::remove(watch, ec);
  std::vector<std::string> store{program};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const auto start = Clock::now();
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  bool seen = watch.empty();
  while (!seen) {
    if (fs::exists(watch, ec)) {
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      seen = true;
      break;
    }
    if (waitpid(pid, &status, WNOHANG) == pid) return -1;  // ended without writing it
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  if (watch.empty()) seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return WEXITSTATUS(status);
}

std::string& Self() {
  static std::string self;
  return self;
}

// The floor: context, one cleared frame read back. Exit status 0 when it worked.
int BareGl() {
  std::string error;
  host::gl::HeadlessOptions options;
  options.width = 480;
  options.height = 320;
  auto context = host::gl::GlContext::CreateHeadless(options, &error);
  if (!context) return 1;
  const auto& gl = context->api();
  gl.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  uint8_t pixel[4] = {};
  gl.glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  return pixel[3] == 255 ? 0 : 1;
}

fs::path DataDir() {
  static const fs::path dir = fs::temp_directory_path() / ("skyvexer-startup-" + std::to_string(getpid()));
  return dir;
}

std::vector<std::string> BaseArgs() {
  return {"--headless", "--launch-wait",     "0",      "--device",        "3",
          "--bundle",   SKYVEXER_BUNDLE_DIR, "--data", DataDir().string()};
}

void Timed(benchmark::State& state, const std::string& program, const std::vector<std::string>& args,
           const fs::path& watch) {
  for (auto _ : state) {
    double seconds = 0.0;
    if (Run(program, args, watch, seconds) != 0) {
      state.SkipWithError("the run failed");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

void BareGlProgram(benchmark::State& state) {
  Timed(state, Self(), {"--bare-gl"}, {});
}

void LaunchToFirstFrame(benchmark::State& state) {
  const fs::path shot = DataDir() / "first.png";
  auto args = BaseArgs();
  args.insert(args.end(), {"--frames", "1", "--screenshot-at", "1:" + shot.string()});
  Timed(state, SKYVEXER_PROGRAM, args, shot);
}

// Loading is done on its fourteenth frame (about 470 ms at 30 frames a second): the tap comes
// just after; the frame after it is the main menu's first.
void LaunchToMainMenu(benchmark::State& state) {
  fs::create_directories(DataDir());
  const fs::path script = DataDir() / "menu.txt";
  const fs::path shot = DataDir() / "menu.png";
  std::ofstream(script) << "470 down 0 10 10\n480 up 0 10 10\n";
  auto args = BaseArgs();
  args.insert(args.end(),
              {"--input", script.string(), "--frames", "20", "--screenshot-at", "17:" + shot.string()});
  Timed(state, SKYVEXER_PROGRAM, args, shot);
}

}  // namespace

BENCHMARK(BareGlProgram)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(LaunchToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(LaunchToMainMenu)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--bare-gl") == 0) return BareGl();
  Self() = argv[0];
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
