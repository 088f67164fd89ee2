// Fog: software fog colours baked into vertex data.
#include "vuz/scene/Fog.h"

#include "vuz/render/VertexData.h"
#include "vuz/scene/Geometry.h"

namespace VUZ::Scene {

using VUZ::Math::Matrix;
using VUZ::Math::Vector3;
using VUZ::Render::VertexData;
using VUZ::Types::Color;

// Gathers fogs during the render walk and turns them into one colour per vertex. Rendering a fog
// changes no mesh by itself; the colours are written when a Geometry rendered later hands the
// walk's list to ComputeFogOnObject. Group cuts the list back once its children are done, which
// keeps a fog from reaching beyond its own group.
VUZ::Metadata::ClassDesc* Fog::CD =
    VUZ::Metadata::ClassLib::CreateClassDesc("Fog", "Entity", "Fog", &Fog::InstantiateClass, false);

void* Fog::InstantiateClass() {
  return static_cast<VUZ::Metadata::Marshal*>(new Fog());
}

Fog::Fog() {
  m_sName = "Classic Fog";
  OnSyncAttributes();
}

void Fog::OnRender(VUZ::Render::RenderInfo& info) {
  info.m_aFogs.Add(this);
}

Entity* Fog::Clone() {
  Fog* copy = new Fog();
  Clonify(copy);
  copy->m_fRange = m_fRange;
  copy->m_Color = m_Color;
  return copy;
}

void Fog::SetRange(float range) {
  if (range > 0.0f) m_fRange = range;
}

void Fog::ComputeFogOnObject(Geometry* geometry, VUZ::Types::Array<void*>& fogs) {
  if (geometry == nullptr) return;
  VertexData* data = geometry->GetVertexData();
  if (data == nullptr) return;
  data->UseFogColors(false);
  if (fogs.Length() == 0) return;
  VertexData::Vertex* vertices = data->GetVertexBuffer(0);
  const int count = data->GetVertexCount();
  for (int f = 0; f < fogs.Length(); ++f) {
    Fog* fog = static_cast<Fog*>(fogs[f]);
    // The negated test also skips a NaN range, and the division by range further down relies on a
    // positive value.
    if (fog == nullptr || !(fog->m_fRange > 0.0f)) continue;
    // Geometry space to the fog's frame: the fog's inverse local after the geometry's world.
    Matrix m;
    Matrix::Multiply1(m, geometry->GetWorldTransform(), fog->GetInverseTransform());
    const float range = fog->m_fRange;
    for (int v = 0; v < count; ++v) {
      Color& out = vertices[v].m_FogColor;
      out = Color(255, 255, 255, 0);
      Vector3 p;
      m.TransformPointZ(p, vertices[v].m_vPosition);
      // A vertex behind the fog plane counts as depth 0 and so gets full fog.
      const float z = p.z > 0.0f ? p.z : 0.0f;
      if (z <= range) {
        out = fog->m_Color;
        // With range 10, depth 0 gives alpha 255, depth 5 gives 127 (127.5 cut to an integer) and
        // depth 10 gives 0.
        out.a = static_cast<uint8_t>(static_cast<int>((1.0f - z / range) * 255.0f));
      }
    }
    data->MarkAsChanged();
  }
  data->UseFogColors(true);
}

}  // namespace VUZ::Scene
