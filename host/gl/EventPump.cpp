// SDL event translation of EventPump.h.
#include "host/gl/EventPump.h"

#include <algorithm>
#include <cmath>

#include "host/gl/SdlApi.h"
#include "host/gl/Window.h"

namespace host::gl {

// The loop must outlive the pump, because the destructor may still cancel a timer on it.
EventPump::EventPump(HostEventListener* listener, const EventPumpOptions& options, RunLoop* loop)
    : listener_(listener), options_(options), loop_(loop ? loop : &RunLoop::Main()), fingers_(options.taps) {}

EventPump::~EventPump() {
  // The timer's callback captures this, so it must not stay scheduled once the pump is gone.
  if (tiltTimer_) loop_->CancelTimer(tiltTimer_);
}

// Leaves the view size at 0, which makes the ToPoints methods return window positions unchanged.
EventPumpOptions EventPump::OptionsFor(const Window& window) {
  EventPumpOptions options;
  options.windowId = window.id();
  options.windowWidth = window.windowWidth();
  options.windowHeight = window.windowHeight();
  return options;
}

bool EventPump::Pump() {
  SDL_Event event;
  // The queue is drained to the end even after termination: Handle then ignores the events, but
  // the raw handler still sees them.
  while (Sdl().PollEvent(&event)) {
    if (rawHandler_) rawHandler_(event);
    Handle(event);
  }
  return !terminated_;
}

bool EventPump::ForThisWindow(uint32_t windowId) const {
  // An event that carries window id 0 names no particular window and is accepted too.
  return options_.windowId == 0 || windowId == 0 || windowId == options_.windowId;
}

double EventPump::ToPointsX(double windowX) const {
  if (options_.viewWidth <= 0 || options_.windowWidth <= 0) return windowX;
  // With a 320-point view in a 640-unit window, 100 becomes 50. The product is a double, so the
  // integer sizes lose no fraction.
  return windowX * options_.viewWidth / options_.windowWidth;
}

double EventPump::ToPointsY(double windowY) const {
  if (options_.viewHeight <= 0 || options_.windowHeight <= 0) return windowY;
  return windowY * options_.viewHeight / options_.windowHeight;
}

void EventPump::Deliver(const std::optional<Touch>& touch) {
  if (touch) listener_->OnTouch(*touch);
}

void EventPump::Handle(const SDL_Event& event) {
  // This guard is what keeps kTerminate from being sent twice, for example when a window close is
  // followed by SDL_QUIT.
  if (terminated_) return;
  const double now = loop_->NowMs();
  const FingerKey mouse{FingerKey::Source::kMouse, 0, 0};
  switch (event.type) {
    case SDL_QUIT:
    case SDL_APP_TERMINATING:
      Terminate();
      return;
    case SDL_APP_LOWMEMORY:
      listener_->OnLifecycle(LifecycleEvent::kMemoryWarning);
      return;
    case SDL_APP_WILLENTERBACKGROUND:
      SetActiveState(focused_, paused_, true);
      // Each source of inactivity changes its own flag and passes the other two through, so
      // undoing one cannot undo another.
      return;
    case SDL_APP_DIDENTERFOREGROUND:
      SetActiveState(focused_, paused_, false);
      return;
    case SDL_WINDOWEVENT:
      if (ForThisWindow(event.window.windowID)) HandleWindowEvent(event);
      return;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      if (ForThisWindow(event.key.windowID)) HandleKey(event, event.type == SDL_KEYDOWN);
      return;
    case SDL_MOUSEBUTTONDOWN:
      // Touch screens also report themselves as a mouse; their fingers arrive as fingers.
      if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT) return;
      // Only a press needs the active check. Resigning removes all tracked fingers, so later moves
      // and releases find no finger and deliver nothing.
      if (!ForThisWindow(event.button.windowID) || !active()) return;
      Deliver(fingers_.Begin(mouse, ToPointsX(event.button.x), ToPointsY(event.button.y), now));
      return;
    case SDL_MOUSEMOTION:
      if (event.motion.which == SDL_TOUCH_MOUSEID || !ForThisWindow(event.motion.windowID)) return;
      // Motion with the button up is dropped by the tracker, since the mouse key is down only
      // between Begin and End.
      Deliver(fingers_.Move(mouse, ToPointsX(event.motion.x), ToPointsY(event.motion.y), now));
      return;
    case SDL_MOUSEBUTTONUP:
      if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT) return;
      if (!ForThisWindow(event.button.windowID)) return;
      Deliver(fingers_.End(mouse, ToPointsX(event.button.x), ToPointsY(event.button.y), now, false));
      return;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      // A mouse reported as a touch device is already handled as the mouse.
      if (event.tfinger.touchId == SDL_MOUSE_TOUCHID || !ForThisWindow(event.tfinger.windowID)) return;
      // Finger ids are paired with their device id, so equal finger numbers on two touch devices
      // stay separate contacts.
      const FingerKey key{FingerKey::Source::kTouchScreen, event.tfinger.touchId, event.tfinger.fingerId};
      // Touch positions are fractions of the window, so they scale directly to the view: 0.5
      // across a 320-point view is 160. Without a view size, the window size gives the same units
      // as the mouse.
      const int viewWidth = options_.viewWidth > 0 ? options_.viewWidth : options_.windowWidth;
      const int viewHeight = options_.viewHeight > 0 ? options_.viewHeight : options_.windowHeight;
      const double x = static_cast<double>(event.tfinger.x) * viewWidth;
      const double y = static_cast<double>(event.tfinger.y) * viewHeight;
      if (event.type == SDL_FINGERDOWN) {
        if (active()) Deliver(fingers_.Begin(key, x, y, now));
      } else if (event.type == SDL_FINGERMOTION) {
        Deliver(fingers_.Move(key, x, y, now));
      } else {
        Deliver(fingers_.End(key, x, y, now, false));
      }
      return;
    }
    default:
      return;
  }
}

