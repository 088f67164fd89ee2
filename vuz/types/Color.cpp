// Color: packing and channel arithmetic.
#include "vuz/types/Color.h"

namespace VUZ::Types {

namespace {

// Converts colours between four bytes and one packed int, and does channel arithmetic in int or
// float before narrowing back to bytes. capByte limits only the top: a negative value would wrap,
// so scale factors must not be negative.
uint8_t capByte(int v) {
  return static_cast<uint8_t>(v >= 256 ? 255 : v);
}

}  // namespace

int Color::GetARGB() const {
  // Widening to uint32_t first keeps an alpha of 128 or more from overflowing a signed shift.
  // Color(55, 49, 0, 255) packs to 0xFF373100.
  return static_cast<int>(static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 |
                          static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b));
}

Color& Color::SetARGB(int argb) {
  uint32_t v = static_cast<uint32_t>(argb);
  a = static_cast<uint8_t>(v >> 24);
  r = static_cast<uint8_t>(v >> 16);
  g = static_cast<uint8_t>(v >> 8);
  b = static_cast<uint8_t>(v);
  return *this;
}

Color Color::operator*(const Color& o) const {
  // 65025 is 255 * 255: 200 modulated by 128 at alpha 255 gives 100.
  return Color(static_cast<uint8_t>(r * o.r * o.a / 65025), static_cast<uint8_t>(g * o.g * o.a / 65025),
               static_cast<uint8_t>(b * o.b * o.a / 65025), a);
}

Color Color::operator*(float f) const {
  return Color(capByte(static_cast<int>(r * f)), capByte(static_cast<int>(g * f)),
               capByte(static_cast<int>(b * f)), a);
}

Color& Color::operator+=(const Color& o) {
  r = capByte(r + o.r);
  g = capByte(g + o.g);
  b = capByte(b + o.b);
  a = capByte(a + o.a);
  return *this;
}

uint8_t Color::Intensity() const {
  return static_cast<uint8_t>((r + g + b) / 3);
}

Color Color::Interpolate(const Color& from, const Color& to, float t) {
  auto mix = [t](uint8_t x, uint8_t y) {
    int diff = static_cast<int>(y) - static_cast<int>(x);
    // From 200 to 100 at t = 0.25 gives 175. t is not limited here; within 0 to 1 the result fits
    // a byte.
    return static_cast<uint8_t>(static_cast<int>(static_cast<float>(diff) * t + static_cast<float>(x)));
  };
  return Color(mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b), mix(from.a, to.a));
}

void Color::Clamp(int& r, int& g, int& b, int& a) {
  if (r >= 256) r = 255;
  if (g >= 256) g = 255;
  if (b >= 256) b = 255;
  if (a >= 256) a = 255;
}

}  // namespace VUZ::Types
