// DRect and RRect: edge arithmetic, containment and the segment test.
#include "vuz/types/Rect.h"

#include <algorithm>

namespace VUZ::Types {

void DRect::Set(int l, int t, int r, int b) {
  left = l;
  top = t;
  right = r;
  bottom = b;
}

bool DRect::Contains(int x, int y) const {
  return left <= x && x <= right && top <= y && y <= bottom;
}

void DRect::SetPosition(int x, int y) {
  SetPosX(x);
  SetPosY(y);
}

void DRect::SetPosX(int x) {
  right += x - left;
  left = x;
}

void DRect::SetPosY(int y) {
  bottom += y - top;
  top = y;
}

void DRect::SetSize(int w, int h) {
  right = left + w;
  bottom = top + h;
}

void DRect::Offset(int dx, int dy) {
  left += dx;
  right += dx;
  top += dy;
  bottom += dy;
}

void DRect::Inflate(int dx, int dy) {
  left -= dx;
  top -= dy;
  right += dx;
  bottom += dy;
}

void DRect::Combine(const DRect& a, const DRect& b) {
  Set(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
      std::max(a.bottom, b.bottom));
}

void DRect::Intersect(const DRect& a, const DRect& b) {
  Set(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
      std::min(a.bottom, b.bottom));
}

void RRect::Set(float l, float t, float r, float b) {
  left = l;
  top = t;
  right = r;
  bottom = b;
}

bool RRect::Contains(float x, float y) const {
  return left <= x && x <= right && top <= y && y <= bottom;
}

void RRect::Offset(float dx, float dy) {
  left += dx;
  right += dx;
  top += dy;
  bottom += dy;
}

RRect& RRect::Combine(const RRect& a, const RRect& b) {
  Set(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
      std::max(a.bottom, b.bottom));
  return *this;
}

// General case: the line's y over the rectangle's x range, [low, high], is cut to the segment's own y
// range; the segment meets the rectangle when what is left is a proper interval that overlaps
// [top, bottom]. A horizontal segment leaves an empty interval and so never meets it.
// Vertical case: the segment lies at x = x1; it meets the rectangle when x1 is within [left, right]
// and its y range, taken in either direction, overlaps [top, bottom] (edges included).
bool RRect::lineIntersects(float x1, float y1, float x2, float y2) const {
  if (x1 != x2) {
    float m = (y2 - y1) / (x2 - x1);
    float c = y1 - m * x1;
    float low;
    float high;
    if (m > 0) {
      low = m * left + c;
      high = m * right + c;
    } else {
      low = m * right + c;
      high = m * left + c;
    }
    float lo = std::min(y1, y2);
    float hi = std::max(y1, y2);
    float A = std::max(low, lo);
    float B = std::min(high, hi);
    return A < B && B >= top && A <= bottom;
  }
  if (x1 < left || x1 > right) return false;
  float lo = std::min(y1, y2);
  float hi = std::max(y1, y2);
  return lo <= bottom && hi >= top;
}

}  // namespace VUZ::Types
