// Ribbon: the strip built along a spline. See Ribbon.h.
#include "vuz/simplemeshes/Ribbon.h"

#include "vuz/math/Vector2.h"
#include "vuz/math/Vector3.h"
#include "vuz/render/VertexData.h"
#include "vuz/types/Color.h"

namespace VUZ::SimpleMeshes {

using VUZ::Math::NaturalCubicSpline;
using VUZ::Math::Vector2;
using VUZ::Math::Vector3;
using VUZ::Render::VertexData;

// Turns a spline into a triangle strip. SetSpline stores the inputs and calls GenerateMesh, which
// attaches new vertex data, samples the curve and writes a pair of vertices per sample. The spline
// is read only during that rebuild, so a later change to the curve shows after the next one.
Ribbon::Ribbon(NaturalCubicSpline* spline, int segments, float width) {
  SetName("Simple ribbon");
  SetSpline(spline, segments, width, -1);
  GenerateMesh();
}

Ribbon::~Ribbon() = default;

void Ribbon::SetSpline(NaturalCubicSpline* spline, int segments, float width, int argb) {
  m_pSpline = spline;
  m_nSegments = segments;
  m_fWidth = width;
  m_nColor = argb;
  GenerateMesh();
}

void Ribbon::GenerateMesh() {
  auto* data = new VertexData();
  // Attached before the checks, so rejected input still replaces the old mesh, with empty data.
  SetVertexData(data);
  data->SetFaceType(VertexData::FACE_TRIANGLE_STRIP);

  // t = j / n needs n >= 1, and 2n + 2 vertices must fit 16-bit indices: otherwise the ribbon
  // is empty rather than made of non-numbers or wrapped indices.
  const int n = m_nSegments;
  if (m_pSpline != nullptr && n >= 1 && n <= kMaxSegments) {
    // n = 4 gives 5 cross-sections, 10 vertices and 8 triangles; n = 32767 gives 65536 vertices,
    // whose last index, 65535, just fits.
    const int count = 2 * n + 2;
    data->SetVertexCount(count);
    data->SetIndicesCount(count);
    uint16_t* indices = data->GetIndexBuffer();
    for (int i = 0; i < count; ++i) indices[i] = static_cast<uint16_t>(i);

    VUZ::Types::Color color;
    color.SetARGB(m_nColor);
    const float half = m_fWidth * 0.5f;
    const float length = m_pSpline->GetArcLength();
    VertexData::Vertex* vertices = data->GetVertexBuffer(0);
    for (int j = 0; j <= n; ++j) {
      const float t = static_cast<float>(j) / static_cast<float>(n);
      const float s = t * length;
      const Vector2 p = m_pSpline->GetPointAt(s);
      const Vector2 d = m_pSpline->GetTangentAt(s);
      const Vector3 centre(p.x, p.y, 0.0f);
      Vector3 side;
      // The product is (d.y, -d.x, 0), as long as d, so the band keeps its width only if the
      // tangent has unit length. For d = (1, 0) and width 1, the plus edge lies at y - 0.5.
      Vector3::Cross(side, Vector3(d.x, d.y, 0.0f), Vector3::UNIT_Z);

      VertexData::Vertex& plus = vertices[2 * j + 1];
      Vector3::MulS_Add(plus.m_vPosition, centre, side, half);
      plus.m_Color = color;
      plus.m_vNormal = Vector3::UNIT_Z;
      plus.m_vTexCoord = Vector2(t, 0.0f);

      VertexData::Vertex& minus = vertices[2 * j];
      minus.m_vPosition = centre + side * -half;
      minus.m_Color = color;
      minus.m_vNormal = Vector3::UNIT_Z;
      minus.m_vTexCoord = Vector2(t, 1.0f);
    }
  }
  ForceUpdateBoundingVolume();
}

}  // namespace VUZ::SimpleMeshes
