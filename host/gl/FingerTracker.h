// FingerTracker: turns contacts from any source (the mouse's left button, touch-screen fingers,
// the fingers of an input script) into Touch records with stable ids, previous positions and
// tap counts. EventPump and InputScriptPlayer share it so both count taps the same way. Stands
// on HostEvents only.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "host/gl/HostEvents.h"

namespace host::gl {

// Names a contact in its source's own terms; the tracker maps it to a Touch id.
struct FingerKey {
  enum class Source { kMouse, kTouchScreen, kScript };
  Source source = Source::kMouse;
  int64_t device = 0;  // the touch device (touch screen); 0 otherwise
  int64_t finger = 0;  // the source's finger number (touch screen, script); 0 for the mouse
  auto operator<=>(const FingerKey&) const = default;
};

// A finger that goes down within `intervalMs` of the previous tap's release and within
// `distance` points of where that tap went down continues its tap count. A contact counts as
// a tap when it is released (not cancelled) without straying more than `distance` points
// from where it went down.
struct TapRules {
  double intervalMs = 300.0;
  double distance = 20.0;
};

class FingerTracker {
 public:
  explicit FingerTracker(TapRules rules = {}) : rules_(rules) {}

  // A new contact: a began Touch with the lowest id no finger holds. Nothing when the key is
  // already down.
  std::optional<Touch> Begin(const FingerKey& key, double x, double y, double nowMs);
  // A moved Touch; nothing when the key is not down or the position did not change.
  std::optional<Touch> Move(const FingerKey& key, double x, double y, double nowMs);
  // An ended (or cancelled) Touch at (x, y); the id becomes free. Nothing when the key is not
  // down.
  std::optional<Touch> End(const FingerKey& key, double x, double y, double nowMs, bool cancelled);
  // Like End at the finger's last position.
  std::optional<Touch> End(const FingerKey& key, double nowMs, bool cancelled);
  // Cancels every finger that is down, in id order (focus lost, pause, quit).
  std::vector<Touch> CancelAll(double nowMs);

  bool IsDown(const FingerKey& key) const { return fingers_.count(key) != 0; }
  size_t downCount() const { return fingers_.size(); }

 private:
  struct Finger {
    uint64_t id = 0;
    double startX = 0.0, startY = 0.0;
    double x = 0.0, y = 0.0;
    double farthest = 0.0;  // largest distance from the start seen so far
    int tapCount = 1;
  };
  struct LastTap {
    double x = 0.0, y = 0.0;
    double releasedMs = 0.0;
    int count = 0;
  };

  uint64_t FreeId() const;

  TapRules rules_;
  std::map<FingerKey, Finger> fingers_;
  std::optional<LastTap> lastTap_;
};

}  // namespace host::gl
