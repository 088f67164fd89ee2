// RunnyTrack: one keyframe track of an animated-sprite mesh (a position, rotation, scale, colour,
// visibility or vertex track): its keyframes in time order, owned. The mesh reads its eleven
// tracks with LoadTrack and LoadTrackVertex and the animation pads them to one length; the track
// players of RunnyAnim walk them. Stands on RunnyKeyframe, RunnyKeyframeVertex and Array.
#pragma once

#include "vuz/runny/RunnyKeyframe.h"
#include "vuz/types/Array.h"

class Stream;

namespace VUZ::Runny {

class RunnyTrack {
 public:
  RunnyTrack() = default;
  ~RunnyTrack();
  RunnyTrack(const RunnyTrack&) = delete;
  RunnyTrack& operator=(const RunnyTrack&) = delete;

  // Reads a keyframe count K and K keyframe records. False when the count is negative, zero (a
  // track without keyframes has no value to show) or larger than the rest of the stream holds, or
  // when a keyframe is bad; the keyframes read so far stay with the track.
  bool LoadTrack(Stream* s);
  // The same for the vertex track: K vertex keyframes over the mesh's corner flags, each from the
  // second on interpolating from the one before it.
  bool LoadTrackVertex(Stream* s, const VUZ::Types::Array<bool>& flags);

  // The sum of the keyframes' durations, in seconds.
  float GetDuration() const;
  // When the duration differs from `duration`: appends a copy of the last keyframe that holds its
  // end value for the difference, so the track lasts `duration`. Nothing for an empty track.
  void SynchronizeTrack(float duration);

  int GetCount() const { return m_Keyframes.Length(); }
  RunnyKeyframe* GetKeyframe(int index) const {
    return index >= 0 && index < m_Keyframes.Length() ? m_Keyframes[index] : nullptr;
  }
  // Takes ownership.
  void AddKeyframe(RunnyKeyframe* keyframe) { m_Keyframes.Push(keyframe); }

  VUZ::Types::Array<RunnyKeyframe*> m_Keyframes;
};

}  // namespace VUZ::Runny
