// InputScript: timed input for runs without a person at the keyboard. The program's
// `--input FILE` and end-to-end tests load a script and replay it with InputScriptPlayer into
// the same HostEventListener the window's EventPump feeds, on the run loop's clock. Stands on
// RunLoop, FingerTracker and HostEvents.
//
// The format: UTF-8 text, one event per line, `#` starts a comment that runs to the end of the
// line, blank lines are skipped, words are separated by spaces or tabs.
//
//   <ms> down <finger> <x> <y>     a finger goes down at (x, y) window points
//   <ms> move <finger> <x> <y>     it moves there
//   <ms> up <finger> [<x> <y>]     it is lifted (where it last was, when no position is given)
//   <ms> cancel <finger>           the system takes it away (a cancelled touch)
//   <ms> tilt <x> <y> <z>          one accelerometer reading, in g
//   <ms> pause                     the application resigns active: as when the window loses
//                                  focus, every finger that is down is cancelled first, and
//                                  until "resume" a finger that goes down is not delivered
//   <ms> resume                    the application becomes active
//   <ms> back                      the device's back key
//   <ms> memory                    a memory warning
//   <ms> quit                      the application terminates; nothing may follow
//
// <ms> is the time since the replay started, in milliseconds: a decimal number (fractions
// allowed, up to kMaxScriptTimeMs) that is never smaller than the previous line's. The replay
// keeps its own clock in whole milliseconds from its start, so an event fires once that many
// whole milliseconds have passed (a fraction rounds up), at any reading of the loop's clock.
// <finger> names a finger within the script (0 to 2147483647); a finger must be down to move,
// be lifted or be cancelled, and lifted before it goes down again. A pause takes away the fingers
// that are down: the script may still move and lift them (which delivers nothing) or put them
// down again. Coordinates and readings are decimal numbers. Tap counts and the Touch ids the
// listener sees are assigned as for real fingers (FingerTracker), so "down"/"up" twice within
// 300 ms at one place is a double tap.
// Errors name their line: "line 7: move: finger 2 is not down".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/RunLoop.h"
#include "host/gl/FingerTracker.h"
#include "host/gl/HostEvents.h"

namespace host::gl {

// The latest time a script may name: every whole millisecond up to it is a double of its own.
constexpr double kMaxScriptTimeMs = 9007199254740992.0;  // 2^53

struct ScriptEvent {
  enum class Kind { kDown, kMove, kUp, kCancel, kTilt, kPause, kResume, kBack, kMemory, kQuit };
  double timeMs = 0.0;
  Kind kind = Kind::kQuit;
  int32_t finger = 0;        // down, move, up, cancel
  bool hasPosition = false;  // down and move always; up when a position was given
  double x = 0.0, y = 0.0;   // position (touches) or reading (tilt)
  double z = 0.0;            // tilt only
  int line = 0;              // the line it came from, 1-based
  bool operator==(const ScriptEvent&) const = default;
};

class InputScript {
 public:
  // Parses a whole script; on failure returns nothing and sets `error` to "line N: ...".
  static std::optional<InputScript> Parse(std::string_view text, std::string* error);
  // Reads and parses a file; errors are prefixed with the path.
  static std::optional<InputScript> Load(const std::string& path, std::string* error);

  const std::vector<ScriptEvent>& events() const { return events_; }
  // Time of the last event (0 for an empty script).
  double durationMs() const { return events_.empty() ? 0.0 : events_.back().timeMs; }

 private:
  std::vector<ScriptEvent> events_;
};

// Replays a script into a listener: each event is delivered by a timer of `loop` at its time
// after Start(). Events that share a time are delivered in script order in one turn. After
// "quit" nothing more is delivered. Stopping the player (also from inside one of its events)
// or destroying it (not from inside an event) cancels what is left.
class InputScriptPlayer {
 public:
  // `listener` must outlive the player; null `loop` means the main run loop.
  InputScriptPlayer(InputScript script, HostEventListener* listener, RunLoop* loop = nullptr,
                    TapRules taps = {});
  ~InputScriptPlayer();
  InputScriptPlayer(const InputScriptPlayer&) = delete;
  InputScriptPlayer& operator=(const InputScriptPlayer&) = delete;

  // Starts (or restarts) the replay with time 0 at the loop's present time.
  void Start();
  void Stop();
  bool running() const { return timer_ != 0; }
  // True once every event was delivered (or "quit" was).
  bool finished() const { return next_ >= script_.events().size(); }
  size_t delivered() const { return next_; }

 private:
  // Whole milliseconds since Start() by the loop's clock (0 before it).
  int64_t LoopElapsedMs() const;
  void ScheduleNext();
  // Runs when the timer set for the script time `dueMs` fires.
  void Fire(int64_t dueMs);
  void Deliver(const ScriptEvent& event);

  InputScript script_;
  HostEventListener* listener_;
  RunLoop* loop_;
  TapRules taps_;
  FingerTracker fingers_;
  double startMs_ = 0.0;  // the loop's clock at Start()
  int64_t clockMs_ = 0;   // the script's clock: whole milliseconds since Start() reached so far
  size_t next_ = 0;
  RunLoop::TimerId timer_ = 0;
  uint64_t epoch_ = 0;  // changes on Start and Stop, so a replay stopped by its listener ends
  bool paused_ = false;  // between "pause" and "resume"
};

}  // namespace host::gl
