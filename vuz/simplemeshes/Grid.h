// Grid: a square ground grid in the y = 0 plane, Size units wide with Subdivisions cells a side,
// plus two axis lines reaching one cell past its edges: two child line meshes, rebuilt when the
// size or the subdivisions change. Its "Background color" attribute sets the Desktop's background.
// A reflected class ("SimpleMeshes::Grid"). Stands on Group, Geometry, Tools and the Desktop.
#pragma once

#include "vuz/metadata/AttributeColor.h"
#include "vuz/metadata/AttributeFloat.h"
#include "vuz/metadata/AttributeInt.h"
#include "vuz/scene/Group.h"

namespace VUZ::SimpleMeshes {

class Grid : public VUZ::Scene::Group {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "SimpleMeshes::Grid", parent "Group"
  static void* InstantiateClass();

  Grid();
  ~Grid() override;

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  VUZ::Types::String GetDescription() override { return "Grid"; }
  void OnAttributeChanged(VUZ::Metadata::Attribute* attribute) override;
  void OnSyncAttributes() override;
  void DoAddAttributes() override;

  // Replaces the two meshes of the previous generation by new ones. Fewer than one subdivision
  // counts as one.
  void GenerateMeshes();

  VUZ::Metadata::AttributeFloat m_attSize;
  VUZ::Metadata::AttributeInt m_attSubdivisions;
  VUZ::Metadata::AttributeColor m_attColor;
  VUZ::Metadata::AttributeColor m_attBkgColor;
};

}  // namespace VUZ::SimpleMeshes
