/*
 * Keeps a float whose assignment, also used by parsing, reaches the owner only when the value
 * differs.
 */
#include "vuz/metadata/AttributeFloat.h"

namespace VUZ::Metadata {

void* AttributeFloat::InstantiateClass() {
  return new AttributeFloat();
}

VUZ::Types::String AttributeFloat::ToString() {
  // Three decimals survive, so 0.12345 comes back from text or a record as 0.123.
  return VUZ::Types::String(m_fValue);
}

void AttributeFloat::FromString(const char* text) {
  *this = VUZ::Types::String(text).ToFloat();
}

AttributeFloat& AttributeFloat::operator=(float value) {
  if (value != m_fValue) {
    m_fValue = value;
    Invalidate();
  }
  return *this;
}

}  // namespace VUZ::Metadata
