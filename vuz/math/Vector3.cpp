/*
 * Does component-wise arithmetic and the cross product, and takes lengths through Utils, whose
 * Sqrt returns 0 for a zero vector where InvSqrt would give infinity.
 */
#include "vuz/math/Vector3.h"

#include "vuz/math/Utils.h"

namespace VUZ::Math {

Vector3& Vector3::Add(Vector3& out, const Vector3& a, const Vector3& b) {
  out = Vector3(a.x + b.x, a.y + b.y, a.z + b.z);
  return out;
}

Vector3& Vector3::Sub(Vector3& out, const Vector3& a, const Vector3& b) {
  out = Vector3(a.x - b.x, a.y - b.y, a.z - b.z);
  return out;
}

Vector3& Vector3::Div(Vector3& out, const Vector3& v, float s) {
  out = Vector3(v.x / s, v.y / s, v.z / s);
  return out;
}

// Right-handed: UNIT_X cross UNIT_Y gives UNIT_Z. The temporary matters for Cross(v, v, w), where
// writing x first would spoil the y and z terms that still read it.
Vector3& Vector3::Cross(Vector3& out, const Vector3& a, const Vector3& b) {
  out = Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
  return out;
}

Vector3& Vector3::Neg(Vector3& out, const Vector3& v) {
  out = Vector3(-v.x, -v.y, -v.z);
  return out;
}

// Only b is scaled here, while AddV_MulS scales the sum: components 1 and 2 with s = 3 give 7 here
// and 9 there.
Vector3& Vector3::MulS_Add(Vector3& out, const Vector3& a, const Vector3& b, float s) {
  out = Vector3(a.x + b.x * s, a.y + b.y * s, a.z + b.z * s);
  return out;
}

Vector3& Vector3::AddV_MulS(Vector3& out, const Vector3& a, const Vector3& b, float s) {
  out = Vector3((a.x + b.x) * s, (a.y + b.y) * s, (a.z + b.z) * s);
  return out;
}

Vector3& Vector3::SubV_MulS(Vector3& out, const Vector3& a, const Vector3& b, float s) {
  out = Vector3((a.x - b.x) * s, (a.y - b.y) * s, (a.z - b.z) * s);
  return out;
}

// Each component is chosen separately, so the result may equal neither input: (1, 5, 0) and (2, 3,
// 0) give (1, 3, 0).
Vector3 Vector3::Min(const Vector3& a, const Vector3& b) {
  return Vector3(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z);
}

Vector3 Vector3::Max(const Vector3& a, const Vector3& b) {
  return Vector3(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z);
}

float Vector3::Length() const {
  return Utils::Sqrt(LengthSquared());
}

float Vector3::Distance(const Vector3& v) const {
  const float dx = x - v.x;
  const float dy = y - v.y;
  const float dz = z - v.z;
  return Utils::Sqrt(dx * dx + dy * dy + dz * dz);
}

void Vector3::Normalise() {
  const float squared = LengthSquared();
  // The limit applies to the squared length, so vectors shorter than about 0.01 stay unscaled:
  // (0.005, 0, 0) has 0.000025. It also keeps zero away from the unguarded InvSqrt.
  if (squared < 0.0001f) return;
  const float inv = Utils::InvSqrt(squared);
  x *= inv;
  y *= inv;
  z *= inv;
}

}  // namespace VUZ::Math
