// Bitmap and Canvas: the pixels of the headless view tree. A Bitmap is premultiplied RGBA8 with
// a scale (pixels per point) and optional stretch caps (a stretchable image keeps its left cap
// and top cap and stretches the pixel after them). A Canvas is a Bitmap that views draw into
// through transforms, for screenshots and pixel checks. Stands on Geometry.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "host/ui/Geometry.h"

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
  std::vector<uint8_t>& pixels() { return pixels_; }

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

 private:
  int width_ = 0, height_ = 0;
  double scale_ = 1.0;
  int leftCap_ = 0, topCap_ = 0;
  std::vector<uint8_t> pixels_;
};

class Canvas : public Bitmap {
 public:
  using Bitmap::Bitmap;
  // Source-over blends a colour into the rectangle (points, before `transform`).
  void fillRect(const Rect& rect, const Transform& transform, Color color, double alpha = 1.0);
  // Strokes the rectangle's edge inwards with the given width.
  void strokeRect(const Rect& rect, const Transform& transform, Color color, double width,
                  double alpha = 1.0);
  // Draws the image stretched into rect.
  void drawBitmap(const Bitmap& image, const Rect& rect, const Transform& transform, double alpha = 1.0);
  // Blends one premultiplied pixel.
  void blend(int x, int y, const uint8_t src[4], double alpha);
  // Straight (unpremultiplied) RGBA rows, for PNG files.
  std::vector<uint8_t> straightRgba() const;
  // Pixels outside the clip box (device pixels, x1 and y1 exclusive) are left alone; views that
  // clip to their bounds narrow it while they draw. Returns the box it replaces.
  struct ClipBox {
    int x0 = 0, y0 = 0, x1 = 1 << 30, y1 = 1 << 30;
  };
  ClipBox setClip(ClipBox clip) {
    const ClipBox old = clip_;
    clip_ = clip;
    return old;
  }
  const ClipBox& clip() const { return clip_; }

 private:
  template <typename Shade>
  void raster(const Rect& rect, const Transform& transform, Shade shade);
  ClipBox clip_;
};

}  // namespace host::ui
