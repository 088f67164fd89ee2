// Profile and row pictures as the social client's views receive them: PNG or JPEG bytes
// through DecodeImage. Raw input, or a small valid JPEG or PNG with bytes of the input written
// over it and cut to the input's length, so that the replay driver reaches deep into both
// decoders. A decoded picture must have the size limits the decoders promise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/ui/Image.h"
#include "host/ui/JpegCodec.h"

namespace {

std::vector<uint8_t> Seed(bool jpeg) {
  const int w = 17, h = 9;
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 37 + 11);
  if (jpeg) return host::ui::EncodeJpeg(w, h, rgba, 75);
  const host::ui::Image image(static_cast<uint32_t>(w), static_cast<uint32_t>(h),
                              host::Bytes(rgba.begin(), rgba.end()));
  const host::Bytes png = image.EncodePng();
  return std::vector<uint8_t>(png.begin(), png.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<uint8_t> jpeg = Seed(true);
  static const std::vector<uint8_t> png = Seed(false);
  std::vector<uint8_t> bytes(data, data + size);
  if (size > 2 && data[0] < 0x80) {
    // Mutate a seed: pairs (offset, value) from the input, then cut to a length it chooses.
    std::vector<uint8_t> seeded = (data[0] & 1) ? jpeg : png;
    for (size_t i = 2; i + 1 < size; i += 2) seeded[data[i] % seeded.size()] = data[i + 1];
    const size_t keep = seeded.size() - (data[1] % 4 == 0 ? data[1] % seeded.size() : 0);
    seeded.resize(keep);
    bytes = std::move(seeded);
  }
  auto image = host::ui::DecodeImage(bytes.data(), bytes.size());
  if (image) {
    if (image->pixelWidth() <= 0 || image->pixelHeight() <= 0) std::abort();
    if (image->pixelWidth() > host::ui::kMaxJpegSide || image->pixelHeight() > host::ui::kMaxJpegSide)
      std::abort();
    if (image->pixels().size() != static_cast<size_t>(image->pixelWidth()) * image->pixelHeight() * 4)
      std::abort();
  }
  return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  // Raw pictures start with 0x89 or 0xFF, so they are taken as they are.
  return {Seed(true), Seed(false)};
}
