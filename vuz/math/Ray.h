// A ray (origin, direction) of the picking code. Transform moves it into another space through a
// matrix, renormalising the direction. Stands on Vector3 and Matrix.
#pragma once

#include "vuz/math/Matrix.h"
#include "vuz/math/Vector3.h"

namespace VUZ::Math {

class Ray {
 public:
  Vector3 origin;
  Vector3 direction;

  Ray(const Vector3& o, const Vector3& d) : origin(o), direction(d) {}

  // origin = m(origin); direction = normalise(m(origin + direction) - m(origin)), both through
  // Matrix::TransformPoint (so with translation and projective divide).
  void Transform(const Matrix& m);
};

}  // namespace VUZ::Math
