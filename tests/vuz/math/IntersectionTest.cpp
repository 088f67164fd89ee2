#include <gtest/gtest.h>

#include <cstdint>

#include "vuz/math/Intersection.h"

namespace {

using VUZ::CSG::Intersection;
using VUZ::Math::Plane;
using VUZ::Math::Vector3;

// The projection table: dominant axis -> (i, j).
static_assert(Intersection::ij_table[0][0] == 2 && Intersection::ij_table[0][1] == 1);
static_assert(Intersection::ij_table[1][0] == 0 && Intersection::ij_table[1][1] == 2);
static_assert(Intersection::ij_table[2][0] == 1 && Intersection::ij_table[2][1] == 0);

void ExpectNear(const Vector3& actual, const Vector3& expected, float eps = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, eps);
  EXPECT_NEAR(actual.y, expected.y, eps);
  EXPECT_NEAR(actual.z, expected.z, eps);
}

TEST(IntersectionTest, OutcodeTable) {
  const Vector3 min(-1, -1, -1);
  const Vector3 max(1, 1, 1);
  struct Case {
    Vector3 p;
    int32_t code;
  };
  const Case cases[] = {
      {Vector3(0, 0, 0), 0},     {Vector3(1, -1, 1), 0},  // on the faces counts as inside
      {Vector3(2, 0, 0), 0x01},  {Vector3(-2, 0, 0), 0x02}, {Vector3(0, 2, 0), 0x04},
      {Vector3(0, -2, 0), 0x08}, {Vector3(0, 0, -2), 0x10}, {Vector3(0, 0, 2), 0x20},
      {Vector3(-2, 0, 2), 0x22}, {Vector3(2, 2, -2), 0x15}, {Vector3(-2, -2, 2), 0x2A},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Intersection::calc_outcode(min, max, c.p), c.code) << c.p.x << "," << c.p.y << "," << c.p.z;
  }
}

TEST(IntersectionTest, RayPlane) {
  const Plane ground(0, 1, 0, 0);  // y = 0, front side y > 0
  Vector3 out(7, 7, 7);

  EXPECT_TRUE(Intersection::Ray_Plane(Vector3(1, 5, 2), Vector3(0, -1, 0), ground, out));
  ExpectNear(out, Vector3(1, 0, 2));

  EXPECT_TRUE(Intersection::Ray_Plane(Vector3(0, 4, 0), Vector3(1, -2, 0), ground, out));
  ExpectNear(out, Vector3(2, 0, 0));

  // Origin on the plane: the hit is the origin.
  EXPECT_TRUE(Intersection::Ray_Plane(Vector3(3, 0, 4), Vector3(0, -1, 0), ground, out));
  ExpectNear(out, Vector3(3, 0, 4), 0);

  // Origin behind the plane: no hit, out untouched.
  out = Vector3(7, 7, 7);
  EXPECT_FALSE(Intersection::Ray_Plane(Vector3(0, -1, 0), Vector3(0, 1, 0), ground, out));
  ExpectNear(out, Vector3(7, 7, 7), 0);

  // Leaving the front side: the line's point behind the origin is reported; callers check the side.
  EXPECT_TRUE(Intersection::Ray_Plane(Vector3(0, 2, 0), Vector3(0, 1, 0), ground, out));
  ExpectNear(out, Vector3(0, 0, 0));
}

TEST(IntersectionTest, RayParallelToPlaneMissesUnlessItLiesInIt) {
  const Plane ground(0, 1, 0, 0);
  Vector3 out(7, 7, 7);
  EXPECT_FALSE(Intersection::Ray_Plane(Vector3(0, 3, 0), Vector3(1, 0, 0), ground, out));
  ExpectNear(out, Vector3(7, 7, 7), 0);
  EXPECT_TRUE(Intersection::Ray_Plane(Vector3(2, 0, 5), Vector3(1, 0, 0), ground, out));
  ExpectNear(out, Vector3(2, 0, 5), 0);
}

TEST(IntersectionTest, PointTriangle) {
  // Right triangles in each coordinate plane, in both vertex orders and with both normal signs, so
  // both branches of the test run (A to B with and without extent along the first projected axis).
  const Vector3 planes[3][3] = {
      {Vector3(0, 0, 0), Vector3(3, 0, 0), Vector3(0, 3, 0)},  // z = 0
      {Vector3(0, 0, 0), Vector3(0, 0, 3), Vector3(3, 0, 0)},  // y = 0
      {Vector3(0, 0, 0), Vector3(0, 3, 0), Vector3(0, 0, 3)},  // x = 0
  };
  const Vector3 normals[3] = {Vector3(0, 0, 1), Vector3(0, 2, 0), Vector3(1, 0, 0)};
  for (int p = 0; p < 3; ++p) {
    for (bool swapped : {false, true}) {
      for (float sign : {1.0f, -1.0f}) {
        const Vector3 a = planes[p][0];
        const Vector3 b = swapped ? planes[p][2] : planes[p][1];
        const Vector3 c = swapped ? planes[p][1] : planes[p][2];
        const Vector3 tri[3] = {a, b, c};
        const Vector3 normal = normals[p] * sign;
        const Vector3 centroid = (a + b + c) * (1.0f / 3);
        const Vector3 edgeMid = (b + c) * 0.5f;
        const Vector3 beyond = edgeMid + (edgeMid - a) * 0.01f;
        const Vector3 outside = a - (b - a) * 0.1f;
        SCOPED_TRACE(testing::Message() << "plane " << p << " swapped " << swapped << " sign " << sign);
        EXPECT_TRUE(Intersection::Point_Triangle(tri, normal, a));
        EXPECT_TRUE(Intersection::Point_Triangle(tri, normal, b));
        EXPECT_TRUE(Intersection::Point_Triangle(tri, normal, c));
        EXPECT_TRUE(Intersection::Point_Triangle(tri, normal, centroid));
        EXPECT_TRUE(Intersection::Point_Triangle(tri, normal, (a + b) * 0.5f));
        EXPECT_TRUE(Intersection::Point_Triangle(tri, normal, edgeMid));
        EXPECT_FALSE(Intersection::Point_Triangle(tri, normal, beyond));
        EXPECT_FALSE(Intersection::Point_Triangle(tri, normal, outside));
      }
    }
  }
}

