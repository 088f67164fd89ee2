/*
 * Creates the four text classes and gives them one assignment path: parsing and the String
 * overload both end in the const char* operator=, which compares, stores and notifies.
 */
#include "vuz/metadata/AttributeString.h"

namespace VUZ::Metadata {

void* AttributeString::InstantiateClass() {
  return new AttributeString();
}
void* AttributeCategory::InstantiateClass() {
  return new AttributeCategory();
}
void* AttributeClassDesc::InstantiateClass() {
  return new AttributeClassDesc();
}
void* AttributeFilename::InstantiateClass() {
  return new AttributeFilename();
}

void AttributeString::FromString(const char* text) {
  *this = text;
}

AttributeString& AttributeString::operator=(const VUZ::Types::String& value) {
  return *this = value.toCharArray();
}

AttributeString& AttributeString::operator=(const char* value) {
  if (!m_sValue.Equals(value)) {
    // Stored before Invalidate, so that the owner is told once the new text is in place.
    m_sValue = value;
    Invalidate();
  }
  return *this;
}

}  // namespace VUZ::Metadata
