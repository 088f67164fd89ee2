#include "vuz/runny/RunnyRunnableTrack.h"

#include <cmath>

#include "vuz/runny/RunnyAnim.h"
#include "vuz/runny/RunnyKeyframeVertex.h"
#include "vuz/runny/RunnyTrack.h"

namespace VUZ::Runny {

using VUZ::Legacy::AnimPlayMode;

void RunnyRunnableTrack::SetTrack(RunnyTrack* track) {
  m_pTrack = track;
  m_fTime = 0.0f;
  m_nKeyframe = 0;
  m_bEnded = false;
}

void RunnyRunnableTrack::Update(float dt, AnimPlayMode mode, float speed) {
  if (m_pTrack == nullptr || mode < VUZ::Legacy::ANIM_PLAY_ONCE || mode > VUZ::Legacy::ANIM_PLAY_LOOP_REVERSE)
    return;
  const int n = m_pTrack->GetCount();
  if (n <= 0) return;
  const bool loop = RunnyAnim::IsLoopMode(mode);
  if (m_bEnded && loop) m_bEnded = false;
  if (m_bEnded) return;

  const bool backward =
      mode == VUZ::Legacy::ANIM_PLAY_ONCE_REVERSE || mode == VUZ::Legacy::ANIM_PLAY_LOOP_REVERSE;
  const int dir = backward ? -1 : 1;
  const float step = static_cast<float>(dir) * dt * speed;
  if (!std::isfinite(step)) return;
  m_fTime += step;

  if (loop) {
    // Whole cycles bring the play head back to the same keyframe: drop them at once, so a long step
    // costs no more than one pass. A cycle that takes no time cannot be walked at all: the play
    // head stays where it is.
    const float total = m_pTrack->GetDuration();
    if (!(total > 0.0f)) {
      m_fTime = 0.0f;
      return;
    }
    if (!backward && m_fTime >= total) m_fTime = std::fmod(m_fTime, total);
    if (backward && m_fTime <= -total) m_fTime = -std::fmod(-m_fTime, total);
  }

  // Keyframe durations are never negative (the reader refuses such keyframes), so every pass moves
  // the play head one keyframe toward the end it runs to: once ends and loops stop within a cycle.
  for (;;) {
    const float d = m_pTrack->GetKeyframe(m_nKeyframe)->GetDuration();
    if (!backward && m_fTime < d) return;
    if (backward && m_fTime > 0.0f && d > 0.0f) return;
    if (mode == VUZ::Legacy::ANIM_PLAY_ONCE && m_nKeyframe == n - 1 && m_fTime >= d) {
      m_fTime = d;
      m_bEnded = true;
      return;
    }
    // Reaching the start of the first keyframe ends a backward run, also when it lands exactly on
    // 0 or the keyframe takes no time: it never wraps to the end.
    if (mode == VUZ::Legacy::ANIM_PLAY_ONCE_REVERSE && m_nKeyframe == 0) {
      m_fTime = 0.0f;
      m_bEnded = true;
      return;
    }
    if (!backward) m_fTime -= d;
    m_nKeyframe = (n + m_nKeyframe + dir) % n;
    if (backward) m_fTime += m_pTrack->GetKeyframe(m_nKeyframe)->GetDuration();
  }
}

float RunnyRunnableTrack::GetSimpleValue() const {
  RunnyKeyframe* keyframe = m_pTrack != nullptr ? m_pTrack->GetKeyframe(m_nKeyframe) : nullptr;
  return keyframe != nullptr ? keyframe->GetSimpleValue(m_fTime) : 0.0f;
}

void RunnyRunnableTrack::GetMeshValue(VUZ::Types::Array<VUZ::Math::Vector2>& out) const {
  RunnyKeyframe* keyframe = m_pTrack != nullptr ? m_pTrack->GetKeyframe(m_nKeyframe) : nullptr;
  auto* vertexKeyframe = dynamic_cast<RunnyKeyframeVertex*>(keyframe);
  if (vertexKeyframe != nullptr) vertexKeyframe->GetMeshValue(m_fTime, out);
}

}  // namespace VUZ::Runny
