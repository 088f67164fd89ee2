// Two-component single-precision vector of the 2D layer, the splines and the input code.
// A plain value type with in-place arithmetic; stands on Utils for its square roots.
#pragma once

namespace VUZ::Math {

class Vector2 {
 public:
  float x;
  float y;

  constexpr Vector2() : x(0.0f), y(0.0f) {}
  constexpr Vector2(float fx, float fy) : x(fx), y(fy) {}
  // Reads p[0] and p[1].
  explicit Vector2(const float* p) : x(p[0]), y(p[1]) {}
  constexpr Vector2(const Vector2&) = default;
  constexpr Vector2& operator=(const Vector2&) = default;

  // Exact comparison of both components.
  constexpr bool operator==(const Vector2& v) const { return x == v.x && y == v.y; }

  void Add(const Vector2& a, const Vector2& b) {
    x = a.x + b.x;
    y = a.y + b.y;
  }
  void Add(const Vector2& v) {
    x += v.x;
    y += v.y;
  }
  void Sub(const Vector2& a, const Vector2& b) {
    x = a.x - b.x;
    y = a.y - b.y;
  }
  void Mult(float s) {
    x *= s;
    y *= s;
  }
  void Mult(const Vector2& v, float s) {
    x = v.x * s;
    y = v.y * s;
  }
  // No check of s: division by zero follows float arithmetic.
  void Div(float s) {
    x /= s;
    y /= s;
  }

  float Length() const;
  static float Dist(const Vector2& a, const Vector2& b);
  // Divides by the length unless the length is below 0.0001 (then the vector stays as it is).
  void Normalise();

  static const Vector2 ZERO;
};

inline constexpr Vector2 Vector2::ZERO{0.0f, 0.0f};

}  // namespace VUZ::Math
