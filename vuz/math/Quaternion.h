// Rotation quaternion (x, y, z, w) read from keyframe and model data, turned into the engine's
// rotation matrix by ToMatrix (the transpose of the usual column-vector form, matching RotateX/Y/Z).
// Used by transforms and the model importer; stands on Matrix.
#pragma once

#include "vuz/math/Matrix.h"

namespace VUZ::Math {

class Quaternion {
 public:
  float x;
  float y;
  float z;
  float w;

  // Reads p[offset..offset+3] as x, y, z, w.
  Quaternion(const float* p, int offset)
      : x(p[offset]), y(p[offset + 1]), z(p[offset + 2]), w(p[offset + 3]) {}

  // Rotation matrix of the quaternion as given (not normalised first); the identity flag is clear.
  Matrix ToMatrix() const;
};

}  // namespace VUZ::Math
