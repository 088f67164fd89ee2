// BoundingVolume: axis-aligned box, derived sphere and corner cache of a scene entity.
#include "vuz/render/BoundingVolume.h"

#include "vuz/math/Intersection.h"
#include "vuz/render/VertexData.h"

namespace VUZ::Render {

using VUZ::Math::Matrix;
using VUZ::Math::Vector3;

// Keeps an axis-aligned box as two corners, with a centre and a radius derived from them. The
// Compute overloads and Compose set the box, refresh the centre and mark the radius stale, and
// GetRadius works it out when asked. The corner cache is scratch space that Transform and Compose
// overwrite, so it need not match the current box.
BoundingVolume::BoundingVolume() {
  Reset();
}

BoundingVolume::BoundingVolume(const BoundingVolume* other) {
  if (other == nullptr) {
    Reset();
    return;
  }
  *this = *other;
}

void BoundingVolume::Reset() {
  m_vMin = Vector3::MAX;
  m_vMax = Vector3::MIN;
  m_vCenter = Vector3::ZERO;
  m_fRadius = -1.0f;
  m_bValid = false;
}

void BoundingVolume::Copy(const BoundingVolume* other) {
  if (other == nullptr) return;
  m_bValid = other->m_bValid;
  m_vMin = other->m_vMin;
  m_vMax = other->m_vMax;
  m_fRadius = other->m_fRadius;
  m_vCenter = other->m_vCenter;
}

Vector3 BoundingVolume::GetMin() const {
  return m_bValid ? m_vMin : Vector3(-0.5f, -0.5f, -0.5f);
}

Vector3 BoundingVolume::GetMax() const {
  return m_bValid ? m_vMax : Vector3(0.5f, 0.5f, 0.5f);
}

Vector3 BoundingVolume::GetSize() const {
  return GetMax() - GetMin();
}

float BoundingVolume::GetRadius() {
  // A negative radius means stale. A box from (0, 0, 0) to (2, 4, 4) has a diagonal of 6, so the
  // radius becomes 3 and is kept until the box changes.
  if (m_fRadius < 0.0f) m_fRadius = GetSize().Length() * 0.5f;
  return m_fRadius;
}

void BoundingVolume::ComputeSphere() {
  m_vCenter =
      Vector3((m_vMin.x + m_vMax.x) * 0.5f, (m_vMin.y + m_vMax.y) * 0.5f, (m_vMin.z + m_vMax.z) * 0.5f);
  m_fRadius = -1.0f;
}

void BoundingVolume::Compute(const VertexData* data, const Matrix& m) {
  m_bValid = false;
  if (data == nullptr) return;
  m_vMin = Vector3::MAX;
  m_vMax = Vector3::MIN;
  const int vertexCount = data->GetVertexCount();
  const VertexData::Vertex* vertices = data->GetVertexBuffer(0);
  auto extend = [&](int v) {
    if (v < 0 || v >= vertexCount) return;
    const Vector3 p = m.TransformPoint(vertices[v].m_vPosition);
    m_vMin = Vector3::Min(m_vMin, p);
    m_vMax = Vector3::Max(m_vMax, p);
    // Set only once a vertex in range has been folded in, so a mesh without one leaves just the
    // seeds in min and max, hidden behind the invalid flag.
    m_bValid = true;
  };
  if (data->GetIndicesCount() > 0) {
    const uint16_t* indices = data->GetIndexBuffer();
    for (int i = 0; i < data->GetIndicesCount(); ++i) extend(indices[i]);
  } else {
    for (int v = 0; v < vertexCount; ++v) extend(v);
  }
  ComputeSphere();
}

void BoundingVolume::Compute(const Vector3* points, int count) {
  m_bValid = false;
  if (points == nullptr) return;
  m_vMin = Vector3::MAX;
  m_vMax = Vector3::MIN;
  for (int i = 0; i < count; ++i) {
    m_vMin = Vector3::Min(m_vMin, points[i]);
    m_vMax = Vector3::Max(m_vMax, points[i]);
  }
  m_bValid = true;
  ComputeSphere();
}

void BoundingVolume::Transform(const Matrix& m) {
  if (m.IsIdentity()) return;
  // All eight corners are moved because a rotation can make any of them the new extreme: -1..1 in
  // x and y turned 45 degrees about z becomes about -1.41..1.41. Repeated turns can keep growing
  // the box, so start from the untransformed one where possible.
  GetCorners(m_vCorners);
  for (Vector3& corner : m_vCorners) corner = m.TransformPoint(corner);
  Compute(m_vCorners, kCornerCount);
}

void BoundingVolume::GetCorners(Vector3* out) const {
  const Vector3 lo = GetMin();
  const Vector3 hi = GetMax();
  out[0] = Vector3(lo.x, hi.y, hi.z);
  out[1] = Vector3(lo.x, hi.y, lo.z);
  out[2] = Vector3(hi.x, hi.y, lo.z);
  out[3] = Vector3(hi.x, hi.y, hi.z);
  out[4] = Vector3(hi.x, lo.y, hi.z);
  out[5] = Vector3(hi.x, lo.y, lo.z);
  out[6] = Vector3(lo.x, lo.y, lo.z);
  out[7] = Vector3(lo.x, lo.y, hi.z);
}

void BoundingVolume::Compose(BoundingVolume* other) {
  if (other == nullptr || !other->m_bValid) return;
  if (m_bValid) {
    // Fills the other volume's cache, which is why that parameter is not const; its box stays
    // unchanged.
    other->GetCorners(other->m_vCorners);
    for (const Vector3& corner : other->m_vCorners) {
      m_vMin = Vector3::Min(m_vMin, corner);
      m_vMax = Vector3::Max(m_vMax, corner);
    }
    ComputeSphere();
    return;
  }
  m_bValid = true;
  m_vMin = other->GetMin();
  m_vMax = other->GetMax();
  m_vCenter = other->GetCenter();
  m_fRadius = -1.0f;
  other->GetCorners(m_vCorners);
}

bool BoundingVolume::IntersectRay(const VUZ::Math::Ray& ray, Vector3& hit) const {
  if (!m_bValid) return false;
  return VUZ::CSG::Intersection::Ray_BoundingBox(m_vMin, m_vMax, ray.origin, ray.direction, hit);
}

}  // namespace VUZ::Render
