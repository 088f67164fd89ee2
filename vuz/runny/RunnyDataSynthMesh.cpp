/*
 * Measures a mesh by its longest track; starting from zero, the result is never negative.
 */
#include "vuz/runny/RunnyDataSynthMesh.h"

namespace VUZ::Runny {

float RunnyDataSynthMesh::GetDuration() const {
  float longest = 0.0f;
  for (const RunnyTrack& track : m_Tracks) {
    const float d = track.GetDuration();
    if (d > longest) longest = d;
  }
  return longest;
}

}  // namespace VUZ::Runny
