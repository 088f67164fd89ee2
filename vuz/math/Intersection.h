// Stateless geometric tests of scene picking: ray against plane, point in triangle (projected
// barycentric test), ray against axis-aligned box (outcode test) and ray against triangle. Each
// returns whether it hit and writes the hit point through an out-parameter. Called by the geometry
// pick and the bounding volumes; stands on Vector3 and Plane.
#pragma once

#include <cstdint>

#include "vuz/math/Plane.h"
#include "vuz/math/Vector3.h"

namespace VUZ::CSG {

class Intersection {
 public:
  // Outcode bits: where a point lies against a box, at most one bit per axis ("above" first).
  static constexpr int32_t kAboveX = 0x01;
  static constexpr int32_t kBelowX = 0x02;
  static constexpr int32_t kAboveY = 0x04;
  static constexpr int32_t kBelowY = 0x08;
  static constexpr int32_t kBelowZ = 0x10;
  static constexpr int32_t kAboveZ = 0x20;

  // Projection axes (i, j) per dominant axis of a triangle normal.
  static constexpr int32_t ij_table[3][2] = {{2, 1}, {0, 2}, {1, 0}};

  // False (out untouched) when the origin lies behind the plane or the ray runs parallel to it
  // without lying in it; otherwise true with out = the point on the ray's line in the plane (which
  // may lie behind the origin when the ray leaves the plane's front side).
  static bool Ray_Plane(const VUZ::Math::Vector3& origin, const VUZ::Math::Vector3& dir,
                        const VUZ::Math::Plane& plane, VUZ::Math::Vector3& out);
  // Whether point (assumed on the triangle's plane) lies inside or on the edge of tri[0..2].
  static bool Point_Triangle(const VUZ::Math::Vector3* tri, const VUZ::Math::Vector3& normal,
                             const VUZ::Math::Vector3& point);
  // Entry point of the line through origin along dir into the box [min, max]; out = origin when the
  // origin is inside. When false, out keeps the last candidate face point computed.
  static bool Ray_BoundingBox(const VUZ::Math::Vector3& min, const VUZ::Math::Vector3& max,
                              const VUZ::Math::Vector3& origin, const VUZ::Math::Vector3& dir,
                              VUZ::Math::Vector3& out);
  // Hit of the ray on the triangle, seen from the side (tri[2] - tri[0]) x (tri[1] - tri[0]).
  static bool Ray_Triangle(const VUZ::Math::Vector3* tri, const VUZ::Math::Vector3& origin,
                           const VUZ::Math::Vector3& dir, VUZ::Math::Vector3& out);
  static int32_t calc_outcode(const VUZ::Math::Vector3& min, const VUZ::Math::Vector3& max,
                              const VUZ::Math::Vector3& p);
};

}  // namespace VUZ::CSG
