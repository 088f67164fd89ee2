// Cost of one frame of a round: a busy five-row zen board, the board driver playing chains and
// taps through the input path (its planning is not timed), effects running, then the
// application's update and paint on the GL recorder. Against a reference frame of the same
// application in the same process with a screen that draws nothing (the engine's own floor).
// Read the counters: cpu_ms_per_frame (goal: at most 0.5) and draw_calls_per_frame (goal: at
// most 20), and the ratio of the busy frame's time to the reference frame's.
#include <benchmark/benchmark.h>

#include <ctime>

#include "game/gameplay/ExampleGame.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/MainMenuState.h"
#include "host/core/Log.h"
#include "tests/support/BoardDriver.h"
#include "tests/support/GameFixture.h"

namespace {

double ThreadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

size_t DrawCalls(host::gl::GlRecorder& recorder) {
  return recorder.Count("glDrawArrays") + recorder.Count("glDrawElements");
}

double g_referenceMs = 0.0;

void Quiet() {
  host::Log::SetSink([](host::LogLevel, std::string_view, std::string_view) {});
}

void BM_ReferenceFrameMenu(benchmark::State& state) {
  Quiet();
  testsupport::GameHost host;
  host.Start();
  testsupport::FrameDriver frames(host);
  frames.Frame();  // the main menu, which draws nothing
  double cpu = 0.0;
  size_t calls = 0;
  for (auto _ : state) {
    host.recorder().ClearCalls();
    const double t0 = ThreadCpuMs();
    frames.Frame();
    cpu += ThreadCpuMs() - t0;
    calls += DrawCalls(host.recorder());
  }
  const double n = static_cast<double>(state.iterations());
  g_referenceMs = cpu / n;
  state.counters["cpu_ms_per_frame"] = cpu / n;
  state.counters["draw_calls_per_frame"] = static_cast<double>(calls) / n;
}
BENCHMARK(BM_ReferenceFrameMenu);

void BM_BusyFiveRowBoardFrame(benchmark::State& state) {
  Quiet();
  testsupport::GameHost host;
  host.Start();
  testsupport::FrameDriver frames(host);
  frames.Frame();
  MainMenuState::StartRound(ExampleGame::MODE_ZEN, 5, 4);
  frames.Frames(80);  // past the intro
  testsupport::BoardDriver driver(host, frames);
  driver.maxChain = 6;
  double cpu = 0.0;
  size_t calls = 0;
  double effects = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    driver.Prepare();
    host.recorder().ClearCalls();
    state.ResumeTiming();
    const double t0 = ThreadCpuMs();
    frames.Frame();
    cpu += ThreadCpuMs() - t0;
    state.PauseTiming();
    calls += DrawCalls(host.recorder());
    effects += host.game()->effHandler->Count();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["cpu_ms_per_frame"] = cpu / n;
  state.counters["draw_calls_per_frame"] = static_cast<double>(calls) / n;
  state.counters["effects_alive"] = effects / n;
  state.counters["chains_played"] = driver.chainsPlanned;
  state.counters["score"] = host.game()->score;
  if (g_referenceMs > 0.0) state.counters["ratio_to_reference"] = (cpu / n) / g_referenceMs;
}
BENCHMARK(BM_BusyFiveRowBoardFrame)->Iterations(3000);

}  // namespace
