// Tests of VUZ::Types::Color: packing, named colours and channel arithmetic.
#include <gtest/gtest.h>

#include "vuz/types/Color.h"

using VUZ::Types::Color;

namespace {

void ExpectRGBA(const Color& c, int r, int g, int b, int a) {
  EXPECT_EQ(c.r, r);
  EXPECT_EQ(c.g, g);
  EXPECT_EQ(c.b, b);
  EXPECT_EQ(c.a, a);
}

TEST(ColorTest, ConstructionAndPacking) {
  ExpectRGBA(Color(), 255, 255, 255, 255);
  ExpectRGBA(Color(1, 2, 3), 1, 2, 3, 255);
  Color c(0x7F123456);  // the top byte is ignored
  // The constructor drops 0x7F and sets alpha to 255, which is why GetARGB returns 0xFF in the top
  // byte. SetARGB below does take alpha from that byte: 0x80 becomes 128.
  ExpectRGBA(c, 0x12, 0x34, 0x56, 255);
  EXPECT_EQ(static_cast<uint32_t>(c.GetARGB()), 0xFF123456u);
  Color half;
  half.SetARGB(static_cast<int>(0x80FF0000u));
  ExpectRGBA(half, 255, 0, 0, 128);
  EXPECT_FLOAT_EQ(half.getAlpha(), 128 / 255.0f);
  EXPECT_FLOAT_EQ(half.getRed(), 1.0f);
  EXPECT_FLOAT_EQ(half.getGreen(), 0.0f);
}

TEST(ColorTest, NamedColours) {
  ExpectRGBA(Color::WHITE, 255, 255, 255, 255);
  ExpectRGBA(Color::BLACK, 0, 0, 0, 255);
  ExpectRGBA(Color::ORANGE, 255, 127, 0, 255);
  ExpectRGBA(Color::GRAY, 128, 128, 128, 255);
  ExpectRGBA(Color::TRANSPARENCY, 0, 0, 0, 0);
  ExpectRGBA(Color::MAGENTA, 255, 0, 255, 255);
}

TEST(ColorTest, ComparisonsAndIntensity) {
  EXPECT_FALSE(Color(255, 255, 255, 254).IsWhite());
  EXPECT_TRUE(Color::WHITE.IsWhite());
  EXPECT_TRUE(Color(1, 2, 3, 4) == Color(1, 2, 3, 4));
  EXPECT_TRUE(Color(1, 2, 3, 4) != Color(1, 2, 3, 5));
  // The intensity is the mean of the three colour channels, rounded down: 256 / 3 gives 85.
  EXPECT_EQ(Color(255, 0, 1).Intensity(), 85);
}

TEST(ColorTest, Arithmetic) {
  // The right operand's alpha dims the colour instead of passing into the result: 255 * 128 / 255
  // gives red 128, and alpha stays 255.
  ExpectRGBA(Color::RED * Color(255, 255, 255, 128), 128, 0, 0, 255);
  ExpectRGBA(Color(200, 100, 50, 255) * 1.5f, 255, 150, 75, 255);
  Color sum(200, 200, 200, 200);
  // Sums stop at 255 in the alpha channel too: 200 + 100 gives 255, while 200 + 10 gives 210.
  sum += Color(100, 10, 10, 100);
  ExpectRGBA(sum, 255, 210, 210, 255);
  // The midpoint 127.5 is cut to 127 in both directions.
  ExpectRGBA(Color::Interpolate(Color::BLACK, Color::WHITE, 0.5f), 127, 127, 127, 255);
  ExpectRGBA(Color::Interpolate(Color::WHITE, Color::BLACK, 0.5f), 127, 127, 127, 255);
  int r = 300, g = 255, b = -4, a = 256;
  // Clamp edits its arguments in place and bounds them from above alone, so -4 passes through.
  Color::Clamp(r, g, b, a);
  EXPECT_EQ(r, 255);
  EXPECT_EQ(g, 255);
  EXPECT_EQ(b, -4);
  EXPECT_EQ(a, 255);
}

}  // namespace
