// Integer attribute of a reflected object: text form "%d", byte form the text.
// Used by scene entities, levels and game objects; stands on Attribute.
#pragma once

#include <cstdint>

#include "vuz/metadata/Attribute.h"

namespace VUZ::Metadata {

class AttributeInt : public Attribute {
 public:
  static ClassDesc* CD;
  static void* InstantiateClass();

  AttributeInt() : m_nValue(0) {}

  ClassDesc* GetCD() override { return CD; }
  VUZ::Types::String ToString() override;
  // The empty text gives 0, otherwise atoi; stores and notifies only when the value changes.
  void FromString(const char* text) override;

  operator int() const { return m_nValue; }
  AttributeInt& operator=(int value);

  int32_t m_nValue;
};

}  // namespace VUZ::Metadata
