/*
 * Reads, evaluates and copies single track segments. Loading converts frame times to seconds, and
 * evaluation then takes time relative to the segment's start, not to the track's.
 */
#include "vuz/runny/RunnyKeyframe.h"

#include <algorithm>

#include "vuz/runny/RunnyTools.h"
#include "vuz/types/Stream.h"

namespace VUZ::Runny {

namespace {

// Times in the file count frames of 1/30 s.
constexpr float kSecondsPerFrame = 1.0f / 30.0f;

}  // namespace

bool RunnyKeyframe::LoadFrom(Stream* s) {
  float unused = 0.0f;
  if (!RunnyTools::ReadFloat(s, &unused) || !RunnyTools::ReadVector(s, &m_vStart) ||
      !RunnyTools::ReadVectorFromPolar(s, &m_vInHandle) || !RunnyTools::ReadVector(s, &m_vEnd) ||
      !RunnyTools::ReadVectorFromPolar(s, &m_vOutHandle)) {
    return RunnyTools::Fail(s, "keyframe cut short");
  }
  // Only x is time, so the values in y stay unscaled: frames 15 to 45 become 0.5 s to 1.5 s.
  m_vStart.x *= kSecondsPerFrame;
  m_vEnd.x *= kSecondsPerFrame;
  if (m_vEnd.x < m_vStart.x) return RunnyTools::Fail(s, "keyframe ends before it starts");
  return true;
}

float RunnyKeyframe::GetSimpleValue(float t) {
  const float length = m_vEnd.x - m_vStart.x;
  // Avoids dividing by zero for an instant step. Otherwise, from (0.5, 10) to (1.5, 30), t = 0.25
  // gives 10 + 0.25 * 20 = 15.
  if (length == 0.0f) return m_vEnd.y;
  return m_vStart.y + t / length * (m_vEnd.y - m_vStart.y);
}

void RunnyKeyframe::SetFixSync(RunnyKeyframe* from, float length) {
  if (from == nullptr) return;
  m_vStart = from->m_vEnd;
  m_vEnd = from->m_vEnd;
  m_vInHandle = from->m_vOutHandle;
  m_vOutHandle = from->m_vOutHandle;
  // Equal values at both ends make the linear result constant: after a segment ending at (1.5,
  // 30), length 1 holds 30 from 1.5 s to 2.5 s.
  m_vEnd.x += length;
}

RunnyKeyframe* RunnyKeyframe::Clone() {
  RunnyKeyframe* copy = new RunnyKeyframe();
  copy->copyPointsFrom(*this);
  return copy;
}

void RunnyKeyframe::GetBound(VUZ::Types::RRect& out) {
  out.Set(std::min(m_vStart.x, m_vEnd.x), std::min(m_vStart.y, m_vEnd.y), std::max(m_vStart.x, m_vEnd.x),
          std::max(m_vStart.y, m_vEnd.y));
}

void RunnyKeyframe::copyPointsFrom(const RunnyKeyframe& other) {
  m_vStart = other.m_vStart;
  m_vInHandle = other.m_vInHandle;
  m_vEnd = other.m_vEnd;
  m_vOutHandle = other.m_vOutHandle;
}

}  // namespace VUZ::Runny
