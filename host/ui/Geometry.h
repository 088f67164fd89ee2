// Geometry: points, sizes, rectangles (with the null rectangle), colours and 2D affine
// transforms for the headless view tree. Rectangles are in points with the origin top left;
// a transform maps (x, y) to (a x + c y + tx, b x + d y + ty). Stands on nothing.
#pragma once

#include <cmath>
#include <limits>

namespace host::ui {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  Point origin;
  Size size;

  Rect() = default;
  Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
  // The null rectangle: no rectangle at all (infinite origin).
  static Rect Null() {
    const double inf = std::numeric_limits<double>::infinity();
    return Rect(inf, inf, 0, 0);
  }
  bool isNull() const { return std::isinf(origin.x) || std::isinf(origin.y); }
  double minX() const { return origin.x; }
  double minY() const { return origin.y; }
  double maxX() const { return origin.x + size.width; }
  double maxY() const { return origin.y + size.height; }
  double width() const { return size.width; }
  double height() const { return size.height; }
  Point center() const { return {origin.x + size.width / 2, origin.y + size.height / 2}; }
  Rect offset(double dx, double dy) const {
    return Rect(origin.x + dx, origin.y + dy, size.width, size.height);
  }
  bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
  bool operator==(const Rect&) const = default;
};

struct Color {
  double r = 0, g = 0, b = 0, a = 0;
  static Color Clear() { return {0, 0, 0, 0}; }
  static Color Black(double alpha = 1) { return {0, 0, 0, alpha}; }
  static Color White(double alpha = 1) { return {1, 1, 1, alpha}; }
  static Color Gray(double alpha = 1) { return {0.5, 0.5, 0.5, alpha}; }
  bool operator==(const Color&) const = default;
};

struct Transform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static Transform Identity() { return {}; }
  static Transform Rotation(double radians) {
    const double s = std::sin(radians), co = std::cos(radians);
    // Snap the quarter turns so that rotated layouts stay exact.
    auto snap = [](double v) {
      return std::fabs(v) < 1e-12 ? 0.0 : (std::fabs(std::fabs(v) - 1) < 1e-12 ? std::round(v) : v);
    };
    return {snap(co), snap(s), snap(-s), snap(co), 0, 0};
  }
  static Transform Scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static Transform Translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
  // This transform followed by `then` (applied after it).
  Transform concat(const Transform& then) const {
    return {a * then.a + b * then.c,
            a * then.b + b * then.d,
            c * then.a + d * then.c,
            c * then.b + d * then.d,
            tx * then.a + ty * then.c + then.tx,
            tx * then.b + ty * then.d + then.ty};
  }
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // The smallest upright rectangle holding the transformed rectangle.
  Rect apply(const Rect& r) const {
    const Point corners[4] = {apply(r.origin), apply(Point{r.maxX(), r.minY()}), apply(Point{r.minX(), r.maxY()}),
                              apply(Point{r.maxX(), r.maxY()})};
    double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
    for (const Point& p : corners) {
      x0 = std::fmin(x0, p.x), x1 = std::fmax(x1, p.x), y0 = std::fmin(y0, p.y), y1 = std::fmax(y1, p.y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
  }
  bool invertible() const { return std::fabs(a * d - b * c) > 1e-12; }
  Transform inverted() const {
    const double det = a * d - b * c;
    return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
  }
  bool isIdentity() const { return *this == Transform(); }
  bool operator==(const Transform&) const = default;
};

}  // namespace host::ui
