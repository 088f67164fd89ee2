// PVRTC decoding checked against blocks encoded by hand: uniform colours, modulation weights,
// punch-through alpha, 2 bpp interpolation modes, bilinear blending across (wrapped) block
// centres, block order, small sizes and refused input.
#include <gtest/gtest.h>

#include <array>

#include "host/gl/Pvrtc.h"

namespace host::gl {
namespace {

using Rgba = std::array<uint8_t, 4>;

// Colour word halves, built the way the format lays them out.
uint32_t OpaqueA(int r5, int g5, int b4) {
  // Bit 15 marks the colour as opaque. Blue has only 4 bits because bit 0 is left free for the
  // mode flag: (31, 0, 15) gives 0xFC1E.
  return 0x8000u | r5 << 10 | g5 << 5 | b4 << 1;
}
uint32_t OpaqueB(int r5, int g5, int b5) {
  // Fills the upper half of the word, with all 5 bits for blue: (0, 31, 0) gives 0x83E00000. The
  // unsigned constant makes the whole sum unsigned, so the shift cannot overflow an int.
  return (0x8000u | r5 << 10 | g5 << 5 | b5) << 16;
}
uint32_t TranslucentB(int a3, int r4, int g4, int b4) {
  // Bit 15 stays clear, which marks a translucent colour: 3 bits of alpha and 4 per channel, so
  // (7, 15, 0, 8) gives 0x7F080000.
  return uint32_t(a3 << 12 | r4 << 8 | g4 << 4 | b4) << 16;
}
// Bit 0 of the colour word. The tests set it to get punch-through alpha at 4 bpp and the
// interpolated modes at 2 bpp.
constexpr uint32_t kModeBit = 1;

// Writes one 8-byte block: the modulation word first, then the colours, each with its lowest byte
// first whatever the byte order of the machine.
void AppendBlock(std::vector<uint8_t>& data, uint32_t modulation, uint32_t colors) {
  for (uint32_t word : {modulation, colors}) {
    for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(word >> (8 * i)));
  }
}

// With every block alike, neither block order nor blending between neighbours can change the
// result, which leaves modulation and colour expansion to be tested alone.
std::vector<uint8_t> Uniform(int blocks, uint32_t modulation, uint32_t colors) {
  std::vector<uint8_t> data;
  for (int i = 0; i < blocks; ++i) AppendBlock(data, modulation, colors);
  return data;
}

Rgba PixelAt(const std::vector<uint8_t>& rgba, int width, int x, int y) {
  const size_t o = (static_cast<size_t>(y) * width + x) * 4;
  return {rgba[o], rgba[o + 1], rgba[o + 2], rgba[o + 3]};
}

void ExpectEveryPixel(const std::vector<uint8_t>& rgba, Rgba expected) {
  // An empty image would pass the loop without one comparison, so it has to fail here.
  ASSERT_FALSE(rgba.empty());
  for (size_t i = 0; i < rgba.size(); i += 4) {
    ASSERT_EQ((Rgba{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]}), expected) << "pixel " << i / 4;
  }
}

struct UniformCase {
  const char* what;
  PvrtcBits bits;
  int width, height;
  uint32_t modulation, colors;
  Rgba expected;
};

