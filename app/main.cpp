// skyvexer: the game's program. Reads the options, sets up the run's folders and settings,
// wires the game, the service modules and the analytics agent into the engine (Composition.h) and
// starts the application the way the device would: the application delegate's launch (service
// modules, the window or an off-screen context, the OpenGL view and the game, the launch wait,
// the frame timer), then the main run loop until the window closes, the input script quits or
// the frame count is reached, or SIGINT or SIGTERM asks it to end, and finally the
// application's termination. Exit codes: 0 done, 1 the run failed (no bundle, a bundle file the
// game needs that cannot be read, an unusable data folder or one another program runs on, a bad
// settings line, no display, a screenshot or memory report not written), 2 bad command line (an
// unknown option, a value out of its range) or input script. A failed start says why in one line.
#include <malloc.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analytics/Ostrel.h"
#include "analytics/OstrelServiceAgent.h"
#include "analytics/OstrelUtil.h"
#include "app/Composition.h"
#include "app/EndDuringWaits.h"
#include "app/FrameShots.h"
#include "app/Leftovers.h"
#include "app/MemoryReport.h"
#include "app/Options.h"
#include "app/SettingKeys.h"
#include "app/StopSignals.h"
#include "app/VLManagerBackend.h"
#include "app/WorkersEnd.h"
#include "host/audio/AudioDevice.h"
#include "host/core/Device.h"
#include "host/core/Ending.h"
#include "host/core/FolderLock.h"
#include "host/core/Log.h"
#include "host/core/Paths.h"
#include "host/core/RunLoop.h"
#include "host/core/Settings.h"
#include "host/gl/EventPump.h"
#include "host/gl/GlContext.h"
#include "host/gl/InputScript.h"
#include "host/gl/Screenshot.h"
#include "host/net/HttpClient.h"
#include "host/services/UrlOpener.h"
#include "host/ui/WebView.h"
#include "modules/VelmoraManager.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/common/PlatformIphone.h"
#include "vuz/gui/Desktop.h"
#include "vuz/legacy/Font.h"
#include "vuz/math/Rand.h"
#include "vuz/platform/EAGLView.h"
#include "vuz/platform/GameAppDelegate.h"

#ifndef SKYVEXER_VERSION
#define SKYVEXER_VERSION "0"
#endif

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
// The millisecond reading the virtual clock starts at.
constexpr double kVirtualTimeStartMs = 1000.0;

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "skyvexer: %s\n", message.c_str());
  return code;
}

// The data folder's lock, held until the process has ended, its exit handlers included: the
// program never lets it go; the system does, however the process ends.
host::FolderLock& DataFolderLock() {
  static host::FolderLock* const lock = new host::FolderLock;
  return *lock;
}

// The folder of the running program.
std::string ProgramFolder() {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : self.parent_path().string();
}

}  // namespace

// SIGINT and SIGTERM are taken first, before the libraries' static objects and the program's own
// are made (the dynamic loader runs the program's pre-initialisers before any library's): a signal
// from the process's start on ends the run as closing its window does, with status 0, never by the
// signal's default action. A signal in the loader's own work, before this, cannot be taken.
namespace {
void TakeSignalsAtTheStart(int, char**, char**) {
  app::TakeSignalsFirst(&host::BeginEnding);
}
}  // namespace
__attribute__((section(".preinit_array"),
               used)) void (*const gTakeSignalsAtTheStart)(int, char**, char**) = &TakeSignalsAtTheStart;

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds: the leak checker's walk of dynamic TLS blocks reads a garbage block range left
// by the GL driver's dlopen'ed libraries and crashes at exit, so it is skipped (static TLS, stacks
// and the heap are still scanned). The test binaries set the same.
extern "C" const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
#endif

