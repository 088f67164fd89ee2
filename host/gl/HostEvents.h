// HostEvents: what the host delivers to the engine's view besides frames: per-finger touches,
// accelerometer readings, the back key and the application's lifecycle. EventPump (the
// window) and InputScriptPlayer (scripted runs) produce them; the runtime implements
// HostEventListener. Plain data, standard library only, so engine code may include it.
#pragma once

#include <cstdint>

namespace host::gl {

// kStationary is the device's phase for a finger that is down and did not change; the device
// lists such fingers only beside others that changed. The host reports changes one finger at a
// time, so EventPump and scripts never send it; listeners treat it as "nothing happened".
enum class TouchPhase { kBegan, kMoved, kStationary, kEnded, kCancelled };

// One finger's change. `id` stays the same from began to ended/cancelled and is never 0; an
// id is handed to a new finger only after the finger that had it was released. Positions are
// in window points, origin top left; `previousX/Y` is the finger's position at its last
// delivered event (its own position on began).
struct Touch {
  uint64_t id = 0;
  TouchPhase phase = TouchPhase::kBegan;
  double x = 0.0;
  double y = 0.0;
  double previousX = 0.0;
  double previousY = 0.0;
  // Taps in quick succession at one place: 1 for a single tap, 2 for the second tap of a double
  // tap, and so on. Carried by every phase of the finger.
  int tapCount = 1;
  double timestampMs = 0.0;  // the run loop's clock when the change was delivered
};

// One accelerometer reading in g, along the device's axes; a device lying flat, screen up,
// reads (0, 0, -1).
struct Acceleration {
  double x = 0.0;
  double y = 0.0;
  double z = -1.0;
  double timestampMs = 0.0;
};

enum class LifecycleEvent {
  kResignActive,   // the application stops being in front: focus lost, paused, backgrounded
  kBecomeActive,   // in front again
  kTerminate,      // the window was closed or the process was asked to quit; sent once
  kMemoryWarning,  // the system is short of memory
};

// Keys that have a meaning of their own on the device. kBack is the device's "back" command
// (Escape or Backspace on a keyboard); the runtime decides what going back means.
enum class HostKey { kBack };

// Implemented by the runtime. All calls come on the main run loop's thread, one at a time, in
// the order the events happened. Every method has an empty default.
class HostEventListener {
 public:
  virtual ~HostEventListener() = default;
  virtual void OnTouch(const Touch& touch) { (void)touch; }
  virtual void OnAcceleration(const Acceleration& reading) { (void)reading; }
  virtual void OnLifecycle(LifecycleEvent event) { (void)event; }
  virtual void OnKey(HostKey key) { (void)key; }
};

const char* TouchPhaseName(TouchPhase phase);          // "began", "moved", ...
const char* LifecycleEventName(LifecycleEvent event);  // "resign active", ...

}  // namespace host::gl
