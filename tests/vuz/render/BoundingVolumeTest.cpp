// Bounding volumes and the frustum: the reset volume, boxes of meshes and points, transformed and
// composed boxes, ray hits, and the sphere and box tests against the planes of a view volume.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/vuz/render/RenderTestSupport.h"
#include "vuz/render/BoundingVolume.h"
#include "vuz/render/Frustum.h"

namespace VUZ::Render {
namespace {

using VUZ::Math::Matrix;
using VUZ::Math::Plane;
using VUZ::Math::Vector3;

// Each component gets its own absolute tolerance of 1e-5, which suits the small coordinates used
// here; the huge corners of a reset volume are compared with Equals instead.
void ExpectVec(const Vector3& v, float x, float y, float z) {
  EXPECT_NEAR(v.x, x, 1e-5f);
  EXPECT_NEAR(v.y, y, 1e-5f);
  EXPECT_NEAR(v.z, z, 1e-5f);
}

TEST(BoundingVolume, ResetVolumeReadsAsAUnitBoxRoundTheOrigin) {
  BoundingVolume volume;
  // An invalid volume still answers its getters: size 1 on each axis and half the diagonal,
  // sqrt(3) / 2 or about 0.866, as radius. The stored corners are not that box: they are inverted,
  // min at MAX and max at MIN.
  EXPECT_FALSE(volume.IsValid());
  ExpectVec(volume.GetSize(), 1, 1, 1);
  EXPECT_NEAR(volume.GetRadius(), std::sqrt(3.0f) / 2, 1e-6f);
  EXPECT_TRUE(volume.m_vMin.Equals(Vector3::MAX));
  EXPECT_TRUE(volume.m_vMax.Equals(Vector3::MIN));
}

TEST(BoundingVolume, ComputeFromMeshesAndPoints) {
  Matrix shift;
  shift.SetPosition(10, 0, 0);
  struct Case {
    const char* name;
    std::unique_ptr<VertexData> mesh;
    const Matrix* m;
    bool valid;
    Vector3 min, max;
  };
  Case cases[] = {
      {"empty", std::make_unique<VertexData>(), &Matrix::IDENTITY, false, {}, {}},
      {"all vertices",
       testing::MakeMesh({{-1, 2, 3}, {4, -5, 6}, {0, 0, -7}}),
       &Matrix::IDENTITY,
       true,
       {-1, -5, -7},
       {4, 2, 6}},
      {"moved", testing::MakeMesh({{-1, 0, 0}, {1, 1, 1}}), &shift, true, {9, 0, 0}, {11, 1, 1}},
      {"through indices",
       testing::MakeMesh({{-9, 0, 0}, {1, 1, 1}, {2, 2, 2}}),
       &Matrix::IDENTITY,
       true,
       {1, 1, 1},
       {2, 2, 2}},
  };
  // Index 3 is the "through indices" row, so a row added before it must move this number too. Only
  // vertices 1 and 2 are reached through the indices, so vertex 0 at x = -9 leaves the expected
  // minimum at (1, 1, 1).
  cases[3].mesh->SetIndicesCount(3);
  const uint16_t indices[] = {1, 2, 900};  // an index past the vertices is skipped
  std::copy(std::begin(indices), std::end(indices), cases[3].mesh->GetIndexBuffer());
  for (Case& c : cases) {
    BoundingVolume volume;
    volume.Compute(c.mesh.get(), *c.m);
    EXPECT_EQ(volume.IsValid(), c.valid) << c.name;
    if (!c.valid) continue;
    EXPECT_TRUE(volume.GetMin().Equals(c.min)) << c.name;
    EXPECT_TRUE(volume.GetMax().Equals(c.max)) << c.name;
    ExpectVec(volume.GetCenter(), (c.min.x + c.max.x) / 2, (c.min.y + c.max.y) / 2, (c.min.z + c.max.z) / 2);
  }

  BoundingVolume none;
  none.Compute(static_cast<const VertexData*>(nullptr), Matrix::IDENTITY);
  EXPECT_FALSE(none.IsValid());

  // A count of zero with a real pointer gives a valid volume whose corners are still inverted, so
  // IsValid does not promise min <= max. A null pointer makes the same volume invalid again,
  // whatever the count.
  const Vector3 points[] = {{1, 1, 1}};
  BoundingVolume zero;
  zero.Compute(points, 0);
  EXPECT_TRUE(zero.IsValid());
  EXPECT_TRUE(zero.GetMin().Equals(Vector3::MAX));
  EXPECT_TRUE(zero.GetMax().Equals(Vector3::MIN));
  zero.Compute(static_cast<const Vector3*>(nullptr), 3);
  EXPECT_FALSE(zero.IsValid());
}

TEST(BoundingVolume, TransformGivesTheBoxOfTheMovedCorners) {
  BoundingVolume invalid;
  invalid.Transform(Matrix::IDENTITY);
  EXPECT_FALSE(invalid.IsValid());

  // Identity left the reset volume invalid, but a scaling turns its unit box, -0.5 to 0.5 on each
  // axis, into a valid one from -1 to 1.
  Matrix m;
  m.SetScaling(2, 2, 2);
  invalid.Transform(m);
  ASSERT_TRUE(invalid.IsValid());
  ExpectVec(invalid.GetMin(), -1, -1, -1);
  ExpectVec(invalid.GetMax(), 1, 1, 1);

  const Vector3 box[] = {{0, 0, 0}, {2, 1, 1}};
  BoundingVolume volume;
  volume.Compute(box, 2);
  Matrix turn;
  turn.RotateZ(static_cast<float>(M_PI));  // half a turn: (x, y) -> (-x, -y)
  // The turn takes x from 0..2 to -2..0 and y from 0..1 to -1..0, so the old minimum corner
  // becomes the maximum in x and y, and the corners have to be sorted out again.
  volume.Transform(turn);
  ExpectVec(volume.GetMin(), -2, -1, 0);
  ExpectVec(volume.GetMax(), 0, 0, 1);
  EXPECT_LT(volume.m_fRadius, 0.0f);  // the sphere is recomputed lazily
  // Half the diagonal of the 2 x 1 x 1 box: sqrt(4 + 1 + 1) / 2, about 1.225.
  EXPECT_NEAR(volume.GetRadius(), std::sqrt(6.0f) / 2, 1e-5f);
}

TEST(BoundingVolume, ComposeGrowsOrCopies) {
  const Vector3 a[] = {{0, 0, 0}, {1, 1, 1}};
  const Vector3 b[] = {{2, -1, 0}, {3, 0, 4}};
  BoundingVolume first, second, invalid;
  first.Compute(a, 2);
  second.Compute(b, 2);

  BoundingVolume grown(&first);
  // An invalid argument adds nothing; its unit box would otherwise have pulled the minimum to
  // -0.5.
  grown.Compose(&invalid);
  ExpectVec(grown.GetMax(), 1, 1, 1);
  grown.Compose(&second);
  ExpectVec(grown.GetMin(), 0, -1, 0);
  ExpectVec(grown.GetMax(), 3, 1, 4);
  ExpectVec(grown.GetCenter(), 1.5f, 0, 2);

  BoundingVolume copy;
  // An invalid receiver takes the other box as it is, without joining its own unit box to it.
  copy.Compose(&second);
  ASSERT_TRUE(copy.IsValid());
  ExpectVec(copy.GetMin(), 2, -1, 0);
  ExpectVec(copy.GetMax(), 3, 0, 4);
  ExpectVec(copy.GetCenter(), 2.5f, -0.5f, 2);
}

TEST(BoundingVolume, RayHitsOnlyValidBoxes) {
  const Vector3 box[] = {{-1, -1, -1}, {1, 1, 1}};
  BoundingVolume volume;
  VUZ::Math::Ray ray(Vector3(0, 0, 10), Vector3(0, 0, -1));
  Vector3 hit;
  // The ray runs through the origin, where the reset volume reads as a unit box, and still misses
  // because the volume is invalid.
  EXPECT_FALSE(volume.IntersectRay(ray, hit));
  volume.Compute(box, 2);
  ASSERT_TRUE(volume.IntersectRay(ray, hit));
  // The hit is the entry point on the near face, z = 1, not the exit at z = -1.
  ExpectVec(hit, 0, 0, 1);
  VUZ::Math::Ray miss(Vector3(5, 0, 10), Vector3(0, 0, -1));
  EXPECT_FALSE(volume.IntersectRay(miss, hit));
}

// The view volume of an orthographic camera over [-1, 1]^2, near 1, far 10, looking down -z.
Frustum OrthoFrustum() {
  Matrix projection;
  projection.SetOrtho(-1, 1, -1, 1, 1, 10);
  Frustum frustum;
  frustum.SetFromMatrix(projection);
  return frustum;
}

TEST(Frustum, PlanesFromAProjectionFaceInwards) {
  Frustum frustum = OrthoFrustum();
  // Distances are positive inside. From z = -5 it is 1 to the left plane at x = -1, 4 to the near
  // plane at z = -1 and 5 to the far plane at z = -10.
  EXPECT_NEAR(frustum.GetPlane(Frustum::PLANE_LEFT).Distance(Vector3(0, 0, -5)), 1.0f, 1e-5f);
  EXPECT_NEAR(frustum.GetPlane(Frustum::PLANE_NEAR).Distance(Vector3(0, 0, -5)), 4.0f, 1e-5f);
  EXPECT_NEAR(frustum.GetPlane(Frustum::PLANE_FAR).Distance(Vector3(0, 0, -5)), 5.0f, 1e-5f);
}

TEST(Frustum, SphereTests) {
  Frustum frustum = OrthoFrustum();
  Matrix doubled;
  // Only y is stretched, by 3, yet the radius grows in every direction: 0.9 becomes 2.7, which
  // reaches over the distance of -2 from the right plane.
  doubled.SetScaling(1, 3, 1);
  Matrix moved;
  moved.SetPosition(4, 0, 0);
  // A sphere counts as inside once its distance from each plane is greater than minus its radius.
  // At x = 2 the right plane is at -1, so radius 1 fails and 1.001 passes.
  struct Case {
    Vector3 center;
    float radius;
    const Matrix* world;
    bool inside;
  } const cases[] = {
      {{0, 0, -5}, 0.1f, nullptr, true},
      {{3, 0, -5}, 1.0f, nullptr, false},  // distance -2 from the right plane
      {{2, 0, -5}, 1.0f, nullptr, false},  // exactly touching from outside
      {{2, 0, -5}, 1.001f, nullptr, true},
      {{0, 0, 0}, 0.5f, nullptr, false},   // in front of the near plane
      {{0, 0, -5}, 0.5f, &moved, false},   // moved out to x = 4
      {{3, 0, -5}, 0.9f, &doubled, true},  // radius scaled by the largest axis (3)
  };
  for (const Case& c : cases) {
    const bool inside = c.world != nullptr ? frustum.TestSphere(c.center, c.radius, *c.world)
                                           : frustum.TestSphere(c.center, c.radius);
    EXPECT_EQ(inside, c.inside) << c.center.x << "," << c.center.z << " r " << c.radius;
  }
}

TEST(Frustum, BoxTestUsesTheCurrentBox) {
  Frustum frustum = OrthoFrustum();
  // All corners of this box lie outside, at x = -5 or 5, but on opposite sides, so no single plane
  // rejects it.
  const Vector3 wide[] = {{-5, -0.1f, -5}, {5, 0.1f, -4}};
  const Vector3 away[] = {{3, 0, -5}, {4, 1, -4}};
  BoundingVolume volume;
  volume.Compute(wide, 2);
  EXPECT_TRUE(frustum.TestBox(&volume, Matrix::IDENTITY));
  // Recomputed without touching the corner cache: the test still sees the new box.
  volume.Compute(away, 2);
  EXPECT_FALSE(frustum.TestBox(&volume, Matrix::IDENTITY));
  Matrix back;
  // The shift brings x from 3..4 to 0..1, back within the right plane.
  back.SetPosition(-3, 0, 0);
  EXPECT_TRUE(frustum.TestBox(&volume, back));
}

}  // namespace
}  // namespace VUZ::Render