TEST(PvrtcDecode, UniformBlocksDecodeToTheirColour) {
  // With A black and B white, a grey value shows the weight of B directly. Bit pairs 00 and 11
  // select A and B, 01 is 3/8 (95.6, so 96) and 10 is 5/8 (159.4, so 159). With the mode bit set,
  // 01 and 10 both give half, 128, and 10 also makes the texel transparent.
  const uint32_t blackWhite = OpaqueA(0, 0, 0) | OpaqueB(31, 31, 31);
  const UniformCase cases[] = {
      {"4bpp colour A",
       PvrtcBits::k4,
       8,
       8,
       0x00000000,
       OpaqueA(31, 0, 15) | OpaqueB(0, 31, 0),
       {255, 0, 255, 255}},
      {"4bpp colour B",
       PvrtcBits::k4,
       8,
       8,
       0xFFFFFFFF,
       OpaqueA(31, 0, 15) | OpaqueB(0, 31, 0),
       {0, 255, 0, 255}},
      {"4bpp weight 3/8", PvrtcBits::k4, 8, 8, 0x55555555, blackWhite, {96, 96, 96, 255}},
      {"4bpp weight 5/8", PvrtcBits::k4, 8, 8, 0xAAAAAAAA, blackWhite, {159, 159, 159, 255}},
      {"4bpp punch-through", PvrtcBits::k4, 8, 8, 0xAAAAAAAA, blackWhite | kModeBit, {128, 128, 128, 0}},
      {"4bpp punch-through half",
       PvrtcBits::k4,
       8,
       8,
       0x55555555,
       blackWhite | kModeBit,
       {128, 128, 128, 255}},
      {"4bpp translucent B",
       PvrtcBits::k4,
       16,
       16,
       0xFFFFFFFF,
       OpaqueA(0, 0, 0) | TranslucentB(7, 15, 0, 8),
       {255, 0, 140, 239}},
      {"4bpp 4x4 below the block minimum", PvrtcBits::k4, 4, 4, 0, OpaqueA(0, 31, 0), {0, 255, 0, 255}},
      {"2bpp colour A",
       PvrtcBits::k2,
       16,
       8,
       0x00000000,
       OpaqueA(31, 31, 0) | OpaqueB(0, 0, 31),
       {255, 255, 0, 255}},
      {"2bpp colour B",
       PvrtcBits::k2,
       32,
       16,
       0xFFFFFFFF,
       OpaqueA(31, 31, 0) | OpaqueB(0, 0, 31),
       {0, 0, 255, 255}},
      {"2bpp 8x8 below the block minimum", PvrtcBits::k2, 8, 8, 0, OpaqueA(0, 0, 15), {0, 0, 255, 255}},
  };
  for (const UniformCase& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t size = PvrtcLevelSize(c.width, c.height, c.bits);
    std::string error;
    // The vector from Uniform is a temporary that lives until the end of this full statement, so
    // its data pointer holds for the whole call.
    std::vector<uint8_t> rgba =
        DecodePvrtc(Uniform(static_cast<int>(size / 8), c.modulation, c.colors).data(), size, c.width,
                    c.height, c.bits, &error);
    ASSERT_EQ(rgba.size(), static_cast<size_t>(c.width) * c.height * 4) << error;
    ExpectEveryPixel(rgba, c.expected);
  }
}

