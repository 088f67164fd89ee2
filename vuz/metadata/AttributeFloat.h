// Float attribute of a reflected object: text form "%.3f", byte form the text.
// Used by scene entities, meshes and levels; stands on Attribute.
#pragma once

#include "vuz/metadata/Attribute.h"

namespace VUZ::Metadata {

class AttributeFloat : public Attribute {
 public:
  static ClassDesc* CD;
  static void* InstantiateClass();

  AttributeFloat() : m_fValue(0.0f) {}

  ClassDesc* GetCD() override { return CD; }
  VUZ::Types::String ToString() override;
  // Parsed as String::ToFloat (the empty text gives 0); stores and notifies only on change.
  void FromString(const char* text) override;

  operator float() const { return m_fValue; }
  AttributeFloat& operator=(float value);

  float m_fValue;
};

}  // namespace VUZ::Metadata
