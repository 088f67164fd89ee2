/*
 * Derives an animation's length from its meshes and stretches shorter tracks to match. The length
 * is cached on first request, so meshes must be complete before then; later additions do not
 * change it.
 */
#include "vuz/runny/RunnyDataAnimation.h"

#include "vuz/types/String.h"

namespace VUZ::Runny {

RunnyDataAnimation::~RunnyDataAnimation() {
  for (RunnyDataSynthMesh*& mesh : m_Meshes) SAFE_DEL(mesh);
  m_Meshes.SetLength(0);
}

float RunnyDataAnimation::GetDuration() {
  if ((m_nCacheFlags & CACHE_DURATION) == 0) {
    float longest = 0.0f;
    for (RunnyDataSynthMesh* mesh : m_Meshes) {
      const float d = mesh->GetDuration();
      if (d > longest) longest = d;
    }
    m_fDuration = longest;
    m_nCacheFlags |= CACHE_DURATION;
  }
  return m_fDuration;
}

void RunnyDataAnimation::SynchronizeAnims() {
  // Fixed before any track is padded, so all get the same target: tracks of 1 s and 2.5 s are both
  // synchronised to 2.5 s.
  const float duration = GetDuration();
  for (RunnyDataSynthMesh* mesh : m_Meshes) {
    for (RunnyTrack& track : mesh->m_Tracks) track.SynchronizeTrack(duration);
  }
}

}  // namespace VUZ::Runny
