// FramesPerSecond: the frame-rate meter of the frame loop. Tick() runs once per update and
// measures the frame time (never under 1 ms); the rate is averaged over windows of just over
// 1.5 s and reads 30 until the first window closes. Owned by GameLoop, read by FPSControl.
// Stands on HighResTimer.
#pragma once

#include <cstdint>

namespace VUZ::Common {

class FramesPerSecond {
 public:
  // The length of one averaging window, in milliseconds.
  static constexpr double kWindowMs = 1500.0;

  // Starts at 30 fps with the last tick time at the clock's present reading.
  FramesPerSecond();

  // Measures one frame: waits until at least 1 ms has passed since the previous tick, then adds
  // the frame to the window and closes the window once it holds more than kWindowMs.
  void Tick();
  float GetValue() const { return m_fFps; }
  double GetTimeDiff() const { return m_dLastFrameTime; }

  float m_fFps = 30.0f;
  int32_t m_nFrames = 0;
  double m_dAccumulated = 0.0;
  double m_dLastFrameTime = 0.0;
  double m_dLastTickTime = 0.0;
};

}  // namespace VUZ::Common
