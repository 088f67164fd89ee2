/*
 * Paints scenery straight onto the caller's cairo context, back to front, with sizes taken from
 * the arguments. PaintLogo brackets its work in save and restore; the other painters leave their
 * last source colour set in the context.
 */
#include "tools/mkbundle/Scenery.h"

#include <cmath>
#include <string>

#include "tools/mkbundle/BirdArt.h"
#include "tools/mkbundle/Canvas.h"

namespace mkbundle {

void PaintSky(cairo_t* cr, const Palette& pal, double w, double h, bool sun) {
  cairo_rectangle(cr, 0, 0, w, h);
  VerticalGradient(cr, 0, h, Argb(pal.skyTop), Argb(pal.skyBottom));
  cairo_fill(cr);
  if (sun) {
    Glow(cr, w * 0.78, h * 0.22, h * 0.2, WithAlpha(Argb(pal.sunRay), 0.6));
    cairo_arc(cr, w * 0.78, h * 0.22, h * 0.07, 0, 2 * M_PI);
    SetColour(cr, Argb(pal.sunCore));
    cairo_fill(cr);
  }
  // Each row is x, y and width as fractions of the picture. At w = 320 the first cloud starts at x
  // = 25.6 and is 64 wide and 25.6 high.
  const double puffs[][3] = {{0.08, 0.12, 0.2}, {0.42, 0.06, 0.16}, {0.6, 0.28, 0.22}, {0.15, 0.4, 0.14}};
  for (const auto& p : puffs) {
    const double x = p[0] * w, y = p[1] * h, cw = p[2] * w, ch = cw * 0.4;
    for (int k = 0; k < 3; ++k) {
      // A new sub-path keeps cairo from drawing a line from the end of the last circle to this
      // one.
      cairo_new_sub_path(cr);
      cairo_arc(cr, x + cw * (0.25 + k * 0.25), y + ch * (k == 1 ? 0.4 : 0.6), ch * (k == 1 ? 0.5 : 0.38), 0,
                2 * M_PI);
    }
    cairo_new_sub_path(cr);
    RoundedRect(cr, x + cw * 0.1, y + ch * 0.55, cw * 0.8, ch * 0.45, ch * 0.22);
    // The circles and the base are filled as one path, so the translucent colour is not laid twice
    // where they overlap.
    SetColour(cr, WithAlpha(Argb(pal.cloud), 0.92));
    cairo_fill(cr);
  }
}

void PaintHills(cairo_t* cr, const Palette& pal, double w, double h, double top) {
  // The far layer is painted first so that the near one covers its lower part.
  const Rgba fills[2] = {Argb(pal.hillFar), Argb(pal.hillNear)};
  for (int layer = 0; layer < 2; ++layer) {
    cairo_new_path(cr);
    cairo_move_to(cr, 0, h);
    // Running up to 4 past w lets the last sample reach the right edge when w is no multiple of 4:
    // for w = 322 it falls on 324.
    for (double x = 0; x <= w + 4; x += 4) {
      const double t = x / w * 2 * M_PI;
      cairo_line_to(cr, x,
                    top + layer * 26 - 22 * std::sin(t * (1.5 + layer) + layer * 2) - 9 * std::sin(t * 4.3));
    }
    cairo_line_to(cr, w, h);
    cairo_close_path(cr);
    VerticalGradient(cr, top - 30, h, Lighter(fills[layer], 0.1),
                     Mix(fills[layer], Argb(pal.hillShade), 0.6));
    cairo_fill(cr);
  }
}

void PaintWire(cairo_t* cr, const Palette& pal, double x0, double x1, double y, double bottom) {
  const Rgba ink = Argb(pal.outline);
  for (double x : {x0, x1}) {
    // Poles are 12 wide, centred on the wire's ends, and rise 24 above it. The wire comes after
    // them and so lies on top.
    cairo_rectangle(cr, x - 6, y - 24, 12, bottom - y + 24);
    GradientFillAndOutline(cr, y, bottom, Argb(pal.woodLight), Argb(pal.woodDark), ink, 2);
  }
  cairo_rectangle(cr, x0, y - 1.5, x1 - x0, 3);
  SetColour(cr, Argb(pal.wire));
  cairo_fill(cr);
}

void PaintLogo(cairo_t* cr, const Palette& pal, double cx, double y, double size) {
  const std::string name = "Skyvexer!";
  cairo_save(cr);
  cairo_set_font_face(cr, CairoFace(Face::kSansBold));
  cairo_set_font_size(cr, size);
  cairo_text_extents_t total;
  cairo_text_extents(cr, name.c_str(), &total);
  double x = cx - total.x_advance / 2;
  const Rgba ink = Argb(pal.outline);
  for (size_t i = 0; i < name.size(); ++i) {
    const std::string letter = name.substr(i, 1);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, letter.c_str(), &ext);
    // Lift and tilt depend only on the letter's index, so the logo looks the same each time. At
    // size 50 a letter moves at most 3 pixels and turns at most 0.08 radians.
    const double lift = std::sin(i * 0.9) * size * 0.06;
    const double angle = std::sin(i * 1.7) * 0.08;
    cairo_save(cr);
    // The origin moves to the middle of the letter's baseline, so the letter turns about that
    // point.
    cairo_translate(cr, x + ext.x_advance / 2, y - lift);
    cairo_rotate(cr, angle);
    cairo_move_to(cr, -ext.x_advance / 2 + size * 0.04, size * 0.05);
    cairo_text_path(cr, letter.c_str());
    SetColour(cr, WithAlpha(ink, 0.5));
    cairo_fill(cr);
    cairo_move_to(cr, -ext.x_advance / 2, 0);
    cairo_text_path(cr, letter.c_str());
    SetColour(cr, ink);
    cairo_set_line_width(cr, size * 0.12);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    // Keeping the path lets the fill cover the inner half of the stroke, which leaves an outline
    // of 0.06 of the size outside the letter.
    cairo_stroke_preserve(cr);
    const Rgba fill =
        i == 0 ? Argb(pal.birdBody[0]) : Mix(Argb(pal.birdBody[(i + 1) % 4]), Rgba{1, 1, 1, 1}, 0.15);
    VerticalGradient(cr, -size * 0.75, 0, Lighter(fill, 0.35), fill);
    cairo_fill(cr);
    cairo_restore(cr);
    x += ext.x_advance;
  }
  cairo_restore(cr);
}

}  // namespace mkbundle
