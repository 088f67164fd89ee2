/*
 * Draws birds, special birds, chicks, eggs, stars and snowflakes as cairo vector shapes coloured
 * from a palette. The bird, chick and egg painters call Begin, which saves the context and maps a
 * 64-unit cell onto the wanted size, then paint in cell units and restore at the end. Ordinary
 * birds, and the special ones built on them, go through PaintBirdBody, which calls the tail,
 * crest, beak and eye helpers. Shapes are layered back to front, so the order of calls decides
 * what hides what. The helpers share the context's current path, colour and pen, so a path must be
 * consumed before the next shape begins.
 */
#include "tools/mkbundle/BirdArt.h"

#include <cmath>

#include "tools/mkbundle/Canvas.h"

namespace mkbundle {
namespace {

constexpr double kInk = 2.2;  // outline width in cell units

// Adds a tilted ellipse to the current path as a unit circle under a scaled matrix. The matrix is
// restored before the caller strokes, so the pen keeps an even width instead of being squashed
// with the shape. The new sub-path keeps the arc from being joined to an earlier point, which lets
// callers gather several ellipses into one fill. Both radii must be non-zero, since cairo rejects
// a matrix that cannot be inverted.
void Ellipse(cairo_t* cr, double x, double y, double rx, double ry, double tilt) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_rotate(cr, tilt);
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
}

// The closed and happy eyes are single curves and return early; y grows downward, so the closed
// one sags and the happy one arches. The other looks share the white, pupil and highlight below,
// and the angry one adds a brow on top.
void PaintEye(cairo_t* cr, const Palette& pal, double x, double y, double r, Eyes eyes) {
  const Rgba ink = Argb(pal.eyeInk);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  switch (eyes) {
    case Eyes::kClosed:
      cairo_move_to(cr, x - r, y);
      cairo_curve_to(cr, x - r * 0.4, y + r * 0.6, x + r * 0.4, y + r * 0.6, x + r, y);
      SetColour(cr, ink);
      cairo_set_line_width(cr, 1.8);
      cairo_stroke(cr);
      return;
    case Eyes::kHappy:
      cairo_move_to(cr, x - r, y + r * 0.3);
      cairo_curve_to(cr, x - r * 0.4, y - r * 0.7, x + r * 0.4, y - r * 0.7, x + r, y + r * 0.3);
      SetColour(cr, ink);
      cairo_set_line_width(cr, 2.0);
      cairo_stroke(cr);
      return;
    default:
      break;
  }
  // A surprised eye widens the white and shrinks the pupil: r 4 gives a white of 5 and a pupil of
  // 1.75, against 4 and 2.32 for the other round eyes.
  const double white = eyes == Eyes::kSurprised ? r * 1.25 : r;
  cairo_arc(cr, x, y, white, 0, 2 * M_PI);
  FillAndOutline(cr, Argb(pal.eyeWhite), ink, 1.4);
  const double pupil = eyes == Eyes::kSurprised ? white * 0.35 : r * 0.58;
  cairo_arc(cr, x + r * 0.22, y + r * 0.05, pupil, 0, 2 * M_PI);
  SetColour(cr, ink);
  cairo_fill(cr);
  cairo_arc(cr, x + r * 0.05, y - r * 0.3, r * 0.22, 0, 2 * M_PI);
  SetColour(cr, Rgba{1, 1, 1, 1});
  cairo_fill(cr);
  if (eyes == Eyes::kAngry) {
    cairo_move_to(cr, x - r * 1.1, y - r * 1.5);
    cairo_line_to(cr, x + r * 1.2, y - r * 0.7);
    SetColour(cr, ink);
    cairo_set_line_width(cr, 2.4);
    cairo_stroke(cr);
  }
}

// The root (x, y) lies just inside the body's left edge and the shapes reach further in from
// there. With bodyRx 20 the root is at x -16 and the short tail starts at -10. The tail must be
// painted before the body, which covers that seam.
void PaintTail(cairo_t* cr, const BirdShape& s, const Rgba& fill, const Rgba& ink) {
  const double x = -s.bodyRx * 0.8, y = s.bodyRy * 0.15;
  cairo_new_path(cr);
  switch (s.tail) {
    case kLongTail:
      cairo_move_to(cr, x + 4, y - 4);
      cairo_curve_to(cr, x - 8, y + 6, x - 14, y + 18, x - 12, y + 26);
      cairo_curve_to(cr, x - 6, y + 20, x, y + 12, x + 6, y + 4);
      cairo_close_path(cr);
      cairo_move_to(cr, x + 6, y);
      cairo_curve_to(cr, x - 2, y + 10, x - 4, y + 20, x - 1, y + 27);
      cairo_curve_to(cr, x + 3, y + 20, x + 6, y + 12, x + 9, y + 4);
      cairo_close_path(cr);
      break;
    case kFanTail:
      for (int i = -1; i <= 1; ++i) {
        // Angles of pi - 0.6, pi - 0.25 and pi + 0.1 spread the three feathers to the left,
        // leaning a little downwards because positive y is down.
        const double a = M_PI + 0.35 * i - 0.25;
        Ellipse(cr, x + std::cos(a) * 7, y + std::sin(a) * 7, 8, 4.5, a);
      }
      break;
    case kForkTail:
      cairo_move_to(cr, x + 6, y - 5);
      cairo_line_to(cr, x - 16, y - 10);
      cairo_line_to(cr, x - 6, y);
      cairo_line_to(cr, x - 16, y + 9);
      cairo_line_to(cr, x + 6, y + 4);
      cairo_close_path(cr);
      break;
    case kShortTail:
    default:
      cairo_move_to(cr, x + 6, y - 6);
      cairo_line_to(cr, x - 11, y - 3);
      cairo_line_to(cr, x - 9, y + 5);
      cairo_line_to(cr, x + 6, y + 6);
      cairo_close_path(cr);
      break;
  }
  FillAndOutline(cr, fill, ink, kInk);
}

// Crest points hang from `top`, the highest point of the head circle, and dip a few units below it
// so that a head painted afterwards hides the base. Values not listed, such as kNoCrest, paint
// nothing.
void PaintCrest(cairo_t* cr, const BirdShape& s, double hx, double hy, double hr, const Rgba& fill,
                const Rgba& ink) {
  cairo_new_path(cr);
  const double top = hy - hr;
  switch (s.crest) {
    case kSpikeCrest:
      cairo_move_to(cr, hx - hr * 0.7, top + 3);
      cairo_line_to(cr, hx - hr * 0.5, top - 9);
      cairo_line_to(cr, hx - hr * 0.1, top - 1);
      cairo_line_to(cr, hx + hr * 0.1, top - 12);
      cairo_line_to(cr, hx + hr * 0.4, top - 1);
      cairo_line_to(cr, hx + hr * 0.7, top - 7);
      cairo_line_to(cr, hx + hr * 0.8, top + 4);
      cairo_close_path(cr);
      break;
    case kSweptCrest:
      cairo_move_to(cr, hx + hr * 0.3, top + 2);
      cairo_curve_to(cr, hx - hr * 0.2, top - 6, hx - hr * 1.2, top - 8, hx - hr * 1.8, top - 4);
      cairo_curve_to(cr, hx - hr * 1.1, top, hx - hr * 0.7, top + 3, hx - hr * 0.4, top + 5);
      cairo_close_path(cr);
      break;
    case kCurlCrest:
      cairo_move_to(cr, hx, top + 3);
      cairo_curve_to(cr, hx - 2, top - 6, hx + 7, top - 9, hx + 6, top - 3);
      cairo_curve_to(cr, hx + 5, top - 1, hx + 2, top - 2, hx + 3, top - 5);
      // The curl is an open line, so it is stroked in ink and returns before the shared fill;
      // `fill` plays no part in it.
      cairo_set_line_width(cr, 2.6);
      SetColour(cr, ink);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_stroke(cr);
      return;
    case kTuftCrest:
      Ellipse(cr, hx, top, 3.5, 5, 0.3);
      break;
    default:
      return;
  }
  FillAndOutline(cr, fill, ink, kInk);
}

// The root sits 0.85 of the head radius to the right and a little below the centre; with hr 10
// that is hx + 8.5, inside the head's edge. The beak is therefore painted after the head. An
// unlisted beak falls back to the cone.
void PaintBeak(cairo_t* cr, const BirdShape& s, double hx, double hy, double hr, const Rgba& fill,
               const Rgba& ink) {
  cairo_new_path(cr);
  const double x = hx + hr * 0.85, y = hy + hr * 0.15;
  switch (s.beak) {
    case kHookBeak:
      cairo_move_to(cr, x - 1, y - 5);
      cairo_curve_to(cr, x + 7, y - 6, x + 9, y + 1, x + 5, y + 6);
      cairo_curve_to(cr, x + 4, y + 2, x + 1, y + 2, x - 1, y + 3);
      cairo_close_path(cr);
      break;
    case kWideBeak:
      cairo_move_to(cr, x - 2, y - 4);
      cairo_line_to(cr, x + 7, y);
      cairo_line_to(cr, x - 2, y + 4);
      cairo_close_path(cr);
      break;
    case kLongBeak:
      cairo_move_to(cr, x - 1, y - 3);
      cairo_line_to(cr, x + 13, y + 1);
      cairo_line_to(cr, x - 1, y + 3);
      cairo_close_path(cr);
      break;
    case kConeBeak:
    default:
      cairo_move_to(cr, x - 1, y - 4);
      cairo_line_to(cr, x + 8, y + 0.5);
      cairo_line_to(cr, x - 1, y + 4.5);
      cairo_close_path(cr);
      break;
  }
  FillAndOutline(cr, fill, ink, 1.8);
}

// The body, belly, wing, head and face of a bird whose colours are given (used for the four
// colours and, with other colours, for the special birds).
struct BirdColours {
  // Both users fill these by position, so the order of the fields matters. PaintBirdBody also uses
  // the wing colour for the tail and the crest.
  Rgba body, belly, wing, beak;
};

// Paints back to front around a body centred on the origin: feet, tail, body, belly and top light,
// then crest and head, wing, beak, blush and eye. Feet and tail come first so the body covers
// their joints; wing and beak must follow the body and head they lie on.
void PaintBirdBody(cairo_t* cr, const Palette& pal, const BirdShape& s, const BirdColours& c, Eyes eyes,
                   double wingLift, bool feet) {
  const Rgba ink = Argb(pal.outline);
  if (feet) {
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    SetColour(cr, Argb(pal.beak));
    cairo_set_line_width(cr, 2.4);
    for (double fx : {-4.0, 4.0}) {
      cairo_move_to(cr, fx, s.bodyRy - 2);
      cairo_line_to(cr, fx - 1, s.bodyRy + 6);
      cairo_stroke(cr);
    }
  }
  PaintTail(cr, s, c.wing, ink);
  Ellipse(cr, 0, 0, s.bodyRx, s.bodyRy, s.bodyTilt);
  FillAndOutline(cr, c.body, ink, kInk);
  // Belly, clipped to the body.
  cairo_save(cr);
  // The clip is one unit smaller than the body so the belly and light stay off nearly all of the
  // outline, whose 2.2 pen reaches 1.1 units inward. cairo_clip only narrows the clip, so the
  // surrounding save and restore is what lets the head and wing extend past the body.
  Ellipse(cr, 0, 0, s.bodyRx - 1, s.bodyRy - 1, s.bodyTilt);
  cairo_clip(cr);
  Ellipse(cr, s.bodyRx * 0.35, s.bodyRy * 0.45, s.bodyRx * 0.8, s.bodyRy * 0.7, s.bodyTilt);
  SetColour(cr, c.belly);
  cairo_fill(cr);
  // A soft top light.
  Ellipse(cr, -s.bodyRx * 0.2, -s.bodyRy * 0.55, s.bodyRx * 0.6, s.bodyRy * 0.3, s.bodyTilt);
  SetColour(cr, Rgba{1, 1, 1, 0.22});
  cairo_fill(cr);
  cairo_restore(cr);

  double hx = s.headX, hy = s.headY, hr = s.headR;
  if (hr <= 0) {  // a round bird: the face sits on the body
    // A body of 20 x 20 puts the face at (7, -6) with radius 11. The beak, blush and eye below are
    // placed from these values, so round birds and birds with a head share one face layout.
    hx = s.bodyRx * 0.35;
    hy = -s.bodyRy * 0.3;
    hr = s.bodyRy * 0.55;
  } else {
    PaintCrest(cr, s, hx, hy, hr, c.wing, ink);
    cairo_arc(cr, hx, hy, hr, 0, 2 * M_PI);
    FillAndOutline(cr, c.body, ink, kInk);
    cairo_save(cr);
    cairo_arc(cr, hx, hy, hr - 1, 0, 2 * M_PI);
    cairo_clip(cr);
    Ellipse(cr, hx - hr * 0.2, hy - hr * 0.55, hr * 0.7, hr * 0.35, 0);
    SetColour(cr, Rgba{1, 1, 1, 0.22});
    cairo_fill(cr);
    cairo_restore(cr);
  }
  // Adding hr cancels the subtraction in PaintCrest, so the crest's top line lands one unit inside
  // the body's upper edge whatever the face radius. The test reads s.headR because hr has already
  // been replaced for round birds.
  if (s.headR <= 0) PaintCrest(cr, s, hx - 2, -s.bodyRy + 1 + hr, hr, c.wing, ink);
  // Wing: a teardrop on the side, lifted when flapping.
  cairo_save(cr);
  cairo_translate(cr, -s.bodyRx * 0.2, s.bodyRy * 0.05);
  cairo_rotate(cr, -0.35 - wingLift * 0.9);
  cairo_new_path(cr);
  cairo_move_to(cr, 6, -4);
  cairo_curve_to(cr, 2, -10, -12, -8, -15, 2);
  cairo_curve_to(cr, -8, 6, 2, 6, 6, 2);
  cairo_close_path(cr);
  FillAndOutline(cr, c.wing, ink, kInk);
  cairo_restore(cr);
  PaintBeak(cr, s, hx, hy, hr, c.beak, ink);
  // Cheek blush.
  cairo_arc(cr, hx + hr * 0.15, hy + hr * 0.5, hr * 0.22, 0, 2 * M_PI);
  SetColour(cr, Rgba{1, 0.45, 0.5, 0.45});
  cairo_fill(cr);
  PaintEye(cr, pal, hx + hr * 0.3, hy - hr * 0.15, s.eyeR, eyes);
}

// A colour outside 0 to 3 takes the colours of 0, so -1 and 7 both paint as 0.
BirdColours ColoursOf(const Palette& pal, int colour) {
  colour = colour < 0 || colour > 3 ? 0 : colour;
  return BirdColours{Argb(pal.birdBody[colour]), Argb(pal.birdBelly[colour]), Argb(pal.birdWing[colour]),
                     Argb(pal.beak)};
}

// Leaves the context saved, so each caller must restore once when done. cairo applies the last
// transform to points first, so the shift of 2 turns and scales with the picture. Pen widths scale
// too: at size 32 the factor is 0.5 and a 2.2 outline comes out 1.1 wide.
void Begin(cairo_t* cr, double cx, double cy, double size, double angle) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, size / 64.0, size / 64.0);
  cairo_rotate(cr, angle);
  cairo_translate(cr, 0, 2);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
}

