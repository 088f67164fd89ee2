#include "vuz/common/FramesPerSecond.h"

#include "vuz/common/HighResTimer.h"

namespace VUZ::Common {

using VUZ::Profiling::HighResTimer;

FramesPerSecond::FramesPerSecond() : m_dLastTickTime(static_cast<double>(HighResTimer::GetCurrentTimeMS())) {}

void FramesPerSecond::Tick() {
  // No frame is measured as 0 ms: wait until the clock has moved on by a millisecond. The
  // difference is taken on the wrapping 32-bit clock, so the wrap at 2^32 costs nothing.
  const uint32_t last = static_cast<uint32_t>(static_cast<int64_t>(m_dLastTickTime));
  const uint32_t now = HighResTimer::WaitUntilElapsed(last, 1);
  m_dLastFrameTime = static_cast<double>(now - last);
  m_dLastTickTime = static_cast<double>(now);

  m_nFrames += 1;
  m_dAccumulated += m_dLastFrameTime;
  if (m_dAccumulated > kWindowMs) {
    m_fFps = static_cast<float>(1000.0 * m_nFrames / m_dAccumulated);
    m_nFrames = 0;
    m_dAccumulated = 0.0;
  }
}

}  // namespace VUZ::Common
