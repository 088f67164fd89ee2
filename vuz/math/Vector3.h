// Three-component single-precision vector used by the matrix, the intersection tests, the scene
// graph and the meshes. Static operations write their first argument and return it; the output
// may alias an input, since every input is read before the output is written. Stands on Utils.
#pragma once

namespace VUZ::Math {

class Vector3 {
 public:
  float x;
  float y;
  float z;

  constexpr Vector3() : x(0.0f), y(0.0f), z(0.0f) {}
  constexpr Vector3(float fx, float fy, float fz) : x(fx), y(fy), z(fz) {}
  // Reads p[0..2].
  explicit Vector3(const float* p) : x(p[0]), y(p[1]), z(p[2]) {}
  // Reads p[offset..offset+2].
  Vector3(const float* p, int offset) : x(p[offset]), y(p[offset + 1]), z(p[offset + 2]) {}
  constexpr Vector3(const Vector3&) = default;
  constexpr Vector3& operator=(const Vector3&) = default;

  static Vector3& Add(Vector3& out, const Vector3& a, const Vector3& b);
  static Vector3& Sub(Vector3& out, const Vector3& a, const Vector3& b);
  // out = v / s; no check of s.
  static Vector3& Div(Vector3& out, const Vector3& v, float s);
  static Vector3& Cross(Vector3& out, const Vector3& a, const Vector3& b);
  static Vector3& Neg(Vector3& out, const Vector3& v);
  // out = a + b * s.
  static Vector3& MulS_Add(Vector3& out, const Vector3& a, const Vector3& b, float s);
  // out = (a + b) * s.
  static Vector3& AddV_MulS(Vector3& out, const Vector3& a, const Vector3& b, float s);
  // out = (a - b) * s.
  static Vector3& SubV_MulS(Vector3& out, const Vector3& a, const Vector3& b, float s);
  static float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  static Vector3 Min(const Vector3& a, const Vector3& b);
  static Vector3 Max(const Vector3& a, const Vector3& b);

  float Length() const;
  float LengthSquared() const { return x * x + y * y + z * z; }
  float Distance(const Vector3& v) const;
  // Exact comparison of all three components.
  bool Equals(const Vector3& v) const { return x == v.x && y == v.y && z == v.z; }
  // Scales to unit length unless the squared length is below 0.0001 (then it stays as it is).
  void Normalise();

  // Value-returning conveniences over the named operations.
  constexpr bool operator==(const Vector3& v) const { return x == v.x && y == v.y && z == v.z; }
  constexpr Vector3 operator+(const Vector3& v) const { return Vector3(x + v.x, y + v.y, z + v.z); }
  constexpr Vector3 operator-(const Vector3& v) const { return Vector3(x - v.x, y - v.y, z - v.z); }
  constexpr Vector3 operator-() const { return Vector3(-x, -y, -z); }
  constexpr Vector3 operator*(float s) const { return Vector3(x * s, y * s, z * s); }

  static const Vector3 ZERO;
  static const Vector3 UNIT;
  static const Vector3 UNIT_X;
  static const Vector3 UNIT_Y;
  static const Vector3 UNIT_Z;
  // Seeds of bounding-box searches: beyond any coordinate the engine uses.
  static const Vector3 MIN;
  static const Vector3 MAX;
};

// Constant-initialised, so they are valid in every static initialiser of the program.
inline constexpr Vector3 Vector3::ZERO{0.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::UNIT{1.0f, 1.0f, 1.0f};
inline constexpr Vector3 Vector3::UNIT_X{1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::UNIT_Y{0.0f, 1.0f, 0.0f};
inline constexpr Vector3 Vector3::UNIT_Z{0.0f, 0.0f, 1.0f};
inline constexpr Vector3 Vector3::MIN{-65536.0f, -65536.0f, -65536.0f};
inline constexpr Vector3 Vector3::MAX{65536.0f, 65536.0f, 65536.0f};

}  // namespace VUZ::Math
