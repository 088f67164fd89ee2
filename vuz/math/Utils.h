// Single-precision scalar helpers of the maths layer: square roots, maxima and the clamped linear
// map used for effect sizes. Called by the vector types, the splines and the game's effects; stands
// on <cmath> only.
#pragma once

namespace VUZ::Math {

class Utils {
 public:
  // 0 for exactly 0; otherwise the reciprocal of InvSqrt(x).
  static float Sqrt(float x);
  // 1 / sqrt(x) with no guard: InvSqrt(0) is +infinity.
  static float InvSqrt(float x);
  // a when a > b, else b (so a NaN in a gives b, a NaN in b gives NaN).
  static float Max(float a, float b);
  // Max(Max(a, b), Max(b, c)).
  static float Max(float a, float b, float c);
  // Maps x from [start, end] onto [from, to], clamped; a degenerate range gives from.
  static float interpolate(float from, float to, float start, float x, float end);
};

}  // namespace VUZ::Math
