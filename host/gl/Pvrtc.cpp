// PVRTC 1 decoder of Pvrtc.h.
//
// The format: the texture is cut into blocks (4 x 4 texels at 4 bpp, 8 x 4 at 2 bpp), stored in
// Morton order, 64 bits each: a 32-bit modulation word, then a 32-bit colour word holding two
// colours A and B and a mode bit. The colours of all blocks form two low-resolution images whose
// samples sit at the block centres; both are upscaled bilinearly (wrapping around the edges), and
// each texel blends its upscaled A and B by its modulation weight (in eighths).
#include "host/gl/Pvrtc.h"

#include <algorithm>

namespace host::gl {
namespace {

constexpr int kMaxSide = 4096;

bool IsPowerOfTwo(int value) {
  return value > 0 && (value & (value - 1)) == 0;
}

uint32_t ReadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Block index in the data: x and y bits interleaved (y in the lower bit) over the smaller
// dimension, the remaining high bits of the larger dimension on top.
uint32_t MortonIndex(uint32_t bx, uint32_t by, uint32_t blocksX, uint32_t blocksY) {
  const uint32_t smaller = std::min(blocksX, blocksY);
  uint32_t index = 0;
  int shift = 0;
  for (uint32_t bit = 1; bit < smaller; bit <<= 1, ++shift) {
    if (by & bit) index |= 1u << (2 * shift);
    if (bx & bit) index |= 1u << (2 * shift + 1);
  }
  const uint32_t rest = (blocksX > blocksY ? bx : by) >> shift;
  return index | rest << (2 * shift);
}

// A colour with every channel widened to 5 bits (alpha included).
struct Color5 {
  int r, g, b, a;
};

int Widen4To5(int v) {
  return (v << 1) | (v >> 3);
}
int Widen3To5(int v) {
  return (v << 2) | (v >> 1);
}

// Colour B: the high half of the colour word, all 16 bits used.
Color5 DecodeColorB(uint32_t word) {
  const int v = static_cast<int>(word >> 16);
  if (v & 0x8000) return {(v >> 10) & 31, (v >> 5) & 31, v & 31, 31};  // opaque RGB 555
  const int alpha4 = ((v >> 12) & 7) << 1;                             // ARGB 3444
  return {Widen4To5((v >> 8) & 15), Widen4To5((v >> 4) & 15), Widen4To5(v & 15), Widen4To5(alpha4)};
}

// Colour A: the low half, whose bit 0 is the mode bit, so blue has one bit fewer.
Color5 DecodeColorA(uint32_t word) {
  const int v = static_cast<int>(word & 0xFFFF);
  if (v & 0x8000) return {(v >> 10) & 31, (v >> 5) & 31, Widen4To5((v >> 1) & 15), 31};  // opaque RGB 554
  const int alpha4 = ((v >> 12) & 7) << 1;                                               // ARGB 3443
  return {Widen4To5((v >> 8) & 15), Widen4To5((v >> 4) & 15), Widen3To5((v >> 1) & 7), Widen4To5(alpha4)};
}

constexpr int kWeights[4] = {0, 3, 5, 8};       // standard modulation, in eighths of B
constexpr int kPunchWeights[4] = {0, 4, 4, 8};  // punch-through mode; value 2 is also transparent
constexpr uint8_t kUnstored = 0xFF;             // 2 bpp texel to be interpolated from neighbours
enum class Fill : uint8_t { kNone, kAll, kHorizontal, kVertical };

int FloorDiv(int a, int b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}
int Wrap(int v, int n) {
  return ((v % n) + n) % n;
}

}  // namespace

size_t PvrtcLevelSize(int width, int height, PvrtcBits bits) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return 0;
  const int blockWidth = bits == PvrtcBits::k2 ? 8 : 4;
  const size_t blocksX = static_cast<size_t>(std::max(width, 2 * blockWidth) / blockWidth);
  const size_t blocksY = static_cast<size_t>(std::max(height, 8) / 4);
  return blocksX * blocksY * 8;
}

