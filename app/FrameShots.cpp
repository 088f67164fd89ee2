/*
 * Decides which frames need an image, reads them before the present and writes the files. A
 * painted tick runs BeforePresent and then AfterTick, an unpainted one only AfterTick, and Finish
 * comes once at the end. The gate is set one tick ahead, because a frame's draws are already done
 * when BeforePresent sees it. Failures are kept with their shot until Finish returns them.
 */
#include "app/FrameShots.h"

namespace app {

namespace {

std::string NotWritten(int64_t frame, const std::string& file, const std::string& why) {
  return "screenshot of frame " + std::to_string(frame) + " (" + file + ") not written: " + why;
}

constexpr const char* kNotPainted = "nothing was painted then (the game was paused)";

}  // namespace

FrameShots::FrameShots(Plan plan, ReadFrame readFrame)
    : plan_(std::move(plan)), readFrame_(std::move(readFrame)) {
  for (const auto& [frame, file] : plan_.at) at_.push_back({frame, file, false, {}});
  if (plan_.drawShotsOnly) {
    gate_.emplace();
    gate_->SetOpen(Wanted(1));
    counts_ = GateCounts{};
  }
}

// With plan_.frames = 100 and a shot at 10, frames 10 and 100 are wanted. With frames = -1 the
// last frame is not known ahead, so a final screenshot alone opens the gate for no frame.
bool FrameShots::Wanted(int64_t frame) const {
  if (!plan_.last.empty() && plan_.frames >= 0 && frame == plan_.frames) return true;
  for (const At& shot : at_) {
    if (shot.frame == frame) return true;
  }
  return false;
}

void FrameShots::BeforePresent(int64_t frame) {
  lastPainted_ = frame;
  if (gate_) {
    // The count rises only while the gate is open: 40 when the tick began and 52 now means the
    // frame drew, an equal count that it did not.
    const bool drew = gate_->passed() > passedBefore_;
    ++counts_->painted;
    if (drew) ++counts_->drawn;
    lastPaintedDrawn_ = drew;
  }
  // The frame is read once, whoever wants it; a window's back buffer is undefined after the
  // present.
  std::optional<host::gl::RgbaImage> pixels;
  const auto read = [&]() -> const host::gl::RgbaImage& {
    if (!pixels) pixels = readFrame_();
    return *pixels;
  };
  if (!plan_.last.empty() && plan_.frames >= 0 && frame == plan_.frames) lastFrame_ = read();
  for (At& shot : at_) {
    if (shot.frame != frame) continue;
    std::string error;
    // Set even when the write fails, so that Finish reports this error and not that the run ended
    // before the frame.
    shot.done = true;
    if (!host::gl::WritePng(shot.file, read(), &error)) {
      shot.failure = "screenshot of frame " + std::to_string(frame) + ": " + error;
    }
  }
}

void FrameShots::AfterTick(int64_t frame, bool painted) {
  if (!painted) {
    for (At& shot : at_) {
      if (shot.frame == frame && !shot.done) {
        shot.done = true;
        shot.failure = NotWritten(frame, shot.file, kNotPainted);
      }
    }
  }
  if (gate_) {
    gate_->SetOpen(Wanted(frame + 1));
    passedBefore_ = gate_->passed();
  }
}

std::vector<std::string> FrameShots::Finish(int64_t ticks) {
  std::vector<std::string> failures;
  for (const At& shot : at_) {
    if (!shot.done) {
      failures.push_back(
          NotWritten(shot.frame, shot.file, "the run ended at frame " + std::to_string(ticks)));
    } else if (!shot.failure.empty()) {
      failures.push_back(shot.failure);
    }
  }
  if (!plan_.last.empty()) {
    const int64_t frame = plan_.frames >= 0 ? plan_.frames : ticks;
    std::string error;
    // Held only if the planned last frame was painted. Planned 100, paused since 97: without the
    // gate the drawable is read back below; with it, frame 97 was dropped unless it was a shot
    // itself, and the screenshot fails.
    if (lastFrame_) {
      if (!host::gl::WritePng(plan_.last, *lastFrame_, &error))
        failures.push_back("screenshot of frame " + std::to_string(frame) + ": " + error);
    } else if (!lastPaintedDrawn_) {
      // The player sees the last painted frame, which the gate kept from being drawn.
      const std::string why = ticks < frame ? "the run ended at frame " + std::to_string(ticks) : kNotPainted;
      failures.push_back(NotWritten(frame, plan_.last,
                                    why + ", and --draw-shots-only did not draw the frame shown then (" +
                                        std::to_string(lastPainted_) +
                                        "); leave it out to write what the player sees"));
    } else {
      // No frame was painted at the last tick: the drawable still holds the one shown.
      const host::gl::RgbaImage shown = readFrame_();
      if (shown.pixels.empty()) {
        failures.push_back(NotWritten(frame, plan_.last, "the frame cannot be read back"));
      } else if (!host::gl::WritePng(plan_.last, shown, &error)) {
        failures.push_back("screenshot of frame " + std::to_string(frame) + ": " + error);
      }
    }
  }
  if (gate_) {
    // Taken before the reset destroys the gate, so gateCounts() still has it afterwards.
    counts_->dropped = gate_->dropped();
    gate_.reset();
  }
  return failures;
}

}  // namespace app
