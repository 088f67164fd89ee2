// Grid: ground lines and axes, regenerated on size changes.
#include "vuz/simplemeshes/Grid.h"

#include "vuz/gui/Desktop.h"
#include "vuz/render/RenderState.h"
#include "vuz/render/Tools.h"
#include "vuz/render/VertexData.h"
#include "vuz/scene/Geometry.h"

namespace VUZ::SimpleMeshes {

using VUZ::Math::Vector2;
using VUZ::Math::Vector3;
using VUZ::Render::VertexData;
using VUZ::Scene::Geometry;

// Builds a group's two line meshes straight from its attribute values. The constructor sets those
// values first, because GenerateMeshes reads them, and registers the attributes last. Later
// changes arrive in OnAttributeChanged, which rebuilds both meshes for a new size or subdivision
// count and hands a new background colour to the Desktop.
VUZ::Metadata::ClassDesc* Grid::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "SimpleMeshes::Grid", "Group", "SimpleMeshes::Grid", &Grid::InstantiateClass, false);

void* Grid::InstantiateClass() {
  return static_cast<VUZ::Metadata::Marshal*>(new Grid());
}

Grid::Grid() {
  m_attSize.m_fValue = 10.0f;
  m_attSubdivisions.m_nValue = 10;
  m_attColor.m_Value = VUZ::Types::Color(55, 49, 0, 255);
  VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance();
  // Without a Desktop instance the attribute starts as black.
  m_attBkgColor.m_Value = desktop != nullptr ? desktop->GetBkgColor() : VUZ::Types::Color::BLACK;
  GenerateMeshes();
  DoAddAttributes();
}

Grid::~Grid() {
  OnDestroy();
}

void Grid::GenerateMeshes() {
  if (m_aChildren.Length() > 0) {
    // The two meshes of the previous generation come first.
    for (int k = 0; k < 2 && m_aChildren.Length() > 0; ++k) {
      // Index 0 is read afresh on each pass, so this counts on SetParent(nullptr) taking the old
      // mesh out of m_aChildren before it is deleted.
      Entity* old = m_aChildren[0];
      old->SetParent(nullptr);
      delete old;
    }
  }
  const float size = m_attSize.m_fValue;
  const int n = m_attSubdivisions.m_nValue > 0 ? m_attSubdivisions.m_nValue : 1;
  // With the constructor's values, size 10 and n = 10, step is 1 and half is 5. The lower bound on
  // n keeps this division defined.
  const float step = size / static_cast<float>(n);
  const float half = size / 2.0f;

  auto* lines = new Geometry();
  lines->SetName("Grid lines");
  lines->SetParent(this);
  auto* data = new VertexData();
  data->SetFaceType(VertexData::FACE_LINES);
  // Two directions of n + 1 lines with two ends each: n = 10 gives 44 vertices, exactly the value
  // k reaches below.
  data->SetVertexCount(4 * (n + 1));
  lines->GetRenderState()->SetPointSize(0.5f);
  VertexData::Vertex* v = data->GetVertexBuffer(0);
  int k = 0;
  // The bound is i <= n because n cells need n + 1 lines; x runs from -5 to 5 in the example.
  for (int i = 0; i <= n; ++i) {
    const float x = -half + static_cast<float>(i) * step;
    v[k].m_vPosition = Vector3(x, 0.0f, -half);
    v[k].m_vTexCoord = Vector2(0.0f, 0.0f);
    v[k + 1].m_vPosition = Vector3(x, 0.0f, half);
    v[k + 1].m_vTexCoord = Vector2(0.0f, 1.0f);
    k += 2;
  }
  // k carries on from 2 * (n + 1), 22 in the example, so these lines fill the second half of the
  // buffer.
  for (int i = 0; i <= n; ++i) {
    const float z = -half + static_cast<float>(i) * step;
    v[k].m_vPosition = Vector3(-half, 0.0f, z);
    v[k].m_vTexCoord = Vector2(0.0f, 0.0f);
    v[k + 1].m_vPosition = Vector3(half, 0.0f, z);
    v[k + 1].m_vTexCoord = Vector2(0.0f, 1.0f);
    k += 2;
  }
  for (int i = 0; i < k; ++i) v[i].m_vNormal = Vector3::UNIT_Y;
  lines->SetVertexData(data);

  auto* axes = new Geometry();
  axes->SetName("Grid axes");
  axes->SetParent(this);
  auto* axisData = new VertexData();
  axisData->SetFaceType(VertexData::FACE_LINES);
  axisData->SetVertexCount(4);
  axes->GetRenderState()->SetPointSize(3.0f);
  VertexData::Vertex* a = axisData->GetVertexBuffer(0);
  // One step past the border: with half 5 and step 1 the axes run from -6 to 6.
  a[0].m_vPosition = Vector3(0.0f, 0.0f, -half - step);
  a[1].m_vPosition = Vector3(0.0f, 0.0f, half + step);
  a[2].m_vPosition = Vector3(-half - step, 0.0f, 0.0f);
  a[3].m_vPosition = Vector3(half + step, 0.0f, 0.0f);
  for (int i = 0; i < 4; ++i) {
    a[i].m_vNormal = Vector3::UNIT_Y;
    a[i].m_vTexCoord = Vector2(0.0f, static_cast<float>(i % 2));
  }
  axes->SetVertexData(axisData);

  VUZ::Render::Tools::SetColors(data, m_attColor.m_Value, false);
  VUZ::Render::Tools::SetColors(axisData, m_attColor.m_Value, false);
  // The bounding volumes are refreshed once the positions are final, the children's before the
  // group's own.
  lines->ForceUpdateBoundingVolume();
  axes->ForceUpdateBoundingVolume();
  UpdateBoundingVolume();
}

void Grid::DoAddAttributes() {
  // Clearing first lets this run again without listing an attribute twice.
  RemoveAllAttributes();
  AddCategory("General");
  AddAttribute("Class", "m_sClass", &m_attClass);
  AddCategory("Dimensions");
  AddAttribute("Size", "m_fSize", &m_attSize);
  AddAttribute("Subdivisions", "m_iSubdivisions", &m_attSubdivisions);
  AddCategory("Appearance");
  AddAttribute("Color", "m_Color", &m_attColor);
  AddAttribute("Background color", "m_BkgColor", &m_attBkgColor);
}

void Grid::OnSyncAttributes() {
  m_attClass.m_sValue = CD->m_sName;
}

void Grid::OnAttributeChanged(VUZ::Metadata::Attribute* attribute) {
  // Attributes are told apart by address, so the members themselves must be the registered
  // objects.
  if (attribute == &m_attBkgColor) {
    if (VUZ::GUI::Desktop* desktop = VUZ::GUI::Desktop::Instance())
      desktop->SetBkgColor(m_attBkgColor.m_Value);
  } else if (attribute == &m_attSize || attribute == &m_attSubdivisions) {
    GenerateMeshes();
  }
}

}  // namespace VUZ::SimpleMeshes
