// Bitmap and Canvas: the pixels of the headless view tree. A Bitmap is premultiplied RGBA8 with
// a scale (pixels per point) and optional stretch caps (a stretchable image keeps its left cap
// and top cap and stretches the pixel after them). A Canvas is a Bitmap that views paint into
// through transforms (a Painter), for screenshots and pixel checks. Stands on Geometry, Painter
// and TextMetrics.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/ui/Geometry.h"
#include "host/ui/Painter.h"

namespace host::ui {

class Bitmap {
 public:
  Bitmap() = default;
  Bitmap(int width, int height, double scale = 1.0);
  // From premultiplied RGBA8 pixels, rows top first; empty when the byte count does not match.
  static std::shared_ptr<Bitmap> FromPremultipliedRgba(int width, int height, const uint8_t* pixels,
                                                       size_t bytes, double scale = 1.0);

  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }
  double scale() const { return scale_; }
  // Size in points.
  Size size() const { return {width_ / scale_, height_ / scale_}; }
  bool empty() const { return width_ == 0 || height_ == 0; }
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  // Writable pixels; the bitmap counts as a new picture afterwards (a new serial).
  std::vector<uint8_t>& pixels() {
    serial_ = NextSerial();
    return pixels_;
  }
  // Names this picture for caches of uploaded copies: a bitmap made or written gets a fresh one,
  // a copy keeps it.
  uint64_t serial() const { return serial_; }

  // A copy that stretches horizontally after leftCap pixels and vertically after topCap pixels
  // (0 leaves that direction unstretched, as the platform did).
  std::shared_ptr<Bitmap> stretchable(int leftCap, int topCap) const;
  int leftCap() const { return leftCap_; }
  int topCap() const { return topCap_; }

  // The premultiplied pixel at (x, y); transparent outside.
  void at(int x, int y, uint8_t out[4]) const;
  // Samples the image drawn into a rectangle of `target` points at point (u, v) of that
  // rectangle, honouring the stretch caps.
  void sample(Size target, double u, double v, uint8_t out[4]) const;

 protected:
  std::vector<uint8_t>& writablePixels() { return pixels_; }

 private:
  static uint64_t NextSerial();

  uint64_t serial_ = NextSerial();
  int width_ = 0, height_ = 0;
  double scale_ = 1.0;
  int leftCap_ = 0, topCap_ = 0;
  std::vector<uint8_t> pixels_;
};

class Canvas : public Bitmap, public Painter {
 public:
  using Bitmap::Bitmap;
  void fillRect(const Rect& rect, const Transform& transform, Color color, double alpha = 1.0) override;
  void drawBitmap(const Bitmap& image, const Rect& rect, const Transform& transform,
                  double alpha = 1.0) override;
  void drawText(std::string_view text, Point origin, const Font& font, Color color, const Transform& transform,
                double alpha = 1.0) override;
  void pushClip(const Rect& rect, const Transform& transform) override;
  void popClip() override;
  // Blends one premultiplied pixel.
  void blend(int x, int y, const uint8_t src[4], double alpha);
  // Straight (unpremultiplied) RGBA rows, for PNG files.
  std::vector<uint8_t> straightRgba() const;

 private:
  template <typename Shade>
  void raster(const Rect& rect, const Transform& transform, Shade shade);

  // Pixel boxes [x0, x1) x [y0, y1) of the clips pushed, innermost last.
  struct ClipBox {
    int x0, y0, x1, y1;
  };
  std::vector<ClipBox> clips_;
};

}  // namespace host::ui
