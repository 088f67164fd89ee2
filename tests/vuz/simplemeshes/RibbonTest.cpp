// The ribbon built along splines: the strip's size and index order, cross-sections centred on the
// curve at equal fractions of its arc length with the band's width across the tangent, texture
// coordinates and colours, rebuilding, splines too short to have segments, and segment counts or
// splines it cannot build from.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "vuz/math/NaturalCubicSpline.h"
#include "vuz/math/Vector2.h"
#include "vuz/math/Vector3.h"
#include "vuz/render/BoundingVolume.h"
#include "vuz/render/VertexData.h"
#include "vuz/scene/Geometry.h"
#include "vuz/simplemeshes/Ribbon.h"

namespace VUZ::SimpleMeshes {
namespace {

using VUZ::Math::NaturalCubicSpline;
using VUZ::Math::Vector2;
using VUZ::Math::Vector3;
using VUZ::Render::VertexData;

// A regenerated open spline through the points.
std::unique_ptr<NaturalCubicSpline> MakeSpline(const std::vector<Vector2>& points) {
  auto spline = std::make_unique<NaturalCubicSpline>();
  // Passing false puts off the recalculation, so the curve is worked out once after the last
  // point. Reading it before RegenerateSplines would not reflect the points.
  for (const Vector2& p : points) spline->AddPoint(p, false);
  spline->RegenerateSplines();
  // The ribbon is given only a raw pointer to this spline, so each test keeps the unique_ptr alive
  // for as long as it uses the ribbon.
  return spline;
}

// Cross-section j owns vertices 2j and 2j + 1. The reference points into the current vertex data,
// so it should not be kept across a SetSpline, which builds new data.
const VertexData::Vertex& V(const Ribbon& ribbon, int i) {
  return ribbon.GetVertexData()->GetVertexBuffer(0)[i];
}

TEST(RibbonTest, StraightSplineGivesTheStripOfFiftySegments) {
  auto spline = MakeSpline({{0, 0}, {100, 0}, {200, 0}});
  Ribbon ribbon(spline.get(), 50, 64.0f);

  EXPECT_TRUE(ribbon.GetName().Equals("Simple ribbon"));
  EXPECT_TRUE(ribbon.GetDescription().Equals("Simple ribbon"));
  EXPECT_EQ(ribbon.GetCD(), VUZ::Scene::Geometry::CD);
  EXPECT_EQ(ribbon.GetColor(), -1);

  const VertexData* data = ribbon.GetVertexData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->GetFaceType(), VertexData::FACE_TRIANGLE_STRIP);
  // Fifty segments have 51 cross-sections of two vertices each, 102 in all. A strip takes them in
  // plain order, so there are as many indices.
  ASSERT_EQ(data->GetVertexCount(), 102);
  ASSERT_EQ(data->GetIndicesCount(), 102);
  for (int i = 0; i < 102; ++i) EXPECT_EQ(data->GetIndexBuffer()[i], i);

