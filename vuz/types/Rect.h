// DRect and RRect: the integer rectangle of the GUI and the 2D layer and the float rectangle of the
// game and the animated sprites. Edges are left, top, right, bottom; right and bottom belong to the
// rectangle. Plain value types; stand on nothing.
#pragma once

#include <cstdint>

namespace VUZ::Types {

class DRect {
 public:
  DRect() = default;
  // Position and size: right = x + w, bottom = y + h.
  DRect(int x, int y, int w, int h) : left(x), top(y), right(x + w), bottom(y + h) {}
  DRect(const DRect&) = default;
  DRect& operator=(const DRect&) = default;

  void Set(const DRect& o) { *this = o; }
  // The four edges (not a size).
  void Set(int l, int t, int r, int b);

  int GetWidth() const { return right - left; }
  int GetHeight() const { return bottom - top; }
  int GetCenterX() const { return (left + right) / 2; }
  // Inclusive on all four edges.
  bool Contains(int x, int y) const;

  // Moves the rectangle, keeping its size.
  void SetPosition(int x, int y);
  void SetPosX(int x);
  void SetPosY(int y);
  void SetSize(int w, int h);
  void Offset(int dx, int dy);
  void Inflate(int dx, int dy);
  // Bounding box of a and b.
  void Combine(const DRect& a, const DRect& b);
  // Overlap of a and b; disjoint inputs give an inverted rectangle that contains nothing.
  void Intersect(const DRect& a, const DRect& b);

  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

class RRect {
 public:
  RRect() = default;
  RRect(const RRect&) = default;
  RRect& operator=(const RRect&) = default;

  void Set(const RRect& o) { *this = o; }
  void Set(float l, float t, float r, float b);

  float GetX() const { return left; }
  float GetY() const { return top; }
  float GetX2() const { return right; }
  float GetY2() const { return bottom; }
  float GetWidth() const { return right - left; }
  float GetHeight() const { return bottom - top; }
  float GetCenterX() const { return (left + right) / 2.0f; }
  float GetCenterY() const { return (top + bottom) / 2.0f; }
  // Inclusive on all four edges.
  bool Contains(float x, float y) const;
  void Offset(float dx, float dy);
  // Bounding box of a and b.
  RRect& Combine(const RRect& a, const RRect& b);
  // Whether the segment (x1, y1)-(x2, y2) meets the rectangle (see Rect.cpp).
  bool lineIntersects(float x1, float y1, float x2, float y2) const;

  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
};

}  // namespace VUZ::Types
