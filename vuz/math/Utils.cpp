#include "vuz/math/Utils.h"

#include <cmath>

namespace VUZ::Math {

float Utils::Sqrt(float x) {
  if (x == 0.0f) return 0.0f;
  return 1.0f / InvSqrt(x);
}

float Utils::InvSqrt(float x) {
  return 1.0f / std::sqrt(x);
}

float Utils::Max(float a, float b) {
  return a > b ? a : b;
}

float Utils::Max(float a, float b, float c) {
  return Max(Max(a, b), Max(b, c));
}

float Utils::interpolate(float from, float to, float start, float x, float end) {
  // The width test runs in double precision so that nearly equal float bounds count as degenerate.
  if (std::fabs(static_cast<double>(end) - static_cast<double>(start)) < 0.0001) return from;
  if (x > end) return to;
  if (start > x) return from;
  return from + (to - from) * (x - start) / (end - start);
}

}  // namespace VUZ::Math
