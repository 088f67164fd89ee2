// Flag: cloth and pole meshes, colour, bounds and picking.
#include "vuz/simplemeshes/Flag.h"

#include "vuz/render/BoundingVolume.h"
#include "vuz/render/RenderState.h"
#include "vuz/render/Tools.h"
#include "vuz/render/VertexData.h"
#include "vuz/scene/Geometry.h"
#include "vuz/simplemeshes/MeshClone.h"

namespace VUZ::SimpleMeshes {

using VUZ::Math::Vector2;
using VUZ::Math::Vector3;
using VUZ::Render::VertexData;
using VUZ::Scene::Geometry;

// Builds a flag as a group of two flat child meshes, a cloth triangle and a pole line, both in the
// plane z = 0. The constructor sets the colour before GenerateMeshes, which bakes it into the
// vertices; later colour edits repaint both children. Because the shape has no depth, the bounding
// volume is thickened after the group has computed it.
VUZ::Metadata::ClassDesc* Flag::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "SimpleMeshes::Flag", "Group", "SimpleMeshes::Flag", &Flag::InstantiateClass, false);

void* Flag::InstantiateClass() {
  return static_cast<VUZ::Metadata::Marshal*>(new Flag());
}

Flag::Flag() {
  m_attColor.m_Value = VUZ::Types::Color::RED;
  GenerateMeshes();
  DoAddAttributes();
}

Flag::~Flag() {
  OnDestroy();
}

void Flag::GenerateMeshes() {
  const VUZ::Types::Color colour = m_attColor.m_Value;
  GetRenderState()->SetColor(colour);
  GetRenderState()->SetRenderFlags(8);

  // The cloth: one triangle, seen from both sides through the render flags.
  auto* cloth = new Geometry();
  cloth->SetName("Flag cloth");
  auto* data = new VertexData();
  data->SetFaceType(VertexData::FACE_TRIANGLES);
  data->SetVertexCount(3);
  // The cloth's short edge lies on the pole from y = 0.66 to the top at 1, and its tip sits at
  // half that height, (0.66 + 1) / 2 = 0.83.
  const Vector3 corners[3] = {Vector3(0.0f, 0.66f, 0.0f), Vector3(0.0f, 1.0f, 0.0f),
                              Vector3(0.75f, 0.83f, 0.0f)};
  for (int i = 0; i < 3; ++i) {
    VertexData::Vertex& v = data->GetVertexBuffer(0)[i];
    v.m_vPosition = corners[i];
    // Texture coordinates are the corner's x and y, so the cloth covers only 0 to 0.75 across and
    // 0.66 to 1 along the other axis of a texture.
    v.m_vTexCoord = Vector2(corners[i].x, corners[i].y);
    v.m_vNormal = Vector3::UNIT_Z;
    v.m_Color = colour;
  }
  cloth->SetVertexData(data);
  cloth->ForceUpdateBoundingVolume();

  auto* pole = new Geometry();
  pole->SetName("Flag pole");
  pole->GetRenderState()->SetPointSize(3.0f);
  auto* line = new VertexData();
  line->SetFaceType(VertexData::FACE_LINES);
  line->SetVertexCount(2);
  const Vector3 ends[2] = {Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 1.0f, 0.0f)};
  for (int i = 0; i < 2; ++i) {
    VertexData::Vertex& v = line->GetVertexBuffer(0)[i];
    v.m_vPosition = ends[i];
    v.m_vTexCoord = Vector2(ends[i].x, ends[i].y);
    v.m_vNormal = Vector3::UNIT_Z;
    v.m_Color = colour;
  }
  pole->SetVertexData(line);
  pole->ForceUpdateBoundingVolume();

  // OnAttributeChanged repaints the first two children, so nothing else should be parented ahead
  // of these. The group's volume is updated last, once both meshes are attached with volumes of
  // their own.
  cloth->SetParent(this);
  pole->SetParent(this);
  UpdateBoundingVolume();
}

void Flag::DoAddAttributes() {
  RemoveAllAttributes();
  Entity::DoAddAttributes();
  RemoveAttribute(&m_attFilename);
  AddCategory("Appearance");
  AddAttribute("Color", "m_Color", &m_attColor);
}

void Flag::OnAttributeChanged(VUZ::Metadata::Attribute* attribute) {
  if (attribute == &m_attColor) {
    GetRenderState()->SetColor(m_attColor.m_Value);
    // Stopping at two leaves children added later with their own colours. The length test and the
    // cast cover a child that was removed or replaced by something other than a mesh.
    for (int i = 0; i < 2 && i < m_aChildren.Length(); ++i) {
      if (auto* mesh = dynamic_cast<Geometry*>(m_aChildren[i]))
        VUZ::Render::Tools::SetColors(mesh->GetVertexData(), m_attColor.m_Value, false);
    }
  }
  Group::OnAttributeChanged(attribute);
}

void Flag::UpdateBoundingVolume() {
  Group::UpdateBoundingVolume();
  // An invalid volume has no size to work from and is left as it is.
  if (!m_pBoundingVolume->IsValid()) return;
  // A quarter of the height is added on both sides in z: a flag of height 1 at z = 0 ends up
  // reaching from -0.25 to 0.25. Without this the box would be flat.
  const float depth = m_pBoundingVolume->GetSize().y * 0.25f;
  Vector3 lo = m_pBoundingVolume->GetMin();
  Vector3 hi = m_pBoundingVolume->GetMax();
  lo.z -= depth;
  hi.z += depth;
  // Two opposite corners are enough to define the padded box.
  const Vector3 points[2] = {lo, hi};
  m_pBoundingVolume->Compute(points, 2);
}

bool Flag::Intersect(VUZ::Math::Ray& ray, VUZ::Math::Matrix& parentMatrix, VUZ::Render::PickInfo& pick) {
  // The pick mode is forced to 1 only while the group tests its children, then put back on a hit
  // and on a miss alike, so the caller's record keeps its mode for whatever is tested next.
  const int32_t mode = pick.m_nMode;
  pick.m_nMode = 1;
  const bool hit = Group::Intersect(ray, parentMatrix, pick);
  pick.m_nMode = mode;
  return hit;
}

VUZ::Scene::Entity* Flag::Clone() {
  return CloneMesh(this);
}

}  // namespace VUZ::SimpleMeshes
