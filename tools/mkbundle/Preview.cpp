/*
 * Draws a sprite bank as a picture: a grid with one labelled cell per frame, for checking the art
 * by eye. ContactSheet turns the atlas pixels into a Cairo surface, then for each frame lets
 * Extent measure the bounding box, scales and centres that box in the cell, and lets DrawFrame
 * paint it. Extent and DrawFrame walk the parts under the same rules and in the same
 * anchor-relative coordinates, so a change to one needs the same change in the other.
 */
#include "tools/mkbundle/Preview.h"

#include <algorithm>
#include <climits>
#include <string>

namespace mkbundle {
namespace {

// The caller owns the returned surface. The pixels must hold width * height * 4 bytes.
cairo_surface_t* SurfaceOf(const Pixels& p) {
  cairo_surface_t* s = NewSurface(p.width, p.height);
  cairo_surface_flush(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < p.height; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < p.width; ++x) {
      const uint8_t* in = &p.rgba[(static_cast<size_t>(y) * p.width + x) * 4];
      const uint32_t a = in[3];
      // Cairo's 32-bit format wants colour multiplied by alpha: (255, 128, 0) at alpha 128 is
      // stored as 0x80804000.
      row[x] = (a << 24) | ((in[0] * a / 255) << 16) | ((in[1] * a / 255) << 8) | (in[2] * a / 255);
    }
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// The extent of a frame's modules around its anchor (nested frames are followed once).
void Extent(const bundle::SpriteBankDescription& bank, int f, int depth, int& x0, int& y0, int& x1, int& y1) {
  // An index outside the bank adds nothing to the box. The depth limit ends the recursion for
  // frames that contain themselves: depths 0 to 4 are visited.
  if (f < 0 || f >= static_cast<int>(bank.frames.size()) || depth > 4) return;
  const bundle::SpriteFrame& frame = bank.frames[f];
  for (const bundle::SpritePart& part : frame.parts) {
    if (part.flags & bundle::kSpritePartIsFrame) {
      Extent(bank, part.index, depth + 1, x0, y0, x1, y1);
      continue;
    }
    if (part.index < 0 || part.index >= static_cast<int>(bank.modules.size())) continue;
    const bundle::SpriteModule& m = bank.modules[part.index];
    x0 = std::min(x0, part.x - frame.anchorX);
    y0 = std::min(y0, part.y - frame.anchorY);
    // The right and bottom edges are exclusive: a part at x 10 with anchor 16 and width 20 spans
    // -6 to 14.
    x1 = std::max(x1, part.x - frame.anchorX + m.width);
    y1 = std::max(y1, part.y - frame.anchorY + m.height);
  }
}

void DrawFrame(cairo_t* cr, cairo_surface_t* atlas, const bundle::SpriteBankDescription& bank, int f,
               int depth) {
  if (f < 0 || f >= static_cast<int>(bank.frames.size()) || depth > 4) return;
  const bundle::SpriteFrame& frame = bank.frames[f];
  // Painted from last to first, so the part listed first ends up on top.
  for (auto it = frame.parts.rbegin(); it != frame.parts.rend(); ++it) {
    if (it->flags & bundle::kSpritePartIsFrame) {
      DrawFrame(cr, atlas, bank, it->index, depth + 1);
      continue;
    }
    if (it->index < 0 || it->index >= static_cast<int>(bank.modules.size())) continue;
    const bundle::SpriteModule& m = bank.modules[it->index];
    const double x = it->x - frame.anchorX, y = it->y - frame.anchorY;
    // A Cairo clip can only shrink, so each module's clip must be undone before the next part.
    cairo_save(cr);
    cairo_rectangle(cr, x, y, m.width, m.height);
    cairo_clip(cr);
    // Shifts the whole atlas so that the module's corner lands on (x, y); the clip hides its
    // neighbours.
    cairo_set_source_surface(cr, atlas, x - m.x, y - m.y);
    cairo_paint(cr);
    cairo_restore(cr);
  }
}

}  // namespace

Pixels ContactSheet(const bundle::SpriteBankDescription& bank, const Pixels& atlasPixels) {
  constexpr int kCell = 140, kLabel = 14, kColumns = 8;
  const int count = static_cast<int>(bank.frames.size());
  // Rounds up, so 9 frames need 2 rows; an empty bank still gets one row, which keeps the sheet's
  // height above zero.
  const int rows = std::max(1, (count + kColumns - 1) / kColumns);
  cairo_surface_t* sheet = NewSurface(kColumns * kCell, rows * (kCell + kLabel));
  cairo_t* cr = cairo_create(sheet);
  cairo_surface_t* atlas = SurfaceOf(atlasPixels);
  for (int f = 0; f < count; ++f) {
    const double cx = (f % kColumns) * kCell, cy = (f / kColumns) * (kCell + kLabel);
    // Checkerboard so white and transparent art both show.
    for (int by = 0; by < kCell / 10; ++by) {
      for (int bx = 0; bx < kCell / 10; ++bx) {
        cairo_rectangle(cr, cx + bx * 10, cy + kLabel + by * 10, 10, 10);
        const double v = (bx + by) % 2 ? 0.55 : 0.68;
        cairo_set_source_rgb(cr, v, v, v + 0.04);
        cairo_fill(cr);
      }
    }
    // Starts inside out, so a frame without a drawable module still has x0 > x1 and is labelled
    // empty.
    int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
    Extent(bank, f, 0, x0, y0, x1, y1);
    std::string label = std::to_string(f);
    if (x0 <= x1) {
      const double w = x1 - x0, h = y1 - y0;
      // Only ever shrinks. A 264 x 66 frame gives min(1, 0.5, 2) = 0.5, which leaves 4 pixels free
      // at either side; the inner max avoids dividing by zero.
      const double scale = std::min({1.0, (kCell - 8) / std::max(1.0, w), (kCell - 8) / std::max(1.0, h)});
      cairo_save(cr);
      cairo_rectangle(cr, cx, cy + kLabel, kCell, kCell);
      // The anchor may lie far outside the art, and the clip keeps its cross out of neighbouring
      // cells.
      cairo_clip(cr);
      cairo_translate(cr, cx + kCell / 2.0 - (x0 + w / 2) * scale,
                      cy + kLabel + kCell / 2.0 - (y0 + h / 2) * scale);
      cairo_scale(cr, scale, scale);
      DrawFrame(cr, atlas, bank, f, 0);
      // The anchor.
      cairo_set_source_rgba(cr, 1, 0, 1, 0.9);
      // Divided by the scale so that the cross keeps its line width and arm length on the sheet
      // however far the frame is shrunk.
      cairo_set_line_width(cr, 1.0 / scale);
      cairo_move_to(cr, -4 / scale, 0);
      cairo_line_to(cr, 4 / scale, 0);
      cairo_move_to(cr, 0, -4 / scale);
      cairo_line_to(cr, 0, 4 / scale);
      cairo_stroke(cr);
      cairo_restore(cr);
      // The size before scaling, in the bank's own units.
      label += "  " + std::to_string(static_cast<int>(w)) + "x" + std::to_string(static_cast<int>(h));
    } else {
      label += "  (empty)";
    }
    OutlinedText(cr, label, cx + 3, cy + 11, 10, 0, Rgba{1, 1, 1, 1}, Rgba{0, 0, 0, 1}, 1.2, Face::kSans);
  }
  // The context holds its own reference to any surface it still uses as a source, so ours can go
  // first.
  cairo_surface_destroy(atlas);
  cairo_destroy(cr);
  Pixels out = ToPixels(sheet);
  cairo_surface_destroy(sheet);
  return out;
}

}  // namespace mkbundle
