/*
 * Tests Transform, which keeps a matrix next to cached angles and scaling and a stamp of the frame
 * of its last change. Setters write the matrix and the stamp, and getters answer from a cache
 * while its valid flag is up or else measure the matrix. The fixture sets the global frame id, and
 * some tests raise it between calls to see which call stamped. An eps of 0 demands the exact
 * value, which a cached result gives and a measured one may not.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vuz/math/FrameCounters.h"
#include "vuz/math/Transform.h"

namespace {

using VUZ::Math::Matrix;
using VUZ::Math::Quaternion;
using VUZ::Math::Transform;
using VUZ::Math::Vector3;

void ExpectNear(const Vector3& actual, const Vector3& expected, float eps = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, eps);
  EXPECT_NEAR(actual.y, expected.y, eps);
  EXPECT_NEAR(actual.z, expected.z, eps);
}

bool AllFinite(const Matrix& m) {
  for (int i = 0; i < 16; ++i) {
    if (!std::isfinite(m.GetValues()[i])) return false;
  }
  return true;
}

// Runs each test inside a chosen frame and puts the global frame counter back afterwards.
class TransformTest : public ::testing::Test {
 protected:
  void SetUp() override { VESTRA_FRAME_ID = 40; }
  void TearDown() override { VESTRA_FRAME_ID = 0; }
};

TEST_F(TransformTest, FreshTransformAnswersFromItsCaches) {
  Transform t;
  EXPECT_EQ(t.GetChangeStamp(), -1);
  ExpectNear(t.GetScaling(), Vector3::UNIT, 0);
  ExpectNear(t.GetAngles(), Vector3::ZERO, 0);
  EXPECT_TRUE(t.GetMatrix().IsIdentity());  // the reads did not touch the matrix
  EXPECT_EQ(t.GetChangeStamp(), -1);
}

TEST_F(TransformTest, MutatorsStampTheCurrentFrame) {
  struct Case {
    const char* name;
    void (*mutate)(Transform&);
  };
  const Case cases[] = {
      {"SetPosition", [](Transform& t) { t.SetPosition(1, 2, 3); }},
      {"Translate", [](Transform& t) { t.Translate(Vector3(1, 0, 0)); }},
      {"Rotate", [](Transform& t) { t.Rotate(0.5f, 1); }},
      {"SetAngles", [](Transform& t) { t.SetAngles(0.1f, 0.2f, 0.3f); }},
      {"SetScaling", [](Transform& t) { t.SetScaling(2.0f); }},
      {"SetDirection", [](Transform& t) { t.SetDirection(Vector3(1, 0, 0)); }},
      {"SetRotation",
       [](Transform& t) {
         const float q[] = {0, 0, 0, 1};
         t.SetRotation(Quaternion(q, 0));
       }},
      {"SetTotalMatrix", [](Transform& t) { t.SetTotalMatrix(Matrix::IDENTITY); }},
      {"assign matrix", [](Transform& t) { t = Matrix::IDENTITY; }},
      {"assign transform", [](Transform& t) { t = Transform(); }},
  };
  for (const Case& c : cases) {
    // A new transform starts at -1, so a 40 can only come from the mutator. For the assigned
    // Transform() it shows that the stamp of the source is not copied.
    Transform t;
    c.mutate(t);
    EXPECT_EQ(t.GetChangeStamp(), 40) << c.name;
    // A change stamped in this frame compares equal to the frame id until the next update.
    EXPECT_GE(t.GetChangeStamp(), VESTRA_FRAME_ID) << c.name;
  }
}

TEST_F(TransformTest, CopyKeepsTheStampAndAssignmentTakesTheFrame) {
  Transform source;
  source.SetPosition(1, 2, 3);
  VESTRA_FRAME_ID = 41;

  Transform copied(source);
  EXPECT_EQ(copied.GetChangeStamp(), 40);
  // A copy starts with both cache flags down, so its first reads of angles and scaling have to
  // come from the matrix.
  EXPECT_FALSE(copied.m_bAnglesValid);
  EXPECT_FALSE(copied.m_bScalingValid);
  ExpectNear(copied.GetMatrix().GetPosition(), Vector3(1, 2, 3), 0);

  Transform flaggedCopy{Transform()};
  EXPECT_TRUE(flaggedCopy.GetMatrix().IsIdentity());  // the copy keeps the flag

  Transform assigned;
  assigned = source;
  EXPECT_EQ(assigned.GetChangeStamp(), 41);
  ExpectNear(assigned.GetMatrix().GetPosition(), Vector3(1, 2, 3), 0);

  Transform fromIdentity;
  // The element values of IDENTITY arrive, but its identity flag does not.
  fromIdentity.SetTotalMatrix(Matrix::IDENTITY);
  EXPECT_FALSE(fromIdentity.GetMatrix().IsIdentity());
  EXPECT_EQ(fromIdentity.GetMatrix().GetValues()[0], 1.0f);
  EXPECT_EQ(fromIdentity.GetMatrix().GetValues()[12], 0.0f);
}

TEST_F(TransformTest, RotateAppliesAfterTheExistingTransform) {
  Transform t;
  t.SetPosition(1, 0, 0);
  // Axis 2 is Z; a quarter turn takes (1, 0, 0) to (0, -1, 0).
  t.Rotate(1.5707964f, 2);  // R x matrix: the position turns too
  ExpectNear(t.GetMatrix().GetPosition(), Vector3(0, -1, 0));
  EXPECT_FALSE(t.m_bAnglesValid);

  Transform other;
  other.SetPosition(1, 2, 3);
  other.Rotate(1.0f, 3);  // no such axis: no rotation
  ExpectNear(other.GetMatrix().GetPosition(), Vector3(1, 2, 3), 0);
  ExpectNear(other.GetMatrix().GetRight(), Vector3::UNIT_X, 0);
}

TEST_F(TransformTest, RemoveScalingDoesNotStamp) {
  Transform t;
  t.SetScaling(3.0f);
  VESTRA_FRAME_ID = 55;
  // The matrix changes here but the stamp stays at 40, so a caller that compares stamps does not
  // see this change.
  t.RemoveScaling();
  EXPECT_EQ(t.GetChangeStamp(), 40);
  ExpectNear(t.GetMatrix().GetScaling(), Vector3::UNIT);
  ExpectNear(t.GetScaling(), Vector3::UNIT, 0);
}

TEST_F(TransformTest, SetScalingReplacesRatherThanCompounds) {
  Transform t;
  t.SetAngles(0.2f, 0.4f, 0.6f);
  t.SetScaling(2.0f);
  // The second call has to give 3, not 2 * 3 = 6, so the scaling already in the matrix must not
  // carry over.
  t.SetScaling(3.0f);
  ExpectNear(t.GetScaling(), Vector3(3, 3, 3), 1e-5f);
  ExpectNear(t.GetAngles(), Vector3(0.2f, 0.4f, 0.6f), 0);  // cached angles survive scaling
}

TEST_F(TransformTest, NonUniformScalingIsMeasuredAndRemovedPerAxis) {
  Transform t;
  t.SetAngles(0.3f, -0.2f, 0.7f);
  t.SetScaling(1, 2, 3);
  ExpectNear(t.GetScaling(), Vector3(1, 2, 3), 1e-5f);
  t.SetScaling(Vector3(4, 5, 6));
  ExpectNear(t.GetScaling(), Vector3(4, 5, 6), 1e-5f);
  EXPECT_NEAR(t.GetDirection().Length(), 1.0f, 1e-5f);
  t.RemoveScaling();
  ExpectNear(t.GetMatrix().GetScaling(), Vector3::UNIT, 1e-5f);
}

TEST_F(TransformTest, ZeroScalingDoesNotPoisonTheMatrix) {
  Transform t;
  t.SetAngles(0.3f, 0.2f, 0.1f);
  // Scaling by 0 leaves axes of length 0, so replacing it later could divide by zero. Only finite
  // values are required afterwards, not the old rotation.
  t.SetScaling(0.0f);
  t.SetScaling(1.0f);
  EXPECT_TRUE(AllFinite(t.GetMatrix()));
  Vector3 angles = t.GetAngles();
  EXPECT_FALSE(std::isnan(angles.x) || std::isnan(angles.y) || std::isnan(angles.z));
}

TEST_F(TransformTest, SetAnglesKeepsTheScaling) {
  Transform t;
  t.SetPosition(4, 5, 6);
  t.SetScaling(2.0f);
  t.SetAngles(0.1f, 0.2f, 0.3f);
  // The first scaling comes from the cache and is exact; the second is measured on the matrix and
  // needs a tolerance.
  ExpectNear(t.GetScaling(), Vector3(2, 2, 2), 0);
  ExpectNear(t.GetMatrix().GetScaling(), Vector3(2, 2, 2), 1e-5f);
  ExpectNear(t.GetMatrix().GetPosition(), Vector3(4, 5, 6), 0);
  ExpectNear(t.GetAngles(), Vector3(0.1f, 0.2f, 0.3f), 0);
}

TEST_F(TransformTest, GetAnglesComputesWithTheScalingRemoved) {
  // Builds the matrix from 0.4 about X, -0.3 about Y and -0.9 about Z. The angle about Z is
  // reported with the opposite sign, so 0.9 is expected below.
  Matrix rx, ry, rz, xy, xyz;
  rx.RotateX(0.4f);
  ry.RotateY(-0.3f);
  rz.RotateZ(-0.9f);
  Matrix::Multiply1(xy, ry, rx);
  Matrix::Multiply1(xyz, rz, xy);
  xyz.SetScaling(3, 3, 3);
  xyz.SetPosition(1, 2, 3);

  Transform t;
  t.SetTotalMatrix(xyz);
  // A later frame tells a stamp set by GetAngles from the 40 that SetTotalMatrix left.
  VESTRA_FRAME_ID = 41;
  Vector3 angles;
  t.GetAngles(angles);
  ExpectNear(angles, Vector3(0.4f, -0.3f, 0.9f), 1e-4f);
  EXPECT_EQ(t.GetChangeStamp(), 41);  // computing stamps
  // The scaling is taken out only for the computation, so 3 has to be back afterwards and the
  // position untouched.
  ExpectNear(t.GetMatrix().GetScaling(), Vector3(3, 3, 3), 1e-4f);
  ExpectNear(t.GetMatrix().GetPosition(), Vector3(1, 2, 3), 0);

  VESTRA_FRAME_ID = 42;
  t.GetAngles(angles);  // cached now: no stamp
  EXPECT_EQ(t.GetChangeStamp(), 41);
}

TEST_F(TransformTest, SetDirectionAndSetRotationKeepTheScaling) {
  Transform t;
  t.SetScaling(2.0f);
  t.SetDirection(Vector3(1, 0, 0));
  ExpectNear(t.GetScaling(), Vector3(2, 2, 2), 1e-5f);
  ExpectNear(t.GetDirection(), Vector3(1, 0, 0), 1e-5f);
  ExpectNear(t.GetMatrix().GetDirection(), Vector3(2, 0, 0), 1e-5f);

  t.SetDirection(Vector3(0, 0, 1), Vector3(0, 1, 0));
  ExpectNear(t.GetDirection(), Vector3(0, 0, 1), 1e-5f);

  const float s = std::sin(0.25f);
  const float c = std::cos(0.25f);
  const float q[] = {0, 0, s, c};  // 0.5 about Z
  t.SetRotation(Quaternion(q, 0));
  ExpectNear(t.GetScaling(), Vector3(2, 2, 2), 1e-5f);
  Matrix expected;
  expected.RotateZ(0.5f);
  // The scaling of 2 is still on the axes, so the unscaled expected axis is doubled.
  ExpectNear(t.GetMatrix().GetRight(), expected.GetRight() * 2, 1e-5f);
  ExpectNear(t.GetAngles(), Vector3(0, 0, -0.5f), 1e-5f);
}

TEST_F(TransformTest, TranslateKeepsTheCaches) {
  Transform t;
  t.SetAngles(0.1f, 0.2f, 0.3f);
  // Moving changes neither angles nor scaling, so both caches stay valid. SetPosition replaces the
  // position instead of adding to it, giving 5 and not 6.
  t.Translate(Vector3(1, 1, 1));
  t.SetPosition(Vector3(5, 5, 5));
  EXPECT_TRUE(t.m_bAnglesValid);
  EXPECT_TRUE(t.m_bScalingValid);
  ExpectNear(t.GetMatrix().GetPosition(), Vector3(5, 5, 5), 0);
}

}  // namespace
