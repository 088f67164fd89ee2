// Frustum: the six planes of a camera's view volume, facing inwards (a point inside has a positive
// distance to every plane). The renderer holds one, the camera fills it and the render walk culls
// entities against it. Stands on Plane, Matrix and BoundingVolume's corner cache.
#pragma once

#include "vuz/math/Matrix.h"
#include "vuz/math/Plane.h"
#include "vuz/math/Vector3.h"

namespace VUZ::Render {

class BoundingVolume;

class Frustum {
 public:
  static constexpr int kPlaneCount = 6;
  // Order of the planes filled by SetFromMatrix.
  enum TPlane { PLANE_LEFT = 0, PLANE_RIGHT, PLANE_BOTTOM, PLANE_TOP, PLANE_NEAR, PLANE_FAR };

  // Six zero planes (every point is on every plane).
  Frustum();

  VUZ::Math::Plane& GetPlane(int i) { return m_Planes[i]; }
  const VUZ::Math::Plane& GetPlane(int i) const { return m_Planes[i]; }
  void SetPlane(int i, const VUZ::Math::Plane& plane) { m_Planes[i] = plane; }
  // The planes of the clip volume of a projection x view matrix (column vectors), normalised so
  // that distances are in world units.
  void SetFromMatrix(const VUZ::Math::Matrix& projectionView);

  // Outside as soon as the centre lies at or below -radius from one plane.
  bool TestSphere(const VUZ::Math::Vector3& center, float radius) const;
  // The centre moved by the world matrix, the radius scaled by its largest axis scaling.
  bool TestSphere(const VUZ::Math::Vector3& center, float radius, const VUZ::Math::Matrix& world) const;
  // Outside when, for some plane, all eight corners (moved by the world matrix) lie at or below 0.
  // The corner cache of the volume is refreshed from its box first.
  bool TestBox(BoundingVolume* volume, const VUZ::Math::Matrix& world) const;

  VUZ::Math::Plane m_Planes[kPlaneCount];
};

}  // namespace VUZ::Render
