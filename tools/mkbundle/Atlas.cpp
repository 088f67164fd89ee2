#include "tools/mkbundle/Atlas.h"

#include <algorithm>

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
  int x = 0, y = top, shelf = 0;
  for (int i : order) {
    AtlasRect& r = items_[i].rect;
    const int w = r.w + 2 * padding_, h = r.h + 2 * padding_;
    if (x + w > width_) {
      x = 0;
      y += shelf;
      shelf = 0;
    }
    r.x = x + padding_;
    r.y = y + padding_;
    x += w;
    shelf = std::max(shelf, h);
  }
  height_ = NextPowerOfTwo(std::max(1, y + shelf));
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
