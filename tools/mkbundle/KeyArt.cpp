/*
 * Draws key plates, icons and batteries as vector shapes into a Cairo context supplied by the
 * caller. Colours come from the palette, and icon measures are fractions of the requested size, so
 * one routine serves several key sizes. A key is built by painting the plate first and an icon
 * over it; the battery can be drawn directly or through PaintIcon. No state is kept between calls,
 * but the plate and the battery leave their last colour set in the context, while PaintIcon
 * restores it.
 */
#include "tools/mkbundle/KeyArt.h"

#include <cmath>

#include "tools/mkbundle/Canvas.h"

namespace mkbundle {

void PaintKeyPlate(cairo_t* cr, const Palette& pal, double x, double y, double w, double h, bool lit) {
  const Rgba base = lit ? Argb(pal.buttonLit) : Argb(pal.button);
  // The shadow has the size of the face and lies 2 pixels below the idle one. A lit face moves
  // down by 1.5, leaving 0.5 of shadow, which makes the key look pressed. The height of h - 5
  // leaves room for this shift within the key's box.
  RoundedRect(cr, x + 1.5, y + 3.5, w - 3, h - 5, 11);
  SetColour(cr, Rgba{0, 0, 0, 0.3});
  cairo_fill(cr);
  RoundedRect(cr, x + 1.5, y + 1.5 + (lit ? 1.5 : 0), w - 3, h - 5, 11);
  GradientFillAndOutline(cr, y, y + h, Lighter(base, 0.25), Darker(base, 0.2), Argb(pal.buttonEdge), 2.5);
  // Gloss over the upper 35 percent of the face. It moves by the same 1.5 pixels, or it would
  // slide across the face when the key lights up.
  RoundedRect(cr, x + 6, y + 4 + (lit ? 1.5 : 0), w - 12, (h - 5) * 0.35, 7);
  SetColour(cr, Rgba{1, 1, 1, 0.25});
  cairo_fill(cr);
}

void PaintBattery(cairo_t* cr, const Palette& pal, double x, double y, double w, double h, double level,
                  bool dim) {
  const Rgba ink = Argb(pal.outline);
  // The body gives up 0.18 h of the width to the terminal, which is 0.2 h wide and so overlaps it
  // by 0.02 h, leaving no gap. At 36 x 18 the body is 32.76 wide and the terminal starts at 32.4.
  RoundedRect(cr, x, y, w - h * 0.18, h, h * 0.2);
  FillAndOutline(cr, dim ? Rgba{0.35, 0.35, 0.4, 1} : Rgba{0.2, 0.22, 0.28, 1}, ink, 2);
  RoundedRect(cr, x + w - h * 0.2, y + h * 0.3, h * 0.2, h * 0.4, 1.5);
  FillAndOutline(cr, Rgba{0.6, 0.6, 0.65, 1}, ink, 1.5);
  // An empty battery gets no bar at all. Otherwise the bar grows from the left within a 3 pixel
  // inset: 36 x 18 at level 0.8 gives (32.76 - 6) * 0.8, about 21.4 pixels. The level isn't
  // clamped, so it has to arrive within 0-1.
  if (level > 0) {
    const double inner = (w - h * 0.18 - 6) * level;
    RoundedRect(cr, x + 3, y + 3, inner, h - 6, h * 0.12);
    VerticalGradient(cr, y, y + h, Lighter(Argb(pal.good), 0.3), Darker(Argb(pal.good), 0.15));
    cairo_fill(cr);
  }
  // A lightning bolt.
  const double cx = x + (w - h * 0.18) / 2, cy = y + h / 2, s = h * 0.42;
  // Centred on the body without the terminal and drawn after the bar, so it stays visible at each
  // charge. The six points are symmetric under a half turn about the centre.
  cairo_move_to(cr, cx + s * 0.2, cy - s);
  cairo_line_to(cr, cx - s * 0.5, cy + s * 0.15);
  cairo_line_to(cr, cx, cy + s * 0.15);
  cairo_line_to(cr, cx - s * 0.2, cy + s);
  cairo_line_to(cr, cx + s * 0.5, cy - s * 0.15);
  cairo_line_to(cr, cx, cy - s * 0.15);
  cairo_close_path(cr);
  FillAndOutline(cr, dim ? Rgba{0.7, 0.7, 0.7, 1} : Argb(pal.gold), ink, 1.4);
}

void PaintIcon(cairo_t* cr, const Palette& pal, Icon icon, double cx, double cy, double size, bool dim) {
  const Rgba ink = Argb(pal.outline);
  // Dimming works by replacing this white with grey; cases with a colour of their own test `dim`
  // themselves.
  const Rgba white = dim ? Rgba{0.7, 0.72, 0.76, 1} : Rgba{1, 1, 1, 1};
  const double s = size / 2;
  cairo_save(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // Drops a path the caller may have left, which would otherwise become part of the first shape.
  cairo_new_path(cr);
  switch (icon) {
    case Icon::kBack:
    case Icon::kPlay: {
      // One arrow for both directions: d mirrors the x offsets, putting the tip at 0.8 s to the
      // left or right.
      const double d = icon == Icon::kBack ? -1 : 1;
      cairo_move_to(cr, cx + d * s * 0.8, cy);
      cairo_line_to(cr, cx - d * s * 0.1, cy - s * 0.75);
      cairo_line_to(cr, cx - d * s * 0.1, cy - s * 0.3);
      cairo_line_to(cr, cx - d * s * 0.8, cy - s * 0.3);
      cairo_line_to(cr, cx - d * s * 0.8, cy + s * 0.3);
      cairo_line_to(cr, cx - d * s * 0.1, cy + s * 0.3);
      cairo_line_to(cr, cx - d * s * 0.1, cy + s * 0.75);
      cairo_close_path(cr);
      FillAndOutline(cr, white, ink, 2);
      break;
    }
    case Icon::kRestart: {
      // Runs clockwise from -18 to 279 degrees, leaving a gap of 63. The path is stroked twice,
      // wide in ink and narrower in white, so 0.09 s of ink remains as a rim on both sides; hence
      // the preserve on the first stroke.
      cairo_arc(cr, cx, cy, s * 0.6, -M_PI * 0.1, M_PI * 1.55);
      SetColour(cr, ink);
      cairo_set_line_width(cr, s * 0.42);
      cairo_stroke_preserve(cr);
      SetColour(cr, white);
      cairo_set_line_width(cr, s * 0.24);
      cairo_stroke(cr);
      // The arrowhead sits on the arc's starting point, so these angles must match the start angle
      // above.
      const double ax = cx + s * 0.6 * std::cos(-M_PI * 0.1), ay = cy + s * 0.6 * std::sin(-M_PI * 0.1);
      cairo_move_to(cr, ax - s * 0.4, ay - s * 0.05);
      cairo_line_to(cr, ax + s * 0.38, ay - s * 0.1);
      cairo_line_to(cr, ax + s * 0.05, ay - s * 0.6);
      cairo_close_path(cr);
      FillAndOutline(cr, white, ink, 1.6);
      break;
    }
    case Icon::kHome:
      cairo_move_to(cr, cx, cy - s * 0.85);
      cairo_line_to(cr, cx + s * 0.85, cy - s * 0.05);
      cairo_line_to(cr, cx + s * 0.55, cy - s * 0.05);
      cairo_line_to(cr, cx + s * 0.55, cy + s * 0.75);
      cairo_line_to(cr, cx + s * 0.15, cy + s * 0.75);
      cairo_line_to(cr, cx + s * 0.15, cy + s * 0.3);
      cairo_line_to(cr, cx - s * 0.15, cy + s * 0.3);
      cairo_line_to(cr, cx - s * 0.15, cy + s * 0.75);
      cairo_line_to(cr, cx - s * 0.55, cy + s * 0.75);
      cairo_line_to(cr, cx - s * 0.55, cy - s * 0.05);
      cairo_line_to(cr, cx - s * 0.85, cy - s * 0.05);
      cairo_close_path(cr);
      FillAndOutline(cr, white, ink, 2);
      break;
    case Icon::kCheck:
      // An open line stroked wide in ink, then narrower in colour, as with the restart ring.
      cairo_move_to(cr, cx - s * 0.7, cy);
      cairo_line_to(cr, cx - s * 0.2, cy + s * 0.55);
      cairo_line_to(cr, cx + s * 0.75, cy - s * 0.6);
      SetColour(cr, ink);
      cairo_set_line_width(cr, s * 0.48);
      cairo_stroke_preserve(cr);
      SetColour(cr, dim ? white : Lighter(Argb(pal.good), 0.2));
      cairo_set_line_width(cr, s * 0.28);
      cairo_stroke(cr);
      break;
    case Icon::kCross:
      cairo_move_to(cr, cx - s * 0.6, cy - s * 0.6);
      cairo_line_to(cr, cx + s * 0.6, cy + s * 0.6);
      cairo_move_to(cr, cx + s * 0.6, cy - s * 0.6);
      cairo_line_to(cr, cx - s * 0.6, cy + s * 0.6);
      SetColour(cr, ink);
      cairo_set_line_width(cr, s * 0.48);
      cairo_stroke_preserve(cr);
      SetColour(cr, dim ? white : Lighter(Argb(pal.bad), 0.2));
      cairo_set_line_width(cr, s * 0.28);
      cairo_stroke(cr);
      break;
    case Icon::kPodium: {
      // Each step is placed by its height above a common base at cy + 0.8 s. The middle one is the
      // tallest, and gold unless dimmed.
      const double w = s * 0.55;
      const double heights[3] = {0.9, 1.4, 0.6};
      const double xs[3] = {-w * 1.5, -w * 0.5, w * 0.5};
      for (int i = 0; i < 3; ++i) {
        cairo_rectangle(cr, cx + xs[i], cy + s * 0.8 - heights[i] * s, w, heights[i] * s);
        FillAndOutline(cr, i == 1 ? (dim ? white : Argb(pal.gold)) : white, ink, 1.8);
      }
      if (!dim) PaintIcon(cr, pal, Icon::kPlay, cx, cy - s * 0.85, 0, false);
      break;
    }
    case Icon::kBattery:
      // Twice as wide as high. A dimmed battery is passed level 0, because PaintBattery colours
      // the bar without regard to `dim`.
      PaintBattery(cr, pal, cx - s, cy - s * 0.5, size, s, dim ? 0 : 0.8, dim);
      break;
    case Icon::kStop:
      cairo_arc(cr, cx, cy, s * 0.8, 0, 2 * M_PI);
      FillAndOutline(cr, Argb(pal.bad), ink, 2);
      RoundedRect(cr, cx - s * 0.32, cy - s * 0.32, s * 0.64, s * 0.64, 2);
      FillAndOutline(cr, white, ink, 1.4);
      break;
    case Icon::kCloud:
      static const double kPuffs[3][3] = {{-0.35, 0.1, 0.4}, {0.05, -0.15, 0.5}, {0.45, 0.1, 0.35}};
      for (const auto& c : kPuffs) {
        // Keeps the arcs apart; without it Cairo would draw a line from one puff to the next.
        cairo_new_sub_path(cr);
        cairo_arc(cr, cx + c[0] * s, cy + c[1] * s, c[2] * s, 0, 2 * M_PI);
      }
      SetColour(cr, ink);
      cairo_set_line_width(cr, 3);
      // The outline comes before the fill, so that the fill hides the strokes inside the cloud and
      // only the outer rim is left.
      cairo_stroke_preserve(cr);
      SetColour(cr, dim ? white : Rgba{0.75, 0.9, 1, 1});
      cairo_fill(cr);
      break;
    case Icon::kPause:
      for (double dx : {-0.32, 0.32})
        RoundedRect(cr, cx + dx * s - s * 0.17, cy - s * 0.6, s * 0.34, s * 1.2, 2);
      FillAndOutline(cr, white, ink, 2);
      break;
    case Icon::kGrid:
      for (int i = 0; i < 4; ++i) {
        // Cells of 0.72 s at a pitch of 0.85 s leave gaps of 0.13 s. Each is painted before the
        // next is added, as each has its own colour.
        RoundedRect(cr, cx - s * 0.8 + (i % 2) * s * 0.85, cy - s * 0.8 + (i / 2) * s * 0.85, s * 0.72,
                    s * 0.72, 3);
        FillAndOutline(cr, Argb(pal.birdBody[i]), ink, 1.6);
      }
      break;
  }
  cairo_restore(cr);
}

}  // namespace mkbundle
