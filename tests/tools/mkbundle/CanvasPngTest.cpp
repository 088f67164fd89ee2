// The PNG writer of the canvas, as the suites and mkbundle's previews use it for their pictures: two
// runs of a test at once write one path. A reader never finds the picture half-written, every write
// succeeds, and nothing but the picture is left beside it, also after a writer killed mid-picture.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/KilledWriter.h"
#include "tests/support/TempDir.h"
#include "tools/mkbundle/Canvas.h"

namespace mkbundle {
namespace {

// Noise, so that the file is long and written in many pieces.
Pixels Noise(int width, int height, unsigned seed) {
  Pixels pixels;
  pixels.width = width;
  pixels.height = height;
  pixels.rgba.resize(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < pixels.rgba.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    pixels.rgba[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(seed >> 16);
  }
  return pixels;
}

TEST(CanvasPng, WritersOfOnePathAtOnceNeverLeaveAHalfWrittenPicture) {
  testsupport::TempDir dir;
  const std::string path = (dir / "shared.png").string();
  constexpr int kWriters = 3;
  constexpr int kWrites = 15;
  std::vector<Pixels> pictures;
  for (int w = 0; w < kWriters; ++w) pictures.push_back(Noise(256, 256, 7u + static_cast<unsigned>(w)));
  ASSERT_EQ(WritePng(path, pictures[0]), nullptr);

  std::atomic<bool> writing{true};
  std::atomic<int> reads{0};
  std::atomic<int> broken{0};
  std::thread reader([&] {
    while (writing || reads == 0) {
      cairo_surface_t* read = cairo_image_surface_create_from_png(path.c_str());
      if (cairo_surface_status(read) != CAIRO_STATUS_SUCCESS || cairo_image_surface_get_width(read) != 256)
        ++broken;
      cairo_surface_destroy(read);
      ++reads;
    }
  });
  std::vector<std::string> failures(kWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < kWrites && failures[w].empty(); ++i) {
        if (host::ErrorPtr error = WritePng(path, pictures[w])) failures[w] = error->description();
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  writing = false;
  reader.join();

  for (int w = 0; w < kWriters; ++w) EXPECT_EQ(failures[w], "") << "writer " << w;
  EXPECT_EQ(broken, 0) << "of " << reads << " reads, some found the picture half-written";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"shared.png"});
}

// A run killed while it writes a picture leaves the one before whole and a temporary beside it;
// the next write of that picture removes the temporary.
TEST(CanvasPng, AWriterKilledMidPictureLeavesTheOldOneAndTheNextWriteClearsUp) {
  testsupport::TempDir dir;
  const std::string path = (dir / "sheet.png").string();
  ASSERT_EQ(WritePng(path, Noise(128, 128, 1)), nullptr);
  const Pixels killed = Noise(128, 128, 2);
  ASSERT_EQ(testsupport::KillMidWrite([&] { WritePng(path, killed); }, 8192), "");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u) << ::testing::PrintToString(names);
  EXPECT_TRUE(names[0].starts_with(".sheet.png.")) << names[0];
  EXPECT_EQ(std::filesystem::file_size(dir / names[0]), 8192u);
  cairo_surface_t* before = cairo_image_surface_create_from_png(path.c_str());
  EXPECT_EQ(cairo_surface_status(before), CAIRO_STATUS_SUCCESS) << "the picture before is whole";
  cairo_surface_destroy(before);

  ASSERT_EQ(WritePng(path, Noise(128, 128, 3)), nullptr);
  names.clear();
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"sheet.png"});
}

}  // namespace
}  // namespace mkbundle