TEST(IntersectionTest, PointTriangleTieGoesToTheLaterAxis) {
  // A triangle in the plane y = 0. With |x| == |y| > |z| the test projects along y and sees the
  // triangle; projecting along x would see it edge-on.
  const Vector3 tri[3] = {Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(0, 0, 4)};
  const Vector3 inside(1, 0, 1);
  EXPECT_TRUE(Intersection::Point_Triangle(tri, Vector3(1, 1, 0), inside));
  EXPECT_FALSE(Intersection::Point_Triangle(tri, Vector3(0, 1, 1), inside));     // |y| == |z|: z, edge-on
  EXPECT_FALSE(Intersection::Point_Triangle(tri, Vector3(1.1f, 1, 0), inside));  // x dominant: edge-on
}

TEST(IntersectionTest, RayBoundingBox) {
  const Vector3 min(-1, -1, -1);
  const Vector3 max(1, 1, 1);
  Vector3 out;

  EXPECT_TRUE(Intersection::Ray_BoundingBox(min, max, Vector3(0.5f, 0, 0), Vector3(0, 0, 1), out));
  ExpectNear(out, Vector3(0.5f, 0, 0), 0);

  struct Case {
    Vector3 origin, dir, hit;
  };
  const Case hits[] = {
      {Vector3(-5, 0.5f, 0), Vector3(1, 0, 0), Vector3(-1, 0.5f, 0)},
      {Vector3(5, 0, 0.2f), Vector3(-2, 0, 0), Vector3(1, 0, 0.2f)},
      {Vector3(0.5f, 4, 0), Vector3(0, -1, 0), Vector3(0.5f, 1, 0)},
      {Vector3(0, -3, 0), Vector3(0, 1, 0.1f), Vector3(0, -1, 0.2f)},
      {Vector3(0, 0, 3), Vector3(0.1f, 0, -1), Vector3(0.2f, 0, 1)},
      {Vector3(0.3f, 0.3f, -9), Vector3(0, 0, 1), Vector3(0.3f, 0.3f, -1)},
      // Outside in x and y: the x face is missed, the y face is hit.
      {Vector3(-2, 3, 0), Vector3(1, -1, 0), Vector3(0, 1, 0)},
      // Pointing away: the face point on the line is still reported.
      {Vector3(-5, 0, 0), Vector3(-1, 0, 0), Vector3(-1, 0, 0)},
  };
  for (const Case& c : hits) {
    EXPECT_TRUE(Intersection::Ray_BoundingBox(min, max, c.origin, c.dir, out));
    ExpectNear(out, c.hit);
  }

  EXPECT_FALSE(Intersection::Ray_BoundingBox(min, max, Vector3(-5, 3, 0), Vector3(1, 0, 0), out));
  EXPECT_FALSE(Intersection::Ray_BoundingBox(min, max, Vector3(-5, 0, 0), Vector3(1, 5, 0), out));
  EXPECT_FALSE(Intersection::Ray_BoundingBox(min, max, Vector3(3, 3, 3), Vector3(1, 0, 0), out));
}

TEST(IntersectionTest, RayTriangleIsOneSided) {
  // (C - A) x (B - A) points to -z, so the triangle is hit from z < 0 only.
  const Vector3 tri[3] = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)};
  Vector3 out;
  EXPECT_TRUE(Intersection::Ray_Triangle(tri, Vector3(0.2f, 0.2f, -5), Vector3(0, 0, 1), out));
  ExpectNear(out, Vector3(0.2f, 0.2f, 0));
  EXPECT_FALSE(Intersection::Ray_Triangle(tri, Vector3(0.2f, 0.2f, 5), Vector3(0, 0, -1), out));
  EXPECT_FALSE(Intersection::Ray_Triangle(tri, Vector3(0.8f, 0.8f, -5), Vector3(0, 0, 1), out));
  // Parallel to the triangle's plane: no hit.
  EXPECT_FALSE(Intersection::Ray_Triangle(tri, Vector3(0.2f, 0.2f, -5), Vector3(1, 0, 0), out));

  const Vector3 flipped[3] = {tri[0], tri[2], tri[1]};
  EXPECT_TRUE(Intersection::Ray_Triangle(flipped, Vector3(0.2f, 0.2f, 5), Vector3(0, 0, -1), out));
  ExpectNear(out, Vector3(0.2f, 0.2f, 0));
}

}  // namespace
