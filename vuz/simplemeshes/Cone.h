// Cone: an eight-sided cone of radius 0.5 from the base ring at z = 0 to the apex at z = 1 (17
// vertices, 42 indices), coloured by its "Color" attribute. A reflected class
// ("SimpleMeshes::Cone"). Stands on Geometry, VertexData and Tools.
#pragma once

#include "vuz/metadata/AttributeColor.h"
#include "vuz/scene/Geometry.h"

namespace VUZ::SimpleMeshes {

class Cone : public VUZ::Scene::Geometry {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "SimpleMeshes::Cone", parent "Geometry"
  static void* InstantiateClass();

  Cone();

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  VUZ::Types::String GetDescription() override { return "Simple cone"; }
  void OnAttributeChanged(VUZ::Metadata::Attribute* attribute) override;
  void OnSyncAttributes() override;
  void DoAddAttributes() override;
  Entity* Clone() override;

  void GenerateMesh();

  VUZ::Metadata::AttributeColor m_attColor;
};

}  // namespace VUZ::SimpleMeshes
