/*
 * Fits a smooth 2D curve through control points, with one cubic per segment for x and one for y,
 * and answers queries by distance along it. Edits to the points end in RegenerateSplines, which
 * solves for the cubics, then walks them to fill the samples, segment lengths and total length.
 * Position and tangent queries turn a distance into a segment and a parameter through those
 * lengths, while the picking queries search the samples. Control points, x values and y values are
 * parallel lists and must change together, with a rebuild afterwards.
 */
#include "vuz/math/NaturalCubicSpline.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "vuz/math/Utils.h"

namespace VUZ::Math {

using VUZ::Types::Array;

namespace {

// Open splines take one sample per this many units of chord length, plus one.
constexpr int kChordUnitsPerSample = 8;

// The chord rule squares truncated coordinate differences in 32-bit integers, which bounds them to
// 46340 units (46340^2 < 2^31). Differences are truncated toward zero and clamped to that bound, and
// NaN counts as 0: within the bound this is the plain rule, beyond it a runaway coordinate cannot
// demand hundreds of millions of samples (nor overflow the integer arithmetic).
constexpr int64_t kMaxChordDifference = 46340;

int64_t ChordDifference(float v) {
  if (!(v == v)) return 0;
  // Clamping comes before the cast, since converting a float outside the int32_t range is
  // undefined. Within it, -12.7 becomes -12.
  if (v >= static_cast<float>(kMaxChordDifference)) return kMaxChordDifference;
  if (v <= -static_cast<float>(kMaxChordDifference)) return -kMaxChordDifference;
  return static_cast<int64_t>(static_cast<int32_t>(v));
}

Vector2 Eval(const Cubic& x, const Cubic& y, float u) {
  return Vector2(x.eval(u), y.eval(u));
}

}  // namespace

NaturalCubicSpline::NaturalCubicSpline()
    : m_fArcLength(0.0f), m_nGranularity(kDefaultGranularity), m_vOffset(), m_bClosed(false) {}

void NaturalCubicSpline::RegenerateSpline(Array<float>& x, Array<Cubic>& c) {
  c.clear();
  const int count = x.Length();
  // Fewer than three points give no cubics, hence no samples and an arc length of 0; the queries
  // handle that state themselves.
  if (count < 3) return;
  const int n = count - 1;
  Array<float> gamma(count);
  Array<float> delta(count);
  Array<float> D(count);

  gamma[0] = 0.5f;
  // Solves for the slope D at each point from a tridiagonal system with rows 2 1, then 1 4 1, then
  // 1 2, by forward elimination and back substitution. For x = 0, 1, 2, gamma is 1/2, 2/7, 7/12
  // and delta is 3/2, 9/7, 1, so D comes out as 1, 1, 1: a straight line.
  for (int i = 1; i < n; ++i) gamma[i] = 1.0f / (4.0f - gamma[i - 1]);
  gamma[n] = 1.0f / (2.0f - gamma[n - 1]);

  delta[0] = 3.0f * (x[1] - x[0]) * gamma[0];
  for (int i = 1; i < n; ++i) delta[i] = (3.0f * (x[i + 1] - x[i - 1]) - delta[i - 1]) * gamma[i];
  delta[n] = (3.0f * (x[n] - x[n - 1]) - delta[n - 1]) * gamma[n];

  D[n] = delta[n];
  for (int i = n - 1; i >= 0; --i) D[i] = delta[i] - gamma[i] * D[i + 1];

  for (int i = 0; i < n; ++i) {
    // These coefficients make the cubic run from x[i] at u = 0 to x[i + 1] at u = 1 with slopes
    // D[i] and D[i + 1], so neighbouring segments join smoothly.
    c.Push(Cubic(x[i], D[i], 3.0f * (x[i + 1] - x[i]) - 2.0f * D[i] - D[i + 1],
                 2.0f * (x[i] - x[i + 1]) + D[i] + D[i + 1]));
  }
}

void NaturalCubicSpline::RegenerateClosedSpline(Array<float>& x, Array<Cubic>& c) {
  c.clear();
  const int count = x.Length();
  if (count < 3) return;
  const int n = count - 1;
  Array<float> w(count);
  Array<float> v(count);
  Array<float> y(count);
  Array<float> D(count);

  float z = 0.25f;
  w[1] = z;
  v[1] = z;
  y[0] = z * 3.0f * (x[1] - x[n]);
  // In the closed system the first and last rows also refer to each other. H, F and G carry the
  // last row through the elimination: its factor on D[n], its right side and its factor on the
  // slope being eliminated. G is updated last in the loop because H and F need its old value.
  float H = 4.0f;
  float F = 3.0f * (x[0] - x[n - 1]);
  float G = 1.0f;
  for (int k = 1; k < n; ++k) {
    z = 1.0f / (4.0f - v[k]);
    v[k + 1] = z;
    w[k + 1] = -z * w[k];
    y[k] = z * (3.0f * (x[k + 1] - x[k - 1]) - y[k - 1]);
    H = H - G * w[k];
    F = F - G * y[k - 1];
    G = -v[k] * G;
  }
  // For the slope before the last, the right-hand neighbour is D[n] itself, so v[n] and w[n] both
  // multiply D[n] and are added.
  H = H - (G + 1.0f) * (v[n] + w[n]);
  y[n] = F - (G + 1.0f) * y[n - 1];

  D[n] = y[n] / H;
  D[n - 1] = y[n - 1] - (v[n] + w[n]) * D[n];
  for (int k = n - 2; k >= 0; --k) D[k] = y[k] - v[k + 1] * D[k + 1] - w[k + 1] * D[n];

  for (int k = 0; k < n; ++k) {
    c.Push(Cubic(x[k], D[k], 3.0f * (x[k + 1] - x[k]) - 2.0f * D[k] - D[k + 1],
                 2.0f * (x[k] - x[k + 1]) + D[k] + D[k + 1]));
  }
  // The extra segment leads from the last point back to the first, so a closed spline has as many
  // segments as points.
  c.Push(Cubic(x[n], D[n], 3.0f * (x[0] - x[n]) - 2.0f * D[n] - D[0], 2.0f * (x[n] - x[0]) + D[n] + D[0]));
}

float NaturalCubicSpline::GetMinUFromLineAB(const Vector2& a, const Vector2& b, const Vector2& p) const {
  const float abx = b.x - a.x;
  const float aby = b.y - a.y;
  const float squared = abx * abx + aby * aby;
  // A degenerate line is a single point: its nearest point is a itself (0/0 would give NaN).
  if (squared == 0.0f) return 0.0f;
  // Not clamped: for a = (0, 0), b = (10, 0) and p = (15, 3) the result is 150 / 100 = 1.5, beyond
  // b.
  return (abx * (p.x - a.x) + aby * (p.y - a.y)) / squared;
}

float NaturalCubicSpline::GetMinDistanceFromLineAB(const Vector2& a, const Vector2& b,
                                                   const Vector2& p) const {
  const float u = GetMinUFromLineAB(a, b, p);
  const Vector2 onLine(a.x + u * (b.x - a.x), a.y + u * (b.y - a.y));
  return Vector2::Dist(p, onLine);
}

void NaturalCubicSpline::AddPoint(const Vector2& p, bool regenerate) {
  m_aControlPoints.Push(p);
  m_aXValues.Push(p.x);
  m_aYValues.Push(p.y);
  // Without the rebuild, cubics, samples and lengths still describe the curve before this point,
  // so a batch of adds must finish with RegenerateSplines.
  if (regenerate) RegenerateSplines();
}

void NaturalCubicSpline::AddPoint(const Vector2& p) {
  AddPoint(p, true);
}

void NaturalCubicSpline::RegenerateSplines() {
  if (m_bClosed) {
    RegenerateClosedSpline(m_aXValues, m_aXCubics);
    RegenerateClosedSpline(m_aYValues, m_aYCubics);
  } else {
    RegenerateSpline(m_aXValues, m_aXCubics);
    RegenerateSpline(m_aYValues, m_aYCubics);
  }
  m_aSamples.clear();
  m_aSegmentLengths.clear();
  m_aSegmentFirstSample.clear();
  m_fArcLength = 0.0f;
  const int segments = m_aXCubics.Length();
  if (segments == 0 || m_aYCubics.Length() != segments) return;

  Vector2 previous = Eval(m_aXCubics[0], m_aYCubics[0], 0.0f);
  m_aSamples.Push(previous);
  float total = 0.0f;
  for (int i = 0; i < segments; ++i) {
    int steps = m_nGranularity;
    if (!m_bClosed) {
      // One sample per 8 units of the chord, measured on truncated coordinate differences.
      const int64_t dx = ChordDifference(m_aXValues[i] - m_aXValues[i + 1]);
      const int64_t dy = ChordDifference(m_aYValues[i] - m_aYValues[i + 1]);
      const float chord = Utils::Sqrt(static_cast<float>(dx * dx + dy * dy));
      // Differences of 30 and 40 give a chord of 50; 50 / 8 truncates to 6, making 7 steps. Adding
      // one guarantees a step even for coincident points.
      steps = static_cast<int>(chord / static_cast<float>(kChordUnitsPerSample)) + 1;
    }
    // Neighbouring segments share a sample: this one starts at the sample that ended the previous
    // segment, which is already in the list.
    m_aSegmentFirstSample.Push(m_aSamples.Length() - 1);
    float length = 0.0f;
    for (int j = 1; j <= steps; ++j) {
      const float u = static_cast<float>(j) / static_cast<float>(steps);
      const Vector2 sample = Eval(m_aXCubics[i], m_aYCubics[i], u);
      const float step = Vector2::Dist(previous, sample);
      length += step;
      total += step;
      m_aSamples.Push(sample);
      previous = sample;
    }
    m_aSegmentLengths.Push(length);
  }
  m_fArcLength = total;
}

bool NaturalCubicSpline::FindSegment(float s, int& segment, float& remainder) const {
  float r = s;
  for (int i = 0; i < m_aSegmentLengths.Length(); ++i) {
    r -= m_aSegmentLengths[i];
    // With lengths 10 and 20, s = 15 leaves 5, then -15, giving segment 1 and remainder 5. The
    // strict test passes over segments of zero length, so callers can divide by the length found.
    // s must not be negative, or it would match the first segment.
    if (r < 0.0f) {
      segment = i;
      remainder = r + m_aSegmentLengths[i];
      return true;
    }
  }
  return false;
}

Vector2 NaturalCubicSpline::EndPoint() const {
  return m_bClosed ? m_aControlPoints.First() : m_aControlPoints.Last();
}

Vector2 NaturalCubicSpline::GetPointAt(float s) const {
  if (m_aControlPoints.IsEmpty()) return Vector2::ZERO;
  if (m_aSamples.IsEmpty()) return m_aControlPoints.Last();
  if (s < 0.0f) return m_aControlPoints.First();
  if (s > m_fArcLength) return EndPoint();
  int segment = 0;
  float r = 0.0f;
  if (!FindSegment(s, segment, r)) return EndPoint();
  // The fraction of the segment's length stands in for u, so equal steps in s give only roughly
  // equal steps along the curve inside a segment.
  const float u = r / m_aSegmentLengths[segment];
  return Eval(m_aXCubics[segment], m_aYCubics[segment], u);
}

Vector3 NaturalCubicSpline::GetPointAt(float s, float height) const {
  const Vector2 p = GetPointAt(s);
  // The curve lies in the ground plane: its y becomes z, and m_vOffset is applied in this overload
  // alone.
  return Vector3(p.x, height, p.y) + m_vOffset;
}

Vector2 NaturalCubicSpline::GetTangentAt(float s) const {
  if (m_aXCubics.IsEmpty() || m_aSamples.IsEmpty()) return Vector2::ZERO;
  if (s < 0.0f || s > m_fArcLength) return Vector2::ZERO;
  int segment = 0;
  float r = 0.0f;
  if (!FindSegment(s, segment, r)) return Vector2::ZERO;
  const float u = r / m_aSegmentLengths[segment];
  Vector2 t(m_aXCubics[segment].tangent(u), m_aYCubics[segment].tangent(u));
  t.Normalise();
  return t;
}

void NaturalCubicSpline::GetPointAndTangentAt(float s, Vector2* out) const {
  // out needs room for two vectors, the point and the unit tangent. Off the ends the tangent stays
  // zero; without samples the point stays zero too, whereas GetPointAt then returns the last
  // control point.
  out[0] = Vector2::ZERO;
  out[1] = Vector2::ZERO;
  if (m_aControlPoints.IsEmpty() || m_aSamples.IsEmpty()) return;
  if (s < 0.0f) {
    out[0] = m_aControlPoints.First();
    return;
  }
  int segment = 0;
  float r = 0.0f;
  if (s > m_fArcLength || !FindSegment(s, segment, r)) {
    out[0] = EndPoint();
    return;
  }
  const float u = r / m_aSegmentLengths[segment];
  out[0] = Eval(m_aXCubics[segment], m_aYCubics[segment], u);
  out[1] = Vector2(m_aXCubics[segment].tangent(u), m_aYCubics[segment].tangent(u));
  out[1].Normalise();
}

int NaturalCubicSpline::GetNumControlPoints() const {
  return m_aControlPoints.Length();
}

int NaturalCubicSpline::GetNumSplineSegments() const {
  return m_aXCubics.Length();
}

float NaturalCubicSpline::GetArcLength() const {
  return m_fArcLength;
}

void NaturalCubicSpline::SetClosed(bool closed) {
  m_bClosed = closed;
  RegenerateSplines();
}

bool NaturalCubicSpline::isClosed() const {
  return m_bClosed;
}

int NaturalCubicSpline::GetGranularity() const {
  return m_nGranularity;
}

void NaturalCubicSpline::SetGranularity(int granularity) {
  m_nGranularity = granularity;
  RegenerateSplines();
}

void NaturalCubicSpline::BisectSegment(int i) {
  if (i < 0 || i >= GetNumSplineSegments()) return;
  // Evaluated before the lists are cut, because each AddPoint below rebuilds the cubics. Bisecting
  // segment 0 of A, B, C gives A, middle, B, C.
  const Vector2 middle = Eval(m_aXCubics[i], m_aYCubics[i], 0.5f);
  Array<Vector2> tail;
  for (int k = i + 1; k < m_aControlPoints.Length(); ++k) tail.Push(m_aControlPoints[k]);
  m_aControlPoints.SetLength(i + 1);
  m_aXValues.SetLength(i + 1);
  m_aYValues.SetLength(i + 1);
  AddPoint(middle);
  for (int k = 0; k < tail.Length(); ++k) AddPoint(tail[k]);
  RegenerateSplines();
}

void NaturalCubicSpline::DeleteControlPoint(int i) {
  if (i < 0 || i >= m_aControlPoints.Length()) return;
  Array<Vector2> kept;
  for (int k = 0; k < m_aControlPoints.Length(); ++k) {
    if (k != i) kept.Push(m_aControlPoints[k]);
  }
  // The remaining points were copied out first, since this empties the lists they came from.
  ClearAllPoints();
  for (int k = 0; k < kept.Length(); ++k) AddPoint(kept[k]);
  RegenerateSplines();
}

void NaturalCubicSpline::ClearAllPoints() {
  m_aControlPoints.clear();
  m_aXValues.clear();
  m_aYValues.clear();
  m_fArcLength = 0.0f;
  RegenerateSplines();
}

int NaturalCubicSpline::NearestSample(const Vector2& p, int from, float& distance) const {
  int nearest = -1;
  distance = std::numeric_limits<float>::max();
  for (int k = from; k < m_aSamples.Length(); ++k) {
    const float d = Vector2::Dist(p, m_aSamples[k]);
    // Strict, so the earliest of equally near samples wins; -1 comes back when there is nothing
    // from index from onward.
    if (d < distance) {
      distance = d;
      nearest = k;
    }
  }
  return nearest;
}

float NaturalCubicSpline::GetClosestPointOnSegmentToPoint(const Vector2& p) const {
  if (m_aSamples.IsEmpty()) return 0.0f;
  float distance = 0.0f;
  // The search starts at 1 because the projection needs a piece that ends at k.
  const int k = NearestSample(p, 1, distance);
  if (k <= 0 || !(distance < kPickRadius)) return 0.0f;
  // Polyline length up to sample k - 1, then the projection onto the piece from k - 1 to k.
  float along = 0.0f;
  for (int j = 1; j < k; ++j) along += Vector2::Dist(m_aSamples[j - 1], m_aSamples[j]);
  const float u = GetMinUFromLineAB(m_aSamples[k - 1], m_aSamples[k], p);
  // With samples 8 apart on a line, k = 3 and u = 0.75 give 16 + 6 = 22. The result 0 also means
  // no sample was near enough.
  return along + u * Vector2::Dist(m_aSamples[k - 1], m_aSamples[k]);
}

int NaturalCubicSpline::GetControlPointIdNear(const Vector2& p) const {
  int nearest = -1;
  // Starting from the pick radius means a point must be strictly inside it to count at all.
  float best = kPickRadius;
  for (int i = 0; i < m_aControlPoints.Length(); ++i) {
    const float d = Vector2::Dist(p, m_aControlPoints[i]);
    if (d < best) {
      best = d;
      nearest = i;
    }
  }
  return nearest;
}

int NaturalCubicSpline::GetSegmentIdNear(const Vector2& p) const {
  float distance = 0.0f;
  const int k = NearestSample(p, 0, distance);
  if (k < 0 || !(distance < kPickRadius)) return -1;
  // The segment whose first sample is the last one at or before k.
  int segment = 0;
  for (int i = 0; i < m_aSegmentFirstSample.Length(); ++i) {
    // A sample shared by two segments goes to the later one: with first samples 0, 7 and 12, k = 7
    // gives segment 1.
    if (m_aSegmentFirstSample[i] <= k) segment = i;
  }
  return segment;
}

Vector2 NaturalCubicSpline::GetControlPoint(int i) const {
  if (i < 0 || i >= m_aControlPoints.Length()) return Vector2::ZERO;
  return m_aControlPoints[i];
}

void NaturalCubicSpline::SetControlPoint(int i, const Vector2& p) {
  if (i < 0 || i >= m_aControlPoints.Length()) return;
  m_aControlPoints[i] = p;
  // The solver reads these coordinate lists, not the control points, so both must follow the edit
  // before the rebuild.
  m_aXValues[i] = p.x;
  m_aYValues[i] = p.y;
  RegenerateSplines();
}

// Diagnostic dumps of the samples and control points print nothing in this engine.
void NaturalCubicSpline::PrintSpline() const {}

void NaturalCubicSpline::PrintPoints() const {}

}  // namespace VUZ::Math
