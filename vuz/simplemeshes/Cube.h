// Cube: a unit cube mesh (24 vertices, four per face, 36 indices) whose size is its local scaling,
// edited through the "Size X/Y/Z" attributes, and whose colour is the "Color" attribute. A
// reflected class ("SimpleMeshes::Cube"). Stands on Geometry, VertexData and Tools.
#pragma once

#include "vuz/metadata/AttributeColor.h"
#include "vuz/metadata/AttributeFloat.h"
#include "vuz/scene/Geometry.h"

namespace VUZ::SimpleMeshes {

class Cube : public VUZ::Scene::Geometry {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "SimpleMeshes::Cube", parent "Geometry"
  static void* InstantiateClass();

  Cube();
  ~Cube() override = default;

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  VUZ::Types::String GetDescription() override { return "Simple cube"; }
  void OnAttributeChanged(VUZ::Metadata::Attribute* attribute) override;
  void OnSyncAttributes() override;
  void DoAddAttributes() override;
  Entity* Clone() override;

  void GenerateMesh();

  VUZ::Metadata::AttributeFloat m_attSizeX;
  VUZ::Metadata::AttributeFloat m_attSizeY;
  VUZ::Metadata::AttributeFloat m_attSizeZ;
  VUZ::Metadata::AttributeColor m_attColor;
};

}  // namespace VUZ::SimpleMeshes
