/*
 * Holds vectors of two and three floats as editable text. Reading scans into a copy and assigns
 * it, so the comparison in operator= can still see the old value and notify the owner only on a
 * difference.
 */
#include "vuz/metadata/AttributeVector.h"

#include <cstdio>

namespace VUZ::Metadata {

void* AttributeVector2::InstantiateClass() {
  return new AttributeVector2();
}
void* AttributeVector3::InstantiateClass() {
  return new AttributeVector3();
}

VUZ::Types::String AttributeVector2::ToString() {
  VUZ::Types::String text;
  // Three decimals are kept, so a component of 0.12345 is read back as 0.123.
  text.Printf("%.3f, %.3f", m_Value.x, m_Value.y);
  return text;
}

void AttributeVector2::FromString(const char* text) {
  if (text == nullptr) return;
  VUZ::Math::Vector2 value = m_Value;
  sscanf(text, "%f, %f", &value.x, &value.y);
  *this = value;
}

AttributeVector2& AttributeVector2::operator=(const VUZ::Math::Vector2& value) {
  if (value.x != m_Value.x || value.y != m_Value.y) {
    m_Value = value;
    Invalidate();
  }
  return *this;
}

VUZ::Types::String AttributeVector3::ToString() {
  VUZ::Types::String text;
  text.Printf("%.3f, %.3f, %.3f", m_Value.x, m_Value.y, m_Value.z);
  return text;
}

void AttributeVector3::FromString(const char* text) {
  if (text == nullptr) return;
  VUZ::Math::Vector3 value = m_Value;
  // With (1, 2, 3), the text "5" gives (5, 2, 3): sscanf leaves unmatched components alone.
  sscanf(text, "%f, %f, %f", &value.x, &value.y, &value.z);
  *this = value;
}

AttributeVector3& AttributeVector3::operator=(const VUZ::Math::Vector3& value) {
  if (value.x != m_Value.x || value.y != m_Value.y || value.z != m_Value.z) {
    m_Value = value;
    Invalidate();
  }
  return *this;
}

}  // namespace VUZ::Metadata
