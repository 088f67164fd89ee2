#include "vuz/platform/GameAppDelegate.h"

#include <execinfo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "host/core/ApplicationNotifications.h"
#include "host/core/Clock.h"
#include "host/core/Ending.h"
#include "host/core/Log.h"
#include "host/core/NotificationCenter.h"
#include "host/core/Paths.h"
#include "host/core/PropertyList.h"
#include "host/core/Settings.h"
#include "host/core/Value.h"
#include "host/gl/Window.h"
#include "vuz/common/HardwareDevice.h"
#include "vuz/platform/AppAnalytics.h"
#include "vuz/platform/AppServices.h"
#include "vuz/platform/EAGLView.h"
#include "vuz/platform/EAGLViewController.h"
#include "vuz/platform/GameLoop.h"
#include "vuz/platform/HostOverlay.h"

namespace {

constexpr const char* kLogTag = "GameAppDelegate";

using VUZ::Common::HardwareDevice;

const bool kLaunchWaitDefined = host::Settings::DefineDefault(GameAppDelegate::kLaunchWaitSetting, "3");

// A number of seconds from 0 to the bound of the program's --launch-wait; empty when it is one.
std::string LaunchWaitProblem(std::string_view text) {
  const std::string value(text);
  char* end = nullptr;
  const double seconds = value.empty() ? -1.0 : std::strtod(value.c_str(), &end);
  if (value.empty() || *end != '\0' || !std::isfinite(seconds) || seconds < 0.0 ||
      seconds > GameAppDelegate::kMaxLaunchWaitSeconds) {
    return "not a number of seconds from 0 to " +
           std::to_string(static_cast<int>(GameAppDelegate::kMaxLaunchWaitSeconds));
  }
  return {};
}

const bool kLaunchWaitChecked =
    host::Settings::DefineValueCheck(GameAppDelegate::kLaunchWaitSetting, LaunchWaitProblem);

GameAppDelegate* gGlobalHandler = nullptr;
GameAppDelegate::UnlockStateReader gUnlockStateReader = nullptr;
std::terminate_handler gPreviousTerminate = nullptr;

// The process's terminate handler while the application runs: reports what ended it, then
// ends the process as the handler before it would have.
[[noreturn]] void TerminateHandler() {
  uncaughtExceptionHandler(std::current_exception());
  if (gPreviousTerminate != nullptr) gPreviousTerminate();
  std::abort();
}

// The view's bounds in points and the pixels per point of the device class.
EAGLView::Frame ScreenFrame() {
  int w = 0, h = 0, pw = 0, ph = 0;
  float scale = 1.0f;
  HardwareDevice::GetSize(w, h, pw, ph, scale);
  EAGLView::Frame frame;
  frame.width = pw;
  frame.height = ph;
  frame.contentScale = scale;
  return frame;
}

// "CFBundleIdentifier" of the bundle's information file; empty when there is none.
std::string BundleIdentifier() {
  host::Value info;
  if (host::PropertyList::ReadFromFile(host::Paths::Current().bundleFile(HardwareDevice::kInfoFileName),
                                       info)) {
    return {};
  }
  if (!info.isDictionary()) return {};
  const host::Value* id = info.asDictionary().find("CFBundleIdentifier");
  return id != nullptr && id->isString() ? id->asString() : std::string();
}

}  // namespace

void uncaughtExceptionHandler(const std::exception_ptr& exception) {
  host::Log::Errorf(kLogTag, "Uncaught ecxeption");
  AppAnalytics::Exception report;
  bool have = false;
  if (exception) {
    have = true;
    try {
      std::rethrow_exception(exception);
    } catch (const std::exception& e) {
      report.name = typeid(e).name();
      report.reason = e.what();
    } catch (...) {
      report.name = "unknown exception";
    }
  }
  AppAnalytics::Current().LogError("Uncaught Exc", "Crash", have ? &report : nullptr);
  // What the agent queued and is posting gets at most 2 s; the rest stays stored.
  AppAnalytics::Current().WaitForPendingWork(2.0);
}

void iOSPrintStack() {
  void* frames[64];
  const int count = backtrace(frames, 64);
  // A line per frame: the log keeps every message on one line.
  host::Log::Infof(kLogTag, "Stack trace:");
  if (char** symbols = backtrace_symbols(frames, count)) {
    for (int i = 0; i < count; ++i) host::Log::Infof(kLogTag, "  %s", symbols[i]);
    std::free(symbols);
  }
}

GameAppDelegate::GameAppDelegate(Options options) : m_Options(std::move(options)) {
  (void)kLaunchWaitDefined;
  (void)kLaunchWaitChecked;
}

