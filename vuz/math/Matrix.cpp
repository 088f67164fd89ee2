/*
 * Builds, combines, inverts and reads back 4x4 transforms, with a flag that lets an identity skip
 * the arithmetic. Methods that write values clear the flag, and the getters and products test it
 * before they touch the values. The rotation setters all funnel through SetRotationPart, which
 * overwrites the upper 3x3, whereas Translate and SetScaling multiply into what is there. The
 * order of calls therefore matters: rotation first, then scaling, or the scaling is lost.
 */
#include "vuz/math/Matrix.h"

#include <cmath>

namespace VUZ::Math {

namespace {

constexpr float kIdentityValues[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                                       0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};

// Element (r, c) of a column-major 4x4 array.
inline float At(const float* m, int r, int c) {
  return m[r + 4 * c];
}

// Determinant of the 3x3 minor of m that leaves out row skipRow and column skipCol.
float Minor3(const float* m, int skipRow, int skipCol) {
  int rows[3];
  int cols[3];
  for (int i = 0, k = 0; i < 4; ++i) {
    if (i != skipRow) rows[k++] = i;
  }
  for (int i = 0, k = 0; i < 4; ++i) {
    if (i != skipCol) cols[k++] = i;
  }
  auto e = [&](int r, int c) { return At(m, rows[r], cols[c]); };
  return e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) -
         e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
         e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
}

// Cofactor (r, c): the signed minor.
float Cofactor(const float* m, int r, int c) {
  const float minor = Minor3(m, r, c);
  return ((r + c) & 1) ? -minor : minor;
}

}  // namespace

Matrix::Matrix(const float* p, int offset) {
  Set(p, offset);
}

void Matrix::Set(const float* p, int offset) {
  for (int i = 0; i < 16; ++i) m_fValues[i] = p[offset + i];
  // Cleared even when the sixteen values happen to be the identity's; such a matrix simply takes
  // the full arithmetic path.
  ClearIdentityFlag();
}

void Matrix::Identity() {
  SetIdentityValues();
  m_nFlags |= kIdentityFlag;
}

void Matrix::SetIdentityValues() {
  for (int i = 0; i < 16; ++i) m_fValues[i] = kIdentityValues[i];
}

void Matrix::Transpose() {
  if (IsIdentity()) return;
  for (int r = 0; r < 4; ++r) {
    for (int c = r + 1; c < 4; ++c) {
      const float t = m_fValues[r + 4 * c];
      m_fValues[r + 4 * c] = m_fValues[c + 4 * r];
      m_fValues[c + 4 * r] = t;
    }
  }
}

void Matrix::Multiply1(Matrix& out, const Matrix& a, const Matrix& b) {
  if (a.IsIdentity()) {
    out = b;
    return;
  }
  if (b.IsIdentity()) {
    out = a;
    return;
  }
  // The product is gathered in a local array because out may be a or b, whose values are still
  // being read.
  float product[16];
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += At(b.m_fValues, r, k) * At(a.m_fValues, k, c);
      product[r + 4 * c] = sum;
    }
  }
  out.Set(product, 0);
}

void Matrix::Mult(Vector4& out, const Matrix& m, const Vector4& v) {
  if (m.IsIdentity()) {
    out = v;
    return;
  }
  const float* p = m.m_fValues;
  const Vector4 in = v;
  out.x = p[0] * in.x + p[4] * in.y + p[8] * in.z + p[12] * in.w;
  out.y = p[1] * in.x + p[5] * in.y + p[9] * in.z + p[13] * in.w;
  out.z = p[2] * in.x + p[6] * in.y + p[10] * in.z + p[14] * in.w;
  out.w = p[3] * in.x + p[7] * in.y + p[11] * in.z + p[15] * in.w;
}

Vector3 Matrix::TransformPoint(const Vector3& v) const {
  if (IsIdentity()) return v;
  Vector4 r;
  Mult(r, *this, Vector4(v));
  // Squaring covers both signs of w: the divide happens when w is more than 0.01 from 0, so w =
  // 0.005 leaves the result undivided.
  if (r.w * r.w > 0.0001f) {
    const float inv = 1.0f / r.w;
    return Vector3(r.x * inv, r.y * inv, r.z * inv);
  }
  return Vector3(r.x, r.y, r.z);
}

Vector3 Matrix::TransformNormal(const Vector3& n) const {
  if (IsIdentity()) return n;
  // Subtracting the transformed origin cancels the translation: with a move of (5, 0, 0), the
  // normal (0, 1, 0) gives (5, 1, 0) - (5, 0, 0) = (0, 1, 0).
  Vector3 result = TransformPoint(n) - TransformPoint(Vector3::ZERO);
  result.Normalise();
  return result;
}