// (x, y) is the middle of the hat's band. Flaps, bells and band are painted in separate passes, so
// no flap covers a neighbour's bell and the band lies over the foot of the flaps. Only the
// geometry follows `scale`; the outline widths do not.
void JesterHat(cairo_t* cr, const Palette& pal, double x, double y, double scale) {
  const Rgba ink = Argb(pal.outline);
  const uint32_t bells[3] = {pal.birdBody[0], pal.birdBody[2], pal.birdBody[3]};
  const uint32_t flaps[3] = {pal.birdBody[1], pal.birdBody[0], pal.birdBody[3]};
  const double tips[3][2] = {{-11, -8}, {0, -15}, {11, -8}};
  for (int i = 0; i < 3; ++i) {
    cairo_move_to(cr, x - 8 * scale + i * 8 * scale, y);
    cairo_line_to(cr, x + tips[i][0] * scale, y + tips[i][1] * scale);
    cairo_line_to(cr, x - 2 * scale + i * 6 * scale, y);
    cairo_close_path(cr);
    FillAndOutline(cr, Argb(flaps[i]), ink, 1.6);
  }
  for (int i = 0; i < 3; ++i) {
    cairo_arc(cr, x + tips[i][0] * scale, y + tips[i][1] * scale, 2.6 * scale, 0, 2 * M_PI);
    FillAndOutline(cr, Argb(bells[i]), ink, 1.2);
  }
  RoundedRect(cr, x - 9 * scale, y - 2 * scale, 18 * scale, 4 * scale, 2 * scale);
  FillAndOutline(cr, Argb(pal.gold), ink, 1.4);
}

}  // namespace

