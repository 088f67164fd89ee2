/*
 * Fills a track from the stream, measures it and pads it to a requested length. Both loaders weigh
 * the count against the bytes left before allocating anything, then push each new keyframe into
 * the owned array before parsing it, so the destructor also frees one whose parsing failed.
 * Padding compares the sum of the loaded durations with the target, so it belongs after loading.
 */
#include "vuz/runny/RunnyTrack.h"

#include "vuz/runny/RunnyKeyframeVertex.h"
#include "vuz/runny/RunnyTools.h"
#include "vuz/types/String.h"

namespace VUZ::Runny {

RunnyTrack::~RunnyTrack() {
  for (RunnyKeyframe*& keyframe : m_Keyframes) SAFE_DEL(keyframe);
  m_Keyframes.SetLength(0);
}

bool RunnyTrack::LoadTrack(Stream* s) {
  int32_t count = 0;
  if (!RunnyTools::ReadCount(s, RunnyTools::kKeyframeBytes, &count, "keyframe count runs past the end")) {
    return false;
  }
  if (count == 0) return RunnyTools::Fail(s, "track without keyframes");
  for (int i = 0; i < count; ++i) {
    RunnyKeyframe* keyframe = new RunnyKeyframe();
    m_Keyframes.Push(keyframe);
    if (!keyframe->LoadFrom(s)) return false;
  }
  return true;
}

bool RunnyTrack::LoadTrackVertex(Stream* s, const VUZ::Types::Array<bool>& flags) {
  // A vertex keyframe is the record, a triangle count and 8 bytes per corner.
  const int64_t recordBytes = RunnyTools::kKeyframeBytes + 4 + 8 * static_cast<int64_t>(flags.Length());
  int32_t count = 0;
  // With 12 corners a record takes 36 + 4 + 96 = 136 bytes, so 200 bytes left after the count
  // admit one keyframe and refuse two.
  if (!RunnyTools::ReadCount(s, recordBytes, &count, "vertex keyframe count runs past the end")) return false;
  if (count == 0) return RunnyTools::Fail(s, "vertex track without keyframes");
  RunnyKeyframeVertex* previous = nullptr;
  for (int i = 0; i < count; ++i) {
    RunnyKeyframeVertex* keyframe = new RunnyKeyframeVertex();
    m_Keyframes.Push(keyframe);
    if (!keyframe->LoadFrom(s, flags)) return false;
    keyframe->SetPrevRKFV(previous);
    previous = keyframe;
  }
  return true;
}

float RunnyTrack::GetDuration() const {
  float total = 0.0f;
  for (RunnyKeyframe* keyframe : m_Keyframes) total += keyframe->GetDuration();
  return total;
}

void RunnyTrack::SynchronizeTrack(float duration) {
  if (m_Keyframes.Length() == 0) return;
  const float own = GetDuration();
  if (own == duration) return;
  RunnyKeyframe* last = m_Keyframes.Last();
  RunnyKeyframe* hold = last->Clone();
  // A 2 s track asked to last 3 s gets a 1 s hold.
  hold->SetFixSync(last, duration - own);
  m_Keyframes.Push(hold);
}

}  // namespace VUZ::Runny
