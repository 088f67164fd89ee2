// Names of the host event kinds, for logs and test messages.
#include "host/gl/HostEvents.h"

namespace host::gl {

// Maps each touch phase and lifecycle event to a string literal, so callers may keep the pointer
// and have nothing to free.
const char* TouchPhaseName(TouchPhase phase) {
  switch (phase) {
    case TouchPhase::kBegan:
      return "began";
    case TouchPhase::kMoved:
      return "moved";
    case TouchPhase::kStationary:
      return "stationary";
    case TouchPhase::kEnded:
      return "ended";
    case TouchPhase::kCancelled:
      return "cancelled";
  }
  // Reached only by a value outside the enumerators; without a default label the compiler can warn
  // about a phase left out.
  return "?";
}

const char* LifecycleEventName(LifecycleEvent event) {
  switch (event) {
    case LifecycleEvent::kResignActive:
      return "resign active";
    case LifecycleEvent::kBecomeActive:
      return "become active";
    case LifecycleEvent::kTerminate:
      return "terminate";
    case LifecycleEvent::kMemoryWarning:
      return "memory warning";
  }
  return "?";
}

}  // namespace host::gl
