// AnimController: keyframe clock of a scene entity.
#include "vuz/scene/AnimController.h"

#include <cmath>

namespace VUZ::Scene {

void AnimController::UpdateController(int32_t elapsed) {
  if (m_bPlaying) m_fCurrentFrame += static_cast<float>(elapsed) * m_fSpeed;
  if (m_aClipStarts.Length() == 0) {
    if (m_fCurrentFrame < static_cast<float>(m_nFrameCount)) return;
    if (m_bPlayOnce) {
      m_bPlaying = false;
      m_fCurrentFrame = static_cast<float>(m_nFrameCount - 1);
    } else if (m_nFrameCount > 0) {
      // The fraction is dropped; fmod keeps a runaway frame number well defined.
      m_fCurrentFrame = std::fmod(std::floor(m_fCurrentFrame), static_cast<float>(m_nFrameCount));
    } else {
      // Nothing to loop over: stay on frame 0 rather than take a modulo by zero.
      m_fCurrentFrame = 0.0f;
    }
    return;
  }
  // A clip number outside the clip tables selects nothing to play.
  if (m_nCurrentClip < 0 || m_nCurrentClip >= m_aClipStarts.Length() ||
      m_nCurrentClip >= m_aClipLengths.Length())
    return;
  const int start = m_aClipStarts[m_nCurrentClip];
  const int end = start + m_aClipLengths[m_nCurrentClip];
  if (m_fCurrentFrame < static_cast<float>(end)) return;
  if (m_bPlayOnce) {
    m_bPlaying = false;
    m_fCurrentFrame = static_cast<float>(end - 1);
  } else {
    m_fCurrentFrame = static_cast<float>(start);
  }
}

AnimController* AnimController::Clone() const {
  AnimController* copy = new AnimController();
  copy->m_bPlaying = m_bPlaying;
  copy->m_fSpeed = m_fSpeed;
  copy->m_fCurrentFrame = m_fCurrentFrame;
  copy->m_nFrameCount = m_nFrameCount;
  copy->m_aClipStarts = m_aClipStarts;
  copy->m_aClipLengths = m_aClipLengths;
  return copy;
}

}  // namespace VUZ::Scene
