// Screenshots: a drawn frame written as PNG and read back with libpng, row order included, the
// refusals of the writer and the read-back, writers of one path at once, and one killed mid-picture.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/gl/GlContext.h"
#include "host/gl/GlRecorder.h"
#include "host/gl/Screenshot.h"
#include "tests/support/KilledWriter.h"
#include "tests/support/TempDir.h"

namespace host::gl {
namespace {

using Rgba = std::array<uint8_t, 4>;

// Reads a PNG with libpng into RGBA rows, top row first; empty on failure.
RgbaImage ReadPngFile(const std::string& path) {
  png_image png;
  std::memset(&png, 0, sizeof(png));
  png.version = PNG_IMAGE_VERSION;
  RgbaImage image;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return image;
  png.format = PNG_FORMAT_RGBA;
  image.pixels.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
    png_image_free(&png);
    return RgbaImage{};
  }
  image.width = static_cast<int>(png.width);
  image.height = static_cast<int>(png.height);
  return image;
}

TEST(Screenshot, DrawnFrameSavesAsPngWithTopRowFirst) {
  std::string error;
  auto context = GlContext::CreateHeadless({.width = 16, .height = 8}, &error);
  ASSERT_TRUE(context) << error;
  const GlApi& gl = Api();
  gl.glClearColor(0, 0, 1, 1);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  // Yellow over the top half of the frame (GL rows 4 to 7).
  gl.glEnable(GL_SCISSOR_TEST);
  gl.glScissor(0, 4, 16, 4);
  gl.glClearColor(1, 1, 0, 1);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  gl.glDisable(GL_SCISSOR_TEST);

  testsupport::TempDir dir;
  const std::string path = (dir / "frame.png").string();
  ASSERT_TRUE(SaveScreenshot(path, 16, 8, &error)) << error;
  // Nothing but the picture is left beside it.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"frame.png"});
  RgbaImage read = ReadPngFile(path);
  ASSERT_EQ(read.width, 16);
  ASSERT_EQ(read.height, 8);
  EXPECT_EQ(read.At(3, 0), (Rgba{255, 255, 0, 255}));
  EXPECT_EQ(read.At(15, 3), (Rgba{255, 255, 0, 255}));
  EXPECT_EQ(read.At(3, 4), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(read.At(0, 7), (Rgba{0, 0, 255, 255}));
}

TEST(Screenshot, WritePngRefusesWhatItCannotWrite) {
  testsupport::TempDir dir;
  RgbaImage good{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
  struct Case {
    const char* what;
    std::string path;
    RgbaImage image;
  };
  const Case cases[] = {
      {"empty image", (dir / "a.png").string(), RgbaImage{}},
      {"pixels shorter than the size says", (dir / "b.png").string(), RgbaImage{4, 4, {1, 2, 3}}},
      {"folder that does not exist", (dir / "missing" / "c.png").string(), good},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(WritePng(c.path, c.image, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_FALSE(std::filesystem::exists(c.path)) << c.what;
  }
  const std::string path = (dir / "good.png").string();
  ASSERT_TRUE(WritePng(path, good, nullptr));
  EXPECT_EQ(ReadPngFile(path).pixels, (std::vector<uint8_t>{1, 2, 3, 255, 5, 6, 7, 255}));
}

// Two runs of one test at once write the same picture: each write succeeds, none sees the
// other's temporary file, and what stays is one whole picture of the two.
TEST(Screenshot, WritersOfOnePathAtOnceEachSucceedAndLeaveOneWholePicture) {
  testsupport::TempDir dir;
  const std::string path = (dir / "shared.png").string();
  constexpr int kWriters = 4;
  constexpr int kWrites = 40;
  std::vector<RgbaImage> images;
  for (int w = 0; w < kWriters; ++w) {
    RgbaImage image{64, 64, std::vector<uint8_t>(64 * 64 * 4, 255)};
    for (size_t i = 0; i < image.pixels.size(); i += 4) image.pixels[i] = static_cast<uint8_t>(w * 60);
    images.push_back(image);
  }
  std::vector<std::string> failures(kWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kWrites && failures[w].empty(); ++i) {
        std::string error;
        if (!WritePng(path, images[w], &error)) failures[w] = error.empty() ? "failed" : error;
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(failures[w], "") << "writer " << w;
  const RgbaImage read = ReadPngFile(path);
  bool whole = false;
  for (const RgbaImage& image : images) whole = whole || read.pixels == image.pixels;
  EXPECT_TRUE(whole) << "the picture left is none of those written";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"shared.png"});
}

std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Noise compresses badly: its PNG is long and written in many pieces.
RgbaImage Noise(int side, unsigned seed) {
  RgbaImage image{side, side, std::vector<uint8_t>(static_cast<size_t>(side) * side * 4)};
  for (uint8_t& byte : image.pixels) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 16);
  }
  return image;
}

// A run killed while it writes its screenshot leaves the picture before it whole and a temporary
// beside it; the next screenshot of that path removes the temporary.
TEST(Screenshot, AWriterKilledMidPictureLeavesTheOldOneAndTheNextWriteClearsUp) {
  testsupport::TempDir dir;
  const std::string path = (dir / "shot.png").string();
  const RgbaImage first = Noise(128, 1);
  ASSERT_TRUE(WritePng(path, first, nullptr));
  const RgbaImage killed = Noise(128, 2);
  ASSERT_EQ(testsupport::KillMidWrite([&] { WritePng(path, killed, nullptr); }, 8192), "");
  const std::vector<std::string> left = Names(dir.path());
  ASSERT_EQ(left.size(), 2u) << ::testing::PrintToString(left);
  EXPECT_TRUE(left[0].starts_with(".shot.png.")) << left[0];
  EXPECT_EQ(std::filesystem::file_size(dir / left[0]), 8192u);
  EXPECT_EQ(ReadPngFile(path).pixels.size(), first.pixels.size()) << "the picture before is whole";

  const RgbaImage next = Noise(128, 3);
  std::string error;
  ASSERT_TRUE(WritePng(path, next, &error)) << error;
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"shot.png"});
  const RgbaImage read = ReadPngFile(path);
  ASSERT_EQ(read.pixels.size(), next.pixels.size());
  EXPECT_EQ(read.At(5, 7), (Rgba{next.At(5, 7)[0], next.At(5, 7)[1], next.At(5, 7)[2], 255}));
}

