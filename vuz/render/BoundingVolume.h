// BoundingVolume: the axis-aligned box of a scene entity with a bounding sphere derived from it and
// a cache of the box's eight corners. Geometry computes it from its vertices, groups compose their
// children's, the render walk culls with it (Frustum) and picking casts rays at it. Stands on
// Vector3, Matrix, the intersection tests and VertexData.
#pragma once

#include "vuz/math/Matrix.h"
#include "vuz/math/Ray.h"
#include "vuz/math/Vector3.h"

namespace VUZ::Render {

class VertexData;

class BoundingVolume {
 public:
  static constexpr int kCornerCount = 8;

  // The reset state: invalid, min MAX, max MIN, centre zero, radius -1.
  BoundingVolume();
  // Copy of min, max, centre, radius, valid flag and corner cache (null gives the reset state).
  explicit BoundingVolume(const BoundingVolume* other);
  BoundingVolume(const BoundingVolume&) = default;
  BoundingVolume& operator=(const BoundingVolume&) = default;

  void Reset();
  // Takes valid flag, min, max, radius and centre; not the corner cache.
  void Copy(const BoundingVolume* other);
  bool IsValid() const { return m_bValid; }

  // The stored corners when valid; a unit box round the origin when not.
  VUZ::Math::Vector3 GetMin() const;
  VUZ::Math::Vector3 GetMax() const;
  VUZ::Math::Vector3 GetSize() const;
  VUZ::Math::Vector3 GetCenter() const { return m_vCenter; }
  // Half the length of the size, computed on first use after a change.
  float GetRadius();
  // Centre from the box; radius left to GetRadius.
  void ComputeSphere();

  // Box of the mesh's points (through its indices when it has some) moved by the matrix. No data
  // or no point leaves the volume invalid; indices past the vertices are skipped.
  void Compute(const VertexData* data, const VUZ::Math::Matrix& m);
  // Box of count points; null leaves the volume invalid, count 0 gives the seeds as the box.
  void Compute(const VUZ::Math::Vector3* points, int count);
  // Box of the eight corners moved by the matrix; the identity changes nothing.
  void Transform(const VUZ::Math::Matrix& m);
  // The eight corners of GetMin()/GetMax(), top face first.
  void GetCorners(VUZ::Math::Vector3* out) const;
  // Grows to enclose another valid volume (becomes a copy of it when this one is invalid).
  void Compose(BoundingVolume* other);
  // Ray against the box; false when invalid.
  bool IntersectRay(const VUZ::Math::Ray& ray, VUZ::Math::Vector3& hit) const;

  VUZ::Math::Vector3* GetCornerCache() { return m_vCorners; }

  VUZ::Math::Vector3 m_vMin;
  VUZ::Math::Vector3 m_vMax;
  VUZ::Math::Vector3 m_vCenter;
  float m_fRadius = -1.0f;
  bool m_bValid = false;
  VUZ::Math::Vector3 m_vCorners[kCornerCount];
};

}  // namespace VUZ::Render
