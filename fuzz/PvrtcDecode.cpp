// Fuzz target for the PVRTC decoder: texture data from a bundle, any bytes and any size must
// give a whole RGBA image or an error, never a read past the data or a crash.
// Input: byte 0 and 1 choose width and height (a power of two 2^(b % 10) when b < 128, else the
// byte itself, mostly not a power of two), byte 2 chooses 2 or 4 bpp, the rest is block data.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "host/gl/Pvrtc.h"

namespace {

int Side(uint8_t b) {
  return b < 128 ? 1 << (b % 10) : b - 128;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int width = Side(data[0]);
  const int height = Side(data[1]);
  const host::gl::PvrtcBits bits = data[2] & 1 ? host::gl::PvrtcBits::k2 : host::gl::PvrtcBits::k4;
  std::string error;
  std::vector<uint8_t> rgba = host::gl::DecodePvrtc(data + 3, size - 3, width, height, bits, &error);
  if (rgba.empty() == error.empty()) abort();
  if (!rgba.empty() && rgba.size() != static_cast<size_t>(width) * height * 4) abort();
  return 0;
}

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  // 8 x 8 at 4 bpp and 16 x 8 at 2 bpp, with mixed modulation and both mode bits.
  for (auto [w, h, bits] : {std::tuple{3, 3, 0}, {4, 3, 1}, {2, 5, 1}}) {
    std::vector<uint8_t> seed = {static_cast<uint8_t>(w), static_cast<uint8_t>(h),
                                 static_cast<uint8_t>(bits)};
    const size_t blocks =
        host::gl::PvrtcLevelSize(1 << w, 1 << h, bits ? host::gl::PvrtcBits::k2 : host::gl::PvrtcBits::k4) /
        8;
    for (size_t i = 0; i < blocks; ++i) {
      const uint32_t words[2] = {0x1B2D4E87u * static_cast<uint32_t>(i + 1),
                                 0x80008000u | static_cast<uint32_t>(i)};
      for (uint32_t word : words) {
        for (int k = 0; k < 4; ++k) seed.push_back(static_cast<uint8_t>(word >> (8 * k)));
      }
    }
    seeds.push_back(seed);
  }
  return seeds;
}
