// Bitmap sampling with stretch caps, and the canvas's transformed rasteriser.
#include "host/ui/Bitmap.h"

#include <algorithm>
#include <cstring>

namespace host::ui {

// Stores premultiplied pixels and draws rectangles and images into them through transforms. Canvas
// drawing runs through raster, which finds the pixels a transformed rectangle covers and hands
// each to a callback with its position inside that rectangle. fillRect answers with one colour and
// drawBitmap with Bitmap::sample, and both finish in blend, which applies the canvas edges and the
// clip box. Negative sizes become 0 and a scale that isn't positive becomes 1, so the buffer
// matches the stored size and size() never divides by zero.
Bitmap::Bitmap(int width, int height, double scale)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      scale_(scale > 0 ? scale : 1.0),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4, 0) {}

std::shared_ptr<Bitmap> Bitmap::FromPremultipliedRgba(int width, int height, const uint8_t* pixels,
                                                      size_t bytes, double scale) {
  // The side limit keeps the byte count at or below 2^30, and the exact match lets the copy below
  // fill the whole buffer without reading past the input.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || !pixels ||
      bytes != static_cast<size_t>(width) * static_cast<size_t>(height) * 4)
    return nullptr;
  auto image = std::make_shared<Bitmap>(width, height, scale);
  std::memcpy(image->pixels_.data(), pixels, bytes);
  return image;
}

std::shared_ptr<Bitmap> Bitmap::stretchable(int leftCap, int topCap) const {
  auto copy = std::make_shared<Bitmap>(*this);
  // A cap stops one short of the size, so a pixel remains to stretch: a cap of 10 on a width of 8
  // becomes 7, with nothing after the stretched pixel.
  copy->leftCap_ = std::clamp(leftCap, 0, std::max(0, width_ - 1));
  copy->topCap_ = std::clamp(topCap, 0, std::max(0, height_ - 1));
  return copy;
}

void Bitmap::at(int x, int y, uint8_t out[4]) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) {
    std::memset(out, 0, 4);
    return;
  }
  std::memcpy(out, &pixels_[(static_cast<size_t>(y) * width_ + x) * 4], 4);
}

namespace {
// Maps a target coordinate (pixels of the image's own scale) onto a source axis with a cap:
// [0, cap) copied, the pixel at cap stretched, the rest copied from the far end.
int MapAxis(double t, double targetLength, int sourceLength, int cap) {
  // Without a cap the whole axis scales evenly: position 30 of 60 on a 20-pixel source gives pixel
  // 10.
  if (cap <= 0) return static_cast<int>(t * sourceLength / std::max(targetLength, 1e-9));
  const double tail = sourceLength - cap - 1;
  if (t < cap) return static_cast<int>(t);
  // With 21 source pixels, a cap of 10 and a target of 100, the tail is 10: position 95 maps to 21
  // - 5 = 16, and 10 up to 90 repeats pixel 10. In a target too short for both ends, the near end
  // wins because it is tested first.
  if (t >= targetLength - tail) return static_cast<int>(sourceLength - (targetLength - t));
  return cap;
}
}  // namespace

void Bitmap::sample(Size target, double u, double v, uint8_t out[4]) const {
  if (empty() || target.width <= 0 || target.height <= 0) {
    std::memset(out, 0, 4);
    return;
  }
  // Points become image pixels here because caps count pixels: at scale 2, a cap of 10 keeps a
  // 5-point edge.
  const int x = MapAxis(u * scale_, target.width * scale_, width_, leftCap_);
  const int y = MapAxis(v * scale_, target.height * scale_, height_, topCap_);
  at(std::clamp(x, 0, width_ - 1), std::clamp(y, 0, height_ - 1), out);
}

