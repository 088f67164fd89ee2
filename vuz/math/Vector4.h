// Homogeneous four-component vector: the operand of Matrix::Mult. Defaults to (0, 0, 0, 1);
// built from a Vector3 it takes w = 1. Stands on Vector3.
#pragma once

#include "vuz/math/Vector3.h"

namespace VUZ::Math {

class Vector4 {
 public:
  float x;
  float y;
  float z;
  float w;

  constexpr Vector4() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
  constexpr Vector4(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}
  constexpr explicit Vector4(const Vector3& v) : x(v.x), y(v.y), z(v.z), w(1.0f) {}

  // Copies all four components.
  void set(const Vector4& v) { *this = v; }
};

}  // namespace VUZ::Math
