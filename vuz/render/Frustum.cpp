// Frustum: six inward-facing planes and the sphere and box tests of culling.
#include "vuz/render/Frustum.h"

#include <cmath>

#include "vuz/math/Utils.h"
#include "vuz/render/BoundingVolume.h"

namespace VUZ::Render {

using VUZ::Math::Matrix;
using VUZ::Math::Plane;
using VUZ::Math::Vector3;

// Extracts six clip planes from a projection-view matrix and rejects spheres and boxes that lie
// wholly behind one of them. SetFromMatrix must run first, and again when the matrix changes, as
// the constructor's zero planes bound nothing. Tests given a world matrix move the volume by it
// before testing.
Frustum::Frustum()
    : m_Planes{Plane(0, 0, 0, 0), Plane(0, 0, 0, 0), Plane(0, 0, 0, 0),
               Plane(0, 0, 0, 0), Plane(0, 0, 0, 0), Plane(0, 0, 0, 0)} {}

void Frustum::SetFromMatrix(const Matrix& projectionView) {
  const float* m = projectionView.GetValues();
  // Row r of a column-major matrix: m[r], m[r + 4], m[r + 8], m[r + 12].
  auto row = [m](int r, int k) { return m[r + 4 * k]; };
  auto plane = [&](int r, float sign) {
    // Clip space keeps -w <= x <= w, so w + x >= 0 gives the left plane: row 3 plus row 0. For the
    // identity that is (1, 0, 0, 1), zero at x = -1.
    Plane p(row(3, 0) + sign * row(r, 0), row(3, 1) + sign * row(r, 1), row(3, 2) + sign * row(r, 2),
            row(3, 3) + sign * row(r, 3));
    const float length = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
    if (length > 0.0f) {
      p.a /= length;
      p.b /= length;
      p.c /= length;
      p.d /= length;
    }
    return p;
  };
  m_Planes[PLANE_LEFT] = plane(0, 1.0f);
  m_Planes[PLANE_RIGHT] = plane(0, -1.0f);
  m_Planes[PLANE_BOTTOM] = plane(1, 1.0f);
  m_Planes[PLANE_TOP] = plane(1, -1.0f);
  m_Planes[PLANE_NEAR] = plane(2, 1.0f);
  m_Planes[PLANE_FAR] = plane(2, -1.0f);
}

bool Frustum::TestSphere(const Vector3& center, float radius) const {
  for (const Plane& plane : m_Planes) {
    // Relies on the unit normals: with radius 2, distance -1.5 still overlaps, while -2 only
    // touches and is rejected.
    if (plane.Distance(center) <= -radius) return false;
  }
  return true;
}

bool Frustum::TestSphere(const Vector3& center, float radius, const Matrix& world) const {
  const Vector3 scaling = world.GetScaling();
  return TestSphere(world.TransformPoint(center),
                    radius * VUZ::Math::Utils::Max(scaling.x, scaling.y, scaling.z));
}

bool Frustum::TestBox(BoundingVolume* volume, const Matrix& world) const {
  if (volume == nullptr) return false;
  Vector3* corners = volume->GetCornerCache();
  volume->GetCorners(corners);
  Vector3 moved[BoundingVolume::kCornerCount];
  for (int i = 0; i < BoundingVolume::kCornerCount; ++i) moved[i] = world.TransformPoint(corners[i]);
  for (const Plane& plane : m_Planes) {
    // One corner in front of the plane is enough. A box outside the frustum but not wholly behind
    // any single plane therefore still passes.
    bool passed = false;
    for (const Vector3& p : moved) {
      if (plane.Distance(p) > 0.0f) {
        passed = true;
        break;
      }
    }
    if (!passed) return false;
  }
  return true;
}

}  // namespace VUZ::Render