std::vector<uint8_t> DecodePvrtc(const uint8_t* data, size_t size, int width, int height, PvrtcBits bits,
                                 std::string* error) {
  std::string ignored;
  std::string& message = error ? *error : ignored;
  if (!IsPowerOfTwo(width) || !IsPowerOfTwo(height) || width > kMaxSide || height > kMaxSide) {
    message = "PVRTC size " + std::to_string(width) + "x" + std::to_string(height) +
              " is not a power of two up to " + std::to_string(kMaxSide);
    return {};
  }
  const size_t needed = PvrtcLevelSize(width, height, bits);
  if (!data || size < needed) {
    message =
        "PVRTC data too short: " + std::to_string(size) + " bytes, " + std::to_string(needed) + " needed";
    return {};
  }

  const bool twoBpp = bits == PvrtcBits::k2;
  const int blockWidth = twoBpp ? 8 : 4;
  const int blockHeight = 4;
  const int paddedWidth = std::max(width, 2 * blockWidth);
  const int paddedHeight = std::max(height, 2 * blockHeight);
  const int blocksX = paddedWidth / blockWidth;
  const int blocksY = paddedHeight / blockHeight;

  std::vector<Color5> colorA(static_cast<size_t>(blocksX) * blocksY);
  std::vector<Color5> colorB(colorA.size());
  std::vector<Fill> fill(colorA.size(), Fill::kNone);
  // Per texel of the padded image: modulation weight in eighths (or kUnstored), and punch-through.
  std::vector<uint8_t> weight(static_cast<size_t>(paddedWidth) * paddedHeight);
  std::vector<uint8_t> transparent(weight.size());
  auto texel = [&](int x, int y) { return static_cast<size_t>(y) * paddedWidth + x; };

  for (int by = 0; by < blocksY; ++by) {
    for (int bx = 0; bx < blocksX; ++bx) {
      const uint8_t* block = data + 8 * static_cast<size_t>(MortonIndex(bx, by, blocksX, blocksY));
      uint32_t modulation = ReadLe32(block);
      const uint32_t colors = ReadLe32(block + 4);
      const size_t b = static_cast<size_t>(by) * blocksX + bx;
      colorA[b] = DecodeColorA(colors);
      colorB[b] = DecodeColorB(colors);
      const bool modeBit = colors & 1;
      const int x0 = bx * blockWidth, y0 = by * blockHeight;
      if (!twoBpp) {
        for (int y = 0; y < 4; ++y) {
          for (int x = 0; x < 4; ++x) {
            const int v = (modulation >> (2 * (y * 4 + x))) & 3;
            weight[texel(x0 + x, y0 + y)] = static_cast<uint8_t>(modeBit ? kPunchWeights[v] : kWeights[v]);
            transparent[texel(x0 + x, y0 + y)] = modeBit && v == 2;
          }
        }
      } else if (!modeBit) {
        // One bit per texel: colour A or colour B.
        for (int y = 0; y < 4; ++y) {
          for (int x = 0; x < 8; ++x) weight[texel(x0 + x, y0 + y)] = (modulation >> (y * 8 + x)) & 1 ? 8 : 0;
        }
      } else {
        // Two bits for each texel of a checkerboard; the others are interpolated. The low bit of
        // the first stored value picks all-neighbour interpolation (0) or a one-axis one (1);
        // then the low bit of the eleventh picks horizontal (0) or vertical (1). Both flag bits
        // are replaced by the high bits of their values.
        if (modulation & 1) {
          fill[b] = (modulation & (1u << 20)) ? Fill::kVertical : Fill::kHorizontal;
          modulation = (modulation & ~(1u << 20)) | ((modulation >> 1) & (1u << 20));
        } else {
          fill[b] = Fill::kAll;
        }
        modulation = (modulation & ~1u) | ((modulation >> 1) & 1u);
        for (int y = 0; y < 4; ++y) {
          for (int x = 0; x < 8; ++x) {
            if (((x ^ y) & 1) == 0) {
              weight[texel(x0 + x, y0 + y)] = static_cast<uint8_t>(kWeights[modulation & 3]);
              modulation >>= 2;
            } else {
              weight[texel(x0 + x, y0 + y)] = kUnstored;
            }
          }
        }
      }
    }
  }

  if (twoBpp) {
    // Unstored texels take the rounded mean of their stored neighbours (which wrap around the
    // edges; with even block sizes every neighbour of an unstored texel is a stored one).
    for (int y = 0; y < paddedHeight; ++y) {
      for (int x = 0; x < paddedWidth; ++x) {
        if (weight[texel(x, y)] != kUnstored) continue;
        const Fill mode = fill[static_cast<size_t>(y / blockHeight) * blocksX + x / blockWidth];
        const int left = weight[texel(Wrap(x - 1, paddedWidth), y)];
        const int right = weight[texel(Wrap(x + 1, paddedWidth), y)];
        const int up = weight[texel(x, Wrap(y - 1, paddedHeight))];
        const int down = weight[texel(x, Wrap(y + 1, paddedHeight))];
        int value = 0;
        if (mode == Fill::kHorizontal) {
          value = (left + right + 1) / 2;
        } else if (mode == Fill::kVertical) {
          value = (up + down + 1) / 2;
        } else {
          value = (left + right + up + down + 2) / 4;
        }
        weight[texel(x, y)] = static_cast<uint8_t>(value);
      }
    }
  }

  // Bilinear upscaling of A and B from the block centres, then the blend.
  const int area = blockWidth * blockHeight;           // sum of the four bilinear weights
  const int64_t denominator = int64_t{31} * area * 8;  // full scale of a blended channel
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const int py = y - blockHeight / 2;
    const int by0 = FloorDiv(py, blockHeight);
    const int fy = py - by0 * blockHeight;
    const int rowTop = Wrap(by0, blocksY), rowBottom = Wrap(by0 + 1, blocksY);
    for (int x = 0; x < width; ++x) {
      const int px = x - blockWidth / 2;
      const int bx0 = FloorDiv(px, blockWidth);
      const int fx = px - bx0 * blockWidth;
      const int colLeft = Wrap(bx0, blocksX), colRight = Wrap(bx0 + 1, blocksX);
      const size_t p = static_cast<size_t>(rowTop) * blocksX + colLeft;
      const size_t q = static_cast<size_t>(rowTop) * blocksX + colRight;
      const size_t r = static_cast<size_t>(rowBottom) * blocksX + colLeft;
      const size_t s = static_cast<size_t>(rowBottom) * blocksX + colRight;
      const int wp = (blockWidth - fx) * (blockHeight - fy), wq = fx * (blockHeight - fy);
      const int wr = (blockWidth - fx) * fy, ws = fx * fy;
      const int m = weight[texel(x, y)];
      auto channel = [&](int Color5::*c) {
        const int64_t a =
            wp * (colorA[p].*c) + wq * (colorA[q].*c) + wr * (colorA[r].*c) + ws * (colorA[s].*c);
        const int64_t b =
            wp * (colorB[p].*c) + wq * (colorB[q].*c) + wr * (colorB[r].*c) + ws * (colorB[s].*c);
        const int64_t blended = a * (8 - m) + b * m;
        return static_cast<uint8_t>((blended * 255 + denominator / 2) / denominator);
      };
      uint8_t* out = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      out[0] = channel(&Color5::r);
      out[1] = channel(&Color5::g);
      out[2] = channel(&Color5::b);
      out[3] = transparent[texel(x, y)] ? 0 : channel(&Color5::a);
    }
  }
  return rgba;
}

}  // namespace host::gl
