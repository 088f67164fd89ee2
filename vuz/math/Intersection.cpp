/*
 * Tests a picking ray against planes, boxes and triangles, keeping no state between calls. The
 * triangle test builds a plane from the corners, finds where the ray's line meets it and then
 * checks that point in a 2D projection of the triangle. The box test first classifies the origin
 * against the faces, then tries just the faces the origin lies beyond. dir need not have unit
 * length, since a hit is solved as a multiple of it.
 */
#include "vuz/math/Intersection.h"

#include <cmath>

namespace VUZ::CSG {

using VUZ::Math::Plane;
using VUZ::Math::Vector3;

namespace {

float Component(const Vector3& v, int axis) {
  return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

bool Within(float v, float lo, float hi) {
  return lo <= v && v <= hi;
}

}  // namespace

bool Intersection::Ray_Plane(const Vector3& origin, const Vector3& dir, const Plane& plane, Vector3& out) {
  const float dist = plane.Distance(origin);
  if (dist < 0.0f) return false;
  const float denom = -Vector3::Dot(dir, plane.GetNormal());
  if (denom == 0.0f) {
    // Parallel to the plane: only a ray lying in the plane meets it (at its origin); any other
    // never does, and dividing by 0 would report a hit at infinity.
    if (dist != 0.0f) return false;
    out = origin;
    return true;
  }
  // dist / denom counts steps of dir: an origin 10 in front of the plane and a dir that drops 2
  // per step give 5.
  Vector3::MulS_Add(out, origin, dir, dist / denom);
  return true;
}

bool Intersection::Point_Triangle(const Vector3* tri, const Vector3& normal, const Vector3& point) {
  const float ax = std::fabs(normal.x);
  const float ay = std::fabs(normal.y);
  const float az = std::fabs(normal.z);
  // Dropping the axis where the normal is largest leaves the projection with the most area, so a
  // thin view of the triangle cannot collapse to a line.
  const int k = ax > ay ? (ax > az ? 0 : 2) : (ay > az ? 1 : 2);
  int i = ij_table[k][0];
  int j = ij_table[k][1];
  if (!(Component(normal, k) > 0.0f)) {
    const int t = i;
    i = j;
    j = t;
  }
  const Vector3& A = tri[0];
  const Vector3& B = tri[1];
  const Vector3& C = tri[2];
  const float u0 = Component(point, i) - Component(A, i);
  const float w0 = Component(point, j) - Component(A, j);
  const float u1 = Component(B, i) - Component(A, i);
  const float w1 = Component(B, j) - Component(A, j);
  const float u2 = Component(C, i) - Component(A, i);
  const float w2 = Component(C, j) - Component(A, j);

  float alpha = 0.0f;
  float beta = 0.0f;
  // Solves point - A = alpha * (B - A) + beta * (C - A) in two coordinates. A u1 near 0 gets its
  // own form because the other one divides by it.
  if (-0.0001f < u1 && u1 < 0.0001f) {
    beta = u0 / u2;
    if (!(0.0f <= beta && beta <= 1.0f)) return false;
    alpha = (w0 - beta * w2) / w1;
  } else {
    beta = (w0 * u1 - u0 * w1) / (w2 * u1 - u2 * w1);
    // Written as a negation so that a NaN from a triangle without area is rejected too.
    if (!(0.0f <= beta && beta <= 1.0f)) return false;
    alpha = (u0 - beta * u2) / u1;
  }
  return alpha >= 0.0f && alpha + beta <= 1.0f;
}

bool Intersection::Ray_BoundingBox(const Vector3& min, const Vector3& max, const Vector3& origin,
                                   const Vector3& dir, Vector3& out) {
  const Vector3 o = origin;
  const Vector3 e = origin + dir;
  const int32_t code = calc_outcode(min, max, o);
  if (code == 0) {
    out = o;
    return true;
  }
  if (code & (kAboveX | kBelowX)) {
    out.x = (code & kAboveX) ? max.x : min.x;
    const float t = out.x - o.x;
    // For a box from 0 to 1, origin (3, 0.5, 0.5) and dir (-4, 0.4, 0), t is 1 - 3 = -2 and y is
    // 0.5 + -2 * 0.4 / -4 = 0.7, a hit on the x = 1 face.
    out.y = o.y + t * (e.y - o.y) / (e.x - o.x);
    out.z = o.z + t * (e.z - o.z) / (e.x - o.x);
    if (Within(out.y, min.y, max.y) && Within(out.z, min.z, max.z)) return true;
  }
  if (code & (kAboveY | kBelowY)) {
    out.y = (code & kAboveY) ? max.y : min.y;
    const float t = out.y - o.y;
    out.x = o.x + t * (e.x - o.x) / (e.y - o.y);
    out.z = o.z + t * (e.z - o.z) / (e.y - o.y);
    if (Within(out.x, min.x, max.x) && Within(out.z, min.z, max.z)) return true;
  }
  if (code & (kAboveZ | kBelowZ)) {
    out.z = (code & kAboveZ) ? max.z : min.z;
    const float t = out.z - o.z;
    out.x = o.x + t * (e.x - o.x) / (e.z - o.z);
    out.y = o.y + t * (e.y - o.y) / (e.z - o.z);
    return Within(out.x, min.x, max.x) && Within(out.y, min.y, max.y);
  }
  return false;
}

bool Intersection::Ray_Triangle(const Vector3* tri, const Vector3& origin, const Vector3& dir, Vector3& out) {
  Vector3 e1 = tri[1] - tri[0];
  Vector3 e2 = tri[2] - tri[0];
  e1.Normalise();
  e2.Normalise();
  Vector3 n;
  Vector3::Cross(n, e2, e1);
  n.Normalise();
  const Plane plane(n.x, n.y, n.z, -Vector3::Dot(n, tri[0]));
  if (!Ray_Plane(origin, dir, plane, out)) return false;
  return Point_Triangle(tri, n, out);
}

// Points on a face count as inside. In a box from 0 to 1, (2, -1, 0.5) gives kAboveX | kBelowY,
// which is 0x09.
int32_t Intersection::calc_outcode(const Vector3& min, const Vector3& max, const Vector3& p) {
  int32_t code = 0;
  if (p.x > max.x) {
    code |= kAboveX;
  } else if (p.x < min.x) {
    code |= kBelowX;
  }
  if (p.y > max.y) {
    code |= kAboveY;
  } else if (p.y < min.y) {
    code |= kBelowY;
  }
  if (p.z > max.z) {
    code |= kAboveZ;
  } else if (p.z < min.z) {
    code |= kBelowZ;
  }
  return code;
}

}  // namespace VUZ::CSG
