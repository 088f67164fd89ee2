/*
 * Holds a colour that can be edited as text. Parsing, like direct assignment, ends in operator=,
 * which stores and notifies the owner only for a real difference.
 */
#include "vuz/metadata/AttributeColor.h"

#include <cstdio>

namespace VUZ::Metadata {

void* AttributeColor::InstantiateClass() {
  return new AttributeColor();
}

VUZ::Types::String AttributeColor::ToString() {
  VUZ::Types::String text;
  text.Printf("%d, %d, %d, %d", m_Value.r, m_Value.g, m_Value.b, m_Value.a);
  return text;
}

void AttributeColor::FromString(const char* text) {
  if (text == nullptr) return;
  // Starts from the current bytes, so with (10, 20, 30, 255) the text "1, 2" gives (1, 2, 30,
  // 255).
  int c[4] = {m_Value.r, m_Value.g, m_Value.b, m_Value.a};
  sscanf(text, "%d, %d, %d, %d", &c[0], &c[1], &c[2], &c[3]);
  VUZ::Types::Color value = m_Value;
  // The cast keeps the low eight bits: 300 becomes 44.
  value.r = static_cast<unsigned char>(c[0]);
  value.g = static_cast<unsigned char>(c[1]);
  value.b = static_cast<unsigned char>(c[2]);
  value.a = static_cast<unsigned char>(c[3]);
  *this = value;
}

AttributeColor& AttributeColor::operator=(const VUZ::Types::Color& value) {
  if (value.r != m_Value.r || value.g != m_Value.g || value.b != m_Value.b || value.a != m_Value.a) {
    m_Value = value;
    Invalidate();
  }
  return *this;
}

}  // namespace VUZ::Metadata
