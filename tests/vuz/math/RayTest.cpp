/*
 * Checks that Ray::Transform takes the origin through the whole matrix but the direction only
 * through its rotation and scaling, and then brings the direction back to length 1.
 */
#include <gtest/gtest.h>

#include "vuz/math/Ray.h"

namespace {

using VUZ::Math::Matrix;
using VUZ::Math::Ray;
using VUZ::Math::Vector3;

void ExpectNear(const Vector3& actual, const Vector3& expected, float eps = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, eps);
  EXPECT_NEAR(actual.y, expected.y, eps);
  EXPECT_NEAR(actual.z, expected.z, eps);
}

TEST(RayTest, TransformMovesTheOriginAndRenormalisesTheDirection) {
  Matrix m;
  m.RotateZ(1.5707964f);  // turns (1, 0, 0) to (0, -1, 0)
  m.SetScaling(3, 3, 3);
  m.SetPosition(10, 0, 0);
  Ray ray(Vector3(1, 0, 0), Vector3(1, 0, 0));
  ray.Transform(m);
  // The turn and the scaling take (1, 0, 0) to (0, -3, 0), then the position adds 10 to x.
  ExpectNear(ray.origin, Vector3(10, -3, 0), 1e-4f);
  ExpectNear(ray.direction, Vector3(0, -1, 0));

  Ray same(Vector3(1, 2, 3), Vector3(0, 0, 5));
  same.Transform(Matrix::IDENTITY);
  ExpectNear(same.origin, Vector3(1, 2, 3), 0);
  ExpectNear(same.direction, Vector3(0, 0, 1), 0);  // normalised even through the identity
}

}  // namespace