void Matrix::TransformPointZ(Vector3& out, const Vector3& v) const {
  const float* p = m_fValues;
  const float w = p[3] * v.x + p[7] * v.y + p[11] * v.z + p[15];
  const float z = p[2] * v.x + p[6] * v.y + p[10] * v.z + p[14];
  out = Vector3(v.x / w, v.y / w, z / w);
}

void Matrix::Translate(float x, float y, float z) {
  if (IsIdentity()) {
    SetIdentityValues();
    m_fValues[12] = x;
    m_fValues[13] = y;
    m_fValues[14] = z;
    m_fValues[15] = 1.0f;
    ClearIdentityFlag();
    return;
  }
  // this x T(x, y, z) changes only the last column: it becomes this applied to (x, y, z, 1).
  float* p = m_fValues;
  // Each row reads just its own old last value, so updating in place is sound. The offset passes
  // through the existing columns: on a matrix that scales by 2, Translate(3, 0, 0) moves by 6,
  // while SetPosition(3, 0, 0) would store 3.
  for (int r = 0; r < 4; ++r) p[12 + r] = p[r] * x + p[4 + r] * y + p[8 + r] * z + p[12 + r];
  ClearIdentityFlag();
}

void Matrix::SetPosition(float x, float y, float z) {
  m_fValues[12] = x;
  m_fValues[13] = y;
  m_fValues[14] = z;
  m_fValues[15] = 1.0f;
  ClearIdentityFlag();
}

Vector3 Matrix::GetPosition() const {
  if (IsIdentity()) return Vector3::ZERO;
  return Vector3(m_fValues[12], m_fValues[13], m_fValues[14]);
}

// Overwrites the three columns, including any scaling they carried; the translation column and the
// bottom row stay. Clearing the flag is enough for a former identity, whose remaining values are
// already right.
void Matrix::SetRotationPart(const float* r9) {
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 3; ++r) m_fValues[r + 4 * c] = r9[r + 3 * c];
  }
  ClearIdentityFlag();
}

void Matrix::RotateX(float a) {
  if (IsIdentity() && std::fabs(a) < 0.0001f) return;
  const float c = std::cos(a);
  const float s = std::sin(a);
  // Listed column by column: column 1 is (0, c, -s), so a positive quarter turn takes +y to -z.
  // RotateY likewise takes +x to +z, and RotateZ takes +x to -y.
  const float r9[9] = {1.0f, 0.0f, 0.0f, 0.0f, c, -s, 0.0f, s, c};
  SetRotationPart(r9);
}

void Matrix::RotateY(float a) {
  if (IsIdentity() && std::fabs(a) < 0.0001f) return;
  const float c = std::cos(a);
  const float s = std::sin(a);
  const float r9[9] = {c, 0.0f, s, 0.0f, 1.0f, 0.0f, -s, 0.0f, c};
  SetRotationPart(r9);
}

void Matrix::RotateZ(float a) {
  if (IsIdentity() && std::fabs(a) < 0.0001f) return;
  const float c = std::cos(a);
  const float s = std::sin(a);
  const float r9[9] = {c, -s, 0.0f, s, c, 0.0f, 0.0f, 0.0f, 1.0f};
  SetRotationPart(r9);
}

void Matrix::SetRotation(const Matrix& r) {
  const float* p = r.m_fValues;
  // The nine values are copied out before the write, so r may be this matrix itself.
  const float r9[9] = {p[0], p[1], p[2], p[4], p[5], p[6], p[8], p[9], p[10]};
  SetRotationPart(r9);
}

void Matrix::SetAngles(float x, float y, float z) {
  Matrix rx;
  Matrix ry;
  Matrix rz;
  rx.RotateX(x);
  ry.RotateY(y);
  rz.RotateZ(z);
  // RotateZ(z) x RotateY(y) x RotateX(x): Multiply1(out, a, b) forms b x a.
  Matrix zy;
  Multiply1(zy, ry, rz);
  Matrix zyx;
  Multiply1(zyx, rx, zy);
  // Copying just the rotation part keeps this matrix's own position.
  SetRotation(zyx);
}

void Matrix::GetAngles(Vector3& out) const {
  if (IsIdentity()) {
    out = Vector3::ZERO;
    return;
  }
  // Read from the transpose: T(r, c) = value c + 4r of this matrix.
  const float* m = m_fValues;
  const float t0 = m[0], t1 = m[4], t2 = m[8], t4 = m[1], t5 = m[5], t6 = m[9], t10 = m[10];
  // Rounding can push a rotation element just past 1; asin would then give NaN.
  const float sine = t2 > 1.0f ? 1.0f : (t2 < -1.0f ? -1.0f : t2);
  out.y = -std::asin(sine);
  const float c = std::cos(out.y);
  // With y near a quarter turn its cosine vanishes and x and z turn about the same axis, so the
  // elements used above carry no angle. x is then fixed at 0 and z takes the whole turn.
  if (std::fabs(c) > 0.0001f) {
    out.x = -std::atan2(-t6 / c, t10 / c);
    out.z = std::atan2(-t1 / c, t0 / c);
  } else {
    out.x = 0.0f;
    out.z = std::atan2(t4, t5);
  }
}

