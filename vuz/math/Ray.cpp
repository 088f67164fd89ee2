/*
 * Moves a ray by mapping two of its points, storing the new origin last because both need the old
 * one.
 */
#include "vuz/math/Ray.h"

namespace VUZ::Math {

void Ray::Transform(const Matrix& m) {
  const Vector3 p0 = m.TransformPoint(origin);
  const Vector3 p1 = m.TransformPoint(origin + direction);
  direction = p1 - p0;
  direction.Normalise();
  origin = p0;
}

}  // namespace VUZ::Math
