// DrawGate: lets the program skip the pixel work of frames nobody looks at (--draw-shots-only).
// It wraps the current GL table; while the gate is closed, clears and draws are dropped and every
// other call (state, textures, buffers, framebuffer copies) goes through, so the game runs and
// keeps its GL objects exactly as when it draws. main() opens it for the frames a screenshot
// writes. Stands on host/gl's table of entry points.
#pragma once

#include <cstdint>

#include "host/gl/GlApi.h"

namespace app {

class DrawGate {
 public:
  // Wraps the table current now and makes the wrapper current, open. One gate at a time.
  DrawGate();
  // Puts the wrapped table back when the wrapper is still the current one.
  ~DrawGate();
  DrawGate(const DrawGate&) = delete;
  DrawGate& operator=(const DrawGate&) = delete;

  // Open: everything reaches the wrapped table. Closed: clears and draws are dropped.
  void SetOpen(bool open);
  bool open() const;
  // Clears and draws let through and dropped since the gate was made.
  uint64_t passed() const;
  uint64_t dropped() const;

 private:
  host::gl::GlApi api_;
  const host::gl::GlApi* wrapped_;
};

}  // namespace app