void Canvas::blend(int x, int y, const uint8_t src[4], double alpha) {
  if (x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return;
  if (x < clip_.x0 || y < clip_.y0 || x >= clip_.x1 || y >= clip_.y1) return;
  uint8_t* dst = &pixels()[(static_cast<size_t>(y) * pixelWidth() + x) * 4];
  const double sa = src[3] / 255.0 * alpha;
  for (int k = 0; k < 4; ++k) {
    // The source is already premultiplied, so it is scaled by alpha alone. Opaque red at alpha 0.5
    // over opaque blue gives red 128, blue 128 and alpha 255 after the clamp.
    const double s = src[k] * alpha;
    dst[k] = static_cast<uint8_t>(std::clamp(s + dst[k] * (1.0 - sa) + 0.5, 0.0, 255.0));
  }
}

template <typename Shade>
void Canvas::raster(const Rect& rect, const Transform& transform, Shade shade) {
  if (rect.isNull() || rect.width() <= 0 || rect.height() <= 0 || !transform.invertible()) return;
  // A rotated rectangle can have any corner outermost, so all four are needed for the bounding
  // box, which is then cut to the canvas.
  const Point corners[4] = {transform.apply(rect.origin), transform.apply({rect.maxX(), rect.minY()}),
                            transform.apply({rect.minX(), rect.maxY()}),
                            transform.apply({rect.maxX(), rect.maxY()})};
  double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
  for (const Point& p : corners) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  const int px0 = std::max(0, static_cast<int>(std::floor(x0))),
            px1 = std::min(pixelWidth(), static_cast<int>(std::ceil(x1)));
  const int py0 = std::max(0, static_cast<int>(std::floor(y0))),
            py1 = std::min(pixelHeight(), static_cast<int>(std::ceil(y1)));
  const Transform inverse = transform.inverted();
  for (int y = py0; y < py1; ++y) {
    for (int x = px0; x < px1; ++x) {
      // A pixel is covered when its centre falls inside. The far edges are exclusive, so
      // rectangles sharing an edge don't both paint a pixel on it.
      const Point local = inverse.apply({x + 0.5, y + 0.5});
      if (local.x < rect.minX() || local.x >= rect.maxX() || local.y < rect.minY() || local.y >= rect.maxY())
        continue;
      shade(x, y, local.x - rect.minX(), local.y - rect.minY());
    }
  }
}

void Canvas::fillRect(const Rect& rect, const Transform& transform, Color color, double alpha) {
  // Colours are premultiplied before rounding, as blend expects: white with alpha 0.5 becomes 128
  // in all four bytes.
  const uint8_t src[4] = {static_cast<uint8_t>(std::clamp(color.r * color.a, 0.0, 1.0) * 255 + 0.5),
                          static_cast<uint8_t>(std::clamp(color.g * color.a, 0.0, 1.0) * 255 + 0.5),
                          static_cast<uint8_t>(std::clamp(color.b * color.a, 0.0, 1.0) * 255 + 0.5),
                          static_cast<uint8_t>(std::clamp(color.a, 0.0, 1.0) * 255 + 0.5)};
  if (src[3] == 0) return;
  raster(rect, transform, [&](int x, int y, double, double) { blend(x, y, src, alpha); });
}

void Canvas::strokeRect(const Rect& rect, const Transform& transform, Color color, double width,
                        double alpha) {
  if (width <= 0) return;
  // Opposite strips can't overlap: a 10 by 4 rectangle with width 3 gets strips of 2, and its side
  // strips then have no height and are skipped.
  const double w = std::min(width, std::min(rect.width(), rect.height()) / 2);
  fillRect(Rect(rect.minX(), rect.minY(), rect.width(), w), transform, color, alpha);
  fillRect(Rect(rect.minX(), rect.maxY() - w, rect.width(), w), transform, color, alpha);
  // The sides start and end inside the top and bottom strips, so a translucent stroke doesn't
  // blend its corners twice.
  fillRect(Rect(rect.minX(), rect.minY() + w, w, rect.height() - 2 * w), transform, color, alpha);
  fillRect(Rect(rect.maxX() - w, rect.minY() + w, w, rect.height() - 2 * w), transform, color, alpha);
}

void Canvas::drawBitmap(const Bitmap& image, const Rect& rect, const Transform& transform, double alpha) {
  if (image.empty()) return;
  raster(rect, transform, [&](int x, int y, double u, double v) {
    uint8_t px[4];
    image.sample(rect.size, u, v, px);
    if (px[3] != 0) blend(x, y, px, alpha);
  });
}

std::vector<uint8_t> Canvas::straightRgba() const {
  std::vector<uint8_t> out = pixels();
  for (size_t i = 0; i + 3 < out.size(); i += 4) {
    const unsigned a = out[i + 3];
    // Fully transparent pixels have no colour to recover, and opaque ones are already straight.
    if (a == 0 || a == 255) continue;
    // Adding half of alpha rounds to nearest: 64 at alpha 128 gives 128. The cap matters because
    // blending rounds each channel separately, which can leave a colour above its alpha.
    for (int k = 0; k < 3; ++k)
      out[i + k] = static_cast<uint8_t>(std::min(255u, (out[i + k] * 255u + a / 2) / a));
  }
  return out;
}

}  // namespace host::ui
