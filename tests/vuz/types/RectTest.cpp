// Tests of VUZ::Types::DRect and RRect: edges, containment and the segment test.
#include <gtest/gtest.h>

#include "vuz/types/Rect.h"

using VUZ::Types::DRect;
using VUZ::Types::RRect;

namespace {

TEST(RectTest, DRectEdgesAndContainment) {
  // The constructor takes a position and a size, so right is 10 + 30 and bottom is 20 + 40. Set,
  // used below, takes the four edges instead.
  DRect r(10, 20, 30, 40);
  EXPECT_EQ(r.right, 40);
  EXPECT_EQ(r.bottom, 60);
  EXPECT_EQ(r.GetWidth(), 30);
  EXPECT_EQ(r.GetHeight(), 40);
  // The right and bottom edges belong to the rectangle, so even the empty default one contains its
  // single point (0, 0).
  EXPECT_TRUE(r.Contains(40, 60));
  EXPECT_TRUE(r.Contains(10, 20));
  EXPECT_FALSE(r.Contains(41, 60));
  EXPECT_FALSE(r.Contains(10, 19));
  EXPECT_TRUE(DRect().Contains(0, 0));
  DRect c;
  // The centre is (-3 + 0) / 2, and integer division cuts -1.5 towards zero, giving -1 and not -2.
  c.Set(-3, 0, 0, 0);
  EXPECT_EQ(c.GetCenterX(), -1);
}

TEST(RectTest, DRectMoves) {
  DRect r(10, 20, 30, 40);
  r.SetPosition(0, 0);
  EXPECT_EQ(r.right, 30);
  EXPECT_EQ(r.bottom, 40);
  r.SetPosX(5);
  r.SetPosY(6);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.right, 35);
  EXPECT_EQ(r.bottom, 46);
  // Resizing holds the top left corner at (5, 6), so right becomes 5 + 1 and bottom 6 + 2.
  r.SetSize(1, 2);
  EXPECT_EQ(r.right, 6);
  EXPECT_EQ(r.bottom, 8);
  r.Offset(10, 100);
  EXPECT_EQ(r.left, 15);
  EXPECT_EQ(r.top, 106);
  // Each edge moves outwards by the full amount, so the width grows by twice the first argument:
  // from 1 to 3, between 14 and 17.
  r.Inflate(1, 2);
  EXPECT_EQ(r.left, 14);
  EXPECT_EQ(r.top, 104);
  EXPECT_EQ(r.right, 17);
  EXPECT_EQ(r.bottom, 110);
}

TEST(RectTest, DRectCombineAndIntersect) {
  DRect a, b, u, i;
  a.Set(0, 0, 10, 10);
  b.Set(20, 20, 30, 30);
  u.Combine(a, b);
  EXPECT_EQ(u.left, 0);
  EXPECT_EQ(u.bottom, 30);
  // The result takes the larger left and top and the smaller right and bottom. For rectangles that
  // do not meet this leaves left 20 beyond right 10, an inverted rectangle that contains no point,
  // not even one in the gap.
  i.Intersect(a, b);
  EXPECT_EQ(i.left, 20);
  EXPECT_EQ(i.top, 20);
  EXPECT_EQ(i.right, 10);
  EXPECT_EQ(i.bottom, 10);
  EXPECT_FALSE(i.Contains(15, 15));
}

TEST(RectTest, RRectBasics) {
  RRect r;
  r.Set(1, 2, 5, 10);
  EXPECT_FLOAT_EQ(r.GetX(), 1);
  EXPECT_FLOAT_EQ(r.GetY2(), 10);
  EXPECT_FLOAT_EQ(r.GetWidth(), 4);
  EXPECT_FLOAT_EQ(r.GetCenterX(), 3);
  EXPECT_FLOAT_EQ(r.GetCenterY(), 6);
  EXPECT_TRUE(r.Contains(5, 10));
  EXPECT_FALSE(r.Contains(5.01f, 10));
  r.Offset(1, 1);
  EXPECT_FLOAT_EQ(r.left, 2);
  RRect other, both;
  other.Set(-5, 0, 0, 20);
  // Combine stores the union in the object it is called on and also returns it, so both the result
  // and the object can be checked.
  EXPECT_FLOAT_EQ(both.Combine(r, other).left, -5);
  EXPECT_FLOAT_EQ(both.bottom, 20);
}

TEST(RectTest, RRectLineIntersects) {
  RRect r;
  r.Set(0, 0, 10, 10);
  // The box spans 0 to 10 on both axes, with y growing towards the bottom. The falling segment
  // follows x + y = 10 and so runs from corner to corner, while the one from (-5, 20) to (15, 30)
  // is at y 22.5 to 27.5 across the box, below it.
  struct Case {
    float x1, y1, x2, y2;
    bool meets;
  } cases[] = {
      {-5, 5, 15, 5, false},   // horizontal: never
      {-5, -5, 15, 15, true},  // diagonal through
      {-5, 20, 15, 30, false},
      {15, -5, -5, 15, true},  // falling slope
      {20, 0, 30, 10, false},  // beside the rectangle
      // Vertical segments: x within the edges and the y range overlapping, in either direction.
      {5, -5, 5, 15, true},
      {5, 15, 5, -5, true},
      {5, -5, 5, 5, true},  // from above to inside
      {5, 5, 5, -5, true},
      {5, 5, 5, 15, true},  // from inside across the bottom
      {5, 15, 5, 5, true},
      {5, -9, 5, -1, false},  // wholly above
      {5, 11, 5, 19, false},  // wholly below
      {11, -5, 11, 15, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(r.lineIntersects(c.x1, c.y1, c.x2, c.y2), c.meets)
        << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  }
}

}  // namespace
