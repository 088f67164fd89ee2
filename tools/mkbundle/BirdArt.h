// BirdArt: paints the birds of the board and of the menus (the four colours in their own
// silhouettes, the special birds, chicks and eggs) from the shapes and palettes of Recipes. Every
// painter draws in a 64 x 64 cell centred on the point given, scaled by `size` / 64. Used by the
// card bank, the intro, the splash and loading pictures and the achievement badges. Stands on
// Canvas (Cairo).
#pragma once

#include <cairo.h>

#include "tools/mkbundle/Canvas.h"
#include "tools/mkbundle/Recipes.h"

namespace mkbundle {

enum class Eyes { kOpen, kClosed, kHappy, kSurprised, kAngry };

struct BirdLook {
  int colour = 0;  // 0-3
  Eyes eyes = Eyes::kOpen;
  bool glow = false;  // a white halo around the bird
  double angle = 0;   // rotation in radians about the cell centre
  double wing = -1;   // wing lift 0-1; -1 takes the shape's own
  bool feet = true;   // perching feet
};

// Special birds drawn on top of a coloured bird (the colour of the sub-colour) or on their own.
enum class Special { kNone, kJoker, kBomb, kFreezeBird, kJokerMaker, kColourFreeze, kPaint };

void PaintBird(cairo_t* cr, const Palette& pal, double cx, double cy, double size, const BirdLook& look);
// A special bird; `colour` is the sub-colour for the joker maker, colour freeze and paint bird.
// `phase` (0-1) animates fuses, sparkles and shimmer.
void PaintSpecial(cairo_t* cr, const Palette& pal, Special special, int colour, double cx, double cy,
                  double size, Eyes eyes, bool glow, double phase);
// A fluffy chick of a bird colour facing right, wings up or down.
void PaintChick(cairo_t* cr, const Palette& pal, int colour, double cx, double cy, double size, bool wingsUp);
// Egg look 0-2 (speckled, striped, dotted), whole or cracked; `split` 0-1 moves two halves apart.
void PaintEgg(cairo_t* cr, const Palette& pal, int look, double cx, double cy, double size, double split,
              bool cracked);
// A six-armed snowflake of radius r.
void PaintSnowflake(cairo_t* cr, double cx, double cy, double r, const Rgba& colour, double width);
// A five-pointed star with outline.
void PaintStar(cairo_t* cr, const Palette& pal, double cx, double cy, double r, const Rgba& fill);

}  // namespace mkbundle
