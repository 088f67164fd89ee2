#include "tools/mkbundle/Atlas.h"

#include <algorithm>
#include <cstdint>

namespace mkbundle {

Atlas::Atlas(int width, int padding) : width_(width), padding_(padding) {}

int Atlas::Add(int w, int h, Painter painter) {
  Item item;
  item.rect.w = std::max(1, w);
  item.rect.h = std::max(1, h);
  item.painter = std::move(painter);
  items_.push_back(std::move(item));
  packed_ = false;
  return static_cast<int>(items_.size()) - 1;
}

int Atlas::AddFixed(int x, int y, int w, int h, Painter painter) {
  const int index = Add(w, h, std::move(painter));
  items_[index].rect.x = x;
  items_[index].rect.y = y;
  items_[index].fixed = true;
  return index;
}

int Atlas::AddAlias(int x, int y, int w, int h) {
  return AddFixed(x, y, w, h, nullptr);
}

namespace {

// The widest page Pack tries, in logical pixels: at 2x it is the largest texture the engine
// takes (4096 texels).
constexpr int kMaxAtlasWidth = 2048;

}  // namespace

int Atlas::PackAt(int width, int top, const std::vector<int>& order, std::vector<AtlasRect>* placed) const {
  // Shelves, tallest first: a picture goes on the current shelf while it has room, else starts a
  // new one below it.
  placed->assign(items_.size(), AtlasRect{});
  int x = 0, y = top, shelf = 0;
  for (int i : order) {
    const AtlasRect& r = items_[i].rect;
    const int w = r.w + 2 * padding_, h = r.h + 2 * padding_;
    if (x + w > width) {
      x = 0;
      y += shelf;
      shelf = 0;
    }
    AtlasRect& out = (*placed)[i];
    out = r;
    out.x = x + padding_;
    out.y = y + padding_;
    x += w;
    shelf = std::max(shelf, h);
  }
  return NextPowerOfTwo(std::max(1, y + shelf));
}

void Atlas::Pack() {
  for (const Item& item : items_) width_ = std::max(width_, NextPowerOfTwo(item.rect.w + 2 * padding_));
  // Tallest first, ties broken by insertion order: a stable, repeatable layout.
  int top = 0;
  std::vector<int> order;
  for (size_t i = 0; i < items_.size(); ++i) {
    const AtlasRect& r = items_[i].rect;
    if (items_[i].fixed) {
      top = std::max(top, r.y + r.h + padding_);
      width_ = std::max(width_, NextPowerOfTwo(r.x + r.w));
    } else {
      order.push_back(static_cast<int>(i));
    }
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return items_[a].rect.h > items_[b].rect.h; });
  // The page of fewest texels over the widths from the asked one up to kMaxAtlasWidth; of equal
  // pages the narrowest.
  std::vector<AtlasRect> best, placed;
  int bestWidth = width_;
  int bestHeight = PackAt(width_, top, order, &best);
  for (int width = width_ * 2; width <= kMaxAtlasWidth; width *= 2) {
    const int height = PackAt(width, top, order, &placed);
    if (static_cast<int64_t>(width) * height < static_cast<int64_t>(bestWidth) * bestHeight) {
      best.swap(placed);
      bestWidth = width;
      bestHeight = height;
    }
  }
  for (int i : order) items_[i].rect = best[i];
  width_ = bestWidth;
  height_ = bestHeight;
  packed_ = true;
}

Pixels Atlas::Render(int scale) const {
  cairo_surface_t* surface = NewSurface(width_ * scale, height_ * scale);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
  for (const Item& item : items_) {
    if (!item.painter) continue;
    cairo_save(cr);
    cairo_scale(cr, scale, scale);
    cairo_rectangle(cr, item.rect.x, item.rect.y, item.rect.w, item.rect.h);
    cairo_clip(cr);
    cairo_translate(cr, item.rect.x, item.rect.y);
    cairo_new_path(cr);
    item.painter(cr);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  Pixels pixels = ToPixels(surface);
  cairo_surface_destroy(surface);
  return pixels;
}

}  // namespace mkbundle
