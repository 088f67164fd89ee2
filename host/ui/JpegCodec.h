// JpegCodec: JPEG bytes to a premultiplied Bitmap and RGBA pixels to JPEG bytes, through
// libjpeg, as pure functions in memory (tests and fuzz targets call them directly); plus
// DecodeImage and LoadImageFile, which take PNG or JPEG by their signature bytes. Used by the
// social-network client's pictures and by mkbundle's photographic backgrounds. Stands on Bitmap,
// PngDecode and libjpeg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/ui/Bitmap.h"

namespace host::ui {

// Images larger than this many pixels on a side are refused.
inline constexpr int kMaxJpegSide = 4096;

// Null for bytes that are not a complete baseline or progressive JPEG, or one larger than
// kMaxJpegSide on a side. Greyscale and colour pictures both come out as opaque RGBA.
std::shared_ptr<Bitmap> DecodeJpeg(const uint8_t* data, size_t size, double scale = 1.0);
// Straight RGBA rows (width * height * 4 bytes; alpha is dropped) as a JPEG of the quality
// (1 to 100); empty for a wrong byte count or a size of 0.
std::vector<uint8_t> EncodeJpeg(int width, int height, const std::vector<uint8_t>& rgba, int quality = 90);

// PNG or JPEG, told apart by their first bytes; null for anything else or a bad picture.
std::shared_ptr<Bitmap> DecodeImage(const uint8_t* data, size_t size, double scale = 1.0);
// Reads a file and decodes it with DecodeImage; null when it cannot be read.
std::shared_ptr<Bitmap> LoadImageFile(const std::string& path, double scale = 1.0);

}  // namespace host::ui
