// GameAppDelegate: the application's start-up and lifecycle. didFinishLaunchingWithOptions
// collects the device and bundle properties, starts the analytics session and the service
// modules, creates the window, the OpenGL view and its controller, creates the game, holds the
// launch screen until the launch wait has passed and starts the frame timer; afterwards it
// forwards the host's lifecycle events to the view, the Desktop and the services, and the host's
// touches (after the overlay of host views, when one is installed, has declined them), back key
// and accelerometer readings to the view; at termination it sends terminateApp to the overlay and
// releases it. Created by the program's main(); stands on EAGLView, EAGLViewController,
// HardwareDevice, the installed service modules (AppServices), the installed analytics agent
// (AppAnalytics), the installed overlay (HostOverlay) and host::gl.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "host/core/RunLoop.h"
#include "host/gl/HostEvents.h"

class EAGLView;
class EAGLViewController;

namespace VUZ::GUI {
class Desktop;
}

namespace host::gl {
class Window;
}

class GameAppDelegate : public host::gl::HostEventListener {
 public:
  // The launch wait, in seconds since start-up began (a setting; the program's --launch-wait
  // overrides it).
  static constexpr const char* kLaunchWaitSetting = "app.launch_wait_seconds";
  static constexpr double kDefaultLaunchWaitSeconds = 3.0;
  // The longest launch wait the setting (like --launch-wait) may ask for; a settings file
  // line outside 0 to this is refused with its line number.
  static constexpr double kMaxLaunchWaitSeconds = 3600.0;
  // Frame intervals the view is given when active and when inactive.
  static constexpr double kActiveInterval = 1.0 / 60.0;
  static constexpr double kInactiveInterval = 0.2;
  // Orientations the application allows: portrait and both landscapes.
  static constexpr int kSupportedOrientations = 26;

  struct Options {
    bool headless = true;             // an off-screen context instead of a window
    host::RunLoop* loop = nullptr;    // null: the main run loop
    double launchWaitSeconds = -1.0;  // below 0: the setting
    std::string windowTitle = "Skyvexer!";
    // Called when the host asks the application to end (window closed, script "quit"), after
    // applicationWillTerminate.
    std::function<void()> onTerminate;
  };

  explicit GameAppDelegate(Options options);
  // dealloc: the view (and the game, when still there) before the window; the exception
  // handler is uninstalled.
  ~GameAppDelegate() override;
  GameAppDelegate(const GameAppDelegate&) = delete;
  GameAppDelegate& operator=(const GameAppDelegate&) = delete;

  // application:didFinishLaunchingWithOptions:. True once the frame timer runs; false (with a
  // message in error()) when the window or the view cannot be created, and false with gaveUp()
  // when the program is ending (host/core/Ending.h) before the game is made: nothing of the
  // player's is read or written then, and each step reads the bundle, which a slow disk would
  // make the end wait for. Made, the game gives its own loading up as the program ends, and the
  // launch returns true at once (no launch wait, no frame timer): the program takes the end then.
  bool didFinishLaunchingWithOptions(void* application);
  void applicationWillResignActive();
  void applicationDidBecomeActive();
  void applicationWillTerminate();
  void applicationDidReceiveMemoryWarning();
  // What the social module's delegate answers for the URL.
  bool handleOpenURL(char const* url);
  int supportedInterfaceOrientationsForWindow() const { return kSupportedOrientations; }

  // The host's events: touches, the back key and readings go to the view, lifecycle events to
  // the handlers above.
  void OnTouch(const host::gl::Touch& touch) override;
  void OnAcceleration(const host::gl::Acceleration& reading) override;
  void OnLifecycle(host::gl::LifecycleEvent event) override;
  void OnKey(host::gl::HostKey key) override;

  // The sleep of the launch: what is left of the launch wait after `elapsedSeconds` (0 when
  // nothing is left).
  static double LaunchSleepSeconds(double launchWaitSeconds, double elapsedSeconds);
  // The placement requested on activation for an unlock state (2: the paid one).
  static const char* ResumePlacement(int unlockState);
  // The launch wait of the options or, below 0, of the setting.
  double LaunchWaitSeconds() const;

  host::gl::Window* window() const { return m_pWindow.get(); }
  EAGLView* glView() const { return m_pGlView.get(); }
  EAGLViewController* eaglviewController() const { return m_pController.get(); }
  const std::string& error() const { return m_Error; }
  bool terminated() const { return m_bTerminated; }
  bool gaveUp() const { return m_bGaveUp; }

  // Reads the unlock state of the game's application object (2: the paid game), which chooses
  // the resume placement. Installed by the program with the game; without it the state is 0.
  using UnlockStateReader = int32_t (*)(VUZ::GUI::Desktop* app);
  static void SetUnlockStateReader(UnlockStateReader reader);

  // The delegate registered at launch (globalHandler); null before and after.
  static GameAppDelegate* globalHandler();

 private:
  host::RunLoop& Loop() const;
  void Sleep(double seconds);

  Options m_Options;
  std::unique_ptr<host::gl::Window> m_pWindow;
  std::unique_ptr<EAGLViewController> m_pController;
  std::unique_ptr<EAGLView> m_pGlView;
  std::string m_Error;
  bool m_bTerminated = false;
  bool m_bGaveUp = false;
  bool m_bHandlerInstalled = false;
  std::terminate_handler m_PreviousHandler = nullptr;
};

// Logs "Uncaught ecxeption" and reports the exception to the analytics agent as the error
// "Uncaught Exc" with the message "Crash". Installed at launch as the terminate handler, which
// then ends the process as before.
void uncaughtExceptionHandler(const std::exception_ptr& exception);
// Logs the call stack of the current thread.
void iOSPrintStack();
