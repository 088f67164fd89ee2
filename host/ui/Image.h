// Image: an RGBA picture in memory, 8 bits per channel, rows top to bottom, with PNG encoding
// and decoding. The clients upload photos with it (the social-network client's multipart
// bodies carry its PNG bytes). Decoding is a pure function of the bytes and fails cleanly on
// bad input. Stands on libpng.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "host/core/Error.h"
#include "host/core/Value.h"

namespace host::ui {

class Image {
 public:
  // A width x height picture filled with one colour (0xRRGGBBAA).
  Image(uint32_t width, uint32_t height, uint32_t rgba = 0x000000ffu);
  // Takes width * height * 4 bytes of RGBA; a wrong size gives an empty picture.
  Image(uint32_t width, uint32_t height, Bytes rgba);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  const Bytes& pixels() const { return pixels_; }
  void SetPixel(uint32_t x, uint32_t y, uint32_t rgba);
  uint32_t Pixel(uint32_t x, uint32_t y) const;

  // The PNG encoding (8-bit RGBA); empty only when libpng fails.
  Bytes EncodePng() const;
  // The picture of PNG bytes, or nothing with the error for anything that is not a readable PNG
  // (or is larger than 16384 x 16384).
  static std::optional<Image> DecodePng(const Bytes& png, ErrorPtr* error = nullptr);

 private:
  uint32_t width_;
  uint32_t height_;
  Bytes pixels_;
};

}  // namespace host::ui
