// Path and LineIndicator: groups that restyle the meshes their creator gives them.
#include "vuz/simplemeshes/Path.h"

#include "vuz/render/RenderState.h"
#include "vuz/render/Tools.h"
#include "vuz/render/VertexData.h"
#include "vuz/scene/Geometry.h"
#include "vuz/simplemeshes/MeshClone.h"

namespace VUZ::SimpleMeshes {

using VUZ::Math::Vector3;
using VUZ::Scene::Geometry;

// Two groups that pass their attribute values down to children attached from outside. When one of
// their own attributes changes, OnAttributeChanged updates the group's render state, then the
// children, and last hands the attribute to Entity. Children are chosen by position and runtime
// type, so the order of attachment matters: child 0 supplies the Path's pivot and is the mesh a
// LineIndicator recolours directly.
VUZ::Metadata::ClassDesc* Path::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "SimpleMeshes::Path", "Group", "SimpleMeshes::Path", &Path::InstantiateClass, false);
VUZ::Metadata::ClassDesc* LineIndicator::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "SimpleMeshes::LineIndicator", "Group", "SimpleMeshes::LineIndicator", &LineIndicator::InstantiateClass,
    false);

void* Path::InstantiateClass() {
  // The type is lost in the void*, so the pointer is first cast to Marshal*, the type CloneMesh
  // casts a constructed object back to; another base could lie at a different address.
  return static_cast<VUZ::Metadata::Marshal*>(new Path());
}

Path::Path() {
  m_attColor.m_Value = VUZ::Types::Color::YELLOW;
  m_attPointSize.m_fValue = 2.0f;
  GetRenderState()->SetColor(m_attColor.m_Value);
  DoAddAttributes();
}

Path::~Path() {
  OnDestroy();
}

void Path::DoAddAttributes() {
  RemoveAllAttributes();
  Entity::DoAddAttributes();
  // This has to follow the inherited registration, since an earlier removal could not undo what
  // that call adds.
  RemoveAttribute(&m_attFilename);
  AddCategory("Appearance");
  AddAttribute("Color", "m_Color", &m_attColor);
  AddAttribute("Point Size", "m_PointSize", &m_attPointSize);
}

void Path::OnAttributeChanged(VUZ::Metadata::Attribute* attribute) {
  // Either attribute reapplies both colour and scale, so the children end up matching the two
  // current values.
  if (attribute == &m_attColor || attribute == &m_attPointSize) {
    GetRenderState()->SetColor(m_attColor.m_Value);
    for (int i = 0; i < m_aChildren.Length(); ++i) {
      Entity* child = m_aChildren[i];
      child->GetLocalTransform().SetScaling(m_attPointSize.m_fValue);
      // Scaling reaches every child, but only a Geometry has vertices to recolour.
      if (auto* mesh = dynamic_cast<Geometry*>(child))
        VUZ::Render::Tools::SetColors(mesh->GetVertexData(), m_attColor.m_Value, false);
    }
  }
  Entity::OnAttributeChanged(attribute);
}

Vector3 Path::GetPivot() {
  auto* first = dynamic_cast<Geometry*>(GetChild(0));
  // The position is returned as stored in the vertex, without the child's transform. A first child
  // of another type, or one without vertices, falls through to Entity's pivot.
  if (first != nullptr && first->GetVertexData() != nullptr && first->GetVertexData()->GetVertexCount() > 0)
    return first->GetVertexData()->GetVertexBuffer(0)[0].m_vPosition;
  return Entity::GetPivot();
}

VUZ::Scene::Entity* Path::Clone() {
  return CloneMesh(this);
}

void* LineIndicator::InstantiateClass() {
  return static_cast<VUZ::Metadata::Marshal*>(new LineIndicator());
}

LineIndicator::LineIndicator() {
  m_attColor.m_Value = VUZ::Types::Color::RED;
  DoAddAttributes();
}

LineIndicator::~LineIndicator() {
  OnDestroy();
}

void LineIndicator::DoAddAttributes() {
  RemoveAllAttributes();
  Entity::DoAddAttributes();
  RemoveAttribute(&m_attFilename);
  AddCategory("Appearance");
  AddAttribute("Color", "m_Color", &m_attColor);
}

void LineIndicator::OnAttributeChanged(VUZ::Metadata::Attribute* attribute) {
  if (attribute == &m_attColor) {
    GetRenderState()->SetColor(m_attColor.m_Value);
    // Indices 1 and 2 must both exist: with only two children, neither marker is touched, though
    // child 0 is still recoloured below.
    if (m_aChildren.Length() > 2) {
      // The colour travels as text because FindAttribute yields a plain Attribute, which takes its
      // value through FromString.
      const VUZ::Types::String text = m_attColor.ToString();
      for (int i = 1; i <= 2; ++i) {
        // Each marker recolours itself through its own attribute, when it has one.
        if (VUZ::Metadata::Attribute* colour = m_aChildren[i]->FindAttribute("m_Color"))
          colour->FromString(text.toCharArray());
      }
    }
    if (auto* first = dynamic_cast<Geometry*>(GetChild(0)))
      VUZ::Render::Tools::SetColors(first->GetVertexData(), m_attColor.m_Value, false);
  }
  Entity::OnAttributeChanged(attribute);
}

}  // namespace VUZ::SimpleMeshes
