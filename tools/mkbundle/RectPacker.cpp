/*
 * Place scores the free rectangles, takes the best one's top left corner and has Occupy rebuild
 * the free list around the new rectangle. Free rectangles may overlap each other, so one placement
 * can cut several of them.
 */
#include "tools/mkbundle/RectPacker.h"

#include <algorithm>
#include <tuple>

namespace mkbundle {

namespace {

// Equal rectangles contain each other, which the duplicate test in Occupy has to allow for.
bool Contains(const AtlasRect& outer, const AtlasRect& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

// The comparisons are strict, so rectangles that only share an edge do not intersect.
bool Intersects(const AtlasRect& a, const AtlasRect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

}  // namespace

RectPacker::RectPacker(AtlasRect area) {
  if (area.w > 0 && area.h > 0) free_.push_back(area);
}

bool RectPacker::Place(int w, int h, AtlasRect* out) {
  if (w <= 0 || h <= 0) return false;
  // Best short side fit: the spot whose leftover along its tighter side is smallest.
  const AtlasRect* best = nullptr;
  std::tuple<int, int, int, int> bestScore;
  for (const AtlasRect& f : free_) {
    if (f.w < w || f.h < h) continue;
    const int dw = f.w - w, dh = f.h - h;
    // For 30 x 20, a 50 x 25 spot scores (5, 20) and a 100 x 22 spot (2, 70): the second wins
    // although it is larger.
    const std::tuple<int, int, int, int> score{std::min(dw, dh), std::max(dw, dh), f.y, f.x};
    if (best == nullptr || score < bestScore) {
      best = &f;
      bestScore = score;
    }
  }
  if (best == nullptr) return false;
  // The corner is copied out first because best points into free_, which Occupy clears.
  const AtlasRect placed{best->x, best->y, w, h};
  Occupy(placed);
  *out = placed;
  return true;
}

void RectPacker::Occupy(const AtlasRect& used) {
  std::vector<AtlasRect> kept, split;
  kept.reserve(free_.size());
  for (const AtlasRect& f : free_) {
    if (!Intersects(f, used)) {
      kept.push_back(f);
      continue;
    }
    // Each strip keeps the full height or width of f. Taking 4 x 3 from the corner of a 10 x 10
    // area leaves 6 x 10 on the right and 10 x 7 below, which share a 6 x 7 part.
    if (used.x > f.x) split.push_back({f.x, f.y, used.x - f.x, f.h});
    if (used.x + used.w < f.x + f.w)
      split.push_back({used.x + used.w, f.y, f.x + f.w - used.x - used.w, f.h});
    if (used.y > f.y) split.push_back({f.x, f.y, f.w, used.y - f.y});
    if (used.y + used.h < f.y + f.h)
      split.push_back({f.x, used.y + used.h, f.w, f.y + f.h - used.y - used.h});
  }
  // Only the new pieces can be inside others or hold old ones: the untouched rectangles were
  // maximal already. Of equal pieces the first stays.
  std::vector<AtlasRect> fresh;
  for (size_t i = 0; i < split.size(); ++i) {
    bool inside = false;
    for (const AtlasRect& k : kept) inside = inside || Contains(k, split[i]);
    for (size_t j = 0; j < split.size() && !inside; ++j) {
      if (j == i || !Contains(split[j], split[i])) continue;
      // Two equal pieces: the later one goes.
      inside = !Contains(split[i], split[j]) || j < i;
    }
    if (!inside) fresh.push_back(split[i]);
  }
  free_.clear();
  for (const AtlasRect& k : kept) {
    bool inside = false;
    for (const AtlasRect& n : fresh) inside = inside || Contains(n, k);
    if (!inside) free_.push_back(k);
  }
  free_.insert(free_.end(), fresh.begin(), fresh.end());
}

}  // namespace mkbundle
