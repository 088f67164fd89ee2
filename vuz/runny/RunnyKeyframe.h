// RunnyKeyframe: one segment of an animated-sprite track, from a start point (time in seconds,
// value) to an end point, with tangent handles that are kept and copied but never evaluated:
// playback interpolates linearly. RunnyTrack owns keyframes; the track players of RunnyAnim
// evaluate them. Stands on Stream (through RunnyTools), Vector2 and RRect.
#pragma once

#include "vuz/math/Vector2.h"
#include "vuz/types/Rect.h"

class Stream;

namespace VUZ::Runny {

class RunnyKeyframe {
 public:
  RunnyKeyframe() = default;
  virtual ~RunnyKeyframe() = default;
  RunnyKeyframe(const RunnyKeyframe&) = delete;
  RunnyKeyframe& operator=(const RunnyKeyframe&) = delete;

  // Reads one 36-byte keyframe record: an unused fixed value, the start point (time in frames of
  // 1/30 s, value), the in handle (length, angle), the end point and the out handle. False when the
  // record is cut short or ends before it starts (a negative duration would run playback
  // backwards through time).
  virtual bool LoadFrom(Stream* s);
  // The value t seconds after the start: linear from the start value to the end value (t not
  // clamped); the end value when the keyframe takes no time.
  virtual float GetSimpleValue(float t);
  // Turns this keyframe into a hold of from's end: start and end become from's end point, both
  // handles from's out handle, and the end time moves `length` seconds later.
  virtual void SetFixSync(RunnyKeyframe* from, float length);
  // A new keyframe of the same kind with the same four points.
  virtual RunnyKeyframe* Clone();
  // The rectangle spanned by the start and end points (x time, y value).
  virtual void GetBound(VUZ::Types::RRect& out);

  float GetDuration() const { return m_vEnd.x - m_vStart.x; }

  VUZ::Math::Vector2 m_vStart;
  VUZ::Math::Vector2 m_vInHandle;
  VUZ::Math::Vector2 m_vEnd;
  VUZ::Math::Vector2 m_vOutHandle;

 protected:
  void copyPointsFrom(const RunnyKeyframe& other);
};

}  // namespace VUZ::Runny
