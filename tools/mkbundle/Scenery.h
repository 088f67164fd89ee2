// Scenery: the painted pieces of the big pictures (the loading picture, the two-player splashes
// and the intro): a sky with sun and clouds, rolling hills, a wire between two poles and the
// "Skyvexer!" logo. Used by Pictures and Intro. Stands on BirdArt and Canvas.
#pragma once

#include <cairo.h>

#include "tools/mkbundle/Recipes.h"

namespace mkbundle {

// Sky gradient, sun and clouds over (0, 0) - (w, h).
void PaintSky(cairo_t* cr, const Palette& pal, double w, double h, bool sun);
// Two layers of hills whose tops lie around y = top, down to y = h.
void PaintHills(cairo_t* cr, const Palette& pal, double w, double h, double top);
// A wire at height y from x0 to x1 with a pole at each end reaching down to `bottom`.
void PaintWire(cairo_t* cr, const Palette& pal, double x0, double x1, double y, double bottom);
// The game's name, centred on cx with its baseline at y, letters `size` pixels high.
void PaintLogo(cairo_t* cr, const Palette& pal, double cx, double y, double size);

}  // namespace mkbundle
