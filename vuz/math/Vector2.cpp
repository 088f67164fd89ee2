/*
 * Measures and scales 2D vectors in single precision: (3, 4) has length 5 and normalises to (0.6,
 * 0.8).
 */
#include "vuz/math/Vector2.h"

#include "vuz/math/Utils.h"

namespace VUZ::Math {

float Vector2::Length() const {
  return Utils::Sqrt(x * x + y * y);
}

float Vector2::Dist(const Vector2& a, const Vector2& b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  return Utils::Sqrt(dx * dx + dy * dy);
}

void Vector2::Normalise() {
  const float length = Length();
  if (length < 0.0001f) return;
  x /= length;
  y /= length;
}

}  // namespace VUZ::Math
