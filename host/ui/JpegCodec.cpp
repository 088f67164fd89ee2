// JpegCodec: libjpeg's decompressor and compressor over memory buffers. Errors leave through
// longjmp from libjpeg's error handler back into the function that set it up; nothing with a
// destructor lives between setjmp and the calls that may jump.
#include "host/ui/JpegCodec.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "host/ui/PngDecode.h"

namespace host::ui {

namespace {

// `base` must stay the first member: libjpeg only knows the jpeg_error_mgr pointer, and OnError
// casts that same address back to ErrorManager to reach `jump`.
struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// libjpeg requires error_exit not to return. The value 1 makes the matching setjmp return nonzero,
// which takes the caller into its cleanup branch.
[[noreturn]] void OnError(j_common_ptr info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  std::longjmp(manager->jump, 1);
}

void OnMessage(j_common_ptr, int) {}  // warnings are not printed

// Decodes into `out` (straight RGB rows); false on any error.
bool DecodeInto(const uint8_t* data, size_t size, int& width, int& height, std::vector<uint8_t>& out) {
  jpeg_decompress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnError;
  errors.base.emit_message = OnMessage;
  // `rows` is a plain pointer into `out`, sized before any call that may jump.
  if (setjmp(errors.jump)) {
    // Reached only through OnError's longjmp, from whichever libjpeg call below failed. `errors`
    // must outlive those calls, since `info.err` points into it.
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Checked before jpeg_start_decompress, which allocates working memory by picture size. A side
  // of 4096 passes and 4097 is refused.
  if (info.image_width == 0 || info.image_height == 0 || info.image_width > kMaxJpegSide ||
      info.image_height > kMaxJpegSide) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  // Must come after jpeg_read_header, which fills in a default output colour space, and before
  // jpeg_start_decompress, which fixes it. Greyscale input is expanded to three channels here.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  if (info.output_components != 3) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  width = static_cast<int>(info.output_width);
  height = static_cast<int>(info.output_height);
  uint8_t* rows = out.data();
  const size_t stride = static_cast<size_t>(width) * 3;
  // Rows are packed without padding, so a 5 x 4 picture has a stride of 15 and needs 60 bytes. The
  // caller sizes `out`; this function never grows it.
  if (out.size() < stride * static_cast<size_t>(height)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  while (info.output_scanline < info.output_height) {
    // jpeg_read_scanlines advances output_scanline, so the row pointer is recomputed from it on
    // each turn and the loop needs no counter of its own.
    JSAMPROW row = rows + stride * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  // A truncated stream is padded by libjpeg with a warning; treat that as a bad picture.
  const bool truncated = errors.base.num_warnings > 0;
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return !truncated;
}

}  // namespace

// Decodes in two passes over the same bytes: the first reads only the header for the size, the
// second, in DecodeInto, fills the buffer allocated between them.
std::shared_ptr<Bitmap> DecodeJpeg(const uint8_t* data, size_t size, double scale) {
  if (!data || size < 4 || data[0] != 0xFF || data[1] != 0xD8) return nullptr;
  // Room for the largest picture accepted; the real size is known only inside the decoder,
  // and the buffer must exist before it can jump.
  int width = 0, height = 0;
  // Stays empty during the header pass and gets its size from the resize below, once width and
  // height are known and within the limit.
  std::vector<uint8_t> rgb;
  {
    // Read the header once to size the buffer exactly.
    jpeg_decompress_struct info;
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnError;
    errors.base.emit_message = OnMessage;
    if (setjmp(errors.jump)) {
      jpeg_destroy_decompress(&info);
      return nullptr;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    const int header = jpeg_read_header(&info, TRUE);
    // The size is copied out before the destroy call, and the checks follow it, so accepted and
    // refused headers share one cleanup.
    width = static_cast<int>(info.image_width);
    height = static_cast<int>(info.image_height);
    jpeg_destroy_decompress(&info);
    if (header != JPEG_HEADER_OK || width <= 0 || height <= 0 || width > kMaxJpegSide ||
        height > kMaxJpegSide)
      return nullptr;
  }
  // The casts keep the product in size_t. The largest accepted picture, 4096 x 4096, takes
  // 50,331,648 bytes here and a third more as RGBA.
  rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  int w = 0, h = 0;
  if (!DecodeInto(data, size, w, h, rgb) || w != width || h != height) return nullptr;
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  for (size_t i = 0, n = static_cast<size_t>(width) * static_cast<size_t>(height); i < n; ++i) {
    rgba[i * 4 + 0] = rgb[i * 3 + 0];
    rgba[i * 4 + 1] = rgb[i * 3 + 1];
    rgba[i * 4 + 2] = rgb[i * 3 + 2];
    // With alpha at 255, straight and premultiplied colour are the same, so the RGB bytes can go
    // to FromPremultipliedRgba unscaled.
    rgba[i * 4 + 3] = 255;
  }
  return Bitmap::FromPremultipliedRgba(width, height, rgba.data(), rgba.size(), scale);
}

std::vector<uint8_t> EncodeJpeg(int width, int height, const std::vector<uint8_t>& rgba, int quality) {
  if (width <= 0 || height <= 0 || width > kMaxJpegSide || height > kMaxJpegSide ||
      rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
    return {};
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  // Takes the three colour bytes of each pixel and skips the fourth. Colour is not blended by
  // alpha, so a fully transparent pixel keeps its stored colour in the JPEG.
  for (size_t i = 0, n = static_cast<size_t>(width) * static_cast<size_t>(height); i < n; ++i)
    std::memcpy(&rgb[i * 3], &rgba[i * 4], 3);
  // Starting from null makes jpeg_mem_dest allocate the output with malloc and grow it as needed;
  // the memory belongs to this function, hence std::free rather than delete.
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  jpeg_compress_struct info;
  ErrorManager errors;
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnError;
  errors.base.emit_message = OnMessage;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return {};
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &buffer, &length);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // Needs in_color_space to be set already, and must precede jpeg_set_quality because it resets
  // the quantization tables to its own default quality.
  jpeg_set_defaults(&info);
  // Out-of-range qualities are clamped, not refused: 0 becomes 1 and 250 becomes 100. TRUE keeps
  // the quantization values within baseline JPEG's 8 bits.
  jpeg_set_quality(&info, quality < 1 ? 1 : (quality > 100 ? 100 : quality), TRUE);
  jpeg_start_compress(&info, TRUE);
  const size_t stride = static_cast<size_t>(width) * 3;
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = rgb.data() + stride * info.next_scanline;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  // Copied only after jpeg_finish_compress, which flushes the last bytes and stores the final
  // `buffer` and `length`.
  std::vector<uint8_t> out(buffer, buffer + length);
  jpeg_destroy_compress(&info);
  std::free(buffer);
  return out;
}

std::shared_ptr<Bitmap> DecodeImage(const uint8_t* data, size_t size, double scale) {
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (!data) return nullptr;
  if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0) return DecodePng(data, size, scale);
  // Asks for a third byte of 0xFF, the start of the next marker, which DecodeJpeg itself does not
  // check.
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
    return DecodeJpeg(data, size, scale);
  return nullptr;
}

std::shared_ptr<Bitmap> LoadImageFile(const std::string& path, double scale) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  // The extra parentheses keep this from being parsed as a function declaration. An empty file
  // gives size 0, matches no signature and ends as null.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return DecodeImage(bytes.data(), bytes.size(), scale);
}

}  // namespace host::ui
