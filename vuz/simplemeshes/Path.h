// Path: a group of marker meshes supplied by its creator (the points of a path), restyled as a
// whole: the "Color" attribute recolours every marker and "Point Size" scales each one uniformly.
// Its pivot is the first vertex of its first marker. A reflected class ("SimpleMeshes::Path").
// Stands on Group, Geometry and Tools.
#pragma once

#include "vuz/metadata/AttributeColor.h"
#include "vuz/metadata/AttributeFloat.h"
#include "vuz/scene/Group.h"

namespace VUZ::SimpleMeshes {

class Path : public VUZ::Scene::Group {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "SimpleMeshes::Path", parent "Group"
  static void* InstantiateClass();

  Path();
  ~Path() override;

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  void OnAttributeChanged(VUZ::Metadata::Attribute* attribute) override;
  void DoAddAttributes() override;
  VUZ::Math::Vector3 GetPivot() override;
  Entity* Clone() override;

  VUZ::Metadata::AttributeColor m_attColor;
  VUZ::Metadata::AttributeFloat m_attPointSize;
};

// LineIndicator: a group of meshes supplied by its creator (a line and, from the second child on,
// its end markers) recoloured as a whole by its "Color" attribute: the first child's vertices
// directly, the second and third through their own "Color" attributes. A reflected class
// ("SimpleMeshes::LineIndicator"). Stands on Group, Geometry and Tools.
class LineIndicator : public VUZ::Scene::Group {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "SimpleMeshes::LineIndicator", parent "Group"
  static void* InstantiateClass();

  LineIndicator();
  ~LineIndicator() override;

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  void OnAttributeChanged(VUZ::Metadata::Attribute* attribute) override;
  void DoAddAttributes() override;

  VUZ::Metadata::AttributeColor m_attColor;
};

}  // namespace VUZ::SimpleMeshes
