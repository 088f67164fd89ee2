// Colour attribute of a reflected object: text form "r, g, b, a" in decimal, byte form the text.
// Used by procedural meshes and effects; stands on Attribute and VUZ::Types::Color.
#pragma once

#include "vuz/metadata/Attribute.h"
#include "vuz/types/Color.h"

namespace VUZ::Metadata {

class AttributeColor : public Attribute {
 public:
  static ClassDesc* CD;
  static void* InstantiateClass();

  AttributeColor() = default;  // opaque white

  ClassDesc* GetCD() override { return CD; }
  VUZ::Types::String ToString() override;
  // Scans "%d, %d, %d, %d", each number taken as a byte; components missing from the text keep
  // their current values. Stores and notifies only when a byte changes.
  void FromString(const char* text) override;

  operator VUZ::Types::Color() const { return m_Value; }
  AttributeColor& operator=(const VUZ::Types::Color& value);

  VUZ::Types::Color m_Value;
};

}  // namespace VUZ::Metadata
