// Ribbon: a flat band of constant width laid along a 2D spline in the plane z = 0, built as a
// triangle strip sampled at equal fractions of the curve's arc length. The game's beams rebuild it
// from their spline every frame and draw it through Graphics::Flush(Geometry*). Stands on
// Geometry, VertexData and NaturalCubicSpline; not registered with the class library.
#pragma once

#include <cstdint>

#include "vuz/math/NaturalCubicSpline.h"
#include "vuz/scene/Geometry.h"

namespace VUZ::SimpleMeshes {

class Ribbon : public VUZ::Scene::Geometry {
 public:
  // Most segments whose 2n + 2 vertices 16-bit indices can still address.
  static constexpr int kMaxSegments = 32767;

  // Named "Simple ribbon"; the mesh is built from the spline at once, in opaque white.
  Ribbon(VUZ::Math::NaturalCubicSpline* spline, int segments, float width);
  // As Geometry's; the spline is the caller's.
  ~Ribbon() override;

  // Stores the four values and rebuilds the mesh. The spline must be regenerated already; it is
  // not owned and must outlive the ribbon (or the next SetSpline).
  void SetSpline(VUZ::Math::NaturalCubicSpline* spline, int segments, float width, int argb);
  // Replaces the vertex data by a strip of segments + 1 cross-sections: vertex 2j on the -side
  // edge (v = 1), vertex 2j + 1 on the +side edge (v = 0), u = j / segments along the curve. No
  // spline or a segment count outside [1, kMaxSegments] gives empty vertex data.
  void GenerateMesh();

  VUZ::Math::NaturalCubicSpline* GetSpline() const { return m_pSpline; }
  int GetSegments() const { return m_nSegments; }
  float GetWidth() const { return m_fWidth; }
  int GetColor() const { return m_nColor; }

  VUZ::Math::NaturalCubicSpline* m_pSpline = nullptr;
  int32_t m_nSegments = 0;
  float m_fWidth = 0.0f;
  int32_t m_nColor = -1;  // 0xAARRGGBB of every vertex
};

}  // namespace VUZ::SimpleMeshes