  // The tangent here is (1, 0), so the side vector (d.y, -d.x) is (0, -1). The even vertex lies
  // half the width of 64 against it, at y = 32, and the odd one along it, at y = -32.
  EXPECT_EQ(V(ribbon, 0).m_vPosition, Vector3(0, 32, 0));
  EXPECT_EQ(V(ribbon, 1).m_vPosition, Vector3(0, -32, 0));
  EXPECT_EQ(V(ribbon, 0).m_vTexCoord, Vector2(0, 1));
  EXPECT_EQ(V(ribbon, 1).m_vTexCoord, Vector2(0, 0));
  // Vertices 50 and 51 form cross-section 25, which is 25 / 50 = 0.5 of the way along a curve 200
  // long, hence x = 100.
  for (int i : {50, 51}) {
    EXPECT_NEAR(V(ribbon, i).m_vPosition.x, 100.0f, 1e-3) << i;
    EXPECT_FLOAT_EQ(V(ribbon, i).m_vTexCoord.x, 0.5f) << i;
  }
  EXPECT_NEAR(V(ribbon, 50).m_vPosition.y, 32.0f, 1e-3);
  EXPECT_NEAR(V(ribbon, 51).m_vPosition.y, -32.0f, 1e-3);
  for (int i = 0; i < 102; ++i) {
    EXPECT_EQ(V(ribbon, i).m_vNormal, Vector3::UNIT_Z) << i;
    EXPECT_EQ(V(ribbon, i).m_Color.GetARGB(), -1) << i;
    EXPECT_EQ(V(ribbon, i).m_vTexCoord2, Vector2(0, 0)) << i;
  }
  // The band's extent reaches the bounds.
  ASSERT_NE(ribbon.GetBoundingVolume(), nullptr);
  EXPECT_NEAR(ribbon.GetBoundingVolume()->GetMin().y, -32.0f, 1e-3);
  EXPECT_NEAR(ribbon.GetBoundingVolume()->GetMax().y, 32.0f, 1e-3);
}

TEST(RibbonTest, CrossSectionsSitOnTheCurveAcrossItsTangent) {
  struct Case {
    std::vector<Vector2> points;
    int segments;
    float width;
  };
  // The cases range from a single segment to 50 and include a straight line, bent curves and a
  // width of zero, for which both edges coincide.
  const Case cases[] = {
      {{{0, 0}, {100, 0}, {200, 0}}, 1, 10.0f},
      {{{40, 160}, {240, 60}, {440, 160}}, 4, 20.0f},
      {{{40, 160}, {240, 60}, {440, 160}, {300, 300}}, 50, 7.5f},
      {{{10, 10}, {10, 200}, {50, 250}}, 13, 0.0f},
  };
  for (const Case& c : cases) {
    auto spline = MakeSpline(c.points);
    // The ribbon starts out with one segment and width 1, so the values checked below can only
    // come from the SetSpline call.
    Ribbon ribbon(spline.get(), 1, 1.0f);
    ribbon.SetSpline(spline.get(), c.segments, c.width, -1);
    const int n = c.segments;
    ASSERT_EQ(ribbon.GetVertexData()->GetVertexCount(), 2 * n + 2);
    ASSERT_EQ(ribbon.GetVertexData()->GetIndicesCount(), 2 * n + 2);
    const float length = spline->GetArcLength();
    // The last cross-section may fall past the curve's last segment, where there is no tangent.
    for (int j = 0; j < n; ++j) {
      const float t = static_cast<float>(j) / n;
      const Vector2 p = spline->GetPointAt(t * length);
      const Vector2 d = spline->GetTangentAt(t * length);
      const Vector3& minus = V(ribbon, 2 * j).m_vPosition;
      const Vector3& plus = V(ribbon, 2 * j + 1).m_vPosition;
      // The midpoint of the two edges must be the curve point itself. The edge difference is
      // checked separately, so an off-centre band and a wrong width fail in different places.
      EXPECT_NEAR((minus.x + plus.x) / 2, p.x, 1e-3) << n << " j " << j;
      EXPECT_NEAR((minus.y + plus.y) / 2, p.y, 1e-3) << n << " j " << j;
      EXPECT_EQ(minus.z, 0.0f);
      // +side = (d.y, -d.x): to the right of the heading on a screen whose y points down.
      EXPECT_NEAR(plus.x - minus.x, c.width * d.y, 1e-3) << n << " j " << j;
      EXPECT_NEAR(plus.y - minus.y, -c.width * d.x, 1e-3) << n << " j " << j;
      EXPECT_FLOAT_EQ(V(ribbon, 2 * j).m_vTexCoord.x, t);
      EXPECT_FLOAT_EQ(V(ribbon, 2 * j + 1).m_vTexCoord.x, t);
      EXPECT_FLOAT_EQ(V(ribbon, 2 * j).m_vTexCoord.y, 1.0f);
      EXPECT_FLOAT_EQ(V(ribbon, 2 * j + 1).m_vTexCoord.y, 0.0f);
    }
    // The loop above leaves out the last cross-section, but its texture coordinate must still
    // reach exactly 1.
    EXPECT_FLOAT_EQ(V(ribbon, 2 * n).m_vTexCoord.x, 1.0f);
  }
}

TEST(RibbonTest, BandHeadingRightHasItsOddEdgeAbove) {
  auto spline = MakeSpline({{40, 160}, {240, 150}, {440, 160}});
  Ribbon ribbon(spline.get(), 50, 20.0f);
  // With y pointing down, a smaller y is higher on the screen. The loop stops before cross-section
  // 50, where the two edges meet and neither is above the other.
  for (int j = 0; j < 50; ++j) {
    EXPECT_LT(V(ribbon, 2 * j + 1).m_vPosition.y, V(ribbon, 2 * j).m_vPosition.y) << j;
  }
}

TEST(RibbonTest, LastCrossSectionEndsAtTheCurvesEnd) {
  // s equals the arc length there: the walk runs past the last segment, so there is no tangent
  // and both edges meet at the end point.
  auto spline = MakeSpline({{0, 0}, {100, 0}, {200, 0}});
  Ribbon ribbon(spline.get(), 50, 64.0f);
  EXPECT_EQ(spline->GetTangentAt(spline->GetArcLength()), Vector2(0, 0));
  // Cross-section 50 owns vertices 100 and 101. With a zero tangent the side vector is zero too,
  // so the width of 64 has no effect there.
  EXPECT_EQ(V(ribbon, 100).m_vPosition, Vector3(200, 0, 0));
  EXPECT_EQ(V(ribbon, 101).m_vPosition, Vector3(200, 0, 0));
}

TEST(RibbonTest, ColourOfEveryVertexIsTheArgbGiven) {
  struct Case {
    int argb;
    uint8_t r, g, b, a;
  };
  // The third colour has alpha 0, which must be kept as it is and not be taken for opaque.
  const Case cases[] = {
      {-1, 255, 255, 255, 255},
      {static_cast<int>(0x80FF0000u), 255, 0, 0, 128},
      {0x0000FF00, 0, 255, 0, 0},
      {static_cast<int>(0xFF102030u), 0x10, 0x20, 0x30, 255},
  };
  auto spline = MakeSpline({{0, 0}, {50, 20}, {100, 0}});
  Ribbon ribbon(spline.get(), 8, 4.0f);
  for (const Case& c : cases) {
    ribbon.SetSpline(spline.get(), 8, 4.0f, c.argb);
    EXPECT_EQ(ribbon.GetColor(), c.argb);
    // Eight segments have nine cross-sections, so 18 vertices carry the colour.
    for (int i = 0; i < 18; ++i) {
      const auto& color = V(ribbon, i).m_Color;
      EXPECT_EQ(color.r, c.r) << i;
      EXPECT_EQ(color.g, c.g) << i;
      EXPECT_EQ(color.b, c.b) << i;
      EXPECT_EQ(color.a, c.a) << i;
    }
  }
}

TEST(RibbonTest, SetSplineRebuildsFromTheNewValuesWithFreshVertexData) {
  auto first = MakeSpline({{0, 0}, {100, 0}, {200, 0}});
  auto second = MakeSpline({{0, 0}, {0, 50}, {0, 100}});
  Ribbon ribbon(first.get(), 50, 64.0f);
  const VertexData* before = ribbon.GetVertexData();
  // The id is saved as a number now, because the old vertex data may no longer exist once the
  // ribbon has been rebuilt.
  const int beforeId = before->GetUniqueId();

  // The game's frame: clear, add points without regeneration, regenerate, rebuild.
  second->ClearAllPoints();
  for (const Vector2& p : {Vector2(0, 0), Vector2(0, 50), Vector2(0, 100)}) second->AddPoint(p, false);
  second->RegenerateSplines();
  ribbon.SetSpline(second.get(), 10, 8.0f, -1);
  // Building twice with the same values must give the same ribbon, with no vertices left over or
  // added from the first time.
  ribbon.SetSpline(second.get(), 10, 8.0f, -1);

  EXPECT_NE(ribbon.GetVertexData()->GetUniqueId(), beforeId);
  EXPECT_EQ(ribbon.GetSpline(), second.get());
  EXPECT_EQ(ribbon.GetSegments(), 10);
  EXPECT_FLOAT_EQ(ribbon.GetWidth(), 8.0f);
  // 2 * 10 + 2 = 22 vertices, and none remain from the 102 of the first build.
  ASSERT_EQ(ribbon.GetVertexData()->GetVertexCount(), 22);
  // Heading down the screen: +side = (d.y, -d.x) = (1, 0).
  EXPECT_NEAR(V(ribbon, 1).m_vPosition.x, 4.0f, 1e-4);
  EXPECT_NEAR(V(ribbon, 0).m_vPosition.x, -4.0f, 1e-4);
  // Heading straight down, the width spreads only in x, so the band ends at y = 100 just like the
  // curve.
  EXPECT_NEAR(ribbon.GetBoundingVolume()->GetMax().y, 100.0f, 1e-3);
}

TEST(RibbonTest, WidthZeroPutsBothEdgesOnTheCurve) {
  auto spline = MakeSpline({{0, 0}, {60, 40}, {120, 0}});
  Ribbon ribbon(spline.get(), 20, 0.0f);
  for (int j = 0; j <= 20; ++j)
    EXPECT_EQ(V(ribbon, 2 * j).m_vPosition, V(ribbon, 2 * j + 1).m_vPosition) << j;
}

TEST(RibbonTest, SplineWithoutSegmentsCollapsesEveryVertexOntoItsLastPoint) {
  struct Case {
    std::vector<Vector2> points;
    Vector3 where;
  };
  // Two points still give a spline without segments, so the ribbon collapses onto the second one.
  // With no points at all the origin stands in.
  const Case cases[] = {
      {{{10, 20}, {30, 40}}, Vector3(30, 40, 0)},
      {{{10, 20}}, Vector3(10, 20, 0)},
      {{}, Vector3(0, 0, 0)},
  };
  for (const Case& c : cases) {
    auto spline = MakeSpline(c.points);
    Ribbon ribbon(spline.get(), 5, 16.0f);
    // The vertex count follows from the segment count alone, 2 * 5 + 2 = 12, even though all the
    // vertices coincide.
    ASSERT_EQ(ribbon.GetVertexData()->GetVertexCount(), 12);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(V(ribbon, i).m_vPosition, c.where) << i;
  }
}

TEST(RibbonTest, NoSplineOrUnusableSegmentCountGivesEmptyVertexData) {
  auto spline = MakeSpline({{0, 0}, {100, 0}, {200, 0}});
  struct Case {
    NaturalCubicSpline* spline;
    int segments;
  };
  // The segment counts lie just outside the allowed range on both sides, plus the largest int, for
  // which 2 * n + 2 would overflow if it were calculated before the check.
  const Case cases[] = {
      {spline.get(), 0},          {spline.get(), -3}, {spline.get(), Ribbon::kMaxSegments + 1},
      {spline.get(), 2147483647}, {nullptr, 50},
  };
  for (const Case& c : cases) {
    Ribbon ribbon(c.spline, c.segments, 10.0f);
    // An unusable request still leaves a vertex data object with zero counts, so callers can read
    // it without a null check.
    ASSERT_NE(ribbon.GetVertexData(), nullptr) << c.segments;
    EXPECT_EQ(ribbon.GetVertexData()->GetVertexCount(), 0) << c.segments;
    EXPECT_EQ(ribbon.GetVertexData()->GetIndicesCount(), 0) << c.segments;
  }
}

TEST(RibbonTest, LargestSegmentCountStillAddressesEveryVertex) {
  auto spline = MakeSpline({{0, 0}, {100, 0}, {200, 0}});
  Ribbon ribbon(spline.get(), Ribbon::kMaxSegments, 2.0f);
  const VertexData* data = ribbon.GetVertexData();
  // 2 * n + 2 = 65536 makes the limit 32767 segments. The last vertex is then number 65535, the
  // highest a 16-bit index can name.
  ASSERT_EQ(data->GetVertexCount(), 65536);
  EXPECT_EQ(data->GetIndexBuffer()[65535], 65535);
}

}  // namespace
}  // namespace VUZ::SimpleMeshes
