// Flag: a small flag on a pole, one unit high: a triangular cloth mesh and a line for the pole,
// both children of this group, coloured by the "Color" attribute (red by default). Its bounding
// box is deepened along z so the flat flag can be picked edge-on, and picking tests bounding
// volumes only. A reflected class ("SimpleMeshes::Flag"). Stands on Group, Geometry and Tools.
#pragma once

#include "vuz/metadata/AttributeColor.h"
#include "vuz/scene/Group.h"

namespace VUZ::SimpleMeshes {

class Flag : public VUZ::Scene::Group {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "SimpleMeshes::Flag", parent "Group"
  static void* InstantiateClass();

  Flag();
  ~Flag() override;

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  VUZ::Types::String GetDescription() override { return "Flag"; }
  void OnAttributeChanged(VUZ::Metadata::Attribute* attribute) override;
  void DoAddAttributes() override;
  VUZ::Math::Vector3 GetPivot() override { return VUZ::Math::Vector3::ZERO; }
  void UpdateBoundingVolume() override;
  bool Intersect(VUZ::Math::Ray& ray, VUZ::Math::Matrix& parentMatrix, VUZ::Render::PickInfo& pick) override;
  Entity* Clone() override;

  void GenerateMeshes();

  VUZ::Metadata::AttributeColor m_attColor;
};

}  // namespace VUZ::SimpleMeshes
