// RectPacker: places rectangles on one page of a fixed size without overlaps, by the free-rectangle
// method: the page's free space is kept as the list of every maximal empty rectangle, and each new
// rectangle goes where it leaves the shortest leftover side (ties: the shorter long side, then the
// topmost, then the leftmost spot). Integer arithmetic and fixed tie rules: the same calls always
// give the same places. Used by Atlas to lay pictures out densely.
#pragma once

#include <vector>

namespace mkbundle {

struct AtlasRect {
  int x = 0, y = 0, w = 0, h = 0;
};

class RectPacker {
 public:
  // The free space starts as the rectangle `area` (a page, or the part of one left to pack).
  explicit RectPacker(AtlasRect area);

  // Places a w x h rectangle (w, h > 0); false, with nothing changed, when no free spot holds it.
  bool Place(int w, int h, AtlasRect* out);

  // The maximal free rectangles (for tests).
  const std::vector<AtlasRect>& free() const { return free_; }

 private:
  // Takes `used` out of the free space: every free rectangle it cuts is split into the up to four
  // maximal rectangles around it, and rectangles inside others are dropped.
  void Occupy(const AtlasRect& used);

  std::vector<AtlasRect> free_;
};

}  // namespace mkbundle
