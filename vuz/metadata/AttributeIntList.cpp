/*
 * Converts a list of integers to and from text and bytes. Both readers empty the list first and
 * notify once at the end, even when the values come out the same. Shifts fix the byte order, so
 * records do not depend on the machine.
 */
#include "vuz/metadata/AttributeIntList.h"

#include <cstdint>
#include <cstring>

namespace VUZ::Metadata {

namespace {
// Written for an empty list and recognised on reading; without that test it would be parsed as a
// value.
constexpr const char* kNoValues = "<no values in list>";
}

void* AttributeIntList::InstantiateClass() {
  return new AttributeIntList();
}

VUZ::Types::String AttributeIntList::ToString() {
  m_bFirstFlag = true;
  if (m_aValues.Length() == 0) return VUZ::Types::String(kNoValues);
  VUZ::Types::String text;
  for (int i = 0; i < m_aValues.Length(); ++i) {
    if (i > 0) text += ", ";
    text += VUZ::Types::String(m_aValues[i]);
  }
  return text;
}

void AttributeIntList::FromString(const char* text) {
  m_aValues.Delete();
  if (text != nullptr && strcmp(text, kNoValues) != 0) {
    VUZ::Types::String rest(text);
    while (rest.Length() > 0) {
      // Takes one value per pass: "7, 8" pushes 7 and leaves " 8", which has no comma and ends the
      // loop.
      int comma = rest.Find(',');
      if (comma < 0) {
        m_aValues.Push(rest.ToInt());
        break;
      }
      m_aValues.Push(rest.Substring(0, comma).ToInt());
      rest.Delete(comma + 1);
    }
  }
  Invalidate();
}

int AttributeIntList::ToBufferData(unsigned char*& out) {
  int count = m_aValues.Length();
  if (count > 0) {
    out = new unsigned char[4 * count];
    for (int i = 0; i < count; ++i) {
      // Low byte first: 258 is stored as 2, 1, 0, 0.
      uint32_t v = static_cast<uint32_t>(m_aValues[i]);
      unsigned char* p = out + 4 * i;
      p[0] = static_cast<unsigned char>(v);
      p[1] = static_cast<unsigned char>(v >> 8);
      p[2] = static_cast<unsigned char>(v >> 16);
      p[3] = static_cast<unsigned char>(v >> 24);
    }
  }
  return 4 * count;
}

void AttributeIntList::FromBufferData(const unsigned char* bytes, int32_t n) {
  // Bytes past the last whole value are ignored: n = 10 gives 2 values.
  int count = (bytes == nullptr || n < 0) ? 0 : n / 4;
  m_aValues.Delete();
  m_aValues.SetLength(count);
  for (int i = 0; i < count; ++i) {
    const unsigned char* p = bytes + 4 * i;
    uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                 static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    m_aValues[i] = static_cast<int32_t>(v);
  }
  Invalidate();
}

}  // namespace VUZ::Metadata
