// 4x4 single-precision matrix of the engine (column-major: element (r, c) is value r + 4c) with an
// identity flag beside the values, so products with identity operands become copies and the
// getters of an identity answer from constants. Used by transforms, cameras, the 2D transform
// stack and picking. Stands on Vector3 and Vector4.
#pragma once

#include <cstdint>

#include "vuz/math/Vector3.h"
#include "vuz/math/Vector4.h"

namespace VUZ::Math {

class Matrix {
 public:
  // The identity with its flag set.
  constexpr Matrix()
      : m_fValues{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                  0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f},
        m_nFlags(kIdentityFlag) {}
  constexpr Matrix(const Matrix&) = default;
  constexpr Matrix& operator=(const Matrix&) = default;
  // Sixteen floats from p[offset] on; the flag is cleared.
  Matrix(const float* p, int offset);

  // Copies the values and the identity flag.
  void Copy(const Matrix& m) { *this = m; }
  // Sixteen floats from p[offset] on; the flag is cleared.
  void Set(const float* p, int offset);
  // Identity values with the flag set.
  void Identity();
  // Identity values; the flag keeps its state.
  void SetIdentityValues();
  constexpr bool IsIdentity() const { return (m_nFlags & kIdentityFlag) != 0; }
  float* GetValues() { return m_fValues; }
  const float* GetValues() const { return m_fValues; }
  void Transpose();

  // out = b x a (a applied first to a column vector). out may be a or b.
  static void Multiply1(Matrix& out, const Matrix& a, const Matrix& b);
  // out = m x v over all four rows (v when m is flagged). out may be v.
  static void Mult(Vector4& out, const Matrix& m, const Vector4& v);
  // The point (v, 1) through the matrix, divided by w when w^2 > 0.0001.
  Vector3 TransformPoint(const Vector3& v) const;
  // TransformPoint(n) - TransformPoint(0), normalised.
  Vector3 TransformNormal(const Vector3& n) const;
  // (x / w, y / w, z' / w) with w and z' from the bottom and third rows; no identity shortcut.
  void TransformPointZ(Vector3& out, const Vector3& v) const;

  // this = this x T(x, y, z).
  void Translate(float x, float y, float z);
  void SetPosition(float x, float y, float z);
  void SetPosition(const Vector3& v) { SetPosition(v.x, v.y, v.z); }
  Vector3 GetPosition() const;
  // Replace the rotation part (values 0-2, 4-6, 8-10) with a rotation about one axis; a flagged
  // matrix and an angle below 0.0001 in size leave the matrix alone.
  void RotateX(float a);
  void RotateY(float a);
  void RotateZ(float a);
  // Copies values 0-2, 4-6, 8-10 of r; flag cleared.
  void SetRotation(const Matrix& r);
  // Rotation part = RotateZ(z) x RotateY(y) x RotateX(x).
  void SetAngles(float x, float y, float z);
  void GetAngles(Vector3& out) const;
  // this = this x diag(x, y, z, 1).
  void SetScaling(float x, float y, float z);
  void SetScaling(const Vector3& v) { SetScaling(v.x, v.y, v.z); }
  // Lengths of columns 0, 1, 2.
  Vector3 GetScaling() const;
  // Basis with column 2 = dir (as given), column 1 = up made orthogonal, column 0 = right.
  void SetDirection(const Vector3& dir, const Vector3& up);
  void SetDirection(const Vector3& dir);
  Vector3 GetDirection() const;
  Vector3 GetUp() const;
  Vector3 GetRight() const;
  float Determinant() const;
  // Replaces the values by the adjugate divided by the determinant; a singular matrix keeps the
  // adjugate (the determinant is not divided by when it is 0).
  void Invert();
  Matrix Inverse() const;
  void SetOrtho(float l, float r, float b, float t, float n, float f);

  static const Matrix IDENTITY;

 private:
  static constexpr uint8_t kIdentityFlag = 0x01;

  void ClearIdentityFlag() { m_nFlags &= static_cast<uint8_t>(~kIdentityFlag); }
  // Rotation part from nine values in column-major order (c0 r0..r2, c1 ..., c2 ...).
  void SetRotationPart(const float* r9);

  float m_fValues[16];
  uint8_t m_nFlags;
};

inline constexpr Matrix Matrix::IDENTITY{};

}  // namespace VUZ::Math
