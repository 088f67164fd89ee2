// Cube: the unit cube and its size and colour attributes.
#include "vuz/simplemeshes/Cube.h"

#include "vuz/render/RenderState.h"
#include "vuz/render/Tools.h"
#include "vuz/render/VertexData.h"
#include "vuz/simplemeshes/MeshClone.h"

namespace VUZ::SimpleMeshes {

using VUZ::Math::Vector2;
using VUZ::Math::Vector3;
using VUZ::Render::VertexData;

// Builds a cube with corners at plus and minus 0.5 and leaves it that way: size edits go to the
// local scaling, colour edits to the vertices and render state. The transform holds the real size;
// OnSyncAttributes copies it into the size attributes and OnAttributeChanged writes an edited one
// back. The constructor sets the colour before GenerateMesh, which reads it.
VUZ::Metadata::ClassDesc* Cube::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "SimpleMeshes::Cube", "Geometry", "SimpleMeshes::Cube", &Cube::InstantiateClass, false);

void* Cube::InstantiateClass() {
  return static_cast<VUZ::Metadata::Marshal*>(new Cube());
}

Cube::Cube() {
  m_attSizeX.m_fValue = 1.0f;
  m_attSizeY.m_fValue = 1.0f;
  m_attSizeZ.m_fValue = 1.0f;
  m_attColor.m_Value = VUZ::Types::Color::WHITE;
  GenerateMesh();
  DoAddAttributes();
}

void Cube::GenerateMesh() {
  // Faces +Y, -Y, -X, +X, +Z, -Z; four corners each.
  static const float kCorners[24][3] = {
      {-0.5f, 0.5f, 0.5f},  {-0.5f, 0.5f, -0.5f},  {0.5f, 0.5f, -0.5f},   {0.5f, 0.5f, 0.5f},
      {0.5f, -0.5f, 0.5f},  {0.5f, -0.5f, -0.5f},  {-0.5f, -0.5f, -0.5f}, {-0.5f, -0.5f, 0.5f},
      {-0.5f, -0.5f, 0.5f}, {-0.5f, -0.5f, -0.5f}, {-0.5f, 0.5f, -0.5f},  {-0.5f, 0.5f, 0.5f},
      {0.5f, 0.5f, 0.5f},   {0.5f, 0.5f, -0.5f},   {0.5f, -0.5f, -0.5f},  {0.5f, -0.5f, 0.5f},
      {-0.5f, 0.5f, 0.5f},  {0.5f, 0.5f, 0.5f},    {0.5f, -0.5f, 0.5f},   {-0.5f, -0.5f, 0.5f},
      {-0.5f, 0.5f, -0.5f}, {-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f},  {0.5f, 0.5f, -0.5f},
  };
  // One normal per face, in the same face order as kCorners; reordering one table means reordering
  // the other.
  static const float kNormals[6][3] = {{0, 1, 0}, {0, -1, 0}, {-1, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
  static const float kUV[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  auto* data = new VertexData();
  data->SetFaceType(VertexData::FACE_TRIANGLES);
  data->SetVertexCount(24);
  VertexData::Vertex* v = data->GetVertexBuffer(0);
  for (int i = 0; i < 24; ++i) {
    v[i].m_vPosition = Vector3(kCorners[i][0], kCorners[i][1], kCorners[i][2]);
    // i / 4 picks the face and i % 4 the corner: vertex 13 is corner 1 of face 3, so it gets
    // normal (1, 0, 0) and texture coordinate (1, 0). Corners are not shared between faces because
    // each face needs its own normal.
    const float* n = kNormals[i / 4];
    v[i].m_vNormal = Vector3(n[0], n[1], n[2]);
    v[i].m_vTexCoord = Vector2(kUV[i % 4][0], kUV[i % 4][1]);
    v[i].m_Color = m_attColor.m_Value;
  }
  data->SetIndicesCount(36);
  uint16_t* idx = data->GetIndexBuffer();
  for (int f = 0; f < 6; ++f) {
    const uint16_t b = static_cast<uint16_t>(4 * f);
    // Each face is split along the diagonal from b to b + 2. Face 2 has b = 8 and gives 8, 10, 9
    // and 8, 11, 10, stored from index 12 on. The corners are taken against their order in
    // kCorners, which makes the triangles counter-clockwise seen from outside; a new face must
    // list its corners the same way round.
    const uint16_t tri[6] = {b, static_cast<uint16_t>(b + 2), static_cast<uint16_t>(b + 1),
                             b, static_cast<uint16_t>(b + 3), static_cast<uint16_t>(b + 2)};
    for (int k = 0; k < 6; ++k) idx[6 * f + k] = tri[k];
  }
  SetVertexData(data);
  ForceUpdateBoundingVolume();
}

void Cube::DoAddAttributes() {
  RemoveAllAttributes();
  Entity::DoAddAttributes();
  RemoveAttribute(&m_attFilename);
  // The scale attribute is taken out because the three size attributes added next edit the scaling
  // instead.
  RemoveAttribute(&m_attScale);
  AddAttribute("Size X", "m_fSizeX", &m_attSizeX);
  AddAttribute("Size Y", "m_fSizeY", &m_attSizeY);
  AddAttribute("Size Z", "m_fSizeZ", &m_attSizeZ);
  AddCategory("Appearance");
  AddAttribute("Color", "m_Color", &m_attColor);
}

void Cube::OnSyncAttributes() {
  const Vector3 s = m_tLocal.GetScaling();
  Entity::OnSyncAttributes();
  // Set after the base call, so that the class name written here is the one that stays.
  m_attClass.m_sValue = CD->m_sName;
  m_attSizeX.m_fValue = s.x;
  m_attSizeY.m_fValue = s.y;
  m_attSizeZ.m_fValue = s.z;
}

void Cube::OnAttributeChanged(VUZ::Metadata::Attribute* attribute) {
  if (attribute == &m_attSizeX || attribute == &m_attSizeY || attribute == &m_attSizeZ) {
    // Starts from the current scaling and replaces only the edited axis, so an outdated value in
    // another size attribute cannot leak in. With scaling (1, 2, 3), setting Size X to 4 gives (4,
    // 2, 3).
    Vector3 s = m_tLocal.GetScaling();
    if (attribute == &m_attSizeX) s.x = m_attSizeX.m_fValue;
    if (attribute == &m_attSizeY) s.y = m_attSizeY.m_fValue;
    if (attribute == &m_attSizeZ) s.z = m_attSizeZ.m_fValue;
    m_tLocal.SetScaling(s);
  } else if (attribute == &m_attColor) {
    GetRenderState()->SetColor(m_attColor.m_Value);
    VUZ::Render::Tools::SetColors(GetVertexData(), m_attColor.m_Value, false);
  }
  Entity::OnAttributeChanged(attribute);
}

VUZ::Scene::Entity* Cube::Clone() {
  return CloneMesh(this);
}

}  // namespace VUZ::SimpleMeshes
