/*
 * Checks a 2D spline that turns control points into one cubic per segment and axis, then into a
 * row of samples whose summed distances give the arc length. Queries by arc length or by nearness
 * work from that derived data, so it must be regenerated after the points change. Adding a point
 * can postpone this, while the other edits tested here refresh the curve themselves. Fewer than
 * three points give no segments, and queries then fall back to fixed answers. Open curves choose
 * their sample count from the point spacing, closed ones from the granularity.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "vuz/math/NaturalCubicSpline.h"

namespace {

using VUZ::Math::Cubic;
using VUZ::Math::NaturalCubicSpline;
using VUZ::Math::Vector2;
using VUZ::Math::Vector3;

// Allows eps on each axis separately, which suits sampled positions that carry rounding errors.
void ExpectNear(const Vector2& actual, const Vector2& expected, float eps = 1e-4f) {
  EXPECT_NEAR(actual.x, expected.x, eps);
  EXPECT_NEAR(actual.y, expected.y, eps);
}

// The points are added without regenerating, and the final SetClosed builds the curve once. This
// relies on SetClosed regenerating even when the closed state does not change, as for an open
// spline filled with closed = false.
void Fill(NaturalCubicSpline& spline, std::initializer_list<Vector2> points, bool closed = false) {
  spline.ClearAllPoints();
  for (const Vector2& p : points) spline.AddPoint(p, false);
  spline.SetClosed(closed);
}

// The second derivative of a + b*u + c*u^2 + d*u^3, with u running from 0 to 1 along a segment.
float Second(const Cubic& c, float u) {
  return 2.0f * c.c + 6.0f * c.d * u;
}

// Checks that consecutive cubics join with equal value, slope and curvature.
void ExpectSmoothJoins(const VUZ::Types::Array<Cubic>& cubics, bool wrap) {
  const int n = cubics.Length();
  // An open curve has one join fewer than it has cubics. A closed one also joins the last cubic to
  // the first, which the modulo below reaches.
  const int joins = wrap ? n : n - 1;
  for (int i = 0; i < joins; ++i) {
    const Cubic& a = cubics[i];
    const Cubic& b = cubics[(i + 1) % n];
    EXPECT_NEAR(a.eval(1), b.eval(0), 1e-3f) << "join " << i;
    EXPECT_NEAR(a.tangent(1), b.tangent(0), 1e-3f) << "join " << i;
    EXPECT_NEAR(Second(a, 1), Second(b, 0), 1e-3f) << "join " << i;
  }
}

TEST(NaturalCubicSplineTest, FreshSpline) {
  NaturalCubicSpline spline;
  EXPECT_EQ(spline.GetNumControlPoints(), 0);
  EXPECT_EQ(spline.GetNumSplineSegments(), 0);
  EXPECT_EQ(spline.GetArcLength(), 0.0f);
  EXPECT_EQ(spline.GetGranularity(), 24);
  EXPECT_FALSE(spline.isClosed());
  EXPECT_EQ(spline.GetPointAt(3.0f), Vector2(0, 0));
  EXPECT_EQ(spline.GetTangentAt(0.0f), Vector2(0, 0));
  // The 9s make sure that both elements are really written when there is no curve, and not just
  // left alone.
  Vector2 out[2] = {Vector2(9, 9), Vector2(9, 9)};
  spline.GetPointAndTangentAt(1.0f, out);
  EXPECT_EQ(out[0], Vector2(0, 0));
  EXPECT_EQ(out[1], Vector2(0, 0));
  EXPECT_EQ(spline.GetClosestPointOnSegmentToPoint(Vector2(0, 0)), 0.0f);
  EXPECT_EQ(spline.GetSegmentIdNear(Vector2(0, 0)), -1);
}

TEST(NaturalCubicSplineTest, TwoPointsGiveNoCurve) {
  NaturalCubicSpline spline;
  spline.AddPoint(Vector2(1, 2));
  spline.AddPoint(Vector2(30, 40));
  EXPECT_EQ(spline.GetNumSplineSegments(), 0);
  EXPECT_EQ(spline.GetSamples().Length(), 0);
  EXPECT_EQ(spline.GetArcLength(), 0.0f);
  for (float s : {-1.0f, 0.0f, 5.0f, 100.0f}) {
    // Without a curve the last control point answers for every position, negative ones included,
    // and the tangent is zero.
    EXPECT_EQ(spline.GetPointAt(s), Vector2(30, 40));
    EXPECT_EQ(spline.GetTangentAt(s), Vector2(0, 0));
  }
}

TEST(NaturalCubicSplineTest, StraightEvenlySpacedPoints) {
  NaturalCubicSpline spline;
  Fill(spline, {Vector2(0, 0), Vector2(8, 0), Vector2(16, 0)});
  ASSERT_EQ(spline.GetNumSplineSegments(), 2);
  // x = 8u and x = 8 + 8u, two steps each.
  const Cubic& first = spline.GetXCubics()[0];
  EXPECT_NEAR(first.a, 0, 1e-5f);
  EXPECT_NEAR(first.b, 8, 1e-5f);
  EXPECT_NEAR(first.c, 0, 1e-5f);
  EXPECT_NEAR(first.d, 0, 1e-5f);
  const float xs[] = {0, 4, 8, 12, 16};
  ASSERT_EQ(spline.GetSamples().Length(), 5);
  // A chord of 8 gives 8 / 8 + 1 = 2 steps per segment, so samples lie 4 apart, and two segments
  // share the middle one: 1 + 2 * 2 = 5.
  for (int i = 0; i < 5; ++i) ExpectNear(spline.GetSamples()[i], Vector2(xs[i], 0));
  EXPECT_NEAR(spline.GetSegmentLengths()[0], 8, 1e-4f);
  EXPECT_NEAR(spline.GetArcLength(), 16, 1e-4f);
  ExpectNear(spline.GetPointAt(4), Vector2(4, 0));
  ExpectNear(spline.GetPointAt(10), Vector2(10, 0));
  // The tangent has unit length, although the cubic's own derivative here is 8.
  ExpectNear(spline.GetTangentAt(4), Vector2(1, 0));

  Vector2 out[2];
  spline.GetPointAndTangentAt(12, out);
  ExpectNear(out[0], Vector2(12, 0));
  ExpectNear(out[1], Vector2(1, 0));
}

TEST(NaturalCubicSplineTest, QueriesOutsideTheCurveClampToItsEnds) {
  NaturalCubicSpline spline;
  Fill(spline, {Vector2(0, 0), Vector2(10, 20), Vector2(30, 5), Vector2(50, 50)});
  const float end = spline.GetArcLength();
  EXPECT_EQ(spline.GetPointAt(-1), Vector2(0, 0));
  EXPECT_EQ(spline.GetPointAt(end + 1), Vector2(50, 50));
  // Outside the curve the position clamps to an end point, but the tangent becomes zero. Code that
  // needs a direction must therefore stay within the arc length.
  EXPECT_EQ(spline.GetTangentAt(-1), Vector2(0, 0));
  EXPECT_EQ(spline.GetTangentAt(end + 1), Vector2(0, 0));

  Vector2 out[2];
  spline.GetPointAndTangentAt(-1, out);
  EXPECT_EQ(out[0], Vector2(0, 0));
  EXPECT_EQ(out[1], Vector2(0, 0));
  spline.GetPointAndTangentAt(end + 1, out);
  EXPECT_EQ(out[0], Vector2(50, 50));
  EXPECT_EQ(out[1], Vector2(0, 0));

  // The 3D overload puts the spline's y into z and takes the height as the second argument.
  EXPECT_EQ(spline.GetPointAt(5, 7.0f), Vector3(spline.GetPointAt(5).x, 7.0f, spline.GetPointAt(5).y));
  spline.m_vOffset = Vector3(1, 2, 3);
  const Vector2 p = spline.GetPointAt(5);
  // The offset is added on top of the 2D result, and to the height as well: 7 + 2 = 9.
  EXPECT_EQ(spline.GetPointAt(5, 7.0f), Vector3(p.x + 1, 9.0f, p.y + 3));
}

TEST(NaturalCubicSplineTest, OpenSplineSolverIsNaturalAndSmooth) {
  NaturalCubicSpline spline;
  Fill(spline, {Vector2(0, 0), Vector2(10, 30), Vector2(40, 10), Vector2(60, 60), Vector2(65, -20)});
  const auto& xs = spline.GetXCubics();
  const auto& ys = spline.GetYCubics();
  ASSERT_EQ(xs.Length(), 4);
  // Each cubic must start exactly at its own control point, and the last one must end at the fifth
  // point. Together with the join checks this ties all four segments to the points.
  for (int i = 0; i < 4; ++i) ExpectNear(Vector2(xs[i].eval(0), ys[i].eval(0)), spline.GetControlPoint(i));
  ExpectNear(Vector2(xs[3].eval(1), ys[3].eval(1)), spline.GetControlPoint(4));
  ExpectSmoothJoins(xs, false);
  ExpectSmoothJoins(ys, false);
  EXPECT_NEAR(Second(xs[0], 0), 0, 1e-3f);  // natural ends: no curvature
  EXPECT_NEAR(Second(ys[3], 1), 0, 1e-3f);
}

TEST(NaturalCubicSplineTest, ClosedSplineIsPeriodic) {
  NaturalCubicSpline spline;
  Fill(spline, {Vector2(0, 0), Vector2(100, 0), Vector2(50, 80)}, true);
  EXPECT_TRUE(spline.isClosed());
  EXPECT_EQ(spline.GetNumSplineSegments(), 3);
  const auto& samples = spline.GetSamples();
  // Three segments with the default granularity of 24 give 3 * 24 samples plus one closing sample
  // that repeats the first.
  ASSERT_EQ(samples.Length(), 73);
  ExpectNear(samples[0], samples[72], 1e-3f);
  ExpectSmoothJoins(spline.GetXCubics(), true);
  ExpectSmoothJoins(spline.GetYCubics(), true);

  // Refilling the same object also shows that nothing of the three-point solution survives, and
  // five points make the periodic system larger.
  Fill(spline, {Vector2(0, 0), Vector2(40, -10), Vector2(90, 20), Vector2(60, 70), Vector2(10, 50)}, true);
  ExpectSmoothJoins(spline.GetXCubics(), true);
  ExpectSmoothJoins(spline.GetYCubics(), true);
  // Past the end, a closed curve ends where it started.
  EXPECT_EQ(spline.GetPointAt(spline.GetArcLength() + 1), Vector2(0, 0));
}

TEST(NaturalCubicSplineTest, OpenSamplingFollowsTheTruncatedChord) {
  struct Case {
    float spacing;
    int samples;
  };
  // trunc(sqrt(dx^2 + dy^2) / 8) + 1 steps per segment, on truncated differences.
  const Case cases[] = {{7.9f, 3}, {8.0f, 5}, {15.9f, 5}, {16.0f, 7}, {0.5f, 3}};
  for (const Case& c : cases) {
    NaturalCubicSpline spline;
    Fill(spline, {Vector2(0, 0), Vector2(c.spacing, 0), Vector2(2 * c.spacing, 0)});
    EXPECT_EQ(spline.GetSamples().Length(), c.samples) << c.spacing;
  }
  NaturalCubicSpline diagonal;
  Fill(diagonal, {Vector2(0, 0), Vector2(6, 8), Vector2(12, 16)});  // chord 10: 2 steps each
  EXPECT_EQ(diagonal.GetSamples().Length(), 5);
}

TEST(NaturalCubicSplineTest, GranularityOnlyAffectsClosedSplines) {
  NaturalCubicSpline spline;
  Fill(spline, {Vector2(0, 0), Vector2(50, 30), Vector2(100, 0)});
  const int before = spline.GetSamples().Length();
  const float arc = spline.GetArcLength();
  // The open curve stores the new granularity without using it. Closing the curve later picks it
  // up: 3 * 10 + 1 = 31 samples.
  spline.SetGranularity(10);
  EXPECT_EQ(spline.GetGranularity(), 10);
  EXPECT_EQ(spline.GetSamples().Length(), before);
  EXPECT_EQ(spline.GetArcLength(), arc);
  spline.SetClosed(true);
  EXPECT_EQ(spline.GetSamples().Length(), 31);
}

TEST(NaturalCubicSplineTest, SamplingStaysBoundedForHugeOrInvalidCoordinates) {
  NaturalCubicSpline spline;
  // Within the 46340-unit reach of the integer chord rule the rule applies as it is.
  Fill(spline, {Vector2(0, 0), Vector2(40000, 0), Vector2(80000, 0)});
  EXPECT_EQ(spline.GetSamples().Length(), 1 + 2 * (40000 / 8 + 1));
  // Beyond it a difference counts as 46340 units: 5793 steps per segment, not hundreds of millions.
  Fill(spline, {Vector2(0, 0), Vector2(1e30f, 0), Vector2(-1e30f, 0)});
  // 46340 is the largest integer whose square fits in a signed 32-bit int. 46340 / 8 truncates to
  // 5792, plus 1 gives 5793 steps, which keeps memory and time bounded for any coordinate.
  EXPECT_EQ(spline.GetSamples().Length(), 1 + 2 * 5793);
  Fill(spline, {Vector2(0, 0), Vector2(std::nanf(""), 0), Vector2(16, 0)});
  EXPECT_EQ(spline.GetSamples().Length(), 1 + 1 + 1);  // NaN differences count as 0
}

TEST(NaturalCubicSplineTest, RepeatedPointsGiveZeroLengthSegments) {
  NaturalCubicSpline spline;
  Fill(spline, {Vector2(0, 0), Vector2(0, 0), Vector2(16, 0)});
  // A chord of 0 still gets one step, so the segment has samples only at its two equal ends and
  // its length is exactly 0, even if the cubic swings away in between.
  EXPECT_EQ(spline.GetSegmentLengths()[0], 0.0f);
  const Vector2 p = spline.GetPointAt(1);
  EXPECT_FALSE(std::isnan(p.x) || std::isnan(p.y));
  // The nearest sample is sample 1, equal to sample 0: the projection onto a point is that point.
  const float along = spline.GetClosestPointOnSegmentToPoint(Vector2(0, 0));
  EXPECT_FALSE(std::isnan(along));
  EXPECT_EQ(along, 0.0f);
}

TEST(NaturalCubicSplineTest, LineHelpers) {
  NaturalCubicSpline spline;
  EXPECT_FLOAT_EQ(spline.GetMinUFromLineAB(Vector2(0, 0), Vector2(10, 0), Vector2(3, 4)), 0.3f);
  // The parameter is the dot product with AB divided by the squared length of AB: -50 / 100 =
  // -0.5. It is not clamped, so a result outside 0 to 1 means the projection falls beyond the
  // ends.
  EXPECT_FLOAT_EQ(spline.GetMinUFromLineAB(Vector2(0, 0), Vector2(10, 0), Vector2(-5, 1)), -0.5f);
  EXPECT_FLOAT_EQ(spline.GetMinDistanceFromLineAB(Vector2(0, 0), Vector2(10, 0), Vector2(3, 4)), 4.0f);
  // When A and B coincide the squared length is 0. The parameter is then 0, and the distance is
  // measured to A: (3, 4) away gives 5.
  EXPECT_EQ(spline.GetMinUFromLineAB(Vector2(2, 2), Vector2(2, 2), Vector2(5, 6)), 0.0f);
  EXPECT_FLOAT_EQ(spline.GetMinDistanceFromLineAB(Vector2(2, 2), Vector2(2, 2), Vector2(5, 6)), 5.0f);
}

TEST(NaturalCubicSplineTest, NearestControlPoint) {
  NaturalCubicSpline spline;
  Fill(spline, {Vector2(0, 0), Vector2(40, 0), Vector2(80, 0)});
  // The limit is strict: a point must be closer than 20 to count, and -1 means none is.
  EXPECT_EQ(spline.GetControlPointIdNear(Vector2(0, 20)), -1);  // exactly 20 away
  EXPECT_EQ(spline.GetControlPointIdNear(Vector2(0, 19.9f)), 0);
  // Halfway between two points 40 apart, both are exactly 20 away, so neither qualifies.
  EXPECT_EQ(spline.GetControlPointIdNear(Vector2(20, 0)), -1);
  EXPECT_EQ(spline.GetControlPointIdNear(Vector2(45, 3)), 1);
  NaturalCubicSpline tie;
  Fill(tie, {Vector2(0, 0), Vector2(20, 0), Vector2(80, 0)});
  EXPECT_EQ(tie.GetControlPointIdNear(Vector2(10, 0)), 0);  // lower index wins
}

TEST(NaturalCubicSplineTest, NearestSegmentAndArcPosition) {
  NaturalCubicSpline spline;
  // A chord of 80 gives 80 / 8 + 1 = 11 steps, so the samples are numbered 0 to 22. Dividing such
  // an index by the granularity of 24 would put every one of them in segment 0.
  Fill(spline, {Vector2(0, 0), Vector2(80, 0), Vector2(160, 0)});  // 11 steps per segment
  EXPECT_EQ(spline.GetSegmentIdNear(Vector2(30, 5)), 0);
  EXPECT_EQ(spline.GetSegmentIdNear(Vector2(120, -5)), 1);  // mapped exactly, not by granularity
  // The last sample would start a third segment by plain division, 22 / 11 = 2, so it has to count
  // towards segment 1.
  EXPECT_EQ(spline.GetSegmentIdNear(Vector2(160, 0)), 1);
  EXPECT_EQ(spline.GetSegmentIdNear(Vector2(80, 40)), -1);

  EXPECT_NEAR(spline.GetClosestPointOnSegmentToPoint(Vector2(100, 3)), 100, 0.05f);
  EXPECT_NEAR(spline.GetClosestPointOnSegmentToPoint(Vector2(5, -2)), 5, 0.05f);
  // A point too far from the curve also yields 0, the same value as the start of the curve.
  // Callers who need to tell the two apart can ask GetSegmentIdNear, which returns -1 when nothing
  // is near.
  EXPECT_EQ(spline.GetClosestPointOnSegmentToPoint(Vector2(100, 30)), 0.0f);

  NaturalCubicSpline closed;
  Fill(closed, {Vector2(0, 0), Vector2(100, 0), Vector2(50, 80)}, true);
  // Samples 0..23 start segment 0, 24..47 segment 1, 48..72 segment 2 (the closing sample too).
  const auto& samples = closed.GetSamples();
  EXPECT_EQ(closed.GetSegmentIdNear(samples[6]), 0);
  EXPECT_EQ(closed.GetSegmentIdNear(samples[24]), 1);
  EXPECT_EQ(closed.GetSegmentIdNear(samples[50]), 2);
  EXPECT_EQ(closed.GetSegmentIdNear(Vector2(0, 0)), 0);
  closed.SetGranularity(0);  // no samples per segment: still answers, no division by zero
  // With no steps per segment only the closing sample is left to match, and it belongs to the last
  // segment. The id is therefore 2, where the same point gave 0 before.
  EXPECT_EQ(closed.GetSegmentIdNear(Vector2(0, 0)), 2);
  EXPECT_EQ(closed.GetClosestPointOnSegmentToPoint(Vector2(0, 0)), 0.0f);
  EXPECT_EQ(closed.GetPointAt(1), Vector2(0, 0));
}

TEST(NaturalCubicSplineTest, EditingOperations) {
  NaturalCubicSpline spline;
  Fill(spline, {Vector2(0, 0), Vector2(8, 0), Vector2(16, 0)});

  // The middle of segment 0 is inserted as control point 1 and the later points move up by one.
  // Their coordinates stay exact, while the new point comes from evaluating the curve.
  spline.BisectSegment(0);
  ASSERT_EQ(spline.GetNumControlPoints(), 4);
  ExpectNear(spline.GetControlPoint(1), Vector2(4, 0));
  EXPECT_EQ(spline.GetControlPoint(2), Vector2(8, 0));
  EXPECT_EQ(spline.GetControlPoint(3), Vector2(16, 0));
  EXPECT_EQ(spline.GetNumSplineSegments(), 3);
  // Four points on an open curve make segments 0 to 2, so 3 is rejected although control point 3
  // exists.
  spline.BisectSegment(3);  // out of range
  spline.BisectSegment(-1);
  EXPECT_EQ(spline.GetNumControlPoints(), 4);

  spline.DeleteControlPoint(1);
  ASSERT_EQ(spline.GetNumControlPoints(), 3);
  EXPECT_EQ(spline.GetControlPoint(1), Vector2(8, 0));
  spline.DeleteControlPoint(3);
  EXPECT_EQ(spline.GetNumControlPoints(), 3);
  // Dropping to two points must also discard the old curve, or queries would go on using samples
  // of points that are gone.
  spline.DeleteControlPoint(0);
  EXPECT_EQ(spline.GetNumControlPoints(), 2);
  EXPECT_EQ(spline.GetNumSplineSegments(), 0);
  EXPECT_EQ(spline.GetArcLength(), 0.0f);

  spline.AddPoint(Vector2(24, 0));
  spline.SetControlPoint(2, Vector2(24, 8));
  EXPECT_EQ(spline.GetControlPoint(2), Vector2(24, 8));
  // The separate array of y values has to follow the control point, since it is kept alongside the
  // points.
  EXPECT_EQ(spline.m_aYValues[2], 8.0f);
  EXPECT_GT(spline.GetArcLength(), 16.0f);
  // Writing to an index out of range is ignored, and reading one returns (0, 0), so a caller
  // cannot tell it from a real point at the origin.
  spline.SetControlPoint(5, Vector2(1, 1));
  EXPECT_EQ(spline.GetControlPoint(5), Vector2(0, 0));
  EXPECT_EQ(spline.GetControlPoint(-1), Vector2(0, 0));

  spline.ClearAllPoints();
  EXPECT_EQ(spline.GetNumControlPoints(), 0);
  EXPECT_EQ(spline.GetArcLength(), 0.0f);
  EXPECT_EQ(spline.GetSamples().Length(), 0);
  // Nothing is compared here: the calls only have to run to the end on an empty spline.
  spline.PrintSpline();
  spline.PrintPoints();
}

TEST(NaturalCubicSplineTest, DeferredRegenerationMatchesImmediate) {
  NaturalCubicSpline immediate;
  NaturalCubicSpline deferred;
  const Vector2 points[] = {Vector2(10, 10), Vector2(60, 90), Vector2(120, 40), Vector2(200, 100)};
  for (const Vector2& p : points) {
    immediate.AddPoint(p);
    deferred.AddPoint(p, false);
  }
  EXPECT_EQ(deferred.GetSamples().Length(), 0);  // nothing sampled until asked
  deferred.RegenerateSplines();
  ASSERT_EQ(deferred.GetSamples().Length(), immediate.GetSamples().Length());
  // Exact equality is expected because the last regeneration works from the same points in both
  // splines, and earlier ones must leave nothing behind.
  EXPECT_EQ(deferred.GetArcLength(), immediate.GetArcLength());

  // The per-frame pattern: clear, add without regeneration, regenerate.
  deferred.ClearAllPoints();
  for (const Vector2& p : points) deferred.AddPoint(p, false);
  deferred.RegenerateSplines();
  EXPECT_EQ(deferred.GetArcLength(), immediate.GetArcLength());
}

// A subclass sees every regeneration: the operations call each other virtually.
class CountingSpline : public NaturalCubicSpline {
 public:
  void RegenerateSplines() override {
    ++regenerations;
    // The qualified call runs the base version. An unqualified one would call this override again
    // without end.
    NaturalCubicSpline::RegenerateSplines();
  }
  int regenerations = 0;
};

TEST(NaturalCubicSplineTest, ChangesRegenerateThroughTheVirtualTable) {
  CountingSpline spline;
  spline.AddPoint(Vector2(0, 0), false);
  EXPECT_EQ(spline.regenerations, 0);
  spline.AddPoint(Vector2(10, 0));
  spline.AddPoint(Vector2(20, 5));
  // The second point is counted too, although two points give no curve: regeneration is triggered
  // by the change, not by its result.
  EXPECT_EQ(spline.regenerations, 2);
  spline.SetClosed(true);
  spline.SetGranularity(12);
  spline.SetControlPoint(0, Vector2(1, 1));
  // Three more changes add exactly three. A setter that regenerated twice, or bypassed the
  // override, would break the count.
  EXPECT_EQ(spline.regenerations, 5);
}

}  // namespace
