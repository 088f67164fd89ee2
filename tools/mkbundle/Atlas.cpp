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

int Atlas::ShelfPackAt(int width, int top, const std::vector<int>& order,
                       std::vector<AtlasRect>* placed) const {
  // Shelves: a picture goes on the current shelf while it has room, else starts a new one below.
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

bool Atlas::PackAt(int width, int height, int top, const std::vector<int>& order,
                   std::vector<AtlasRect>* placed) const {
  placed->assign(items_.size(), AtlasRect{});
  RectPacker packer(AtlasRect{0, top, width, height - top});
  for (int i : order) {
    const AtlasRect& r = items_[i].rect;
    AtlasRect spot;
    if (!packer.Place(r.w + 2 * padding_, r.h + 2 * padding_, &spot)) return false;
    AtlasRect& out = (*placed)[i];
    out = r;
    out.x = spot.x + padding_;
    out.y = spot.y + padding_;
  }
  return true;
}

void Atlas::Pack() {
  for (const Item& item : items_) width_ = std::max(width_, NextPowerOfTwo(item.rect.w + 2 * padding_));
  // Fixed pictures stay; the others are packed below the lowest of them.
  int top = 0;
  int64_t texels = 0;
  int tallest = 0;
  std::vector<int> items;
  for (size_t i = 0; i < items_.size(); ++i) {
    const AtlasRect& r = items_[i].rect;
    if (items_[i].fixed) {
      top = std::max(top, r.y + r.h + padding_);
      width_ = std::max(width_, NextPowerOfTwo(r.x + r.w));
    } else {
      items.push_back(static_cast<int>(i));
      texels += static_cast<int64_t>(r.w + 2 * padding_) * (r.h + 2 * padding_);
      tallest = std::max(tallest, r.h + 2 * padding_);
    }
  }
  // Orders of placing, each a stable sort (ties keep the order of adding).
  auto sorted = [&](auto key) {
    std::vector<int> order = items;
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return key(items_[a].rect) > key(items_[b].rect); });
    return order;
  };
  // First the shelves, tallest picture first, on the page of fewest texels (of equal pages the
  // narrowest). The dense layouts below replace it only on a page of fewer texels: moving
  // pictures around a page of the same size would gain nothing, yet it changes how a picture
  // drawn scaled or turned filters (its mipmap blocks and sampling positions), i.e. pixels on
  // screen.
  std::vector<AtlasRect> best, placed;
  const std::vector<int> tallestFirst = sorted([](const AtlasRect& r) { return static_cast<int64_t>(r.h); });
  int bestWidth = width_;
  int bestHeight = ShelfPackAt(width_, top, tallestFirst, &best);
  for (int width = width_ * 2; width <= kMaxAtlasWidth; width *= 2) {
    const int height = ShelfPackAt(width, top, tallestFirst, &placed);
    if (static_cast<int64_t>(width) * height < static_cast<int64_t>(bestWidth) * bestHeight) {
      best.swap(placed);
      bestWidth = width;
      bestHeight = height;
    }
  }
  // Then dense layouts in a few orders; of equal pages the first found stays.
  const std::vector<std::vector<int>> orders = {
      sorted([](const AtlasRect& r) { return static_cast<int64_t>(r.w) * r.h; }),
      sorted([](const AtlasRect& r) { return static_cast<int64_t>(std::max(r.w, r.h)); }),
      sorted([](const AtlasRect& r) { return static_cast<int64_t>(r.h); }),
      sorted([](const AtlasRect& r) { return static_cast<int64_t>(r.w); }),
  };
  auto better = [&](int width, int height) {
    return static_cast<int64_t>(width) * height < static_cast<int64_t>(bestWidth) * bestHeight;
  };
  for (int width = width_; width == width_ || width <= kMaxAtlasWidth; width *= 2) {
    for (const std::vector<int>& order : orders) {
      // The lowest power-of-two height that could hold the pictures, doubled until they fit.
      const int64_t least = std::max<int64_t>(top + tallest, top + (texels + width - 1) / width);
      for (int height = NextPowerOfTwo(static_cast<int>(std::max<int64_t>(1, least))); better(width, height);
           height *= 2) {
        if (!PackAt(width, height, top, order, &placed)) continue;
        best.swap(placed);
        bestWidth = width;
        bestHeight = height;
        break;
      }
    }
  }
  for (int i : items) items_[i].rect = best[i];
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
