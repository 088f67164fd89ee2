// Start-up of the program beside a bare GL floor, in one run. Both sides are timed from the
// launch to the moment their frame has been read back, which each shows by a file appearing:
//  - the floor is a process (this program started with --bare-gl FILE) that makes the headless
//    OpenGL ES 1.1 context (EGL surfaceless), clears one frame, reads it back and then creates
//    FILE; its context teardown and exit come after and do not count;
//  - the program runs headless on the default bundle (or the one $SKYVEXER_BUNDLE names, to
//    compare two) with no launch wait and writes the frame
//    asked for (--screenshot-at) as PNG: it reads the frame back, then opens the PNG's file (its
//    temporary name while the picture is encoded, the final name after), so the time is taken
//    when either name first appears. The encoding and the program's exit do not count.
// What is measured: its first frame, and the main menu's first frame (a tap at the end of
// loading). Goals: the first frame within twice the floor, the main menu within a second.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/ChildProcess.h"
#include "host/gl/GlContext.h"

namespace {

namespace fs = std::filesystem;

using Clock = std::chrono::steady_clock;

// Starts `program` with the arguments, its output to /dev/null; the time from the start until
// one of the `watch` files exists is stored in `seconds`. Its exit status, or -1 (also when it
// ended without making one of them).
int Run(const std::string& program, const std::vector<std::string>& args, const std::vector<fs::path>& watch,
        double& seconds) {
  std::error_code ec;
  for (const fs::path& file : watch) fs::remove(file, ec);
  std::vector<std::string> store{program};
  store.insert(store.end(), args.begin(), args.end());
  const auto start = Clock::now();
  const pid_t pid = benchchild::StartQuiet(store);
  if (pid == 0) return -1;
  int status = 0;
  for (bool seen = false; !seen;) {
    for (const fs::path& file : watch) seen = seen || fs::exists(file, ec);
    if (seen) {
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
      break;
    }
    if (waitpid(pid, &status, WNOHANG) == pid) return -1;  // ended without writing one
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return benchchild::WaitFor(pid);
}

std::string& Self() {
  static std::string self;
  return self;
}

// The floor: context, one cleared frame read back, then `done` created. Exit status 0 when it
// worked.
int BareGl(const char* done) {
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
  if (pixel[3] != 255) return 1;
  const int file = open(done, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (file < 0) return 1;
  close(file);
  return 0;
}

fs::path DataDir() {
  static const fs::path dir = fs::temp_directory_path() / ("skyvexer-startup-" + std::to_string(getpid()));
  return dir;
}

std::string BundleDir() {
  const char* named = std::getenv("SKYVEXER_BUNDLE");
  return named != nullptr && named[0] != '\0' ? named : SKYVEXER_BUNDLE_DIR;
}

std::vector<std::string> BaseArgs() {
  return {"--headless", "--launch-wait", "0",      "--device",        "3",
          "--bundle",   BundleDir(),     "--data", DataDir().string()};
}

void Timed(benchmark::State& state, const std::string& program, const std::vector<std::string>& args,
           const std::vector<fs::path>& watch) {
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
  fs::create_directories(DataDir());
  const fs::path done = DataDir() / "bare-gl.done";
  Timed(state, Self(), {"--bare-gl", done.string()}, {done});
}

// The names under which the program's PNG of a frame appears (see the top).
std::vector<fs::path> FrameWritten(const fs::path& shot) {
  return {fs::path(shot.string() + ".partial"), shot};
}

void LaunchToFirstFrame(benchmark::State& state) {
  const fs::path shot = DataDir() / "first.png";
  auto args = BaseArgs();
  args.insert(args.end(), {"--frames", "1", "--screenshot-at", "1:" + shot.string()});
  Timed(state, SKYVEXER_PROGRAM, args, FrameWritten(shot));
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
  Timed(state, SKYVEXER_PROGRAM, args, FrameWritten(shot));
}

}  // namespace

BENCHMARK(BareGlProgram)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(LaunchToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(LaunchToMainMenu)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv) {
  if (argc > 2 && std::strcmp(argv[1], "--bare-gl") == 0) return BareGl(argv[2]);
  Self() = argv[0];
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
