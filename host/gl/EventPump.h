// EventPump: the windowed program's input. Drains SDL's event queue once a frame and turns it
// into HostEvents for the runtime's listener: the left mouse button and touch-screen fingers
// become fingers, keys become back, pause and tilt, window focus and close become lifecycle
// events. Called by the program's frame loop; stands on SDL2, RunLoop and FingerTracker. The
// header keeps SDL out of its includers.
//
// Keys:
//   Escape, Backspace, AC Back  OnKey(HostKey::kBack), once per press (key repeat ignored)
//   P                           toggles pause: OnLifecycle(kResignActive) / (kBecomeActive)
//   arrows                      tilt: while any arrow is held, an accelerometer reading at once
//                               and then every `tiltIntervalMs`; a level reading (0, 0, -1) when
//                               the last arrow is released. In the device's portrait axes each
//                               arrow tips the device down toward that edge by `tiltG`:
//                               Right gives x = +tiltG, Left -tiltG, Up y = +tiltG, Down -tiltG.
// Lifecycle: focus lost, P and the system's background notice resign active; the application
// is active again when all three are undone. Resigning first cancels every finger that is down
// and levels a held tilt; while inactive no new touches or readings are delivered. Window
// close, SDL_QUIT and the system's termination notice send kTerminate once, after which the
// pump ignores everything. The system's low-memory notice sends kMemoryWarning.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "host/core/RunLoop.h"
#include "host/gl/FingerTracker.h"
#include "host/gl/HostEvents.h"

union SDL_Event;

namespace host::gl {

class Window;

struct EventPumpOptions {
  uint32_t windowId = 0;  // events of other windows are ignored; 0 accepts every window
  // The window's size in SDL's window units (the units of mouse positions); kept up to date
  // from the window's size-changed events.
  int windowWidth = 0;
  int windowHeight = 0;
  // The view's size in points, the units of every Touch; 0 means the window's size (positions
  // pass through unchanged). Touch-screen positions, which SDL gives as 0..1 of the window,
  // are scaled to this size.
  int viewWidth = 0;
  int viewHeight = 0;
  double tiltG = 0.5;
  double tiltIntervalMs = 50.0;  // the device's accelerometer rate: 20 readings a second
  TapRules taps;
};

class EventPump {
 public:
  // `listener` must outlive the pump. Timers run on `loop` (null: the main run loop), and its
  // clock stamps every event and measures taps.
  EventPump(HostEventListener* listener, const EventPumpOptions& options, RunLoop* loop = nullptr);
  ~EventPump();
  EventPump(const EventPump&) = delete;
  EventPump& operator=(const EventPump&) = delete;

  // Options for a window: its id and size, with the view as big as the window.
  static EventPumpOptions OptionsFor(const Window& window);

  // Translates every event waiting in SDL's queue; false once kTerminate has been delivered.
  bool Pump();
  // Translates one event.
  void Handle(const SDL_Event& event);

  // Sees every event the pump drains, before it is translated: the windowed text entry takes
  // its text-input events from here, since the pump empties SDL's queue. Empty: none.
  void SetRawEventHandler(std::function<void(const SDL_Event&)> handler) { rawHandler_ = std::move(handler); }

  // While a text field owns the keyboard, Backspace, P and the arrows are typing keys and are
  // not translated; Escape is still back.
  void SetKeyboardCaptured(bool captured) { keyboardCaptured_ = captured; }

  bool active() const { return focused_ && !paused_ && !background_; }
  bool paused() const { return paused_; }
  bool terminated() const { return terminated_; }
  const EventPumpOptions& options() const { return options_; }

 private:
  enum Arrow : unsigned { kLeft = 1, kRight = 2, kUp = 4, kDown = 8 };

  bool ForThisWindow(uint32_t windowId) const;
  double ToPointsX(double windowX) const;
  double ToPointsY(double windowY) const;
  void HandleWindowEvent(const SDL_Event& event);
  void HandleKey(const SDL_Event& event, bool down);
  void SetActiveState(bool focused, bool paused, bool background);
  void Terminate();
  void Deliver(const std::optional<Touch>& touch);
  void ArrowChanged(Arrow arrow, bool down);
  void StopTilt();
  Acceleration TiltReading() const;
  void EmitTilt();

  HostEventListener* listener_;
  EventPumpOptions options_;
  RunLoop* loop_;
  FingerTracker fingers_;
  bool focused_ = true;
  bool paused_ = false;
  bool background_ = false;
  bool terminated_ = false;
  bool keyboardCaptured_ = false;
  unsigned arrows_ = 0;
  RunLoop::TimerId tiltTimer_ = 0;
  std::function<void(const SDL_Event&)> rawHandler_;
};

}  // namespace host::gl
