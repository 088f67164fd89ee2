// Atlas: one texture-pack image made of many small pictures (a sprite bank's modules, a font's
// glyphs). Pictures are added with their logical size and a painter; Pack() lays them out densely
// with RectPacker by fixed rules (so the same recipes always give the same bytes) and Render()
// paints the image at 1x or 2x for the double-resolution twin. Used by the bank builders and the
// fonts. Stands on Canvas (Cairo) and RectPacker.
#pragma once

#include <cairo.h>

#include <functional>
#include <vector>

#include "tools/mkbundle/Canvas.h"
#include "tools/mkbundle/RectPacker.h"

namespace mkbundle {

// Paints one picture in logical units inside (0, 0) - (w, h); the context is already translated,
// clipped and scaled for the resolution being rendered.
using Painter = std::function<void(cairo_t*)>;

class Atlas {
 public:
  // width: logical width of the image (a power of two); padding: logical gap around each picture.
  explicit Atlas(int width = 512, int padding = 2);

  // Adds a picture of w x h logical pixels (at least 1 x 1); returns its index.
  int Add(int w, int h, Painter painter);
  // A picture at a fixed place of the image (Pack leaves it there and packs the others below).
  int AddFixed(int x, int y, int w, int h, Painter painter);
  // A rectangle of the image with no picture of its own: a second name for texels another
  // picture paints (banks whose layout the game reads from module positions need these).
  int AddAlias(int x, int y, int w, int h);
  // Lays the pictures out, each with `padding` logical pixels of empty texels all round it: the
  // page edge is at least `padding` away, a neighbour at least twice that. Both sides of the image
  // are powers of two, the width from the asked one (widened to hold the widest picture) up to
  // 2048. Shelves, tallest picture first, give the layout unless a dense one (RectPacker) fits a
  // page of fewer texels; of equal pages the narrowest.
  void Pack();

  int count() const { return static_cast<int>(items_.size()); }
  const AtlasRect& rect(int index) const { return items_[index].rect; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The whole image at scale 1 or 2 (texels = logical size x scale).
  Pixels Render(int scale) const;

 private:
  // Lays the pictures of `order` out on shelves below `top` on a page `width` wide into `placed`
  // (by item); returns the page's height.
  int ShelfPackAt(int width, int top, const std::vector<int>& order, std::vector<AtlasRect>* placed) const;
  // Lays the pictures of `order` out densely below `top` on a page `width` x `height` into `placed` (by
  // item); false when they do not all fit.
  bool PackAt(int width, int height, int top, const std::vector<int>& order,
              std::vector<AtlasRect>* placed) const;

  struct Item {
    AtlasRect rect;
    Painter painter;
    bool fixed = false;
  };
  std::vector<Item> items_;
  int width_;
  int padding_;
  int height_ = 0;
  bool packed_ = false;
};

}  // namespace mkbundle