namespace {

// The run, from the command line to the end of the application; its exit status. The threads it
// starts are stopped by `end` once it has returned.
int Run(int argc, char** argv, app::WorkersEnd& end) {
  std::vector<std::string> args(argv + 1, argv + argc);
  app::ParseResult parsed = app::ParseOptions(args);
  if (!parsed.ok()) {
    std::fprintf(stderr, "skyvexer: %s\n%s", parsed.error.c_str(), app::UsageText("skyvexer").c_str());
    return kExitUsage;
  }
  const app::Options& options = parsed.options;
  if (options.help) {
    std::fputs(app::UsageText("skyvexer").c_str(), stdout);
    return kExitOk;
  }
  if (options.version) {
    std::printf("skyvexer %s\n", SKYVEXER_VERSION);
    return kExitOk;
  }
  // SIGINT and SIGTERM end the run as closing the window does; one arriving before the main
  // loop runs waits for it (one before this, since the start, was kept by the handlers taken
  // first). A main thread waiting (the launch wait, the configuration fetch, a name) then stops
  // waiting at once, and so it does when the window is closed while it waits (no frame pumps the
  // window's events then).
  app::StopSignals stopSignals(&host::BeginEnding);
  app::InstallEndDuringWaits();
  // Virtual time: the main loop's clock jumps to the next timer whenever nothing else is ready,
  // so the frame timer, the game's time and the script's touches stay in step however long a
  // frame takes to draw. Its millisecond reading starts at the same value on every run (the game
  // seeds its shuffles with it, so a replay deals the same birds); the wall time is the real one.
  if (options.virtualTime) {
    const std::shared_ptr<host::Clock> real = host::Clock::Real();
    host::RunLoop::SetMain(std::make_shared<host::RunLoop>(
        std::make_shared<host::ManualClock>(kVirtualTimeStartMs, real->WallSeconds())));
  }

  // The bundle: the option, the environment, or the one built or installed with the program.
  std::string bundleDir = options.bundleDir;
  std::string bundleNamedBy = "--bundle";
  if (bundleDir.empty()) {
    const char* fromEnvironment = std::getenv("SKYVEXER_BUNDLE");
    if (fromEnvironment != nullptr && fromEnvironment[0] != '\0') bundleDir = fromEnvironment;
    bundleNamedBy = "$SKYVEXER_BUNDLE";
  }
  if (!bundleDir.empty() && !app::HoldsBundle(bundleDir)) {
    return Fail(kExitFailed, bundleNamedBy + " " + bundleDir + ": no application bundle there (no " +
                                 app::kBundleMarker + ")");
  }
  if (bundleDir.empty()) {
    std::vector<std::string> tried;
    bundleDir = app::FindDefaultBundle(ProgramFolder(), &tried);
    if (bundleDir.empty()) {
      std::string looked;
      for (const std::string& folder : tried) looked += (looked.empty() ? "" : ", ") + folder;
      return Fail(kExitFailed, "no application bundle found (looked in " + looked +
                                   "); build it (the bundle target) or name one with --bundle DIR");
    }
  }

  auto paths = std::make_shared<host::Paths>(
      options.dataDir.empty() ? host::Paths::DefaultDataRoot() : options.dataDir, bundleDir);
  host::Paths::SetCurrent(paths);
  // Every data folder is made now: a data root that cannot hold them stops the start.
  const std::string dataNamed = (options.dataDir.empty() ? "data folder " : "--data ") + paths->dataRoot();
  if (auto err = paths->CreateDataFolders())
    return Fail(kExitFailed, dataNamed + ": " + err->localizedDescription());
  // One program per data folder: a second one started on a folder in use ends here, before it
  // reads, sweeps or writes anything there, so that neither writes the other's saves over.
  if (auto err = DataFolderLock().Take(paths->dataRoot()))
    return Fail(kExitFailed, dataNamed + ": " + err->localizedDescription());
  // The save store rechecks it before each write: a lock file removed or replaced meanwhile is taken
  // again (or its loss said once), and the save merges with what another program wrote.
  host::SetDataFolderLock(&DataFolderLock());
  if (!DataFolderLock().unlocked().empty()) {
    host::Log::Warningf("main", "%s: %s; a second program on it is not kept out", dataNamed.c_str(),
                        DataFolderLock().unlocked().c_str());
  }
  // The settings file may name only keys the program reads (those of every layer, and those
  // the bundle's information file takes from the settings); a misspelt one stops the start.
  app::DefineProgramSettingKeys();
  app::DefineBundleSettingKeys(paths->bundleFile(app::kBundleMarker));
  auto settings = std::make_shared<host::Settings>();
  settings->SetStrict(true);
  if (auto err = settings->LoadFromPathOrEnvironment(options.settingsFile)) {
    return Fail(kExitFailed, "settings: " + err->localizedDescription());
  }
  if (!options.deviceClass.empty()) settings->Set(host::Device::kClassKey, options.deviceClass);
  host::Settings::SetCurrent(settings);
  // What writers killed in earlier runs left in the run's folders goes before anything writes.
  app::RemoveLeftovers(*paths, *settings);
  // The ad client answers the ad-placement manager's reports and placement requests.
  VelmoraManager::GetInstance()->SetBackend(std::make_shared<VLManagerBackend>());
  // In a window the ad client's pages are offered as alerts naming their host.
  if (!options.headless) host::ui::WebView::SetPresentPagesAsAlerts(true);
  // The platform's URL requests (the review page, links): in a window an http(s) address goes
  // to the desktop's opener; anything else, and every request of a headless run, opens nothing.
  if (!options.headless) {
    VUZ::Platform::PlatformIphone::SetOpenUrlHandler([](void*, const std::string& url) {
      const std::string scheme = host::services::UrlOpener::SchemeOf(url);
      if (scheme != "http" && scheme != "https") {
        host::Log::Warningf("platform", "only web addresses are opened, not %s ones", scheme.c_str());
        return false;
      }
      host::Log::Infof("platform", "opening %s", url.c_str());
      return host::services::UrlOpener::Current()->Open(url);
    });
  }
  if (options.seed) VUZ::Math::Rand::GENERIC.Seed(static_cast<int32_t>(*options.seed));
  // An extra certificate authority to trust (tests point the program at loopback peers).
  const std::string extraCA = settings->Get("net.extra_ca_file");
  if (!extraCA.empty() && !host::net::HttpClient::SetExtraCAFile(extraCA)) {
    return Fail(kExitFailed, "settings: net.extra_ca_file cannot be read");
  }
  // The analytics agent that keeps, reports and sends the sessions, and the main screen's
  // bounds in points (portrait) that its reports carry.
  Ostrel::SetAgent(std::make_shared<OstrelServiceAgent>());
  {
    int w = 0, h = 0, pw = 0, ph = 0;
    float scale = 1.0f;
    VUZ::Common::HardwareDevice::GetSize(w, h, pw, ph, scale);
    OstrelUtil::SetScreen(
        {true, static_cast<double>(std::min(pw, ph)), static_cast<double>(std::max(pw, ph)), 1, 1});
  }

  // The script is read before anything starts, so a bad one costs no launch.
  std::string error;
  std::optional<host::gl::InputScript> script;
  if (!options.inputScript.empty()) {
    script = host::gl::InputScript::Load(options.inputScript, &error);
    if (!script) return Fail(kExitUsage, "input script: " + error);
  }

  // The default audio device opens on a worker (the game's sound manager takes it) while the
  // launch reads its files and brings up the GL context.
  host::audio::PrepareOutputDevice();

  // The game, the service modules and the analytics agent, wired into the engine.
  app::InstallApplication();

  host::RunLoop& loop = host::RunLoop::Main();
  GameAppDelegate::Options launch;
  launch.headless = options.headless;
  launch.loop = &loop;
  if (options.launchWaitSeconds) launch.launchWaitSeconds = *options.launchWaitSeconds;
  launch.onTerminate = [&loop] { loop.Stop(); };
  GameAppDelegate delegate(std::move(launch));

  // The application object the engine's platform facade is handed: the delegate stands for it.
  if (!delegate.didFinishLaunchingWithOptions(&delegate)) {
    host::audio::DiscardPreparedOutputDevice();
    // Told to end (SIGINT, SIGTERM) before the game was made: nothing of the player's was read,
    // and nothing is written.
    if (delegate.gaveUp()) {
      host::Log::Infof("main", "the program is ending: the launch gave up before the game was made");
      // A GL context the launch made goes with the process.
      host::gl::LeaveContextsToTheProcessEnd();
      return kExitOk;
    }
    return Fail(kExitFailed, delegate.error());
  }
  EAGLView* view = delegate.glView();

  std::unique_ptr<host::gl::EventPump> pump;
  if (delegate.window() != nullptr) {
    host::gl::EventPumpOptions po = host::gl::EventPump::OptionsFor(*delegate.window());
    po.viewWidth = view->frame().width;  // touches in the view's points
    po.viewHeight = view->frame().height;
    pump = std::make_unique<host::gl::EventPump>(&delegate, po, &loop);
    app::ConnectTextEntry(*pump);
  }
  // (Read before the script goes to its player: a script that ends with `quit` ends the run.)
  const bool scriptQuits = script && !script->events().empty() &&
                           script->events().back().kind == host::gl::ScriptEvent::Kind::kQuit;
  std::unique_ptr<host::gl::InputScriptPlayer> player;
  if (script) player = std::make_unique<host::gl::InputScriptPlayer>(std::move(*script), &delegate, &loop);

  // SIGINT and SIGTERM: the terminate path, as when the window closes.
  stopSignals.Watch(loop, [&delegate](int signal) {
    host::Log::Infof("main", "%s: ending the run", signal == SIGINT ? "SIGINT" : "SIGTERM");
    delegate.OnLifecycle(host::gl::LifecycleEvent::kTerminate);
  });
  // The end comes before whatever the loop had queued (a frame, another client's posted work, an
  // answer): a signal, or the window's close that a wait found, is taken at the loop's next step,
  // and what was queued before it is left to the loop, which the end drops (WorkersEnd.h).
  loop.SetEndTaker([&stopSignals, &delegate] {
    if (!stopSignals.StopIfSignalled()) delegate.OnLifecycle(host::gl::LifecycleEvent::kTerminate);
  });
  struct EndTakerGone {
    host::RunLoop& loop;
    ~EndTakerGone() { loop.SetEndTaker(nullptr); }
  } endTakerGone{loop};
  // Told to end while the launch ran (a signal, the window's close): the launch made the game and
  // went no further, and the end is taken now, before the loop runs anything (a frame, an answer).
  const bool endingAtLaunch = host::LookForEnding();
  if (endingAtLaunch) stopSignals.StopIfSignalled();
  if (options.headless && options.frames < 0 && !scriptQuits && !endingAtLaunch) {
    std::fputs("skyvexer: running headless with no end; press Ctrl-C (or send SIGTERM) to stop\n", stderr);
  }

  // The frame count counts ticks of the frame timer, painted or not (a paused game still ticks).
  int64_t ticks = 0;
  app::FrameShots shots(
      {options.frames, options.screenshot, options.screenshotsAt, options.drawShotsOnly},
      [view] { return host::gl::ReadPixels(0, 0, view->backingWidth(), view->backingHeight()); });
  view->SetBeforePresent([&] { shots.BeforePresent(ticks + 1); });
  app::MemoryReports memoryReports(options.memoryAt);
  // --min-frame-ms: the wall time when the last frame ended.
  auto frameEnded = std::chrono::steady_clock::now();
  bool exitLogged = false;
  std::string startFailure;
  view->SetAfterTick([&](bool painted) {
    ++ticks;
    if (options.minFrameMs > 0) {
      std::this_thread::sleep_until(frameEnded + std::chrono::milliseconds(options.minFrameMs));
      frameEnded = std::chrono::steady_clock::now();
    }
    shots.AfterTick(ticks, painted);
    // The script's time starts with the first frame, as touches reach the view from then on.
    if (ticks == 1 && player) player->Start();
    if (pump) pump->Pump();
    memoryReports.AfterTick(ticks);
    if (options.frames >= 0 && ticks >= options.frames) loop.Stop();
    // A start the game found it cannot make (a bundle file it needs cannot be read) ends here.
    if (VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
        desktop != nullptr && !desktop->StartFailure().empty()) {
      startFailure = desktop->StartFailure();
      loop.Stop();
    }
    // The game's own way out (yes to the exit question): the run ends as when the window closes.
    if (VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
        desktop != nullptr && desktop->ExitRequested()) {
      if (!exitLogged)
        host::Log::Infof("main", "the game asked to end at frame %lld", static_cast<long long>(ticks));
      exitLogged = true;
      loop.Stop();
    }
  });

  if (startFailure.empty()) {
    if (VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance()) startFailure = desktop->StartFailure();
  }
  if (options.frames != 0 && !endingAtLaunch && !delegate.terminated() && startFailure.empty()) loop.Run();

  int code = kExitOk;
  if (!startFailure.empty()) {
    // The pictures and reports asked for were never due: the failed start's line says it all.
    code = Fail(kExitFailed, startFailure);
  } else {
    for (const std::string& failure : shots.Finish(ticks)) code = Fail(kExitFailed, failure);
    for (const std::string& failure : memoryReports.Finish(ticks)) code = Fail(kExitFailed, failure);
  }
  // The gate's summary closes the run, after what the application saves at its end; its counts
  // are the frames'.
  const auto counts = shots.gateCounts();

  player.reset();
  pump.reset();
  if (!delegate.terminated()) delegate.applicationWillTerminate();
  // What the application saves at its end is on disk: the off-screen GL context goes with the
  // process, not before it.
  host::gl::LeaveContextsToTheProcessEnd();
  // The application has terminated (what it saves at its end is saved): the end's time starts.
  // The session ended at termination: the agent's queue and its posts get what is left of it;
  // what is not sent by then stays stored for the next run.
  end.Begin();
  Ostrel::WaitForPendingWork(end.SecondsLeft());
  // The fonts' shared character list outlives every font; it goes with the game.
  VUZ::Legacy::Font::Release();
  // The game's prints begin with their line break: its last line ends here, before the summary,
  // so that the summary is the run's last line, on a line of its own, also where both streams
  // go to one file.
  std::fputs("\n", stdout);
  std::fflush(stdout);
  if (counts) {
    host::Log::Infof("main",
                     "--draw-shots-only: %lld of %lld painted frames drawn, %llu clears and draws skipped",
                     static_cast<long long>(counts->drawn), static_cast<long long>(counts->painted),
                     static_cast<unsigned long long>(counts->dropped));
  }
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // The run's threads (the GL driver's, one a core, and the workers') each get an allocator arena of
  // their own by default, every one reserving 64 MB of address space: under a bounded address space
  // (ulimit -v) those reservations alone left the driver too little, and it crashed making the GL
  // context. A few arenas serve these threads; MALLOC_ARENA_MAX, when set, still decides.
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr) mallopt(M_ARENA_MAX, 4);
  // Whichever way the run is left, the threads it started are stopped by the end's deadline
  // before the exit handlers free the folders and the settings they read; a worker still busy
  // then ends the process without them (WorkersEnd.h).
  app::WorkersEnd end;
  return end.End(Run(argc, argv, end));
}