TEST(PvrtcDecode, TwoBppInterpolatedModesFillTheCheckerboard) {
  // Stored texels (x + y even) of even rows carry weight 8, of odd rows weight 0. The flag bits
  // (bit 0, and bit 20 for the one-axis modes) select how the other texels are filled.
  struct Case {
    const char* what;
    uint32_t modulation;
    uint8_t evenRowGap, oddRowGap;  // grey of unstored texels (1,0) and (0,1)
  };
  // Each modulation byte is one row of a block: 0xFF rows are white, 0x00 rows black. In 0xFE bit
  // 0 is clear, which averages two white and two black neighbours to 128. With bit 0 set, bit 20
  // picks the axis: clear in 0xEF for horizontal, set in 0xFF for vertical. Texel (1,0) has white
  // beside it and black above and below, hence 255 or 0; for (0,1) it is the reverse.
  const Case cases[] = {
      {"all four neighbours", 0x00FF00FE, 128, 128},
      {"horizontal neighbours", 0x00EF00FF, 255, 0},
      {"vertical neighbours", 0x00FF00FF, 0, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> data = Uniform(4, c.modulation, OpaqueA(0, 0, 0) | OpaqueB(31, 31, 31) | kModeBit);
    std::vector<uint8_t> rgba = DecodePvrtc(data.data(), data.size(), 16, 8, PvrtcBits::k2, nullptr);
    ASSERT_EQ(rgba.size(), 16u * 8 * 4);
    EXPECT_EQ(PixelAt(rgba, 16, 0, 0)[0], 255);  // stored, even row
    EXPECT_EQ(PixelAt(rgba, 16, 1, 1)[0], 0);    // stored, odd row
    EXPECT_EQ(PixelAt(rgba, 16, 1, 0)[0], c.evenRowGap);
    EXPECT_EQ(PixelAt(rgba, 16, 0, 1)[0], c.oddRowGap);
  }
}

TEST(PvrtcDecode, ColoursBlendBilinearlyBetweenBlockCentresAndWrap) {
  // 8 x 8 at 4 bpp is 2 x 2 blocks; the left column of blocks is black, the right one red.
  // Data order for 2 x 2 blocks is (0,0), (0,1), (1,0), (1,1) as (x, y).
  std::vector<uint8_t> data;
  // Modulation 0 shows colour A alone, so the empty B half has no effect.
  for (int red : {0, 0, 31, 31}) AppendBlock(data, 0, OpaqueA(red, 0, 0));
  std::vector<uint8_t> rgba = DecodePvrtc(data.data(), data.size(), 8, 8, PvrtcBits::k4, nullptr);
  ASSERT_EQ(rgba.size(), 8u * 8 * 4);
  // Block centres are at x 2 and 6. Position 4 is halfway, 127.5 rounded to 128. Position 7 is a
  // quarter of the way to the left block's centre, repeated at 10, so 3/4 of 255 gives 191.
  // Position 0 lies halfway between 2 and the right centre repeated at -2.
  const std::pair<int, uint8_t> expected[] = {{0, 128}, {2, 0}, {4, 128}, {6, 255}, {7, 191}};
  for (auto [x, red] : expected) EXPECT_EQ(PixelAt(rgba, 8, x, 3)[0], red) << "x " << x;
}

TEST(PvrtcDecode, BlocksAreReadInMortonOrder) {
  // Each block's colour B says where it sits in the data; its centre texel shows it unblended.
  struct Case {
    int width, height;
    std::vector<std::pair<int, int>> blockOfIndex;  // (bx, by) of data block 0, 1, 2, ...
  };
  // The index bits alternate between the axes with y lowest, so 1 is (0,1) and 2 is (1,0). Once
  // the shorter side has no bits left, the rest go to the longer one: index 4 is (2,0) in the wide
  // image and (0,2) in the tall one.
  const Case cases[] = {
      {16, 8, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1}}},
      {8, 16, {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    std::vector<uint8_t> data;
    for (int i = 0; i < 8; ++i) AppendBlock(data, 0xFFFFFFFF, OpaqueB(i * 4, 0, 0));
    std::vector<uint8_t> rgba =
        DecodePvrtc(data.data(), data.size(), c.width, c.height, PvrtcBits::k4, nullptr);
    ASSERT_FALSE(rgba.empty());
    for (int i = 0; i < 8; ++i) {
      auto [bx, by] = c.blockOfIndex[i];
      const int red5 = i * 4;
      // Expands 5 bits to 8, rounded to nearest: block 7 has red 28, which gives 7155 / 31 = 230.
      EXPECT_EQ(PixelAt(rgba, c.width, bx * 4 + 2, by * 4 + 2)[0], (red5 * 255 + 15) / 31) << "block " << i;
    }
  }
}

TEST(PvrtcDecode, LevelSizesFollowTheBlockMinimum) {
  // At least 2 x 2 blocks of 8 bytes are stored, so even 1 x 1 takes 32 bytes. A 2 bpp block
  // covers 8 x 4 texels: 16 x 16 is 2 x 4 blocks, 64 bytes. Sizes that are refused give 0.
  const std::tuple<int, int, PvrtcBits, size_t> cases[] = {
      {4, 4, PvrtcBits::k4, 32},  {8, 8, PvrtcBits::k4, 32}, {16, 16, PvrtcBits::k4, 128},
      {1, 1, PvrtcBits::k4, 32},  {8, 8, PvrtcBits::k2, 32}, {16, 16, PvrtcBits::k2, 64},
      {32, 8, PvrtcBits::k2, 64}, {0, 8, PvrtcBits::k4, 0},  {8, 8192, PvrtcBits::k2, 0},
  };
  for (auto [w, h, bits, size] : cases) EXPECT_EQ(PvrtcLevelSize(w, h, bits), size) << w << "x" << h;
}

TEST(PvrtcDecode, RefusesBadInputWithAReason) {
  // The 512 bytes are more than an 8 x 8 level needs, so a wrong side length is not hidden behind
  // missing data. Such a level takes 32 bytes, which makes 31 the nearest size that must fail.
  const std::vector<uint8_t> data = Uniform(64, 0, OpaqueA(1, 2, 3));
  struct Case {
    const char* what;
    const uint8_t* data;
    size_t size;
    int width, height;
  };
  const Case cases[] = {
      {"not a power of two", data.data(), data.size(), 12, 8},
      {"zero width", data.data(), data.size(), 0, 8},
      {"negative height", data.data(), data.size(), 8, -8},
      {"too large", data.data(), data.size(), 8192, 8192},
      {"one byte short", data.data(), 31, 8, 8},
      {"no data", nullptr, 0, 8, 8},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_TRUE(DecodePvrtc(c.data, c.size, c.width, c.height, PvrtcBits::k4, &error).empty()) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

}  // namespace
}  // namespace host::gl
