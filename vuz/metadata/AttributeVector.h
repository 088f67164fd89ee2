// Vector attributes of a reflected object: two and three float components, text form "%.3f"
// each separated by ", ", byte form the text. Used by levels and scene content; stands on
// Attribute and the vectors of vuz/math.
#pragma once

#include "vuz/math/Vector2.h"
#include "vuz/math/Vector3.h"
#include "vuz/metadata/Attribute.h"

namespace VUZ::Metadata {

class AttributeVector2 : public Attribute {
 public:
  static ClassDesc* CD;
  static void* InstantiateClass();

  AttributeVector2() = default;  // (0, 0)

  ClassDesc* GetCD() override { return CD; }
  VUZ::Types::String ToString() override;
  // Scans "%f, %f"; components missing from the text keep their values. Notifies on change.
  void FromString(const char* text) override;

  operator VUZ::Math::Vector2() const { return m_Value; }
  AttributeVector2& operator=(const VUZ::Math::Vector2& value);

  VUZ::Math::Vector2 m_Value;
};

class AttributeVector3 : public Attribute {
 public:
  static ClassDesc* CD;
  static void* InstantiateClass();

  AttributeVector3() : m_Value(VUZ::Math::Vector3::ZERO) {}

  ClassDesc* GetCD() override { return CD; }
  VUZ::Types::String ToString() override;
  // Scans "%f, %f, %f"; components missing from the text keep their values. Notifies on change.
  void FromString(const char* text) override;

  operator VUZ::Math::Vector3() const { return m_Value; }
  AttributeVector3& operator=(const VUZ::Math::Vector3& value);

  VUZ::Math::Vector3 m_Value;
};

}  // namespace VUZ::Metadata
