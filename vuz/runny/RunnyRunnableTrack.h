// RunnyRunnableTrack: the play head of one keyframe track: the current keyframe, the time inside it
// and whether it has ended. Each synth player of RunnyAnim holds eleven, one per track of its mesh,
// and reads their values when it draws. Stands on RunnyTrack and the play modes.
#pragma once

#include <cstdint>

#include "vuz/legacy/Graphics.h"
#include "vuz/math/Vector2.h"
#include "vuz/runny/AnimPlayMode.h"
#include "vuz/types/Array.h"

namespace VUZ::Runny {

class RunnyTrack;

class RunnyRunnableTrack {
 public:
  RunnyRunnableTrack() = default;
  explicit RunnyRunnableTrack(RunnyTrack* track) : m_pTrack(track) {}

  // Starts over on `track`: keyframe 0, time 0, not ended.
  void SetTrack(RunnyTrack* track);

  // Moves the play head by dt * speed seconds, forward (modes 0 and 1) or backward (2 and 3),
  // passing as many keyframes as that covers (keyframes without duration are passed over).
  // Mode 0 stops at the end of the last keyframe and mode 2 at the start of the first, and the
  // track counts as ended; the loop modes wrap around and clear an earlier end. A track whose
  // keyframes take no time in all holds still in the loop modes, and a step that is not a finite
  // number is ignored, so an update always finishes. A mode outside 0 to 3 changes nothing.
  void Update(float dt, VUZ::Legacy::AnimPlayMode mode, float speed);

  // The current keyframe's value at the play head (0 for a track without keyframes).
  float GetSimpleValue() const;
  // The current vertex keyframe's positions at the play head; out is left alone when the current
  // keyframe is not a vertex keyframe.
  void GetMeshValue(VUZ::Types::Array<VUZ::Math::Vector2>& out) const;
  bool IsTrackEnded() const { return m_bEnded; }

  int GetKeyframeIndex() const { return m_nKeyframe; }
  float GetTime() const { return m_fTime; }

  RunnyTrack* m_pTrack = nullptr;  // not owned
  float m_fTime = 0.0f;            // seconds since the current keyframe's start
  int32_t m_nKeyframe = 0;
  bool m_bEnded = false;
};

}  // namespace VUZ::Runny