void EventPump::HandleWindowEvent(const SDL_Event& event) {
  switch (event.window.event) {
    case SDL_WINDOWEVENT_CLOSE:
      Terminate();
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      SetActiveState(false, paused_, background_);
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      SetActiveState(true, paused_, background_);
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      // Sizes that are not positive are skipped, so the last usable size keeps serving as the
      // divisor for mouse positions and the fallback scale for fingers.
      if (event.window.data1 > 0 && event.window.data2 > 0) {
        options_.windowWidth = event.window.data1;
        options_.windowHeight = event.window.data2;
      }
      break;
    default:
      break;
  }
}

void EventPump::HandleKey(const SDL_Event& event, bool down) {
  const SDL_Keycode key = event.key.keysym.sym;
  const bool repeat = event.key.repeat != 0;
  switch (key) {
    case SDLK_ESCAPE:
    case SDLK_AC_BACK:
      if (down && !repeat) listener_->OnKey(HostKey::kBack);
      return;
    case SDLK_BACKSPACE:
      if (down && !repeat && !keyboardCaptured_) listener_->OnKey(HostKey::kBack);
      return;
    case SDLK_p:
      // Unpausing makes the application active only if it also has focus and is not in the
      // background.
      if (down && !repeat && !keyboardCaptured_) SetActiveState(focused_, !paused_, background_);
      return;
    case SDLK_LEFT:
      // Arrow repeats are passed on; ArrowChanged ignores those whose bit is already set.
      ArrowChanged(kLeft, down);
      return;
    case SDLK_RIGHT:
      ArrowChanged(kRight, down);
      return;
    case SDLK_UP:
      ArrowChanged(kUp, down);
      return;
    case SDLK_DOWN:
      ArrowChanged(kDown, down);
      return;
    default:
      return;
  }
}

// Stores the three flags and reports only a change in their combined result. Losing focus while
// already paused, for example, sends nothing.
void EventPump::SetActiveState(bool focused, bool paused, bool background) {
  const bool wasActive = active();
  focused_ = focused;
  paused_ = paused;
  background_ = background;
  if (wasActive == active()) return;
  if (wasActive) {
    // An application that leaves the front loses its fingers: their releases would never come.
    for (const Touch& touch : fingers_.CancelAll(loop_->NowMs())) listener_->OnTouch(touch);
    StopTilt();
    listener_->OnLifecycle(LifecycleEvent::kResignActive);
  } else {
    listener_->OnLifecycle(LifecycleEvent::kBecomeActive);
  }
}

void EventPump::Terminate() {
  // The timer is cancelled directly rather than through StopTilt, so no level reading is sent on
  // termination.
  if (tiltTimer_) loop_->CancelTimer(tiltTimer_);
  tiltTimer_ = 0;
  arrows_ = 0;
  // Set before the listener is called, so terminated() is already true inside the callback.
  terminated_ = true;
  listener_->OnLifecycle(LifecycleEvent::kTerminate);
}

// Keeps one bit per held arrow and one timer for all of them. The first arrow starts the timer; a
// further arrow only changes the bits, which the next tick reads.
void EventPump::ArrowChanged(Arrow arrow, bool down) {
  if (down) {
    // Repeats of a held key change nothing; arrows typed into a text field are not tilt.
    if (keyboardCaptured_ || !active() || (arrows_ & arrow)) return;
    arrows_ |= arrow;
    if (!tiltTimer_) {
      EmitTilt();
      tiltTimer_ = loop_->AddRepeatingTimer(options_.tiltIntervalMs, [this] { EmitTilt(); });
    }
    return;
  }
  // Releases are honoured even while the keyboard is captured, so an arrow held when a text field
  // takes over still levels out. After a resign the bits are clear and the release does nothing.
  if (!(arrows_ & arrow)) return;
  arrows_ &= ~static_cast<unsigned>(arrow);
  if (arrows_ == 0) StopTilt();
}

// A zero timer id means no tilt is running, so calling this without one sends no stray level
// reading. Clearing the arrows lets a key still held after reactivation start a new tilt through
// its repeats.
void EventPump::StopTilt() {
  if (!tiltTimer_) return;
  loop_->CancelTimer(tiltTimer_);
  tiltTimer_ = 0;
  arrows_ = 0;
  listener_->OnAcceleration(Acceleration{0.0, 0.0, -1.0, loop_->NowMs()});
}

Acceleration EventPump::TiltReading() const {
  Acceleration reading;
  const double g = options_.tiltG;
  // Opposite arrows held together cancel to 0.
  reading.x = ((arrows_ & kRight) ? g : 0.0) - ((arrows_ & kLeft) ? g : 0.0);
  reading.y = ((arrows_ & kUp) ? g : 0.0) - ((arrows_ & kDown) ? g : 0.0);
  // Picks z so that the vector has length 1: with tiltG 0.5, Right alone gives z of about -0.866,
  // and Right with Up about -0.707. The clamp avoids the root of a negative number when x and y
  // alone exceed length 1.
  reading.z = -std::sqrt(std::max(0.0, 1.0 - reading.x * reading.x - reading.y * reading.y));
  reading.timestampMs = loop_->NowMs();
  return reading;
}

void EventPump::EmitTilt() {
  listener_->OnAcceleration(TiltReading());
}

}  // namespace host::gl
