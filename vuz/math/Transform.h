// The transform of a scene entity: one Matrix plus cached Euler angles and per-axis scaling, and a
// change stamp holding the frame id (VESTRA_FRAME_ID) of its last change, which the scene compares
// to decide what to recompute. Every mutator except RemoveScaling stamps. Stands on Matrix,
// Quaternion and the frame counters.
#pragma once

#include <cstdint>

#include "vuz/math/Matrix.h"
#include "vuz/math/Quaternion.h"
#include "vuz/math/Vector3.h"

namespace VUZ::Math {

class Transform {
 public:
  // Identity (flag set), angles (0, 0, 0) and scaling (1, 1, 1) valid, stamp -1.
  Transform();
  // Matrix copied with its flag and the stamp copied; both caches invalid.
  Transform(const Transform& t);
  // Copy the values with the identity flag cleared, invalidate both caches, stamp.
  Transform& operator=(const Transform& t);
  Transform& operator=(const Matrix& m);
  void SetTotalMatrix(const Matrix& m);

  Matrix& GetMatrix() { return m_Matrix; }
  const Matrix& GetMatrix() const { return m_Matrix; }
  int32_t GetChangeStamp() const { return m_nChangeStamp; }
  void SetChangeStamp(int32_t stamp) { m_nChangeStamp = stamp; }

  void SetPosition(float x, float y, float z);
  void SetPosition(const Vector3& v) { SetPosition(v.x, v.y, v.z); }
  void Translate(const Vector3& v);
  // matrix = R x matrix, R a rotation about axis 0 (x), 1 (y) or 2 (z); other axes rotate nothing.
  void Rotate(float angle, int axis);
  // Rotation part from the quaternion, with the previous scaling applied again.
  void SetRotation(const Quaternion& q);
  // Rotation part from Euler angles, keeping the scaling.
  void SetAngles(float x, float y, float z);
  void GetAngles(Vector3& out);
  Vector3 GetAngles();
  // Per-axis scaling (lengths of the matrix columns), cached.
  Vector3 GetScaling();
  void SetScaling(float x, float y, float z);
  void SetScaling(const Vector3& v) { SetScaling(v.x, v.y, v.z); }
  void SetScaling(float s) { SetScaling(s, s, s); }
  // Divides the scaling out of the rotation part (column by column) so its axes have unit length.
  void RemoveScaling();
  // Basis from a direction (and up hint), keeping the previous scaling.
  void SetDirection(const Vector3& dir);
  void SetDirection(const Vector3& dir, const Vector3& up);
  // Column 2 of the matrix with the z scaling divided out.
  Vector3 GetDirection();

  Matrix m_Matrix;
  float m_fAngles[3];
  bool m_bAnglesValid;
  Vector3 m_vScaling;
  bool m_bScalingValid;
  int32_t m_nChangeStamp;

 private:
  void Stamp();
  void InvalidateCaches();
  // Applies the scaling s to the rotation part again unless it is exactly (1, 1, 1).
  void ReapplyScaling(const Vector3& s);
};

}  // namespace VUZ::Math
