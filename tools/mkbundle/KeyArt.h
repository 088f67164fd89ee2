// KeyArt: the soft keys and small icons shared by the background and interface banks: a rounded
// key plate in the theme's button colours (idle or lit) carrying a white icon, and the icons
// themselves (arrows, house, restart, check, cross, podium, battery, stop, cloud, pause, grid).
// Stands on Canvas (Cairo).
#pragma once

#include <cairo.h>

#include "tools/mkbundle/Recipes.h"

namespace mkbundle {

enum class Icon {
  kBack,
  kRestart,
  kHome,
  kCheck,
  kCross,
  kPodium,
  kBattery,
  kStop,
  kCloud,
  kPause,
  kGrid,
  kPlay
};

// The battery picture of the main menu's shop key (background frames 26 and 27, 90 x 48, drawn by
// their bottom right corner at the screen's): its body and terminal in the frame's pixels, before
// the outline's half width. The menu writes the battery count to its left.
struct KeyIconBox {
  int x, y, w, h;
};
inline constexpr int kShopKeyWidth = 90;
inline constexpr KeyIconBox kShopKeyBattery{46, 14, 36, 18};

// A key plate filling (x, y, w, h), lit when pressed.
void PaintKeyPlate(cairo_t* cr, const Palette& pal, double x, double y, double w, double h, bool lit);
// An icon centred at (cx, cy) fitting a square of side `size`; `dim` greys it.
void PaintIcon(cairo_t* cr, const Palette& pal, Icon icon, double cx, double cy, double size,
               bool dim = false);
// A battery of w x h at (x, y), filled to `level` (0-1).
void PaintBattery(cairo_t* cr, const Palette& pal, double x, double y, double w, double h, double level,
                  bool dim);

}  // namespace mkbundle
