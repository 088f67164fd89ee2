// Image: pixels, PNG round trips and refusal of damaged PNG data.
#include <gtest/gtest.h>

#include "host/ui/Image.h"

using host::ui::Image;

TEST(ImageTest, PngRoundTripKeepsEveryPixel) {
  Image image(5, 3, 0x10203040u);
  // The last pixel of a 5 by 3 image: unequal sides and a second colour expose swapped axes or a
  // lost row.
  image.SetPixel(4, 2, 0xff00ff80u);
  image.SetPixel(9, 9, 0xffffffffu);  // outside: ignored
  const host::Bytes png = image.EncodePng();
  ASSERT_GT(png.size(), 8u);
  // A PNG signature has the letters PNG from its second byte on.
  EXPECT_EQ(png[1], 'P');
  std::optional<Image> back = Image::DecodePng(png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width(), 5u);
  EXPECT_EQ(back->height(), 3u);
  EXPECT_EQ(back->pixels(), image.pixels());
  EXPECT_EQ(back->Pixel(4, 2), 0xff00ff80u);
  EXPECT_EQ(back->Pixel(0, 0), 0x10203040u);
}

TEST(ImageTest, DamagedDataIsRefused) {
  const host::Bytes png = Image(4, 4).EncodePng();
  // Empty, shorter than the signature, and cut off halfway.
  const host::Bytes cases[] = {
      {}, {1, 2, 3}, host::Bytes(png.begin(), png.begin() + static_cast<long>(png.size() / 2))};
  for (const host::Bytes& bytes : cases) {
    host::ErrorPtr error;
    EXPECT_FALSE(Image::DecodePng(bytes, &error));
    EXPECT_TRUE(error);
  }
  EXPECT_TRUE(Image(0, 0).EncodePng().empty());
  // Three bytes cannot hold 2 by 2 pixels, so the image comes out with width 0.
  EXPECT_EQ(Image(2, 2, host::Bytes(3)).width(), 0u);  // wrong pixel count
}