GameAppDelegate::~GameAppDelegate() {
  // The game goes while its context is there, the context before its window.
  m_pGlView.reset();
  m_pController.reset();
  m_pWindow.reset();
  if (m_bHandlerInstalled) {
    std::set_terminate(m_PreviousHandler);
    gPreviousTerminate = nullptr;
  }
  if (gGlobalHandler == this) gGlobalHandler = nullptr;
}

void GameAppDelegate::SetUnlockStateReader(UnlockStateReader reader) {
  gUnlockStateReader = reader;
}

GameAppDelegate* GameAppDelegate::globalHandler() {
  return gGlobalHandler;
}

host::RunLoop& GameAppDelegate::Loop() const {
  return m_Options.loop != nullptr ? *m_Options.loop : host::RunLoop::Main();
}

double GameAppDelegate::LaunchSleepSeconds(double launchWaitSeconds, double elapsedSeconds) {
  const double left = launchWaitSeconds - elapsedSeconds;
  return left > 0.0 ? left : 0.0;
}

const char* GameAppDelegate::ResumePlacement(int unlockState) {
  return unlockState == 2 ? "game_resume_paid" : "game_resume";
}

double GameAppDelegate::LaunchWaitSeconds() const {
  if (m_Options.launchWaitSeconds >= 0.0) return m_Options.launchWaitSeconds;
  const std::string text = host::Settings::Current().Get(kLaunchWaitSetting);
  const double seconds = std::strtod(text.c_str(), nullptr);
  if (!LaunchWaitProblem(text).empty()) {
    host::Log::Warningf(kLogTag, "%s is not a number of seconds: '%s'; using %g", kLaunchWaitSetting,
                        text.c_str(), kDefaultLaunchWaitSeconds);
    return kDefaultLaunchWaitSeconds;
  }
  return seconds;
}

void GameAppDelegate::Sleep(double seconds) {
  if (seconds <= 0.0) return;
  host::Clock& clock = Loop().clock();
  if (clock.IsManual()) {
    // The main thread blocks: time passes and nothing runs.
    if (auto* manual = dynamic_cast<host::ManualClock*>(&clock)) manual->AdvanceMs(seconds * 1000.0);
    return;
  }
  // The program told to end meanwhile (a signal, the window's close) ends the wait.
  host::SleepUnlessEnding(seconds);
}

bool GameAppDelegate::didFinishLaunchingWithOptions(void* application) {
  host::RunLoop& loop = Loop();

  // A launch the program is ending before gives up before its next step (see gaveUp()).
  const auto givesUp = [this] {
    m_bGaveUp = host::LookForEnding();
    return m_bGaveUp;
  };
  if (givesUp()) return false;

  // 1-2: the device and bundle properties; the launch wait counts from here.
  HardwareDevice::CollectProperties();
  const double startMs = loop.NowMs();
  if (givesUp()) return false;

  // 3: whatever ends the process unexpectedly is reported first.
  if (!m_bHandlerInstalled) {
    m_PreviousHandler = std::set_terminate(TerminateHandler);
    gPreviousTerminate = m_PreviousHandler;
    m_bHandlerInstalled = true;
  }

  // 4: the analytics session, keyed by the information file's analytics key.
  const VUZ::Types::String* key = HardwareDevice::GetProperty(HardwareDevice::PROPERTY_OSTREL_ID);
  AppAnalytics::Current().StartSession(key != nullptr && key->toCharArray() != nullptr ? key->toCharArray()
                                                                                       : "");

  // 5-7: the service modules: the ad manager (its identity, no placement requests yet, the
  // opening), then the social, short-message and game-service modules.
  AppServices::Current().StartServiceModules();
  if (givesUp()) return false;

  // 8: the screen must not dim while the game runs; the window system's screen saver stays off
  // while the program's window is open, so there is nothing to do here.

  // 9: the window (none when headless: the view then draws off-screen).
  const EAGLView::Frame frame = ScreenFrame();
  std::string error;
  if (!m_Options.headless) {
    host::gl::WindowOptions wo;
    wo.title = m_Options.windowTitle;
    wo.width = static_cast<int>(frame.width * frame.contentScale);
    wo.height = static_cast<int>(frame.height * frame.contentScale);
    m_pWindow = host::gl::Window::Create(wo, &error);
    // A window given up for the end (none is made once the program is ending) is no failure.
    if (!m_pWindow && givesUp()) return false;
    if (!m_pWindow) {
      m_Error = "cannot open the window: " + error;
      host::Log::Errorf(kLogTag, "%s", m_Error.c_str());
      return false;
    }
  }
  if (givesUp()) return false;

  // 10-11: the view (with the game loop and its store) and its controller.
  m_pGlView = EAGLView::initWithFrame(frame, m_pWindow.get(), &loop, &error);
  // A view given up for the end (its context is not made once the program is ending) is no failure.
  if (!m_pGlView && givesUp()) return false;
  if (!m_pGlView) {
    m_Error = "cannot create the view: " + error;
    host::Log::Errorf(kLogTag, "%s", m_Error.c_str());
    return false;
  }
  if (givesUp()) return false;
  m_pController = EAGLViewController::init();
  if (m_pController) m_pController->setView(m_pGlView.get());
  if (givesUp()) return false;

  // 12: the game. Made, it ends as the application terminates (it saves back what it read): a
  // launch the program is ending during goes no further, and the program takes the end at once.
  m_pGlView->initializeGameWithApplication(application);
  if (host::LookForEnding()) {
    gGlobalHandler = this;
    return true;
  }

  // 13-14: no status bar here; the view takes the input, every finger, at 60 frames a second.
  m_pGlView->becomeFirstResponder();
  m_pGlView->setMultipleTouchEnabled(true);
  m_pGlView->setAnimationInterval(kActiveInterval);

  // 15: the launch screen stays up until the launch wait has passed.
  Sleep(LaunchSleepSeconds(LaunchWaitSeconds(), (loop.NowMs() - startMs) / 1000.0));

  // 16-17: the frames; the drawable again.
  m_pGlView->startThread();
  m_pGlView->destroyFramebuffer();
  m_pGlView->createFramebuffer();

  // 18-19.
  gGlobalHandler = this;
  // No price is asked for in a run that is ending (the identifier is a read of the bundle).
  if (host::LookForEnding()) return true;
  const std::string bundleId = BundleIdentifier();
  AppServices::Current().LaunchAppPriceRequest(bundleId.empty() ? nullptr : bundleId.c_str());
  return true;
}

