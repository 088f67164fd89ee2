// PngDecode: see PngDecode.h.
#include "host/ui/PngDecode.h"

#include <png.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace host::ui {

std::shared_ptr<Bitmap> DecodePng(const uint8_t* data, size_t size, double scale) {
  if (!data || size < 8) return nullptr;
  png_image image;
  // libpng's simplified reader expects a zeroed structure with the version set before the begin
  // call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return nullptr;
  if (image.width == 0 || image.height == 0 || image.width > kMaxPngSide || image.height > kMaxPngSide) {
    png_image_free(&image);
    return nullptr;
  }
  // Set between the begin and finish calls: PNG_IMAGE_SIZE and the reader both use it, so other
  // PNG colour types also arrive as four bytes per pixel.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return nullptr;
  }
  // Straight alpha to premultiplied.
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    const unsigned a = pixels[i + 3];
    // Adding 127 rounds to nearest: colour 200 at alpha 128 gives (25600 + 127) / 255 = 100. Alpha
    // 255 leaves the colour unchanged and alpha 0 makes it 0.
    for (int c = 0; c < 3; ++c) pixels[i + c] = static_cast<uint8_t>((pixels[i + c] * a + 127) / 255);
  }
  return Bitmap::FromPremultipliedRgba(static_cast<int>(image.width), static_cast<int>(image.height),
                                       pixels.data(), pixels.size(), scale);
}

std::shared_ptr<Bitmap> LoadPngFile(const std::string& path, double scale) {
  // Opening at the end makes tellg return the file size, so the limit is checked before
  // allocating. The seek back to 0 is then needed before reading.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return nullptr;
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > kMaxPngFileBytes) return nullptr;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return nullptr;
  return DecodePng(bytes.data(), bytes.size(), scale);
}

}  // namespace host::ui
