// A plane a*x + b*y + c*z + d = 0, used by the picking tests and the frustum. The normal (a, b, c)
// is kept as given (not normalised). Stands on Vector3.
#pragma once

#include "vuz/math/Vector3.h"

namespace VUZ::Math {

class Plane {
 public:
  float a;
  float b;
  float c;
  float d;

  constexpr Plane(float fa, float fb, float fc, float fd) : a(fa), b(fb), c(fc), d(fd) {}

  Vector3 GetNormal() const { return Vector3(a, b, c); }
  // Signed distance of p when the normal has unit length.
  float Distance(const Vector3& p) const { return a * p.x + b * p.y + c * p.z + d; }
};

}  // namespace VUZ::Math