// What blending leaves in the framebuffer's alpha is no transparency on screen: a viewer that
// composites the picture must show the colours the player saw, so every pixel is written opaque.
TEST(Screenshot, FramesWithAlphaBelowOpaqueAreWrittenOpaqueWithTheirColours) {
  std::string error;
  auto context = GlContext::CreateHeadless({.width = 8, .height = 4}, &error);
  ASSERT_TRUE(context) << error;
  const GlApi& gl = Api();
  gl.glClearColor(0.2f, 0.4f, 0.6f, 0.48f);
  gl.glClear(GL_COLOR_BUFFER_BIT);
  const RgbaImage frame = ReadPixels(0, 0, 8, 4);
  ASSERT_EQ(frame.pixels.size(), 8u * 4u * 4u);
  ASSERT_LT(frame.At(0, 0)[3], 255) << "the framebuffer keeps an alpha below opaque";

  testsupport::TempDir dir;
  for (const bool saved : {false, true}) {
    SCOPED_TRACE(saved ? "saved from the framebuffer" : "written from a read-back");
    const std::string path = (dir / (saved ? "saved.png" : "read-back.png")).string();
    ASSERT_TRUE(saved ? SaveScreenshot(path, 8, 4, &error) : WritePng(path, frame, &error)) << error;
    const RgbaImage read = ReadPngFile(path);
    ASSERT_EQ(read.pixels.size(), frame.pixels.size());
    for (int y = 0; y < 4; ++y) {
      for (int x = 0; x < 8; ++x) {
        const Rgba shown = frame.At(x, y);
        EXPECT_EQ(read.At(x, y), (Rgba{shown[0], shown[1], shown[2], 255})) << x << "," << y;
      }
    }
  }
}

TEST(Screenshot, ReadPixelsRefusesImpossibleSizesWithoutCallingGl) {
  GlRecorder recorder;
  for (auto [w, h] : {std::pair{0, 4}, {4, -1}, {100000, 1}}) {
    EXPECT_TRUE(ReadPixels(0, 0, w, h).pixels.empty()) << w << "x" << h;
  }
  EXPECT_EQ(recorder.Count("glReadPixels"), 0u);
  std::string error;
  EXPECT_FALSE(SaveScreenshot("/nonexistent/never.png", 0, 0, &error));
  EXPECT_NE(error.find("invalid screenshot size"), std::string::npos);
}

}  // namespace
}  // namespace host::gl
