// The real frame through Mesa's software rasteriser: the game on the doubled screen (960 x 640,
// the default device), drawn into an off-screen OpenGL ES 1.1 context with two rasteriser threads
// (LP_NUM_THREADS=2), each frame finished (glFinish) before the next, as a player's machine
// without a graphics card pays it. Two screens: the main menu, and a busy five-row zen round
// played by the board driver (chains, taps, effects). The time is the CPU time of the whole
// process (the rasteriser's threads included) over one frame's update, paint and finish; the
// driver's planning is not timed. Counters: cpu_ms_per_frame (the median frame; goals: a round
// at most 10, the menu at most 8), cpu_ms_mean and wall_ms_per_frame.
//
// Beside each, the same screen on the GL recorder: the pixels the frame's triangles cover (each
// clipped to the screen, summed over every draw), against the screen's pixels: overdraw. Also
// split into the pixels drawn with blending on (blended_px) and the draws per frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "game/gameplay/ExampleGame.h"
#include "game/shell/ExampleApp.h"
#include "game/shell/Loading.h"
#include "game/shell/MainMenuState.h"
#include "host/core/Device.h"
#include "host/core/Log.h"
#include "host/gl/GlApi.h"
#include "host/gl/GlContext.h"
#include "host/gl/GlRecorder.h"
#include "tests/support/BoardDriver.h"
#include "tests/support/GameFixture.h"
#include "tests/support/RoundArt.h"
#include "vuz/gui/Desktop.h"
#include "vuz/gui/InputInfo.h"
#include "vuz/legacy/Graphics.h"

