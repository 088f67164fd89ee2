// Image: pixels and PNG through libpng's simplified interface (memory in, memory out).
#include "host/ui/Image.h"

#include <png.h>

#include <cstring>

namespace host::ui {

namespace {
// Keeps pictures as tightly packed RGBA bytes and converts them to and from PNG in memory. The
// rule everything rests on is that the buffer holds exactly width * height * 4 bytes: the
// constructors establish it, pixel access checks coordinates against it, and the PNG calls pass
// the buffer without a size for its rows. This limit bounds each side of a decoded picture.
constexpr uint32_t kMaxSide = 16384;
}

Image::Image(uint32_t width, uint32_t height, uint32_t rgba)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height * 4) {
  for (size_t i = 0; i < pixels_.size(); i += 4) {
    // Red comes from the top byte: 0x336699ff is stored as 33 66 99 ff, whatever the machine's
    // byte order.
    pixels_[i] = static_cast<uint8_t>(rgba >> 24);
    pixels_[i + 1] = static_cast<uint8_t>(rgba >> 16);
    pixels_[i + 2] = static_cast<uint8_t>(rgba >> 8);
    pixels_[i + 3] = static_cast<uint8_t>(rgba);
  }
}

Image::Image(uint32_t width, uint32_t height, Bytes rgba)
    : width_(width), height_(height), pixels_(std::move(rgba)) {
  // On a mismatch the sides become zero as well, so that later coordinate checks reject every
  // pixel.
  if (pixels_.size() != static_cast<size_t>(width) * height * 4) {
    width_ = height_ = 0;
    pixels_.clear();
  }
}

void Image::SetPixel(uint32_t x, uint32_t y, uint32_t rgba) {
  if (x >= width_ || y >= height_) return;
  // Four bytes per pixel, row by row: in a picture 10 wide, (3, 2) starts at byte (2 * 10 + 3) * 4
  // = 92.
  uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
  p[0] = static_cast<uint8_t>(rgba >> 24);
  p[1] = static_cast<uint8_t>(rgba >> 16);
  p[2] = static_cast<uint8_t>(rgba >> 8);
  p[3] = static_cast<uint8_t>(rgba);
}

uint32_t Image::Pixel(uint32_t x, uint32_t y) const {
  // Outside the picture the answer is 0, the same as a fully transparent black pixel.
  if (x >= width_ || y >= height_) return 0;
  const uint8_t* p = &pixels_[(static_cast<size_t>(y) * width_ + x) * 4];
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

Bytes Image::EncodePng() const {
  if (width_ == 0 || height_ == 0) return {};
  png_image png;
  // libpng requires the structure zeroed, with the version set, before its first use.
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = width_;
  png.height = height_;
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // With a null buffer this call only reports the size needed; the second call writes. A row
  // stride of 0 means packed rows.
  if (!png_image_write_to_memory(&png, nullptr, &size, 0, pixels_.data(), 0, nullptr) || size == 0) {
    png_image_free(&png);
    return {};
  }
  Bytes out(size);
  if (!png_image_write_to_memory(&png, out.data(), &size, 0, pixels_.data(), 0, nullptr)) {
    png_image_free(&png);
    return {};
  }
  // The second call sets size to the bytes really written, so the buffer is cut to that.
  out.resize(size);
  png_image_free(&png);
  return out;
}

std::optional<Image> Image::DecodePng(const Bytes& bytes, ErrorPtr* error) {
  auto fail = [&](const std::string& why) -> std::optional<Image> {
    if (error) *error = Error::Make("host.image", 1, why);
    return std::nullopt;
  };
  if (bytes.empty()) return fail("no PNG data");
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) {
    std::string why = png.message;
    png_image_free(&png);
    return fail("not a readable PNG: " + why);
  }
  // Checked before the pixels are allocated: at the limit they take 16384 * 16384 * 4 bytes, which
  // is 1 GiB.
  if (png.width == 0 || png.height == 0 || png.width > kMaxSide || png.height > kMaxSide) {
    png_image_free(&png);
    return fail("PNG size out of range");
  }
  // Must precede PNG_IMAGE_SIZE, which computes from the format; libpng converts other PNG layouts
  // to RGBA while reading.
  png.format = PNG_FORMAT_RGBA;
  Bytes pixels(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr)) {
    std::string why = png.message;
    png_image_free(&png);
    return fail("damaged PNG: " + why);
  }
  return Image(png.width, png.height, std::move(pixels));
}

}  // namespace host::ui
