// skyvexer: the game's program. Reads the options, sets up the run's folders and settings,
// opens the drawing surface (a window, or an off-screen context with --headless) and runs the
// frame loop on the main run loop until the window closes or the frame count is reached.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/Options.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/gl/GlApi.h"
#include "host/gl/GlContext.h"
#include "host/gl/Screenshot.h"
#include "host/gl/Window.h"

#ifndef SKYVEXER_VERSION
#define SKYVEXER_VERSION "0"
#endif

namespace {

constexpr double kFramePeriodMs = 1000.0 / 60.0;

// The surface the frames are drawn on: exactly one of the two is set.
struct Surface {
  std::unique_ptr<host::gl::Window> window;
  std::unique_ptr<host::gl::GlContext> headless;
  int width() const { return window ? window->width() : headless->width(); }
  int height() const { return window ? window->height() : headless->height(); }
};

void DrawFrame(const Surface& surface, int64_t frame) {
  const auto& gl = host::gl::Api();
  gl.glViewport(0, 0, surface.width(), surface.height());
  // Evening sky while the engine's own screens are not drawn yet; a slow pulse shows the loop runs.
  float pulse = static_cast<float>((frame % 120) < 60 ? (frame % 60) : 60 - (frame % 60)) / 600.0f;
  gl.glClearColor(0.18f + pulse, 0.45f + pulse, 0.78f, 1.0f);
  gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  app::ParseResult parsed = app::ParseOptions(args);
  if (!parsed.ok()) {
    std::fprintf(stderr, "skyvexer: %s\n%s", parsed.error.c_str(), app::UsageText("skyvexer").c_str());
    return 2;
  }
  const app::Options& options = parsed.options;
  if (options.help) {
    std::fputs(app::UsageText("skyvexer").c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("skyvexer %s\n", SKYVEXER_VERSION);
    return 0;
  }

  auto paths = std::make_shared<host::Paths>(
      options.dataDir.empty() ? host::Paths::DefaultDataRoot() : options.dataDir, options.bundleDir);
  host::Paths::SetCurrent(paths);

  auto settings = std::make_shared<host::Settings>();
  if (auto err = settings->LoadFromPathOrEnvironment(options.settingsFile)) {
    std::fprintf(stderr, "skyvexer: settings: %s\n", err->description().c_str());
    return 1;
  }
  host::Settings::SetCurrent(settings);

  Surface surface;
  std::string error;
  if (options.headless) {
    host::gl::HeadlessOptions ho;
    surface.headless = host::gl::GlContext::CreateHeadless(ho, &error);
  } else {
    host::gl::WindowOptions wo;
    surface.window = host::gl::Window::Create(wo, &error);
  }
  if (!surface.window && !surface.headless) {
    std::fprintf(stderr, "skyvexer: cannot open the display: %s\n", error.c_str());
    return 1;
  }

  host::RunLoop& loop = host::RunLoop::Main();
  int64_t frame = 0;
  bool done = options.frames == 0;
  std::function<void()> tick = [&] {
    if (surface.window && !surface.window->PumpEvents()) {
      done = true;
      loop.Stop();
      return;
    }
    double start = loop.NowMs();
    DrawFrame(surface, frame);
    ++frame;
    if (options.frames >= 0 && frame >= options.frames) {
      done = true;
      loop.Stop();
      return;
    }
    if (surface.window) surface.window->Swap();
    double spent = loop.NowMs() - start;
    loop.AddTimer(std::max(1.0, kFramePeriodMs - spent), tick);
  };
  if (!done) {
    double waitMs = 1000.0 * (options.launchWaitSeconds ? *options.launchWaitSeconds : 0.0);
    loop.AddTimer(waitMs, tick);
    loop.Run();
  }

  if (!options.screenshot.empty()) {
    if (frame == 0) DrawFrame(surface, 0);
    if (!host::gl::SaveScreenshot(options.screenshot, surface.width(), surface.height(), &error)) {
      std::fprintf(stderr, "skyvexer: screenshot: %s\n", error.c_str());
      return 1;
    }
  }
  if (surface.window) surface.window->Swap();
  return 0;
}
