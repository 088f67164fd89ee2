// The effects bank ("%d_effects.bin", texture 13): the particles of the particle systems (feathers,
// halo, firework sparks, drifting leaves or petals, confetti), the spark that runs along the wires
// during a joker rush, and the result medals and flourishes of the end-of-round panel. Frame and
// animation numbers are the game's.
#include <cmath>

#include "tools/mkbundle/BirdArt.h"
#include "tools/mkbundle/ThemeArt.h"

namespace mkbundle {
namespace {

// The outline is built along the x axis around the origin, so the rotation, in radians, turns the
// feather about its own middle. Save and restore keep that shift and turn from reaching later
// drawing.
void Feather(cairo_t* cr, double cx, double cy, double len, double angle, const Rgba& ink) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_rotate(cr, angle);
  cairo_new_path(cr);
  cairo_move_to(cr, -len / 2, 0);
  cairo_curve_to(cr, -len / 4, -len * 0.32, len / 4, -len * 0.3, len / 2, 0);
  cairo_curve_to(cr, len / 4, len * 0.3, -len / 4, len * 0.32, -len / 2, 0);
  cairo_close_path(cr);
  // White, so the system's colour tints it; a grey vane line gives it shape.
  FillAndOutline(cr, Rgba{1, 1, 1, 1}, WithAlpha(ink, 0.7), 1.2);
  // The vane starts two units beyond the left tip, which leaves a short quill showing outside the
  // white shape.
  cairo_move_to(cr, -len / 2 - 2, 0);
  cairo_line_to(cr, len / 2, 0);
  SetColour(cr, Rgba{0.6, 0.6, 0.65, 1});
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// Every size is a share of r, and the ribbons come first so that the disc covers their upper ends.
// With r 24 and cy 32 the tails reach 32 + 34.8 = 66.8, inside the 72-high frame used below.
void Medal(cairo_t* cr, const Palette& pal, double cx, double cy, double r, const Rgba& metal) {
  const Rgba ink = Argb(pal.outline);
  for (double dx : {-0.45, 0.45}) {
    cairo_move_to(cr, cx + dx * r - r * 0.25, cy + r * 0.3);
    cairo_line_to(cr, cx + dx * r + r * 0.25, cy + r * 0.3);
    cairo_line_to(cr, cx + dx * r * 1.4 + r * 0.2, cy + r * 1.45);
    // This point lies higher than the two corners beside it (1.2 r against 1.45 r) and cuts the
    // notch in the ribbon's tail.
    cairo_line_to(cr, cx + dx * r * 1.4, cy + r * 1.2);
    cairo_line_to(cr, cx + dx * r * 1.4 - r * 0.2, cy + r * 1.45);
    cairo_close_path(cr);
    FillAndOutline(cr, dx < 0 ? Argb(pal.bad) : Argb(pal.birdBody[3]), ink, 1.8);
  }
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  GradientFillAndOutline(cr, cy - r, cy + r, Lighter(metal, 0.35), Darker(metal, 0.2), ink, 2.4);
  cairo_arc(cr, cx, cy, r * 0.75, 0, 2 * M_PI);
  SetColour(cr, Darker(metal, 0.15));
  cairo_set_line_width(cr, 1.6);
  cairo_stroke(cr);
}

}  // namespace

// Picture fills a frame number fixed by the game, while Extra returns a number for a helper frame,
// so an Extra must run before the step that shows it. FinishBank comes last, once everything is
// registered. The theme number only goes into the file name; the look comes from the palette.
BankArt BuildEffectsBank(const Palette& pal, int theme) {
  BankBuilder b(512);
  const Rgba ink = Argb(pal.outline);
  // 8-11: feathers of the quick puff; 20-21: the larger feathers of a burst.
  for (int i = 0; i < 4; ++i) {
    // Length and angle both grow with i: frame 8 is 16 long at 0.4 radians, frame 11 is 19 long at
    // 2.5.
    b.Picture(8 + i, 22, 22, 11, 11,
              [ink, i](cairo_t* cr) { Feather(cr, 11, 11, 16 + i, 0.4 + i * 0.7, ink); });
  }
  for (int i = 0; i < 2; ++i) {
    b.Picture(20 + i, 30, 30, 15, 15,
              [ink, i](cairo_t* cr) { Feather(cr, 15, 15, 24, -0.5 + i * 1.2, ink); });
  }
  // 13: the halo; 14: a firework spark (both drawn additively).
  b.Picture(13, 96, 96, 48, 48, [](cairo_t* cr) {
    Glow(cr, 48, 48, 46, Rgba{1, 1, 1, 0.8});
    cairo_arc(cr, 48, 48, 34, 0, 2 * M_PI);
    SetColour(cr, Rgba{1, 1, 1, 0.6});
    cairo_set_line_width(cr, 5);
    cairo_stroke(cr);
  });
  b.Picture(14, 32, 32, 16, 16, [&pal](cairo_t* cr) {
    Glow(cr, 16, 16, 15, WithAlpha(Argb(pal.spark), 0.9));
    StarPath(cr, 16, 16, 14, 3, 4, 0);
    SetColour(cr, Argb(pal.sparkCore));
    cairo_fill(cr);
  });
  // 16-19: drifting leaves (or blossom petals).
  for (int i = 0; i < 4; ++i) {
    b.Picture(16 + i, 24, 24, 12, 12, [&pal, ink, i](cairo_t* cr) {
      // One palette colour for each of the four frames, so the palette needs at least four leaf
      // colours.
      const Rgba c = Argb(pal.leaves[i]);
      cairo_translate(cr, 12, 12);
      cairo_rotate(cr, i * 0.8);
      cairo_new_path(cr);
      if (pal.petals) {
        // The petal runs from its point at the bottom up the left side, dips to -4.5 for the notch
        // between two tips at -7, and mirrors back down the right.
        cairo_move_to(cr, 0, 8);
        cairo_curve_to(cr, -9, 2, -6, -8, -1.5, -7);
        cairo_line_to(cr, 0, -4.5);
        cairo_line_to(cr, 1.5, -7);
        cairo_curve_to(cr, 6, -8, 9, 2, 0, 8);
        cairo_close_path(cr);
        FillAndOutline(cr, c, WithAlpha(Darker(c, 0.3), 1), 1.2);
      } else {
        cairo_move_to(cr, -9, 0);
        cairo_curve_to(cr, -4, -7, 4, -7, 9, 0);
        cairo_curve_to(cr, 4, 7, -4, 7, -9, 0);
        cairo_close_path(cr);
        FillAndOutline(cr, c, WithAlpha(ink, 0.8), 1.3);
        // The midrib starts at the stem end and stops at 7, two units short of the leaf's tip.
        cairo_move_to(cr, -9, 0);
        cairo_line_to(cr, 7, 0);
        SetColour(cr, Darker(c, 0.3));
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
      }
    });
  }
  // 34-47: confetti in every colour and three shapes.
  for (int i = 0; i < 14; ++i) {
    b.Picture(34 + i, 16, 16, 8, 8, [&pal, i](cairo_t* cr) {
      // Seven colours against three shapes never repeat a pair within the 14 frames: pieces 0 and
      // 7 share a colour, but one is a rectangle and the other a disc.
      const Rgba c = Argb(pal.confetti[i % 7]);
      cairo_translate(cr, 8, 8);
      cairo_rotate(cr, i * 0.45);
      switch (i % 3) {
        case 0:
          cairo_rectangle(cr, -6, -3, 12, 6);
          break;
        case 1:
          cairo_arc(cr, 0, 0, 4.5, 0, 2 * M_PI);
          break;
        default:
          StarPath(cr, 0, 0, 6.5, 2.8, 5, 0);
          break;
      }
      SetColour(cr, c);
      // The path has to survive the fill because the darker edge below strokes the same shape.
      cairo_fill_preserve(cr);
      SetColour(cr, Darker(c, 0.35));
      cairo_set_line_width(cr, 0.8);
      cairo_stroke(cr);
    });
  }
  // 48: the rosette behind the result at the panel's corner; 62: its shine over the result.
  b.Picture(48, 84, 84, 42, 42, [&pal, ink](cairo_t* cr) {
    StarPath(cr, 42, 42, 40, 32, 16, 0);
    FillAndOutline(cr, Argb(pal.plateLit), ink, 2);
    cairo_arc(cr, 42, 42, 28, 0, 2 * M_PI);
    FillAndOutline(cr, Lighter(Argb(pal.panel), 0.15), ink, 2);
  });
  // Same size and anchor as frame 48, so the two line up when drawn at one position. The arc's
  // ends lie about 23 and 26 from the centre, within the rosette's disc of radius 28.
  b.Picture(62, 84, 84, 42, 42, [](cairo_t* cr) {
    cairo_move_to(cr, 22, 30);
    cairo_curve_to(cr, 26, 20, 36, 15, 46, 16);
    SetColour(cr, Rgba{1, 1, 1, 0.55});
    cairo_set_line_width(cr, 4);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
  });
  // Animation 2: a spark racing along a wire from the left edge (the game draws it at x 0).
  const int sparkA = b.Extra(40, 28, 20, 14, [&pal](cairo_t* cr) {
    Glow(cr, 20, 14, 14, WithAlpha(Argb(pal.spark), 0.95));
    StarPath(cr, 20, 14, 11, 3, 6, 0);
    SetColour(cr, Argb(pal.sparkCore));
    cairo_fill(cr);
  });
  // Smaller and slightly turned against the first spark, so that alternating the two makes it
  // flicker.
  const int sparkB = b.Extra(40, 28, 20, 14, [&pal](cairo_t* cr) {
    Glow(cr, 20, 14, 12, WithAlpha(Argb(pal.spark), 0.95));
    StarPath(cr, 20, 14, 9, 2.5, 6, 0.25);
    SetColour(cr, Argb(pal.sparkCore));
    cairo_fill(cr);
  });
  std::vector<Step> run;
  // Even steps show the first spark and odd steps the second, each 25 further right: x runs from 0
  // to 625 over the 26 steps.
  for (int i = 0; i < 26; ++i) run.push_back(Step{i % 2 ? sparkB : sparkA, 1, i * 25, 0});
  b.Anim(2, run);
  // Animations 3-6: the result medal: 3 waiting, 4 below the best, 5 a win or a record, 6 a fair round.
  auto medal = [&](Rgba metal, int symbol, double shine) {
    return b.Extra(72, 72, 36, 36, [&pal, metal, symbol, shine](cairo_t* cr) {
      Medal(cr, pal, 36, 32, 24, metal);
      switch (symbol) {
        case 0:
          OutlinedText(cr, "?", 36, 41, 26, 0.5, Rgba{1, 1, 1, 1}, Argb(pal.outline), 2);
          break;
        case 1:
          PaintStar(cr, pal, 36, 32, 12, Rgba{0.85, 0.85, 0.9, 1});
          break;
        case 2:
          PaintStar(cr, pal, 36, 32, 16, Argb(pal.gold));
          break;
        default:
          PaintStar(cr, pal, 36, 32, 14, Rgba{1, 1, 1, 1});
          break;
      }
      // Zero means no glint. Otherwise shine sets its place across the top: 0.2, 0.5 and 0.8 give
      // x 26, 35 and 44.
      if (shine > 0) {
        StarPath(cr, 20 + shine * 30, 16, 6, 1.5, 4, 0);
        SetColour(cr, Rgba{1, 1, 1, 1});
        cairo_fill(cr);
      }
    });
  };
  const Rgba bronze{0.8, 0.5, 0.25, 1}, silver{0.78, 0.8, 0.86, 1}, gold = Argb(pal.gold);
  b.Anim(3, {{medal(silver, 0, 0), 8}, {medal(Lighter(silver, 0.2), 0, 0), 8}});
  b.Anim(4, {{medal(bronze, 1, 0), 30}});
  // The plain medal holds for 12, then three short steps sweep the glint from left to right.
  b.Anim(5, {{medal(gold, 2, 0), 12},
             {medal(gold, 2, 0.2), 3},
             {medal(gold, 2, 0.5), 3},
             {medal(gold, 2, 0.8), 3}});
  b.Anim(6, {{medal(silver, 3, 0), 20}, {medal(silver, 3, 0.5), 4}});
  // Animation 7: golden rays turning behind the corner on a new record.
  std::vector<Step> rays;
  // Each step turns the rays by a quarter of their spacing (pi/24 of pi/6), so after four steps
  // the next ray stands where the last one began and the loop has no jump.
  for (int k = 0; k < 4; ++k) {
    rays.push_back(Step{b.Extra(150, 150, 75, 75,
                                [&pal, k](cairo_t* cr) {
                                  for (int i = 0; i < 12; ++i) {
                                    const double a = i * M_PI / 6 + k * M_PI / 24;
                                    // Starting at the centre makes the arc join it with a straight
                                    // edge; closing the path then completes the wedge.
                                    cairo_move_to(cr, 75, 75);
                                    cairo_arc(cr, 75, 75, 72, a, a + M_PI / 14);
                                    cairo_close_path(cr);
                                  }
                                  cairo_pattern_t* p = cairo_pattern_create_radial(75, 75, 10, 75, 75, 72);
                                  const Rgba g = Argb(pal.gold);
                                  cairo_pattern_add_color_stop_rgba(p, 0, g.r, g.g, g.b, 0.9);
                                  // Alpha reaches zero at radius 72, the wedges' own radius, so
                                  // the rays fade out without a hard rim.
                                  cairo_pattern_add_color_stop_rgba(p, 1, g.r, g.g, g.b, 0);
                                  cairo_set_source(cr, p);
                                  cairo_fill(cr);
                                  // The context keeps its own reference to the source, so this
                                  // only gives up the one held here.
                                  cairo_pattern_destroy(p);
                                }),
                        3});
  }
  b.Anim(7, rays);
  // Animations 0 and 1 both hold the firework spark, frame 14, as a single still step.
  for (int a : {0, 1}) b.Anim(a, {{14, 30}});
  return FinishBank(b, std::to_string(theme) + "_effects.bin", 13);
}

}  // namespace mkbundle
