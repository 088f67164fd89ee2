/*
 * Checks that a quaternion takes its components from a float array at an offset, and that ToMatrix
 * turns them into the same matrix as the matrix's own rotations, without normalising first or
 * setting the identity flag.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vuz/math/Quaternion.h"

namespace {

using VUZ::Math::Matrix;
using VUZ::Math::Quaternion;

TEST(QuaternionTest, ReadsFromAnOffset) {
  const float raw[] = {9, 1, 2, 3, 4};
  const Quaternion q(raw, 1);
  EXPECT_EQ(q.x, 1);
  EXPECT_EQ(q.y, 2);
  EXPECT_EQ(q.z, 3);
  EXPECT_EQ(q.w, 4);
}

TEST(QuaternionTest, ToMatrixMatchesTheEngineRotations) {
  const float a = 0.9f;
  // The quaternion holds the sine and cosine of half the angle, while the matrix call in the same
  // case takes the full angle.
  const float s = std::sin(a / 2);
  const float c = std::cos(a / 2);
  struct Case {
    float q[4];
    void (Matrix::*rotate)(float);
  };
  const Case cases[] = {
      {{s, 0, 0, c}, &Matrix::RotateX},
      {{0, s, 0, c}, &Matrix::RotateY},
      {{0, 0, s, c}, &Matrix::RotateZ},
  };
  for (const Case& k : cases) {
    const Matrix m = Quaternion(k.q, 0).ToMatrix();
    EXPECT_FALSE(m.IsIdentity());
    Matrix expected;
    (expected.*k.rotate)(a);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m.GetValues()[i], expected.GetValues()[i], 1e-6f) << i;
  }
}

TEST(QuaternionTest, ToMatrixDoesNotNormalise) {
  const float identity[] = {0, 0, 0, 1};
  const Matrix unit = Quaternion(identity, 0).ToMatrix();
  EXPECT_FALSE(unit.IsIdentity());  // identity values, flag clear
  for (int i = 0; i < 16; ++i) EXPECT_EQ(unit.GetValues()[i], (i % 5 == 0) ? 1.0f : 0.0f);

  // Length 2 rather than 1: x enters elements 5 and 10 as 2 * 4, but not element 0, which stays 1.
  const float doubled[] = {2, 0, 0, 0};
  const Matrix m = Quaternion(doubled, 0).ToMatrix();
  EXPECT_EQ(m.GetValues()[0], 1.0f);
  EXPECT_EQ(m.GetValues()[5], -7.0f);  // 1 - 2 * (x^2 + z^2) with x = 2
  EXPECT_EQ(m.GetValues()[10], -7.0f);
  EXPECT_EQ(m.GetValues()[15], 1.0f);
}

}  // namespace