void Matrix::SetScaling(float x, float y, float z) {
  ClearIdentityFlag();
  const float s[3] = {x, y, z};
  for (int c = 0; c < 3; ++c) {
    // Multiplies rather than replaces, so calls accumulate: 2 followed by 3 scales by 6.
    for (int r = 0; r < 4; ++r) m_fValues[r + 4 * c] *= s[c];
  }
}

Vector3 Matrix::GetScaling() const {
  if (IsIdentity()) return Vector3::UNIT;
  const float* m = m_fValues;
  // Lengths carry no sign, so an axis scaled by -2 reads back as 2.
  return Vector3(Vector3(m, 0).Length(), Vector3(m, 4).Length(), Vector3(m, 8).Length());
}

void Matrix::SetDirection(const Vector3& dir, const Vector3& up) {
  Vector3 right;
  Vector3::Cross(right, up, dir);
  right.Normalise();
  Vector3 newUp;
  Vector3::Cross(newUp, dir, right);
  newUp.Normalise();
  // Keeps column 1 in the upper half-space, even when the given up vector points downward.
  if (Vector3::Dot(newUp, Vector3::UNIT_Y) < 0.0f) Vector3::Neg(newUp, newUp);
  const float r9[9] = {right.x, right.y, right.z, newUp.x, newUp.y, newUp.z, dir.x, dir.y, dir.z};
  SetRotationPart(r9);
}

void Matrix::SetDirection(const Vector3& dir) {
  // An up vector parallel to dir would make the cross product zero and leave no right axis. For
  // dir (0, 1, 0) the dot product is 1, above 0.9999, so UNIT_Z is used. The threshold presumes a
  // dir of unit length.
  const Vector3& up =
      std::fabs(Vector3::Dot(dir, Vector3::UNIT_Y)) > 0.9999f ? Vector3::UNIT_Z : Vector3::UNIT_Y;
  SetDirection(dir, up);
}

Vector3 Matrix::GetDirection() const {
  if (IsIdentity()) return Vector3::UNIT_Z;
  return Vector3(m_fValues, 8);
}

Vector3 Matrix::GetUp() const {
  if (IsIdentity()) return Vector3::UNIT_Y;
  return Vector3(m_fValues, 4);
}

Vector3 Matrix::GetRight() const {
  if (IsIdentity()) return Vector3::UNIT_X;
  return Vector3(m_fValues, 0);
}

float Matrix::Determinant() const {
  if (IsIdentity()) return 1.0f;
  float det = 0.0f;
  for (int c = 0; c < 4; ++c) det += At(m_fValues, 0, c) * Cofactor(m_fValues, 0, c);
  return det;
}

void Matrix::Invert() {
  if (IsIdentity()) return;
  const float det = Determinant();
  float adjugate[16];
  // The adjugate is the transposed cofactor matrix: adj(r, c) = cofactor(c, r).
  for (int r = 0; r < 4; ++r) {
    // Written to a separate array because later cofactors still need the original values.
    for (int c = 0; c < 4; ++c) adjugate[r + 4 * c] = Cofactor(m_fValues, c, r);
  }
  if (det != 0.0f) {
    const float inv = 1.0f / det;
    for (float& v : adjugate) v *= inv;
  }
  Set(adjugate, 0);
}

Matrix Matrix::Inverse() const {
  Matrix copy(*this);
  copy.Invert();
  return copy;
}

void Matrix::SetOrtho(float l, float r, float b, float t, float n, float f) {
  for (float& v : m_fValues) v = 0.0f;
  // Maps l..r, b..t and z from -n to -f onto -1..1. With l = 0 and r = 800, x = 800 gives 800 *
  // 0.0025 - 1 = 1. The two bounds of each pair must differ, as their difference is a divisor.
  m_fValues[0] = 2.0f / (r - l);
  m_fValues[5] = 2.0f / (t - b);
  m_fValues[10] = -2.0f / (f - n);
  m_fValues[12] = -(r + l) / (r - l);
  m_fValues[13] = -(t + b) / (t - b);
  m_fValues[14] = -(f + n) / (f - n);
  m_fValues[15] = 1.0f;
  ClearIdentityFlag();
}

}  // namespace VUZ::Math