// Gathers six arms, 60 degrees apart, with two barbs on each, then strokes them all at once. A
// single stroke blends overlapping lines only once, so a translucent colour shows no heavier
// joints. With r 10 the barbs leave an arm 5.5 from the centre and are 3.2 long.
void PaintSnowflake(cairo_t* cr, double cx, double cy, double r, const Rgba& colour, double width) {
  cairo_save(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  SetColour(cr, colour);
  cairo_set_line_width(cr, width);
  for (int i = 0; i < 6; ++i) {
    const double a = i * M_PI / 3;
    const double ca = std::cos(a), sa = std::sin(a);
    cairo_move_to(cr, cx, cy);
    cairo_line_to(cr, cx + ca * r, cy + sa * r);
    for (double side : {-1.0, 1.0}) {
      const double b = a + side * 0.7;
      cairo_move_to(cr, cx + ca * r * 0.55, cy + sa * r * 0.55);
      cairo_line_to(cr, cx + ca * r * 0.55 + std::cos(b) * r * 0.32,
                    cy + sa * r * 0.55 + std::sin(b) * r * 0.32);
    }
  }
  cairo_stroke(cr);
  cairo_restore(cr);
}

void PaintStar(cairo_t* cr, const Palette& pal, double cx, double cy, double r, const Rgba& fill) {
  StarPath(cr, cx, cy, r, r * 0.48, 5, 0);
  // The outline follows the radius but not below 1: r 20 gives 2.8, while r 5 would give 0.7 and
  // is raised to 1.
  FillAndOutline(cr, fill, Argb(pal.outline), std::max(1.0, r * 0.14));
}

// The glow is painted before Begin, in the caller's coordinates, so it lies behind the bird and
// look.angle does not affect it; at size 64 its radius is about 39.7. A negative look.wing selects
// the shape's own wingLift, and any other value overrides it.
void PaintBird(cairo_t* cr, const Palette& pal, double cx, double cy, double size, const BirdLook& look) {
  const BirdShape& s = BirdShapeOf(look.colour);
  if (look.glow) Glow(cr, cx, cy, size * 0.62, Rgba{1, 1, 0.85, 0.95});
  Begin(cr, cx, cy, size, look.angle);
  PaintBirdBody(cr, pal, s, ColoursOf(pal, look.colour), look.eyes, look.wing < 0 ? s.wingLift : look.wing,
                look.feet);
  cairo_restore(cr);
}

// `phase` drives the moving details; the sine terms complete one cycle as it runs from 0 to 1, so
// both ends give the same value. `colour` matters only to the cases built on a coloured bird: the
// joker, the bomb and the ice bird ignore it.
void PaintSpecial(cairo_t* cr, const Palette& pal, Special special, int colour, double cx, double cy,
                  double size, Eyes eyes, bool glow, double phase) {
  const Rgba ink = Argb(pal.outline);
  if (glow) Glow(cr, cx, cy, size * 0.62, Rgba{1, 1, 0.85, 0.95});
  Begin(cr, cx, cy, size, 0);
  switch (special) {
    case Special::kJoker: {
      // A white bird with a rainbow wing and a jester's hat: it matches every colour.
      BirdShape s = BirdShapeOf(0);
      // s is a copy, so clearing the crest to make room for the hat changes no other bird.
      s.crest = kNoCrest;
      BirdColours c{Rgba{1, 1, 1, 1}, Rgba{0.93, 0.95, 1, 1}, Rgba{1, 1, 1, 1}, Argb(pal.beak)};
      PaintBirdBody(cr, pal, s, c, eyes, 0.1, true);
      cairo_save(cr);
      cairo_translate(cr, -s.bodyRx * 0.2, s.bodyRy * 0.05);
      // Same pivot as the wing in PaintBirdBody and nearly the same turn: its lift of 0.1 gives
      // -0.35 - 0.09 = -0.44 there. If that wing is moved or lifted, these numbers must follow or
      // the stripes slide off it.
      cairo_rotate(cr, -0.45);
      for (int i = 0; i < 4; ++i) {
        cairo_move_to(cr, 4 - i * 4.2, -6 + i * 1.0);
        cairo_line_to(cr, 1 - i * 4.2, 4);
        SetColour(cr, Argb(pal.birdBody[i]));
        cairo_set_line_width(cr, 3.2);
        cairo_stroke(cr);
      }
      cairo_restore(cr);
      // The hat is placed straight from the head fields, so shape 0 needs a separate head here;
      // kJokerMaker has a fallback for round birds.
      JesterHat(cr, pal, s.headX, s.headY - s.headR + 1, 1.0);
      // Twinkle.
      const double tw = 2.5 + 2.0 * std::sin(phase * 2 * M_PI);
      StarPath(cr, -16, -16, tw + 2, tw * 0.3 + 0.6, 4, phase);
      SetColour(cr, Argb(pal.gold));
      cairo_fill(cr);
      break;
    }
    case Special::kBomb: {
      // A round black bird-bomb with a burning fuse.
      cairo_move_to(cr, 8, -16);
      cairo_curve_to(cr, 12, -24, 18, -22, 20, -28);
      SetColour(cr, Argb(pal.woodLight));
      cairo_set_line_width(cr, 2.6);
      cairo_stroke(cr);
      // The body goes over the fuse and hides its lower end at (8, -16), which is about 17.9 from
      // the centre and so inside the radius of 19.
      cairo_arc(cr, 0, 0, 19, 0, 2 * M_PI);
      FillAndOutline(cr, Rgba{0.16, 0.17, 0.22, 1}, ink, kInk);
      Ellipse(cr, -7, -9, 7, 4.5, -0.5);
      SetColour(cr, Rgba{1, 1, 1, 0.35});
      cairo_fill(cr);
      RoundedRect(cr, 3, -20, 9, 6, 1.5);
      FillAndOutline(cr, Rgba{0.45, 0.47, 0.55, 1}, ink, 1.6);
      // Swings between 1.5 and 6.5, so the flame and its white core pulse without vanishing.
      const double flame = 4 + 2.5 * std::sin(phase * 2 * M_PI);
      StarPath(cr, 20, -28, flame + 2, flame * 0.45, 8, phase * 3);
      SetColour(cr, Argb(pal.birdBody[2]));
      cairo_fill(cr);
      cairo_arc(cr, 20, -28, flame * 0.5, 0, 2 * M_PI);
      SetColour(cr, Rgba{1, 1, 1, 1});
      cairo_fill(cr);
      cairo_move_to(cr, 15, 2);
      cairo_line_to(cr, 24, 5);
      cairo_line_to(cr, 15, 8);
      cairo_close_path(cr);
      FillAndOutline(cr, Argb(pal.beak), ink, 1.6);
      // An open eye is swapped for an angry one; the other looks pass through unchanged.
      PaintEye(cr, pal, 7, -2, 4.2, eyes == Eyes::kOpen ? Eyes::kAngry : eyes);
      break;
    }
    case Special::kFreezeBird: {
      // A penguin-like ice bird with a crystal crest and a snowflake on its chest.
      const Rgba back{0.12, 0.24, 0.45, 1};
      // The crystals come before the body so its ellipse, whose top is at y -21, hides their bases
      // at -15 and -14. The middle tip reaches -29 and the outer two, at 0.6 either side, only
      // -25.4.
      for (double a : {-0.6, 0.0, 0.6}) {
        cairo_move_to(cr, 2 + std::sin(a) * 4, -15);
        cairo_line_to(cr, 2 + std::sin(a) * 14, -29 + std::fabs(a) * 6);
        cairo_line_to(cr, 5 + std::sin(a) * 4, -14);
        cairo_close_path(cr);
        FillAndOutline(cr, Argb(pal.ice), ink, 1.6);
      }
      Ellipse(cr, 0, 0, 16, 21, 0);
      FillAndOutline(cr, back, ink, kInk);
      Ellipse(cr, 3, 4, 11, 16, 0);
      SetColour(cr, Rgba{0.97, 0.99, 1, 1});
      cairo_fill(cr);
      PaintSnowflake(cr, 3, 8, 6.5, Argb(pal.iceEdge), 1.6);
      cairo_move_to(cr, 13, -7);
      cairo_line_to(cr, 22, -4);
      cairo_line_to(cr, 13, -1);
      cairo_close_path(cr);
      FillAndOutline(cr, Argb(pal.beak), ink, 1.6);
      PaintEye(cr, pal, 7, -9, 3.8, eyes);
      for (double fx : {-5.0, 6.0}) {
        Ellipse(cr, fx, 21, 4.5, 2.2, 0);
        FillAndOutline(cr, Argb(pal.beak), ink, 1.2);
      }
      const double tw = 1.5 + 1.5 * std::sin(phase * 2 * M_PI);
      StarPath(cr, -14, -14, tw + 2.5, 0.8, 4, 0);
      SetColour(cr, Rgba{1, 1, 1, 0.95});
      cairo_fill(cr);
      break;
    }
    case Special::kJokerMaker: {
      const BirdShape& s = BirdShapeOf(colour);
      PaintBirdBody(cr, pal, s, ColoursOf(pal, colour), eyes, s.wingLift, true);
      // A round bird has no head to carry the hat, so its place comes from the top of the body.
      // kPaint uses the same rule for the beret.
      const double hx = s.headR > 0 ? s.headX : s.bodyRx * 0.3;
      const double top = s.headR > 0 ? s.headY - s.headR : -s.bodyRy;
      JesterHat(cr, pal, hx, top + 2, 0.9);
      const double tw = 3 + 1.5 * std::sin(phase * 2 * M_PI);
      StarPath(cr, -18, 12, tw + 3, tw * 0.4 + 1, 5, 0);
      // The gradient line has the star's centre (-18, 12) as its midpoint, and stops at 0, 1/3,
      // 2/3 and 1 space the four colours evenly along it.
      cairo_pattern_t* rainbow = cairo_pattern_create_linear(-24, 6, -12, 18);
      for (int i = 0; i < 4; ++i) {
        const Rgba c = Argb(pal.birdBody[i]);
        cairo_pattern_add_color_stop_rgba(rainbow, i / 3.0, c.r, c.g, c.b, 1);
      }
      cairo_set_source(cr, rainbow);
      cairo_fill_preserve(cr);
      // The context holds its own reference to the pattern, so releasing ours here does not
      // disturb it.
      cairo_pattern_destroy(rainbow);
      SetColour(cr, ink);
      cairo_set_line_width(cr, 1.4);
      cairo_stroke(cr);
      break;
    }
    case Special::kColourFreeze: {
      const BirdShape& s = BirdShapeOf(colour);
      PaintBirdBody(cr, pal, s, ColoursOf(pal, colour), eyes == Eyes::kOpen ? Eyes::kSurprised : eyes,
                    s.wingLift, true);
      // The ice block around it.
      RoundedRect(cr, -27, -28, 54, 54, 9);
      const Rgba ice = Argb(pal.ice);
      // Painted over the finished bird at 0.42 alpha, so the bird shows through the ice. The path
      // is preserved so that the same rounded box also gets its edge.
      SetColour(cr, WithAlpha(ice, 0.42));
      cairo_fill_preserve(cr);
      SetColour(cr, Argb(pal.iceEdge));
      cairo_set_line_width(cr, 2.4);
      cairo_stroke(cr);
      cairo_move_to(cr, -20, -16);
      cairo_line_to(cr, -12, -24);
      cairo_move_to(cr, -21, -7);
      cairo_line_to(cr, -4, -24);
      SetColour(cr, Rgba{1, 1, 1, 0.6 + 0.3 * std::sin(phase * 2 * M_PI)});
      cairo_set_line_width(cr, 2.6);
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
      cairo_stroke(cr);
      cairo_arc(cr, 19, -20, 8.5, 0, 2 * M_PI);
      FillAndOutline(cr, Argb(pal.birdBody[colour]), ink, 1.6);
      PaintSnowflake(cr, 19, -20, 6, Rgba{1, 1, 1, 1}, 1.6);
      break;
    }
    case Special::kPaint: {
      const BirdShape& s = BirdShapeOf(colour);
      PaintBirdBody(cr, pal, s, ColoursOf(pal, colour), eyes, s.wingLift, true);
      // A beret and a brush dripping the bird's colour.
      const double hx = s.headR > 0 ? s.headX : s.bodyRx * 0.3;
      const double top = s.headR > 0 ? s.headY - s.headR : -s.bodyRy;
      Ellipse(cr, hx - 1, top + 3, 10, 4, -0.2);
      FillAndOutline(cr, Rgba{0.3, 0.25, 0.45, 1}, ink, 1.6);
      cairo_arc(cr, hx - 2, top - 1.5, 2, 0, 2 * M_PI);
      FillAndOutline(cr, Rgba{0.3, 0.25, 0.45, 1}, ink, 1.2);
      cairo_move_to(cr, -22, 20);
      cairo_line_to(cr, -10, 4);
      SetColour(cr, Argb(pal.woodLight));
      cairo_set_line_width(cr, 3);
      cairo_stroke(cr);
      Ellipse(cr, -9, 2, 3.5, 6, 0.65);
      FillAndOutline(cr, Argb(pal.birdBody[colour]), ink, 1.4);
      // The drop sinks from y 11 to 14 as phase runs from 0 to 1 and starts again from the top,
      // unlike the sine-driven details, which swing back.
      const double drip = 3 + 3 * phase;
      Ellipse(cr, -6, 8 + drip, 1.8, 2.6, 0);
      SetColour(cr, Argb(pal.birdBody[colour]));
      cairo_fill(cr);
      break;
    }
    case Special::kNone:
    default: {
      const BirdShape& s = BirdShapeOf(colour);
      PaintBirdBody(cr, pal, s, ColoursOf(pal, colour), eyes, s.wingLift, true);
      break;
    }
  }
  cairo_restore(cr);
}

// The mask wraps the colour into 0 to 3, so 5 paints as 1. The wings are painted before the round
// body, which covers their inner ends.
void PaintChick(cairo_t* cr, const Palette& pal, int colour, double cx, double cy, double size,
                bool wingsUp) {
  const Rgba ink = Argb(pal.outline);
  Begin(cr, cx, cy, size, 0);
  const Rgba body = Lighter(Argb(pal.birdBody[colour & 3]), 0.25);
  for (int side : {-1, 1}) {
    cairo_save(cr);
    cairo_translate(cr, side * 12, 0);
    // Multiplying both the offset and the angle by `side` mirrors the wings. y grows downward, so
    // -0.9 on the right raises that wing, and the opposite angle raises the left one.
    cairo_rotate(cr, side * (wingsUp ? -0.9 : 0.4));
    Ellipse(cr, side * 7, 0, 9, 5, 0);
    FillAndOutline(cr, Argb(pal.birdWing[colour & 3]), ink, kInk);
    cairo_restore(cr);
  }
  cairo_arc(cr, 0, 0, 16, 0, 2 * M_PI);
  FillAndOutline(cr, body, ink, kInk);
  // Fluff on top.
  for (int i = -1; i <= 1; ++i) {
    cairo_move_to(cr, i * 3, -15);
    cairo_line_to(cr, i * 5, -21);
  }
  SetColour(cr, ink);
  cairo_set_line_width(cr, 1.8);
  cairo_stroke(cr);
  cairo_move_to(cr, 14, -1);
  cairo_line_to(cr, 22, 2);
  cairo_line_to(cr, 14, 5);
  cairo_close_path(cr);
  FillAndOutline(cr, Argb(pal.beak), ink, 1.6);
  PaintEye(cr, pal, 7, -4, 4, Eyes::kOpen);
  cairo_restore(cr);
}

// look % 3 picks the shell, the spot colour and the pattern together, so look 4 repeats look 1.
// `split` has an effect only when `cracked` is set. eggPath is called again for each use because
// clipping, filling and stroking consume the path.
void PaintEgg(cairo_t* cr, const Palette& pal, int look, double cx, double cy, double size, double split,
              bool cracked) {
  const Rgba ink = Argb(pal.outline);
  const Rgba shell = Argb(pal.egg[look % 3]);
  const Rgba spot = Argb(pal.eggSpot[look % 3]);
  Begin(cr, cx, cy, size, 0);
  auto eggPath = [&]() {
    cairo_new_path(cr);
    cairo_move_to(cr, 0, -22);
    cairo_curve_to(cr, 14, -22, 17, 4, 16, 10);
    cairo_curve_to(cr, 14, 20, -14, 20, -16, 10);
    cairo_curve_to(cr, -17, 4, -14, -22, 0, -22);
    cairo_close_path(cr);
  };
  // Expects the shell to be filled already. The egg-shaped clip trims the pattern and is dropped
  // before the outline, since stroking inside it would lose the outer half of the line.
  auto decorate = [&]() {
    cairo_save(cr);
    eggPath();
    cairo_clip(cr);
    switch (look % 3) {
      case 0:
        for (int i = 0; i < 7; ++i) {
          // Seven spots step round by about 137.5 degrees at radii 4, 11, 7, 14, 10, 6 and 13.
          // That scatters them without random numbers, so repeated paints give the same egg.
          const double a = i * 2.39996, r = 4 + (i * 7) % 11;
          Ellipse(cr, std::cos(a) * r, std::sin(a) * r * 1.2, 2.4, 1.8, a);
        }
        SetColour(cr, spot);
        cairo_fill(cr);
        break;
      case 1:
        for (int i = 0; i < 3; ++i) {
          cairo_move_to(cr, -18, -8 + i * 9);
          // Each band runs from x -18 to 18, past the sides of the shell, and the clip cuts it at
          // the edge.
          for (int k = 0; k < 6; ++k) cairo_line_to(cr, -18 + (k + 1) * 6, -8 + i * 9 + (k % 2 ? -3 : 3));
        }
        SetColour(cr, spot);
        cairo_set_line_width(cr, 2.6);
        cairo_stroke(cr);
        break;
      default:
        for (int i = 0; i < 5; ++i) {
          cairo_arc(cr, -8 + (i % 3) * 8, -10 + (i / 3) * 14 + (i % 2) * 5, 3, 0, 2 * M_PI);
          // Ends this dot's sub-path, so the next arc is not joined to it by a line.
          cairo_new_sub_path(cr);
        }
        SetColour(cr, spot);
        cairo_fill(cr);
        break;
    }
    Ellipse(cr, -6, -10, 4, 7, 0.3);
    SetColour(cr, Rgba{1, 1, 1, 0.6});
    cairo_fill(cr);
    cairo_restore(cr);
    eggPath();
    SetColour(cr, ink);
    cairo_set_line_width(cr, kInk);
    cairo_stroke(cr);
  };
  if (!cracked) {
    eggPath();
    SetColour(cr, shell);
    cairo_fill(cr);
    decorate();
  } else {
    // Two halves along a zig-zag crack, moved apart and tilted by `split`.
    for (int half = 0; half < 2; ++half) {
      cairo_save(cr);
      const double dir = half == 0 ? -1 : 1;
      // With split 0.5 the upper half moves 5 left and 5 up, the lower one 5 right and 2 down, and
      // each tilts 0.3 radians its own way. The clip below is built after these transforms, so the
      // jagged edge travels with its half.
      cairo_translate(cr, dir * split * 10, (half == 0 ? -1 : 0.4) * split * 10);
      cairo_rotate(cr, dir * split * 0.6);
      cairo_new_path(cr);
      // The crack zig-zags across the middle; each half keeps its side of it.
      if (half == 0) {
        cairo_move_to(cr, -30, -40);
        cairo_line_to(cr, 30, -40);
        cairo_line_to(cr, 30, 0);
        // Visits the same seven points as the lower half, in reverse, from x 18 to -18 with y
        // alternating between -3 and 3. The two edges must match, or a closed crack would show a
        // gap or an overlap.
        for (int k = 6; k >= 0; --k) cairo_line_to(cr, -18 + k * 6, k % 2 ? 3 : -3);
        cairo_line_to(cr, -30, 0);
      } else {
        cairo_move_to(cr, -30, 0);
        for (int k = 0; k <= 6; ++k) cairo_line_to(cr, -18 + k * 6, k % 2 ? 3 : -3);
        cairo_line_to(cr, 30, 0);
        cairo_line_to(cr, 30, 40);
        cairo_line_to(cr, -30, 40);
      }
      cairo_close_path(cr);
      cairo_clip(cr);
      eggPath();
      SetColour(cr, shell);
      cairo_fill(cr);
      // The whole pattern is painted for both halves under each one's clip, so it continues across
      // the crack. Only the shell's rim is inked, not the crack itself.
      decorate();
      cairo_restore(cr);
    }
  }
  cairo_restore(cr);
}

}  // namespace mkbundle
