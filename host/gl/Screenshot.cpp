// Framebuffer read-back and PNG writing of Screenshot.h.
#include "host/gl/Screenshot.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/gl/GlApi.h"

namespace host::gl {
namespace {

// Read-backs larger than this are refused: no framebuffer of ours comes near it, and it keeps a
// bad size from turning into a huge allocation.
constexpr int kMaxSide = 16384;

}  // namespace

std::array<uint8_t, 4> RgbaImage::At(int x, int y) const {
  const size_t offset = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
  return {pixels[offset], pixels[offset + 1], pixels[offset + 2], pixels[offset + 3]};
}

RgbaImage ReadPixels(int x, int y, int width, int height) {
  RgbaImage image;
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return image;
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> bottomUp(rowBytes * static_cast<size_t>(height));
  const GlApi& gl = Api();
  gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
  image.width = width;
  image.height = height;
  image.pixels.resize(bottomUp.size());
  for (int row = 0; row < height; ++row) {
    std::memcpy(&image.pixels[static_cast<size_t>(row) * rowBytes],
                &bottomUp[static_cast<size_t>(height - 1 - row) * rowBytes], rowBytes);
  }
  return image;
}

std::array<uint8_t, 4> ReadPixel(int x, int y) {
  std::array<uint8_t, 4> pixel{};
  Api().glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
  return pixel;
}

bool WritePng(const std::string& path, const RgbaImage& image, std::string* error) {
  std::string ignored;
  std::string& message = error ? *error : ignored;
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4) {
    message = "image to write is empty or its pixels do not match its size";
    return false;
  }
  // The colours alone: a framebuffer's alpha is what its blending left behind, not a
  // transparency anyone sees (the screen shows the colours as they are).
  const size_t count = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
  std::vector<uint8_t> rgb(count * 3);
  for (size_t i = 0; i < count; ++i) std::memcpy(&rgb[i * 3], &image.pixels[i * 4], 3);
  png_image png;
  std::memset(&png, 0, sizeof(png));
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = PNG_FORMAT_RGB;
  // A temporary of its own beside the file: two writers of one path (two runs of a test at once)
  // never share one, and the last rename wins with a whole picture.
  const std::filesystem::path target(path);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    message = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  // mkstemp makes it readable by its owner alone; a picture is for anyone to look at.
  fchmod(fd, 0644);
  FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    message = "cannot write " + path + ": " + std::strerror(errno);
    close(fd);
    std::remove(temporary.c_str());
    return false;
  }
  const bool encoded = png_image_write_to_stdio(&png, file, 0, rgb.data(), 0, nullptr) != 0;
  const bool closed = std::fclose(file) == 0;
  if (!encoded || !closed) {
    message = "cannot write " + path + ": " + (encoded ? std::string(std::strerror(errno)) : png.message);
    png_image_free(&png);
    std::remove(temporary.c_str());
    return false;
  }
  std::error_code renameError;
  std::filesystem::rename(temporary, path, renameError);
  if (renameError) {
    message = "cannot write " + path + ": " + renameError.message();
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

bool SaveScreenshot(const std::string& path, int width, int height, std::string* error) {
  RgbaImage image = ReadPixels(0, 0, width, height);
  if (image.pixels.empty()) {
    if (error) *error = "invalid screenshot size " + std::to_string(width) + "x" + std::to_string(height);
    return false;
  }
  return WritePng(path, image, error);
}

}  // namespace host::gl
