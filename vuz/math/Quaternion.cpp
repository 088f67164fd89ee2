/*
 * Expands a quaternion into sixteen floats by products alone, with no trigonometry. For x = y = 0
 * and z = w = 0.7071, a quarter turn about z, m[1] becomes -1 and m[4] becomes 1.
 */
#include "vuz/math/Quaternion.h"

namespace VUZ::Math {

Matrix Quaternion::ToMatrix() const {
  const float m[16] = {
      1.0f - 2.0f * (y * y + z * z),
      2.0f * (x * y - w * z),
      2.0f * (x * z + w * y),
      0.0f,
      2.0f * (x * y + w * z),
      1.0f - 2.0f * (x * x + z * z),
      2.0f * (y * z - w * x),
      0.0f,
      2.0f * (x * z - w * y),
      2.0f * (y * z + w * x),
      1.0f - 2.0f * (x * x + y * y),
      0.0f,
      0.0f,
      0.0f,
      0.0f,
      1.0f,
  };
  return Matrix(m, 0);
}

}  // namespace VUZ::Math
