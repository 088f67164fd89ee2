/*
 * Checks the arithmetic, length and normalising of the vector types and the signed distance to a
 * plane. Static Vector3 operations write to an output argument, which may also be one of the
 * inputs, whereas the Vector2 arithmetic methods write to the object itself. Small whole numbers
 * let results be compared exactly, with a tolerance where a root or a fraction comes in.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "vuz/math/Plane.h"
#include "vuz/math/Vector2.h"
#include "vuz/math/Vector3.h"
#include "vuz/math/Vector4.h"

namespace {

using VUZ::Math::Plane;
using VUZ::Math::Vector2;
using VUZ::Math::Vector3;
using VUZ::Math::Vector4;

// The shared constants are constant-initialised, so any static initialiser may use them.
static_assert(Vector3::ZERO == Vector3(0, 0, 0));
static_assert(Vector3::UNIT == Vector3(1, 1, 1));
static_assert(Vector3::UNIT_X == Vector3(1, 0, 0));
static_assert(Vector3::UNIT_Y == Vector3(0, 1, 0));
static_assert(Vector3::UNIT_Z == Vector3(0, 0, 1));
static_assert(Vector3::MIN == Vector3(-65536, -65536, -65536));
static_assert(Vector3::MAX == Vector3(65536, 65536, 65536));
static_assert(Vector2::ZERO == Vector2(0, 0));

void ExpectNear(const Vector3& actual, const Vector3& expected, float eps = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, eps);
  EXPECT_NEAR(actual.y, expected.y, eps);
  EXPECT_NEAR(actual.z, expected.z, eps);
}

TEST(Vector2Test, ConstructionAndArithmetic) {
  const float raw[] = {3.0f, -4.0f};
  Vector2 v(raw);
  EXPECT_EQ(v, Vector2(3, -4));
  EXPECT_EQ(Vector2(), Vector2::ZERO);
  EXPECT_FLOAT_EQ(v.Length(), 5.0f);
  EXPECT_FLOAT_EQ(Vector2::Dist(Vector2(1, 1), Vector2(4, 5)), 5.0f);

  // Calls with two arguments overwrite r and calls with one update it in place, so the order of
  // these steps matters.
  Vector2 r;
  r.Add(Vector2(1, 2), Vector2(3, 4));
  EXPECT_EQ(r, Vector2(4, 6));
  r.Add(Vector2(1, 1));
  EXPECT_EQ(r, Vector2(5, 7));
  r.Sub(Vector2(1, 2), Vector2(3, 5));
  EXPECT_EQ(r, Vector2(-2, -3));
  r.Mult(2);
  EXPECT_EQ(r, Vector2(-4, -6));
  r.Mult(Vector2(1, 2), 3);
  EXPECT_EQ(r, Vector2(3, 6));
  r.Div(3);
  EXPECT_EQ(r, Vector2(1, 2));
  r.Div(0);  // float arithmetic, no check
  EXPECT_TRUE(std::isinf(r.x));
  EXPECT_TRUE(std::isinf(r.y));
}

TEST(Vector2Test, NormaliseLeavesOnlyVeryShortVectorsAlone) {
  struct Case {
    Vector2 in, expected;
  };
  const Case cases[] = {
      {Vector2(0, 0), Vector2(0, 0)},
      {Vector2(0.00005f, 0), Vector2(0.00005f, 0)},  // below 0.0001 long
      {Vector2(0.005f, 0), Vector2(1, 0)},           // a Vector3 this short would stay
      {Vector2(3, 4), Vector2(0.6f, 0.8f)},
  };
  for (const Case& c : cases) {
    Vector2 v = c.in;
    v.Normalise();
    EXPECT_NEAR(v.x, c.expected.x, 1e-6f);
    EXPECT_NEAR(v.y, c.expected.y, 1e-6f);
    // Dividing the zero vector by its own length would be 0 / 0, a NaN.
    EXPECT_FALSE(std::isnan(v.x) || std::isnan(v.y));
  }
}

TEST(Vector3Test, StaticOperations) {
  const Vector3 a(1, 2, 3);
  const Vector3 b(4, -5, 6);
  Vector3 out;
  EXPECT_EQ(&Vector3::Add(out, a, b), &out);
  EXPECT_EQ(out, Vector3(5, -3, 9));
  Vector3::Sub(out, a, b);
  EXPECT_EQ(out, Vector3(-3, 7, -3));
  Vector3::Div(out, b, 2);
  EXPECT_EQ(out, Vector3(2, -2.5f, 3));
  Vector3::Cross(out, a, b);
  EXPECT_EQ(out, Vector3(2 * 6 - 3 * -5, 3 * 4 - 1 * 6, 1 * -5 - 2 * 4));
  Vector3::Neg(out, a);
  EXPECT_EQ(out, Vector3(-1, -2, -3));
  // In x, MulS_Add is a + b * 2, so 1 + 4 * 2 = 9. AddV_MulS is (a + b) * 2, so (1 + 4) * 2 = 10,
  // and SubV_MulS is (a - b) * 2, so (1 - 4) * 2 = -6.
  Vector3::MulS_Add(out, a, b, 2);
  EXPECT_EQ(out, Vector3(9, -8, 15));
  Vector3::AddV_MulS(out, a, b, 2);
  EXPECT_EQ(out, Vector3(10, -6, 18));
  Vector3::SubV_MulS(out, a, b, 2);
  EXPECT_EQ(out, Vector3(-6, 14, -6));
  EXPECT_EQ(Vector3::Dot(a, b), 4 - 10 + 18);
  EXPECT_EQ(Vector3::Min(a, b), Vector3(1, -5, 3));
  EXPECT_EQ(Vector3::Max(a, b), Vector3(4, 2, 6));
  Vector3::Div(out, a, 0);
  EXPECT_TRUE(std::isinf(out.x) && std::isinf(out.y) && std::isinf(out.z));
}

TEST(Vector3Test, OutputMayAliasAnInput) {
  const Vector3 a(1, 2, 3);
  const Vector3 b(4, -5, 6);
  Vector3 separate;
  Vector3::Cross(separate, a, b);
  // Each component of a cross product needs the other two of both inputs. Storing x before y and z
  // are worked out would spoil the aliased input, so the inputs must be read in full first.
  Vector3 first = a;
  Vector3::Cross(first, first, b);
  EXPECT_EQ(first, separate);
  Vector3 second = b;
  Vector3::Cross(second, a, second);
  EXPECT_EQ(second, separate);

  Vector3 self = a;
  // Per component this is x + x * 2, so the result is three times a.
  Vector3::MulS_Add(self, self, self, 2);
  EXPECT_EQ(self, Vector3(3, 6, 9));
}

TEST(Vector3Test, ConstructionAndMeasures) {
  const float raw[] = {9, 1, 2, 2};
  EXPECT_EQ(Vector3(raw), Vector3(9, 1, 2));
  EXPECT_EQ(Vector3(raw, 1), Vector3(1, 2, 2));
  EXPECT_EQ(Vector3(), Vector3::ZERO);
  const Vector3 v(raw, 1);
  EXPECT_FLOAT_EQ(v.Length(), 3.0f);
  EXPECT_FLOAT_EQ(v.LengthSquared(), 9.0f);
  EXPECT_FLOAT_EQ(v.Distance(Vector3(1, 2, 5)), 3.0f);
  EXPECT_TRUE(v.Equals(Vector3(1, 2, 2)));
  EXPECT_FALSE(v.Equals(Vector3(1, 2, 2.0001f)));
}

TEST(Vector3Test, NormaliseTestsTheSquaredLength) {
  struct Case {
    Vector3 in, expected;
  };
  // The limit applies to the squared length: 0.011 squared is 0.000121 and gets normalised, 0.005
  // squared is 0.000025 and does not. Zero also falls below it, which avoids a division by 0.
  const Case cases[] = {
      {Vector3(0, 0, 0), Vector3(0, 0, 0)},
      {Vector3(0.005f, 0, 0), Vector3(0.005f, 0, 0)},  // squared length 0.000025 stays
      {Vector3(0.011f, 0, 0), Vector3(1, 0, 0)},
      {Vector3(0, 3, 4), Vector3(0, 0.6f, 0.8f)},
      {Vector3(2, 2, 1), Vector3(2.0f / 3, 2.0f / 3, 1.0f / 3)},
  };
  for (const Case& c : cases) {
    Vector3 v = c.in;
    v.Normalise();
    ExpectNear(v, c.expected, 1e-6f);
  }
}

TEST(Vector4Test, HomogeneousDefaults) {
  const Vector4 v;
  EXPECT_EQ(v.x, 0);
  // w defaults to 1, also when built from a Vector3, so such a vector is a point that the
  // translation of a matrix moves.
  EXPECT_EQ(v.w, 1);
  const Vector4 p(Vector3(1, 2, 3));
  EXPECT_EQ(p.z, 3);
  EXPECT_EQ(p.w, 1);
  Vector4 copy;
  copy.set(Vector4(5, 6, 7, 8));
  EXPECT_EQ(copy.x, 5);
  EXPECT_EQ(copy.w, 8);
}

TEST(PlaneTest, NormalAndDistance) {
  const Plane plane(0, 2, 0, -4);  // y = 2 with a normal of length 2
  EXPECT_EQ(plane.GetNormal(), Vector3(0, 2, 0));
  // 0 * 5 + 2 * 3 + 0 * 1 - 4 = 2, twice the true distance of 1.
  EXPECT_FLOAT_EQ(plane.Distance(Vector3(5, 3, 1)), 2.0f);  // not divided by the normal's length
  EXPECT_FLOAT_EQ(plane.Distance(Vector3(5, 2, 1)), 0.0f);
  // A negative result means the point lies on the side the normal points away from.
  EXPECT_FLOAT_EQ(Plane(0, 1, 0, -2).Distance(Vector3(0, 0, 0)), -2.0f);
}

}  // namespace
