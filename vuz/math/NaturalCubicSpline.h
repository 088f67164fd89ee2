// A smooth 2D curve through ordered control points: open (natural ends) or closed (periodic), one
// Cubic per segment and coordinate, resampled into a polyline after every change so callers can
// address it by arc length. The beams' ribbons and the tutorial's gesture path use it; the editing
// queries serve interactive tools. Stands on VUZ::Types::Array, Vector2/Vector3 and Cubic.
#pragma once

#include <cstdint>

#include "vuz/math/Cubic.h"
#include "vuz/math/Vector2.h"
#include "vuz/math/Vector3.h"
#include "vuz/types/Array.h"

namespace VUZ::Math {

class NaturalCubicSpline {
 public:
  static constexpr int kDefaultGranularity = 24;
  // Radius within which the nearest-point queries accept a hit.
  static constexpr float kPickRadius = 20.0f;

  NaturalCubicSpline();
  virtual ~NaturalCubicSpline() = default;
  NaturalCubicSpline(const NaturalCubicSpline&) = default;
  NaturalCubicSpline& operator=(const NaturalCubicSpline&) = default;

  // Open solver for one coordinate: natural end conditions. Fewer than three values leave c empty.
  virtual void RegenerateSpline(VUZ::Types::Array<float>& values, VUZ::Types::Array<Cubic>& c);
  // Closed (periodic) solver; the last cubic joins the last value to the first.
  virtual void RegenerateClosedSpline(VUZ::Types::Array<float>& values, VUZ::Types::Array<Cubic>& c);
  // Unclamped parameter of p's projection on the line a->b; 0 when a and b coincide.
  virtual float GetMinUFromLineAB(const Vector2& a, const Vector2& b, const Vector2& p) const;
  // Distance from p to its projection on the line a->b.
  virtual float GetMinDistanceFromLineAB(const Vector2& a, const Vector2& b, const Vector2& p) const;
  virtual void AddPoint(const Vector2& p, bool regenerate);
  virtual void AddPoint(const Vector2& p);
  // Solves both coordinates and resamples the polyline.
  virtual void RegenerateSplines();
  // The point at arc length s, clamped to the curve's ends.
  virtual Vector2 GetPointAt(float s) const;
  // The curve laid on a horizontal plane: (x, height, y) + offset.
  virtual Vector3 GetPointAt(float s, float height) const;
  // Unit tangent at arc length s; (0, 0) outside the curve.
  virtual Vector2 GetTangentAt(float s) const;
  // out[0] = point, out[1] = unit tangent (which stays (0, 0) wherever GetTangentAt would give it).
  virtual void GetPointAndTangentAt(float s, Vector2* out) const;
  virtual int GetNumControlPoints() const;
  virtual int GetNumSplineSegments() const;
  virtual float GetArcLength() const;
  virtual void SetClosed(bool closed);
  virtual bool isClosed() const;
  virtual int GetGranularity() const;
  // Samples per segment of a closed spline (open splines sample by chord length).
  virtual void SetGranularity(int granularity);
  // Inserts the midpoint (u = 0.5) of segment i after control point i.
  virtual void BisectSegment(int i);
  virtual void DeleteControlPoint(int i);
  virtual void ClearAllPoints();
  // Arc length of the polyline point nearest to p; 0 when no sample lies within the pick radius.
  virtual float GetClosestPointOnSegmentToPoint(const Vector2& p) const;
  // Nearest control point within the pick radius (lower index on ties), or -1.
  virtual int GetControlPointIdNear(const Vector2& p) const;
  // Segment of the nearest sample within the pick radius, or -1.
  virtual int GetSegmentIdNear(const Vector2& p) const;
  // Control point i; (0, 0) out of range.
  virtual Vector2 GetControlPoint(int i) const;
  virtual void SetControlPoint(int i, const Vector2& p);
  // Diagnostic walks; silent.
  virtual void PrintSpline() const;
  virtual void PrintPoints() const;

  // Read-only views of the sampled polyline and per-segment lengths.
  const VUZ::Types::Array<Vector2>& GetSamples() const { return m_aSamples; }
  const VUZ::Types::Array<float>& GetSegmentLengths() const { return m_aSegmentLengths; }
  const VUZ::Types::Array<Cubic>& GetXCubics() const { return m_aXCubics; }
  const VUZ::Types::Array<Cubic>& GetYCubics() const { return m_aYCubics; }

  VUZ::Types::Array<Cubic> m_aYCubics;
  VUZ::Types::Array<Cubic> m_aXCubics;
  VUZ::Types::Array<float> m_aXValues;
  VUZ::Types::Array<float> m_aYValues;
  VUZ::Types::Array<Vector2> m_aControlPoints;
  VUZ::Types::Array<Vector2> m_aSamples;
  VUZ::Types::Array<float> m_aSegmentLengths;
  float m_fArcLength;
  int32_t m_nGranularity;
  Vector3 m_vOffset;
  bool m_bClosed;
  // Index into m_aSamples of each segment's first point, so samples map to segments exactly for
  // both sampling rules.
  VUZ::Types::Array<int32_t> m_aSegmentFirstSample;

 private:
  // Walks the segment lengths: the segment holding arc length s and the remainder within it, or
  // false when the walk runs past the last segment.
  bool FindSegment(float s, int& segment, float& remainder) const;
  // The point where the curve ends: the last control point (the first for a closed spline).
  Vector2 EndPoint() const;
  // Index of the sample nearest to p among samples [from, count), lower index on ties; -1 if none.
  int NearestSample(const Vector2& p, int from, float& distance) const;
};

}  // namespace VUZ::Math
