// A HostEventListener for the input tests: writes every event it receives as one line of text,
// so a test compares a whole sequence at once.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/gl/HostEvents.h"

namespace host::gl {

class HostEventRecorder : public HostEventListener {
 public:
  void OnTouch(const Touch& t) override {
    Add("%s #%llu (%g,%g) from (%g,%g) taps %d @%g", TouchPhaseName(t.phase),
        static_cast<unsigned long long>(t.id), t.x, t.y, t.previousX, t.previousY, t.tapCount, t.timestampMs);
    touches.push_back(t);
  }
  void OnAcceleration(const Acceleration& a) override {
    Add("tilt (%.3g,%.3g,%.3g) @%g", a.x, a.y, a.z, a.timestampMs);
  }
  void OnLifecycle(LifecycleEvent event) override {
    Add("%s", LifecycleEventName(event));
    if (onLifecycle) onLifecycle(event);
  }
  void OnKey(HostKey key) override { Add("key %s", key == HostKey::kBack ? "back" : "?"); }

  std::vector<std::string> TakeLines() {
    std::vector<std::string> taken;
    taken.swap(lines);
    return taken;
  }

  std::vector<std::string> lines;
  std::vector<Touch> touches;
  std::function<void(LifecycleEvent)> onLifecycle;

 private:
  template <typename... Args>
  void Add(const char* format, Args... args) {
    char buffer[256];
    std::snprintf(buffer, sizeof buffer, format, args...);
    lines.push_back(buffer);
  }
};

}  // namespace host::gl
