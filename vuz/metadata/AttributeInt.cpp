/*
 * Keeps an integer; text is parsed to a number and then assigned, which notifies the owner on
 * change.
 */
#include "vuz/metadata/AttributeInt.h"

#include <cstdlib>

namespace VUZ::Metadata {

void* AttributeInt::InstantiateClass() {
  return new AttributeInt();
}

VUZ::Types::String AttributeInt::ToString() {
  return VUZ::Types::String(static_cast<int>(m_nValue));
}

void AttributeInt::FromString(const char* text) {
  // atoi must not get null; it stops at the first non-digit, so "12ab" gives 12.
  int value = (text == nullptr || text[0] == '\0') ? 0 : atoi(text);
  *this = value;
}

AttributeInt& AttributeInt::operator=(int value) {
  if (value != m_nValue) {
    m_nValue = value;
    Invalidate();
  }
  return *this;
}

}  // namespace VUZ::Metadata
