// Framebuffer read-back and PNG writing of Screenshot.h.
#include "host/gl/Screenshot.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "host/core/AtomicFile.h"
#include "host/gl/GlApi.h"

namespace host::gl {
namespace {

// Read-backs larger than this are refused: no framebuffer of ours comes near it, and it keeps a
// bad size from turning into a huge allocation.
constexpr int kMaxSide = 16384;

// Where the encoder's output goes, and what stopped it.
struct PngOutput {
  AtomicWriter* writer;
  char failure[200];
};

// libpng's output callback: the bytes go on to the writer as they come. A failed write ends the
// encoding (the writer keeps the error).
void WriteOut(png_structp png, png_bytep data, size_t length) {
  auto* output = static_cast<PngOutput*>(png_get_io_ptr(png));
  const bool written = output->writer->Write(data, length) == nullptr;
  if (!written) png_error(png, "write failed");
}

void FlushNothing(png_structp) {}

// libpng's error handler: keeps the reason and returns to EncodeOpaque's setjmp.
void OnPngError(png_structp png, png_const_charp reason) {
  auto* output = static_cast<PngOutput*>(png_get_error_ptr(png));
  std::snprintf(output->failure, sizeof output->failure, "%s", reason);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Encodes the image as an 8-bit RGB PNG into output, its alpha dropped row by row. Holds nothing
// that needs destroying between its setjmp and libpng's longjmp back to it.
bool EncodeOpaque(png_structp png, png_infop info, const RgbaImage& image, PngOutput* output) {
  png_set_error_fn(png, output, OnPngError, OnPngWarning);
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, output, WriteOut, FlushNothing);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // The rows are RGBA; the fourth byte of each pixel is left out.
  png_set_filler(png, 0, PNG_FILLER_AFTER);
  const size_t rowBytes = static_cast<size_t>(image.width) * 4;
  for (int row = 0; row < image.height; ++row)
    png_write_row(png, image.pixels.data() + static_cast<size_t>(row) * rowBytes);
  png_write_end(png, info);
  return true;
}

// "cannot write <path>: <why>", the why of the system's errors in its own words.
std::string CannotWrite(const std::string& path, const ErrorPtr& error) {
  return "cannot write " + path + ": " +
         (error->domain() == kPosixErrorDomain ? std::string(std::strerror(static_cast<int>(error->code())))
                                               : error->localizedDescription());
}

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
  // A temporary of its own beside the file: two writers of one path (two runs of a test at once)
  // never share one, and the last rename wins with a whole picture. A picture is for anyone to
  // look at.
  AtomicWriter writer(path, 0644);
  if (writer.error()) {
    message = CannotWrite(path, writer.error());
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  PngOutput output{&writer, {}};
  const bool encoded = png != nullptr && info != nullptr && EncodeOpaque(png, info, image, &output);
  png_destroy_write_struct(&png, &info);
  if (!encoded && !writer.error()) {
    message = "cannot write " + path + ": " + (output.failure[0] ? output.failure : "the encoder failed");
    return false;
  }
  if (ErrorPtr failed = writer.Commit()) {
    message = CannotWrite(path, failed);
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
