/*
 * Treats the matrix as the real state and derives angles and scaling from it on demand. Setters
 * that replace the rotation read the scaling first, overwrite the matrix, put the scaling back,
 * then refresh or drop the caches and stamp the frame. Writes made directly through GetMatrix()
 * bypass both the caches and the stamp.
 */
#include "vuz/math/Transform.h"

#include "vuz/math/FrameCounters.h"

namespace VUZ::Math {

Transform::Transform()
    : m_fAngles{0.0f, 0.0f, 0.0f},
      m_bAnglesValid(true),
      m_vScaling(Vector3::UNIT),
      m_bScalingValid(true),
      m_nChangeStamp(-1) {}

// The zero scaling and angles are placeholders: with both flags false they are measured from the
// matrix before being returned. Unlike assignment, copying keeps the source's stamp.
Transform::Transform(const Transform& t)
    : m_Matrix(t.m_Matrix),
      m_fAngles{0.0f, 0.0f, 0.0f},
      m_bAnglesValid(false),
      m_vScaling(Vector3::ZERO),
      m_bScalingValid(false),
      m_nChangeStamp(t.m_nChangeStamp) {}

Transform& Transform::operator=(const Transform& t) {
  SetTotalMatrix(t.m_Matrix);
  return *this;
}

Transform& Transform::operator=(const Matrix& m) {
  SetTotalMatrix(m);
  return *this;
}

void Transform::SetTotalMatrix(const Matrix& m) {
  // Set() copies the values and leaves the identity flag clear.
  m_Matrix.Set(m.GetValues(), 0);
  InvalidateCaches();
  Stamp();
}

// Position plays no part in the angles or column lengths, so both caches stay valid here and in
// Translate.
void Transform::SetPosition(float x, float y, float z) {
  m_Matrix.SetPosition(x, y, z);
  Stamp();
}

void Transform::Translate(const Vector3& v) {
  m_Matrix.Translate(v.x, v.y, v.z);
  Stamp();
}

void Transform::Rotate(float angle, int axis) {
  Matrix r;
  switch (axis) {
    case 0:
      r.RotateX(angle);
      break;
    case 1:
      r.RotateY(angle);
      break;
    case 2:
      r.RotateZ(angle);
      break;
    // The matrix is still multiplied, the caches dropped and the change stamped for an unknown
    // axis.
    default:
      break;
  }
  Matrix::Multiply1(m_Matrix, m_Matrix, r);
  InvalidateCaches();
  Stamp();
}

void Transform::SetRotation(const Quaternion& q) {
  // Must be read before the matrix is overwritten; a stale cache would otherwise be filled from
  // the new rotation.
  const Vector3 s = GetScaling();
  m_Matrix.SetRotation(q.ToMatrix());
  ReapplyScaling(s);
  // The quaternion is taken as given; a non-unit one changes the column lengths, so the scaling is
  // measured again on the next read.
  InvalidateCaches();
  Stamp();
}

void Transform::SetAngles(float x, float y, float z) {
  const Vector3 s = GetScaling();
  // The given angles go straight into the cache, so SetAngles(7, 0, 0) reads back as 7 rather than
  // as an equivalent angle extracted from the matrix.
  m_fAngles[0] = x;
  m_fAngles[1] = y;
  m_fAngles[2] = z;
  m_bAnglesValid = true;
  m_Matrix.SetAngles(x, y, z);
  m_Matrix.SetScaling(s);
  m_vScaling = s;
  m_bScalingValid = true;
  Stamp();
}

void Transform::GetAngles(Vector3& out) {
  if (!m_bAnglesValid) {
    const Vector3 s = GetScaling();
    // Angles are extracted from unit-length axes, so the scaling is taken out for the moment.
    // SetScaling below puts it back and also stamps, so a read that misses the cache moves the
    // change stamp.
    RemoveScaling();
    Vector3 angles;
    m_Matrix.GetAngles(angles);
    m_fAngles[0] = angles.x;
    m_fAngles[1] = angles.y;
    m_fAngles[2] = angles.z;
    m_bAnglesValid = true;
    SetScaling(s);
  }
  out = Vector3(m_fAngles[0], m_fAngles[1], m_fAngles[2]);
}

Vector3 Transform::GetAngles() {
  Vector3 out;
  GetAngles(out);
  return out;
}

Vector3 Transform::GetScaling() {
  if (!m_bScalingValid) {
    m_vScaling = m_Matrix.GetScaling();
    m_bScalingValid = true;
  }
  return m_vScaling;
}

void Transform::SetScaling(float x, float y, float z) {
  // Dividing out the old scaling first makes the new one absolute: going from 2 to 3 gives 3, not
  // 6.
  if (!GetScaling().Equals(Vector3::UNIT)) RemoveScaling();
  m_Matrix.SetScaling(x, y, z);
  m_bScalingValid = false;
  Stamp();
}

void Transform::RemoveScaling() {
  const Vector3 s = GetScaling();
  if (!m_Matrix.IsIdentity() && !s.Equals(Vector3::UNIT)) {
    float* m = m_Matrix.GetValues();
    const float axis[3] = {s.x, s.y, s.z};
    for (int c = 0; c < 3; ++c) {
      // A column scaled to nothing has no direction left to recover; dividing it by 0 would only
      // fill the matrix with NaN.
      if (axis[c] == 0.0f) continue;
      // Column c starts at m[4 * c], so a scaling of (2, 1, 1) halves m[0], m[1] and m[2] and
      // leaves the fourth row and column alone.
      for (int r = 0; r < 3; ++r) m[r + 4 * c] /= axis[c];
    }
  }
  m_vScaling = Vector3::UNIT;
  m_bScalingValid = true;
}

void Transform::SetDirection(const Vector3& dir) {
  const Vector3 s = GetScaling();
  m_Matrix.SetDirection(dir);
  ReapplyScaling(s);
  InvalidateCaches();
  Stamp();
}

void Transform::SetDirection(const Vector3& dir, const Vector3& up) {
  const Vector3 s = GetScaling();
  m_Matrix.SetDirection(dir, up);
  ReapplyScaling(s);
  InvalidateCaches();
  Stamp();
}

Vector3 Transform::GetDirection() {
  const Vector3 s = GetScaling();
  Vector3 dir = m_Matrix.GetDirection();
  // With a z scaling of 4, a column (0, 0, 4) comes back as (0, 0, 1). A zero scaling skips the
  // division and returns the column as it is.
  if (s.z != 0.0f) Vector3::Div(dir, dir, s.z);
  return dir;
}

void Transform::Stamp() {
  m_nChangeStamp = VESTRA_FRAME_ID;
}

void Transform::InvalidateCaches() {
  m_bAnglesValid = false;
  m_bScalingValid = false;
}

void Transform::ReapplyScaling(const Vector3& s) {
  if (!s.Equals(Vector3::UNIT)) m_Matrix.SetScaling(s);
}

}  // namespace VUZ::Math
