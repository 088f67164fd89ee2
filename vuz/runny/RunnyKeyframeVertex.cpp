/*
 * Holds one set of mesh vertex positions per keyframe and blends between neighbouring sets.
 * Loading keeps just the corners whose flag is set, so the positions line up, index by index, with
 * the vertices the mesh reader built from the same flags. SetFixSync links a keyframe to the one
 * before it; until that link exists GetMeshValue returns the keyframe's own positions.
 */
#include "vuz/runny/RunnyKeyframeVertex.h"

#include <algorithm>

#include "vuz/runny/RunnyTools.h"

namespace VUZ::Runny {

using VUZ::Math::Vector2;
using VUZ::Types::Array;

bool RunnyKeyframeVertex::LoadFrom(Stream* s, const Array<bool>& flags) {
  if (!LoadFrom(s)) return false;
  int32_t triangles = 0;
  if (!RunnyTools::ReadInt32(s, &triangles)) return RunnyTools::Fail(s, "vertex keyframe cut short");
  // Widened to 64 bits because the count comes from the file: 1431655766 * 3 would wrap to 2 in 32
  // bits and could match a real length.
  if (static_cast<int64_t>(triangles) * 3 != flags.Length()) {
    return RunnyTools::Fail(s, "vertex keyframe triangle count differs from the mesh's");
  }
  m_Vertices.reserve(flags.Length());
  for (int c = 0; c < flags.Length(); ++c) {
    Vector2 corner;
    if (!RunnyTools::ReadVector(s, &corner)) return RunnyTools::Fail(s, "vertex keyframe corners cut short");
    // Corners without a flag are still read, since the next record starts after the last of them.
    if (flags[c]) m_Vertices.Push(corner);
  }
  return true;
}

float RunnyKeyframeVertex::GetSimpleValue(float t) {
  const float length = m_vEnd.x - m_vStart.x;
  if (length == 0.0f) return 1.0f;
  return t / length;
}

void RunnyKeyframeVertex::SetFixSync(RunnyKeyframe* from, float length) {
  RunnyKeyframe::SetFixSync(from, length);
  // Null when from is null or another kind of keyframe, which turns blending off.
  m_pPrevious = dynamic_cast<RunnyKeyframeVertex*>(from);
}

RunnyKeyframe* RunnyKeyframeVertex::Clone() {
  RunnyKeyframeVertex* copy = new RunnyKeyframeVertex();
  copy->copyPointsFrom(*this);
  copy->m_Vertices.Copy(m_Vertices);
  return copy;
}

void RunnyKeyframeVertex::GetBound(VUZ::Types::RRect& out) {
  if (m_Vertices.Length() == 0) return;
  float left = m_Vertices[0].x;
  float top = m_Vertices[0].y;
  float right = left;
  float bottom = top;
  for (const Vector2& v : m_Vertices) {
    left = std::min(left, v.x);
    top = std::min(top, v.y);
    right = std::max(right, v.x);
    bottom = std::max(bottom, v.y);
  }
  out.Set(left, top, right, bottom);
}

void RunnyKeyframeVertex::GetMeshValue(float t, Array<Vector2>& out) {
  const int n = m_Vertices.Length();
  out.SetLength(n);
  const float length = m_vEnd.x - m_vStart.x;
  // The length test keeps the division below from dividing by zero, and the count test keeps index
  // j inside the previous keyframe's array.
  if (length == 0.0f || m_pPrevious == nullptr || m_pPrevious->m_Vertices.Length() != n) {
    for (int j = 0; j < n; ++j) out[j] = m_Vertices[j];
    return;
  }
  // For a keyframe from 2.0 to 2.5 and t = 0.125, f is 0.25, so an x going from 4 to 8 comes out
  // as 5.
  const float f = t / length;
  for (int j = 0; j < n; ++j) {
    const Vector2& from = m_pPrevious->m_Vertices[j];
    const Vector2& to = m_Vertices[j];
    out[j] = Vector2(from.x + f * (to.x - from.x), from.y + f * (to.y - from.y));
  }
}

}  // namespace VUZ::Runny
