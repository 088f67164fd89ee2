// Cone: the eight-sided cone and its colour attribute.
#include "vuz/simplemeshes/Cone.h"

#include <cmath>

#include "vuz/render/RenderState.h"
#include "vuz/render/Tools.h"
#include "vuz/render/VertexData.h"
#include "vuz/simplemeshes/MeshClone.h"

namespace VUZ::SimpleMeshes {

using VUZ::Math::Vector3;
using VUZ::Render::VertexData;

// Builds the cone's mesh once, in the constructor, and afterwards only repaints it when the colour
// attribute changes. GenerateMesh reads m_attColor, so the constructor sets the colour before
// calling it.
VUZ::Metadata::ClassDesc* Cone::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "SimpleMeshes::Cone", "Geometry", "SimpleMeshes::Cone", &Cone::InstantiateClass, false);

void* Cone::InstantiateClass() {
  return static_cast<VUZ::Metadata::Marshal*>(new Cone());
}

Cone::Cone() {
  m_attColor.m_Value = VUZ::Types::Color::WHITE;
  GenerateMesh();
  DoAddAttributes();
}

void Cone::GenerateMesh() {
  auto* data = new VertexData();
  data->SetFaceType(VertexData::FACE_TRIANGLES);
  data->SetVertexCount(17);
  VertexData::Vertex* v = data->GetVertexBuffer(0);
  const VUZ::Types::Color colour = m_attColor.m_Value;
  // Vertices 0 to 7 form the side's ring with normals pointing away from the axis: i = 2 gives a
  // quarter turn, position (0, 0.5, 0) and normal (0, 1, 0).
  for (int i = 0; i < 8; ++i) {
    const float a = static_cast<float>(i) * 2.0f * 3.14159265f / 8.0f;
    v[i].m_vPosition = Vector3(0.5f * std::cos(a), 0.5f * std::sin(a), 0.0f);
    Vector3 n = v[i].m_vPosition;
    n.Normalise();
    v[i].m_vNormal = n;
    v[i].m_Color = colour;
  }
  v[8].m_vPosition = Vector3(0.0f, 0.0f, 1.0f);
  v[8].m_vNormal = Vector3::UNIT_Z;
  v[8].m_Color = colour;
  // Vertices 9 to 16 repeat the ring's positions, because a vertex holds one normal and the base
  // cannot share the radial ones.
  for (int i = 0; i < 8; ++i) {
    v[9 + i].m_vPosition = v[i].m_vPosition;
    v[9 + i].m_Color = colour;
    v[9 + i].m_vNormal = Vector3::UNIT_Z;
  }
  // Six base triangles and eight side triangles make 14 x 3 = 42 indices.
  data->SetIndicesCount(42);
  uint16_t* idx = data->GetIndexBuffer();
  int k = 0;
  // The base is a fan around vertex 9: l = 0 gives 9, 11, 10 and l = 5 gives 9, 16, 15. The higher
  // ring vertex comes first so that the base winds counter-clockwise seen from below, matching the
  // sides seen from outside.
  for (int l = 0; l < 6; ++l) {
    idx[k++] = 9;
    idx[k++] = static_cast<uint16_t>(9 + (l + 2) % 8);
    idx[k++] = static_cast<uint16_t>(9 + (l + 1) % 8);
  }
  for (int m = 0; m < 8; ++m) {
    idx[k++] = 8;
    idx[k++] = static_cast<uint16_t>(m);
    // The modulo closes the ring: m = 7 gives 8, 7, 0.
    idx[k++] = static_cast<uint16_t>((m + 1) % 8);
  }
  SetVertexData(data);
  GetRenderState()->SetColor(colour);
  ForceUpdateBoundingVolume();
}

void Cone::DoAddAttributes() {
  RemoveAllAttributes();
  Entity::DoAddAttributes();
  // Removal has to come after Entity::DoAddAttributes, which fills the list again.
  RemoveAttribute(&m_attFilename);
  AddCategory("Appearance");
  AddAttribute("Color", "m_Color", &m_attColor);
}

void Cone::OnSyncAttributes() {
  Entity::OnSyncAttributes();
  m_attClass.m_sValue = CD->m_sName;
}

void Cone::OnAttributeChanged(VUZ::Metadata::Attribute* attribute) {
  if (attribute == &m_attColor) {
    GetRenderState()->SetColor(m_attColor.m_Value);
    VUZ::Render::Tools::SetColors(GetVertexData(), m_attColor.m_Value, false);
  }
  Entity::OnAttributeChanged(attribute);
}

VUZ::Scene::Entity* Cone::Clone() {
  return CloneMesh(this);
}

}  // namespace VUZ::SimpleMeshes