namespace {

constexpr int kScreenWidth = 960;
constexpr int kScreenHeight = 640;
// The default device: 480 x 320 points at two pixels a point.
constexpr const char* kDoubledDevice = "4";
constexpr const char* kRasteriserThreads = "2";
// Frames after the round starts before measuring (past its intro).
constexpr int kRoundLeadIn = 80;
constexpr int kMeasuredFrames = 300;

double ProcessCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

double WallMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

void Quiet() {
  host::Log::SetSink([](host::LogLevel, std::string_view, std::string_view) {});
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

enum class Screen { kMenu, kRound };

// The game on the doubled screen, through loading to the main menu or into a busy round.
class Game {
 public:
  explicit Game(bool record) : host_(record) {
    host_.Set(host::Device::kClassKey, kDoubledDevice);
    testsupport::InstallDefaultBundle(host_.bundle());
    if (record) host_.recorder().SetScreenSize(kScreenWidth, kScreenHeight);
    host_.Start();
    frames_ = std::make_unique<testsupport::FrameDriver>(host_);
    frames_->RunUntil([] { return Loading::Instance()->done; }, 600);
    host_.app()->firstRun = false;
    frames_->Frames(2);
    MainMenuState::introPage = 0;
    Tap(240, 160);
    frames_->Frames(60);
  }
  ~Game() { host_.Stop(); }

  void EnterRound() {
    MainMenuState::StartRound(ExampleGame::MODE_ZEN, 5, 4);
    frames_->Frames(kRoundLeadIn);
    driver_ = std::make_unique<testsupport::BoardDriver>(host_, *frames_);
    driver_->maxChain = 6;
  }
  // The untimed half of a frame: the driver's next touches.
  void Prepare() {
    if (driver_) driver_->Prepare();
  }
  void Frame() { frames_->Frame(); }
  bool onMenu() const { return host_.app()->getState() == MainMenuState::Instance(); }
  testsupport::GameHost& host() { return host_; }

 private:
  void Tap(int x, int y) {
    using VUZ::Managers::InputActions;
    host_.app()->doPerformInput(InputActions::IA_PRESSED, &finger_, x, y, 1, -1.0f, nullptr);
    host_.app()->doPerformInput(InputActions::IA_RELEASED, &finger_, x, y, 1, -1.0f, nullptr);
  }

  testsupport::GameHost host_;
  std::unique_ptr<testsupport::FrameDriver> frames_;
  std::unique_ptr<testsupport::BoardDriver> driver_;
  char finger_ = 0;
};

void MesaFrame(benchmark::State& state, Screen screen) {
  Quiet();
  setenv("LP_NUM_THREADS", kRasteriserThreads, 1);
  std::string error;
  auto context =
      host::gl::GlContext::CreateHeadless({.width = kScreenWidth, .height = kScreenHeight}, &error);
  if (!context) {
    state.SkipWithError(("no GL context: " + error).c_str());
    return;
  }
  Game game(false);
  if (!game.onMenu()) {
    state.SkipWithError("the main menu did not open");
    return;
  }
  if (screen == Screen::kRound) game.EnterRound();
  const host::gl::GlApi& gl = host::gl::Api();
  gl.glFinish();
  std::vector<double> cpu;
  double wall = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    game.Prepare();
    state.ResumeTiming();
    const double c0 = ProcessCpuMs();
    const double w0 = WallMs();
    game.Frame();
    gl.glFinish();
    cpu.push_back(ProcessCpuMs() - c0);
    wall += WallMs() - w0;
  }
  const double n = static_cast<double>(state.iterations());
  double sum = 0.0;
  for (double c : cpu) sum += c;
  state.counters["cpu_ms_per_frame"] = Median(cpu);
  state.counters["cpu_ms_mean"] = sum / n;
  state.counters["wall_ms_per_frame"] = wall / n;
}

// --- Pixels drawn, from the recorder ---------------------------------------------------------

struct Point {
  double x, y;
};

// The area of a triangle clipped to [0, w] x [0, h].
double ClippedArea(const Point tri[3], double w, double h) {
  std::vector<Point> poly(tri, tri + 3);
  auto clip = [&](auto inside, auto cross) {
    std::vector<Point> out;
    for (size_t i = 0; i < poly.size(); ++i) {
      const Point& a = poly[i];
      const Point& b = poly[(i + 1) % poly.size()];
      const bool ia = inside(a);
      const bool ib = inside(b);
      if (ia) out.push_back(a);
      if (ia != ib) out.push_back(cross(a, b));
    }
    poly.swap(out);
  };
  auto atX = [](double x) {
    return [x](const Point& a, const Point& b) {
      const double t = (x - a.x) / (b.x - a.x);
      return Point{x, a.y + t * (b.y - a.y)};
    };
  };
  auto atY = [](double y) {
    return [y](const Point& a, const Point& b) {
      const double t = (y - a.y) / (b.y - a.y);
      return Point{a.x + t * (b.x - a.x), y};
    };
  };
  clip([](const Point& p) { return p.x >= 0.0; }, atX(0.0));
  clip([w](const Point& p) { return p.x <= w; }, atX(w));
  clip([](const Point& p) { return p.y >= 0.0; }, atY(0.0));
  clip([h](const Point& p) { return p.y <= h; }, atY(h));
  double area = 0.0;
  for (size_t i = 0; i < poly.size(); ++i) {
    const Point& a = poly[i];
    const Point& b = poly[(i + 1) % poly.size()];
    area += a.x * b.y - b.x * a.y;
  }
  return area < 0 ? -area / 2.0 : area / 2.0;
}

struct FramePixels {
  double drawn = 0.0;    // in screen pixels
  double blended = 0.0;  // of which with blending on
  int draws = 0;
};

// The pixels of the recorded frame's triangles (in the 2D pass's points, clipped to the screen's
// points, times the pixels a point covers).
FramePixels Measure(const host::gl::GlRecorder& recorder, bool blendAtStart, double pointsWide,
                    double pointsHigh) {
  FramePixels out;
  bool blend = blendAtStart;
  double pixelsPerPoint = static_cast<double>(kScreenWidth) * kScreenHeight / (pointsWide * pointsHigh);
  for (const host::gl::GlCall& call : recorder.calls()) {
    if (call.name == "glEnable" && call.Int(0) == GL_BLEND) blend = true;
    if (call.name == "glDisable" && call.Int(0) == GL_BLEND) blend = false;
    if (call.name == "glViewport") {
      pixelsPerPoint = static_cast<double>(call.Int(2)) * call.Int(3) / (pointsWide * pointsHigh);
    }
    const bool elements = call.name == "glDrawElements";
    if (!elements && call.name != "glDrawArrays") continue;
    const host::gl::GlArrayData* vertices = call.Array(GL_VERTEX_ARRAY);
    if (vertices == nullptr) continue;
    ++out.draws;
    const GLenum mode = static_cast<GLenum>(call.Int(0));
    std::vector<int> order;
    if (elements) {
      for (int64_t index : call.ints) order.push_back(static_cast<int>(index));
    } else {
      for (int i = 0; i < vertices->count; ++i) order.push_back(i);
    }
    auto point = [&](int i) { return Point{vertices->Value(i, 0), vertices->Value(i, 1)}; };
    double area = 0.0;
    auto add = [&](int a, int b, int c) {
      const Point tri[3] = {point(a), point(b), point(c)};
      area += ClippedArea(tri, pointsWide, pointsHigh);
    };
    if (mode == GL_TRIANGLES) {
      for (size_t i = 0; i + 2 < order.size(); i += 3) add(order[i], order[i + 1], order[i + 2]);
    } else if (mode == GL_TRIANGLE_STRIP) {
      for (size_t i = 0; i + 2 < order.size(); ++i) add(order[i], order[i + 1], order[i + 2]);
    } else if (mode == GL_TRIANGLE_FAN) {
      for (size_t i = 1; i + 1 < order.size(); ++i) add(order[0], order[i], order[i + 1]);
    }
    out.drawn += area * pixelsPerPoint;
    if (blend) out.blended += area * pixelsPerPoint;
  }
  return out;
}

void Overdraw(benchmark::State& state, Screen screen) {
  Quiet();
  Game game(true);
  if (!game.onMenu()) {
    state.SkipWithError("the main menu did not open");
    return;
  }
  if (screen == Screen::kRound) game.EnterRound();
  host::gl::GlRecorder& recorder = game.host().recorder();
  VUZ::Legacy::Graphics* graphics = VUZ::GUI::Desktop::Instance()->GetGraphics();
  const double wide = graphics->GetWidth();
  const double high = graphics->GetHeight();
  std::vector<double> drawn, blended;
  double draws = 0.0;
  for (auto _ : state) {
    game.Prepare();
    const bool blend = recorder.IsEnabled(GL_BLEND);
    recorder.ClearCalls();
    game.Frame();
    const FramePixels pixels = Measure(recorder, blend, wide, high);
    drawn.push_back(pixels.drawn);
    blended.push_back(pixels.blended);
    draws += pixels.draws;
  }
  const double screenPx = static_cast<double>(kScreenWidth) * kScreenHeight;
  state.counters["drawn_px_per_frame"] = Median(drawn);
  state.counters["blended_px_per_frame"] = Median(blended);
  state.counters["screen_px"] = screenPx;
  state.counters["overdraw"] = Median(drawn) / screenPx;
  state.counters["draws_per_frame"] = draws / static_cast<double>(state.iterations());
}

void BM_MesaMainMenuFrame(benchmark::State& state) {
  MesaFrame(state, Screen::kMenu);
}
void BM_MesaBusyRoundFrame(benchmark::State& state) {
  MesaFrame(state, Screen::kRound);
}
void BM_OverdrawMainMenu(benchmark::State& state) {
  Overdraw(state, Screen::kMenu);
}
void BM_OverdrawBusyRound(benchmark::State& state) {
  Overdraw(state, Screen::kRound);
}
BENCHMARK(BM_MesaMainMenuFrame)->Iterations(kMeasuredFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MesaBusyRoundFrame)->Iterations(kMeasuredFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverdrawMainMenu)->Iterations(60)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OverdrawBusyRound)->Iterations(kMeasuredFrames)->Unit(benchmark::kMillisecond);

}  // namespace
