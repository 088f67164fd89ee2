// PngDecode: PNG bytes to a premultiplied Bitmap through libpng's simplified reader, a pure
// function that tests and fuzz targets call in memory; LoadPngFile reads a file first. Used by
// the overlay's bundle images. Stands on Bitmap and libpng.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/ui/Bitmap.h"

namespace host::ui {

// Images larger than this many pixels on a side are refused.
inline constexpr int kMaxPngSide = 4096;
// PNG files larger than this are not read.
inline constexpr size_t kMaxPngFileBytes = 64u * 1024u * 1024u;

// Null for bytes that are not a complete PNG, or one larger than kMaxPngSide on a side (or a
// file of more than kMaxPngFileBytes).
std::shared_ptr<Bitmap> DecodePng(const uint8_t* data, size_t size, double scale = 1.0);
std::shared_ptr<Bitmap> LoadPngFile(const std::string& path, double scale = 1.0);

}  // namespace host::ui