void GameAppDelegate::applicationWillResignActive() {
  host::NotificationCenter::Default().Post(host::kApplicationWillResignActiveNotification, this);
  host::NotificationCenter::Default().Post(host::kApplicationDidEnterBackgroundNotification, this);
  if (!m_pGlView) return;
  m_pGlView->setAnimationInterval(kInactiveInterval);
  m_pGlView->pauseApp();
}

void GameAppDelegate::applicationDidBecomeActive() {
  host::NotificationCenter::Default().Post(host::kApplicationWillEnterForegroundNotification, this);
  host::NotificationCenter::Default().Post(host::kApplicationDidBecomeActiveNotification, this);
  if (!m_pGlView) return;
  m_pGlView->setAnimationInterval(kActiveInterval);
  m_pGlView->resumeApp();
  const int32_t unlockState = gUnlockStateReader != nullptr ? gUnlockStateReader(game) : 0;
  AppServices::Current().DidBecomeActive(ResumePlacement(unlockState));
}

void GameAppDelegate::applicationWillTerminate() {
  host::NotificationCenter::Default().Post(host::kApplicationWillTerminateNotification, this);
  // The overlay controller: terminateApp, then its release (nothing when there is none).
  HostOverlay::TerminateAndRelease();
  if (m_pGlView) m_pGlView->releaseGame();
  m_bTerminated = true;
}

void GameAppDelegate::applicationDidReceiveMemoryWarning() {
  host::NotificationCenter::Default().Post(host::kApplicationDidReceiveMemoryWarningNotification, this);
  std::fputs("LOW MEMORY !\n", stdout);
  std::fflush(stdout);
}

bool GameAppDelegate::handleOpenURL(char const* url) {
  return AppServices::Current().HandleOpenURL(url);
}

void GameAppDelegate::OnTouch(const host::gl::Touch& touch) {
  // The system's panels see the touch first, then the host's views over the game.
  if (m_pGlView && m_pGlView->HandleSystemTouch(touch)) return;
  if (HostOverlay* overlay = HostOverlay::Current(); overlay != nullptr && overlay->HandleTouch(touch))
    return;
  if (m_pGlView) m_pGlView->HandleTouch(touch);
}

void GameAppDelegate::OnAcceleration(const host::gl::Acceleration& reading) {
  if (m_pGlView) m_pGlView->accelerometerDidAccelerate(reading);
}

void GameAppDelegate::OnLifecycle(host::gl::LifecycleEvent event) {
  switch (event) {
    case host::gl::LifecycleEvent::kResignActive:
      applicationWillResignActive();
      break;
    case host::gl::LifecycleEvent::kBecomeActive:
      applicationDidBecomeActive();
      break;
    case host::gl::LifecycleEvent::kTerminate:
      if (m_bTerminated) break;
      applicationWillTerminate();
      if (m_Options.onTerminate) m_Options.onTerminate();
      break;
    case host::gl::LifecycleEvent::kMemoryWarning:
      applicationDidReceiveMemoryWarning();
      break;
  }
}

void GameAppDelegate::OnKey(host::gl::HostKey key) {
  // The host's back key (Escape or Backspace in the window, "back" in an input script) is the
  // device's back key: the view hands it to the engine, which the screens read it from.
  if (key == host::gl::HostKey::kBack && m_pGlView) m_pGlView->backKeyPressed();
}
