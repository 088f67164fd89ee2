// The atlas packer: pictures of awkward shapes laid out without overlaps, each inside its page with
// its padding of empty texels all round, the same way every time, on pages no larger than the
// shelves gave.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/mkbundle/Atlas.h"
#include "tools/mkbundle/RectPacker.h"

namespace mkbundle {
namespace {

struct Size {
  int w, h;
};

// A repeatable spread of sizes between 1 and `most` on each side.
std::vector<Size> Scattered(int count, int most, unsigned seed) {
  std::vector<Size> sizes;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    const int w = 1 + static_cast<int>((seed >> 16) % static_cast<unsigned>(most));
    seed = seed * 1103515245u + 12345u;
    const int h = 1 + static_cast<int>((seed >> 16) % static_cast<unsigned>(most));
    sizes.push_back({w, h});
  }
  return sizes;
}

std::vector<Size> Repeated(int count, Size size) {
  return std::vector<Size>(static_cast<size_t>(count), size);
}

std::vector<Size> Joined(std::vector<Size> a, const std::vector<Size>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bool IsPowerOfTwo(int n) {
  return n > 0 && (n & (n - 1)) == 0;
}

struct Layout {
  int width = 0, height = 0;
  std::vector<AtlasRect> rects;
};

Layout PackSizes(int width, int padding, const std::vector<Size>& sizes) {
  Atlas atlas(width, padding);
  for (const Size& s : sizes) atlas.Add(s.w, s.h, [](cairo_t*) {});
  atlas.Pack();
  Layout layout{atlas.width(), atlas.height(), {}};
  for (int i = 0; i < atlas.count(); ++i) layout.rects.push_back(atlas.rect(i));
  return layout;
}

TEST(AtlasPacking, AwkwardShapesFitTheirPagesApartWithTheirPaddingAndRepeatably) {
  struct Case {
    const char* what;
    int width, padding;
    std::vector<Size> sizes;
    int most;  // texels of the largest page the layout may take (0: no bound beyond the checks)
  } cases[] = {
      {"one picture", 64, 2, {{10, 10}}, 64 * 16},
      {"single texels", 16, 1, Repeated(40, {1, 1}), 16 * 32},
      {"long thin strips", 64, 1, Joined(Repeated(12, {60, 2}), Repeated(12, {2, 60})), 64 * 128},
      // One tall picture and small ones: shelves put the small ones below it (64 x 128 or 128 x 64),
      // a dense layout beside it (64 x 64).
      {"a tall one and small ones", 64, 0, Joined({{32, 64}}, Repeated(16, {8, 8})), 64 * 64},
      {"a tall one and small ones, padded", 64, 1, Joined({{30, 62}}, Repeated(16, {6, 6})), 64 * 64},
      {"wider than the asked page", 32, 2, {{100, 6}, {3, 3}, {50, 20}}, 0},
      {"exactly the page", 64, 0, Repeated(4, {32, 32}), 64 * 64},
      {"the widest page", 256, 2, {{2044, 10}, {10, 10}}, 2048 * 32},
      {"scattered sizes", 256, 2, Scattered(150, 60, 7), 0},
      {"scattered small sizes, no padding", 128, 0, Scattered(300, 12, 3), 0},
      {"nothing", 64, 2, {}, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Layout layout = PackSizes(c.width, c.padding, c.sizes);
    EXPECT_TRUE(IsPowerOfTwo(layout.width)) << layout.width;
    EXPECT_TRUE(IsPowerOfTwo(layout.height)) << layout.height;
    EXPECT_GE(layout.width, c.width);
    if (c.most > 0) {
      EXPECT_LE(static_cast<int64_t>(layout.width) * layout.height, c.most);
    }
    ASSERT_EQ(layout.rects.size(), c.sizes.size());
    const int p = c.padding;
    for (size_t i = 0; i < layout.rects.size(); ++i) {
      const AtlasRect& r = layout.rects[i];
      EXPECT_EQ(r.w, c.sizes[i].w) << i;
      EXPECT_EQ(r.h, c.sizes[i].h) << i;
      // The padding stays inside the page: no picture reaches within `padding` of an edge.
      EXPECT_GE(r.x, p) << i;
      EXPECT_GE(r.y, p) << i;
      EXPECT_LE(r.x + r.w + p, layout.width) << i;
      EXPECT_LE(r.y + r.h + p, layout.height) << i;
      // Nor within twice the padding of another picture.
      for (size_t j = 0; j < i; ++j) {
        const AtlasRect& o = layout.rects[j];
        const bool apart = r.x >= o.x + o.w + 2 * p || o.x >= r.x + r.w + 2 * p || r.y >= o.y + o.h + 2 * p ||
                           o.y >= r.y + r.h + 2 * p;
        EXPECT_TRUE(apart) << i << " too near " << j;
      }
    }
    const Layout again = PackSizes(c.width, c.padding, c.sizes);
    EXPECT_EQ(again.width, layout.width);
    EXPECT_EQ(again.height, layout.height);
    for (size_t i = 0; i < layout.rects.size() && i < again.rects.size(); ++i) {
      EXPECT_EQ(again.rects[i].x, layout.rects[i].x) << i;
      EXPECT_EQ(again.rects[i].y, layout.rects[i].y) << i;
    }
  }
}

// Where a dense layout needs as big a page, the shelves' layout stays: moving pictures would gain
// no texel and would change how those drawn scaled or turned are filtered. Here the shelves put the
// wide picture beside the tall one, a dense layout below it; both need 16 x 16.
TEST(AtlasPacking, APageOfTheSameSizeKeepsTheShelfLayout) {
  const Layout layout = PackSizes(16, 0, {{10, 4}, {6, 12}});
  EXPECT_EQ(layout.width, 16);
  EXPECT_EQ(layout.height, 16);
  ASSERT_EQ(layout.rects.size(), 2u);
  EXPECT_EQ(layout.rects[1].x, 0);
  EXPECT_EQ(layout.rects[1].y, 0);
  EXPECT_EQ(layout.rects[0].x, 6);
  EXPECT_EQ(layout.rects[0].y, 0);
}

// The painted image: every picture paints its own rectangle and nothing else, at both scales,
// and the texels between pictures stay empty.
TEST(AtlasPacking, RenderedPicturesKeepTheirPlacesAndTheGapsStayEmpty) {
  Atlas atlas(32, 1);
  const std::vector<Size> sizes = {{20, 3}, {5, 17}, {9, 9}, {1, 30}, {12, 4}, {7, 7}};
  for (const Size& s : sizes) {
    atlas.Add(s.w, s.h, [](cairo_t* cr) {
      // Paints far past the picture: the clip keeps it to its rectangle.
      cairo_set_source_rgba(cr, 1, 1, 1, 1);
      cairo_paint(cr);
    });
  }
  atlas.Pack();
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const Pixels pixels = atlas.Render(scale);
    ASSERT_EQ(pixels.width, atlas.width() * scale);
    ASSERT_EQ(pixels.height, atlas.height() * scale);
    std::vector<int> owner(static_cast<size_t>(pixels.width) * pixels.height, -1);
    for (int i = 0; i < atlas.count(); ++i) {
      const AtlasRect& r = atlas.rect(i);
      for (int y = r.y * scale; y < (r.y + r.h) * scale; ++y)
        for (int x = r.x * scale; x < (r.x + r.w) * scale; ++x)
          owner[static_cast<size_t>(y) * pixels.width + x] = i;
    }
    int wrong = 0;
    for (size_t t = 0; t < owner.size(); ++t) {
      const uint8_t alpha = pixels.rgba[t * 4 + 3];
      if ((owner[t] >= 0) != (alpha == 255)) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(RectPacker, FillsAPageExactlyThenRefusesWithoutChangingIt) {
  RectPacker packer(AtlasRect{0, 0, 64, 32});
  std::vector<AtlasRect> placed;
  for (Size s : std::vector<Size>{{32, 32}, {16, 16}, {16, 16}, {16, 16}, {16, 16}}) {
    AtlasRect r;
    ASSERT_TRUE(packer.Place(s.w, s.h, &r)) << s.w << "x" << s.h;
    EXPECT_GE(r.x, 0);
    EXPECT_GE(r.y, 0);
    EXPECT_LE(r.x + r.w, 64);
    EXPECT_LE(r.y + r.h, 32);
    for (const AtlasRect& o : placed)
      EXPECT_TRUE(r.x >= o.x + o.w || o.x >= r.x + r.w || r.y >= o.y + o.h || o.y >= r.y + r.h);
    placed.push_back(r);
  }
  EXPECT_TRUE(packer.free().empty());
  AtlasRect r;
  EXPECT_FALSE(packer.Place(1, 1, &r));
  RectPacker small(AtlasRect{0, 0, 8, 8});
  EXPECT_FALSE(small.Place(9, 1, &r));
  EXPECT_FALSE(small.Place(0, 4, &r));
  EXPECT_TRUE(small.Place(8, 8, &r));
}

}  // namespace
}  // namespace mkbundle
