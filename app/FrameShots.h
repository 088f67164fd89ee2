// FrameShots: the program's screenshots: the last frame (--screenshot), frames on the way
// (--screenshot-at N:FILE) and, with --draw-shots-only, the gate that lets only their frames
// draw. main() calls it from the view's frame hooks; at the end it writes the last frame and
// says which screenshot was not written and why (a frame that was not painted because the game
// was paused, a frame the run never reached, a file that cannot be written), so the program
// can fail with one line each. Stands on host/gl's read-back and PNG writer and on DrawGate.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/DrawGate.h"
#include "host/gl/Screenshot.h"

namespace app {

class FrameShots {
 public:
  struct Plan {
    int64_t frames = -1;                              // the run's frame count; -1: it runs until it is ended
    std::string last;                                 // --screenshot FILE: empty for none
    std::vector<std::pair<int64_t, std::string>> at;  // --screenshot-at N:FILE
    bool drawShotsOnly = false;
  };
  // Reads the frame the view holds now (the back buffer before it is presented).
  using ReadFrame = std::function<host::gl::RgbaImage()>;

  // With plan.drawShotsOnly the gate goes up now, open only if frame 1 is written.
  FrameShots(Plan plan, ReadFrame readFrame);
  FrameShots(const FrameShots&) = delete;
  FrameShots& operator=(const FrameShots&) = delete;

  // The frame numbered `frame` (from 1) was painted and is about to be presented.
  void BeforePresent(int64_t frame);
  // The tick numbered `frame` has ended, painted or not; the gate is set for the next one.
  void AfterTick(int64_t frame, bool painted);
  // After the run, which ended after `ticks` ticks: writes the last frame, takes the gate down
  // and returns one line per screenshot that was not written.
  std::vector<std::string> Finish(int64_t ticks);

  // With --draw-shots-only: how many frames were painted, how many of them drew, and the
  // clears and draws the gate dropped. Kept after Finish.
  struct GateCounts {
    int64_t painted = 0;
    int64_t drawn = 0;
    uint64_t dropped = 0;
  };
  std::optional<GateCounts> gateCounts() const { return counts_; }

 private:
  struct At {
    int64_t frame;
    std::string file;
    bool done = false;
    std::string failure;  // why it was not written; empty while pending or once written
  };

  bool Wanted(int64_t frame) const;

  Plan plan_;
  ReadFrame readFrame_;
  std::vector<At> at_;
  std::optional<DrawGate> gate_;
  std::optional<GateCounts> counts_;
  uint64_t passedBefore_ = 0;  // the gate's passed() when the current tick began
  std::optional<host::gl::RgbaImage> lastFrame_;
  // Whether the drawable holds the last painted frame: always without the gate; with it, when
  // that frame was drawn (or none was painted yet).
  bool lastPaintedDrawn_ = true;
  int64_t lastPainted_ = 0;
};

}  // namespace app
