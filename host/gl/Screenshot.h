// Reading the current framebuffer back: RGBA pixels for pixel tests, and screenshots written as
// opaque PNG files (the program's --screenshot, test artefacts). Reads through Api().glReadPixels; PNG
// encoding by libpng, written by host/core's AtomicWriter.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace host::gl {

// RGBA8 pixels, the top row first (as images are stored), width x height x 4 bytes.
struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;

  // The pixel at column x of row y counted from the top; x, y must lie inside.
  std::array<uint8_t, 4> At(int x, int y) const;
};

// Reads the rectangle of the bound framebuffer whose lower-left corner is (x, y) in GL window
// coordinates; rows come back flipped so the top row is first. An empty image for a size of
// zero or less, or one too large to hold.
RgbaImage ReadPixels(int x, int y, int width, int height);

// The RGBA value of one framebuffer pixel, (x, y) in GL window coordinates (origin lower left).
std::array<uint8_t, 4> ReadPixel(int x, int y);

// Writes the image as an opaque PNG: its colours, without the alpha channel (a framebuffer's
// alpha is no transparency the screen shows). The file appears whole or not at all (libpng's
// output streamed through a host::AtomicWriter), also when two writers write one path at once:
// each succeeds, and the last one's picture stays. What a writer killed before its rename left is
// removed by the next write of the path.
bool WritePng(const std::string& path, const RgbaImage& image, std::string* error);

// Reads the framebuffer rectangle (0, 0, width, height) and writes it as a PNG.
bool SaveScreenshot(const std::string& path, int width, int height, std::string* error);

}  // namespace host::gl
