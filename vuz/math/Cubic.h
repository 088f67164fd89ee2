// One cubic polynomial a + b*u + c*u^2 + d*u^3 over a spline segment's parameter u in [0, 1]:
// one per segment and coordinate of a NaturalCubicSpline. Plain value; stands on nothing.
#pragma once

namespace VUZ::Math {

class Cubic {
 public:
  float a;
  float b;
  float c;
  float d;

  constexpr Cubic() : a(0.0f), b(0.0f), c(0.0f), d(0.0f) {}
  constexpr Cubic(float fa, float fb, float fc, float fd) : a(fa), b(fb), c(fc), d(fd) {}

  constexpr float eval(float u) const { return a + u * (b + u * (c + u * d)); }
  // First derivative with respect to u.
  constexpr float tangent(float u) const { return b + u * (2.0f * c + 3.0f * d * u); }
};

}  // namespace VUZ::Math
