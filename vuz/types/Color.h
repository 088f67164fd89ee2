// Color: an RGBA colour of four bytes, packed to and from 0xAARRGGBB, with the named colours and
// the channel arithmetic used by the GUI, the 2D layer and the scene. A plain value type with no
// heap use; stands on nothing.
#pragma once

#include <cstdint>

namespace VUZ::Types {

class Color {
 public:
  // Opaque white.
  constexpr Color() : r(255), g(255), b(255), a(255) {}
  constexpr Color(uint8_t red, uint8_t green, uint8_t blue) : r(red), g(green), b(blue), a(255) {}
  constexpr Color(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
      : r(red), g(green), b(blue), a(alpha) {}
  // 0x..RRGGBB; the top byte is ignored and alpha is 255.
  explicit constexpr Color(int rgb)
      : r(static_cast<uint8_t>(rgb >> 16)),
        g(static_cast<uint8_t>(rgb >> 8)),
        b(static_cast<uint8_t>(rgb)),
        a(255) {}
  constexpr Color(const Color&) = default;
  constexpr Color& operator=(const Color&) = default;

  // 0xAARRGGBB.
  int GetARGB() const;
  Color& SetARGB(int argb);

  // Channels as 0.0 to 1.0.
  float getRed() const { return r / 255.0f; }
  float getGreen() const { return g / 255.0f; }
  float getBlue() const { return b / 255.0f; }
  float getAlpha() const { return a / 255.0f; }

  // Modulates r, g, b by the other's channels weighted by the other's alpha; keeps this alpha.
  Color operator*(const Color& o) const;
  // Scales r, g, b (truncated, capped at 255); keeps alpha.
  Color operator*(float f) const;
  // Adds all four channels, capped at 255.
  Color& operator+=(const Color& o);
  bool operator==(const Color& o) const { return word() == o.word(); }
  bool operator!=(const Color& o) const { return word() != o.word(); }
  // All four bytes 255.
  bool IsWhite() const { return word() == 0xFFFFFFFFu; }
  // (r + g + b) / 3.
  uint8_t Intensity() const;

  // from + (to - from) * t per channel, truncated toward zero.
  static Color Interpolate(const Color& from, const Color& to, float t);
  // Values of 256 and more become 255; negative values are left as they are.
  static void Clamp(int& r, int& g, int& b, int& a);

  static const Color WHITE;
  static const Color BLACK;
  static const Color RED;
  static const Color GREEN;
  static const Color BLUE;
  static const Color YELLOW;
  static const Color CYAN;
  static const Color MAGENTA;
  static const Color ORANGE;
  static const Color GRAY;
  static const Color TRANSPARENCY;

  uint8_t r;
  uint8_t g;
  uint8_t b;
  uint8_t a;

 private:
  constexpr uint32_t word() const {
    return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16 |
           static_cast<uint32_t>(a) << 24;
  }
};

// Constant-initialised, so they are valid in every static initialiser of the program.
inline constexpr Color Color::WHITE{255, 255, 255, 255};
inline constexpr Color Color::BLACK{0, 0, 0, 255};
inline constexpr Color Color::RED{255, 0, 0, 255};
inline constexpr Color Color::GREEN{0, 255, 0, 255};
inline constexpr Color Color::BLUE{0, 0, 255, 255};
inline constexpr Color Color::YELLOW{255, 255, 0, 255};
inline constexpr Color Color::CYAN{0, 255, 255, 255};
inline constexpr Color Color::MAGENTA{255, 0, 255, 255};
inline constexpr Color Color::ORANGE{255, 127, 0, 255};
inline constexpr Color Color::GRAY{128, 128, 128, 255};
inline constexpr Color Color::TRANSPARENCY{0, 0, 0, 0};

}  // namespace VUZ::Types
