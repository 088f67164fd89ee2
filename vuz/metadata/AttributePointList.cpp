/*
 * Stores points in records with their exact float bits, while the text shows just how many there
 * are. Writing and reading share one layout through PutFloat and GetFloat, so the two must change
 * together. Reading replaces the whole list and notifies the owner after it is filled.
 */
#include "vuz/metadata/AttributePointList.h"

#include <cstdint>
#include <cstring>

namespace VUZ::Metadata {

namespace {

void PutFloat(unsigned char* p, float f) {
  uint32_t v;
  // Copies the bits rather than converting the number: 1.0f is 0x3F800000 and is stored as 0, 0,
  // 128, 63.
  memcpy(&v, &f, 4);
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

float GetFloat(const unsigned char* p) {
  uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  float f;
  memcpy(&f, &v, 4);
  return f;
}

}  // namespace

void* AttributePointList::InstantiateClass() {
  return new AttributePointList();
}

VUZ::Types::String AttributePointList::ToString() {
  VUZ::Types::String text;
  text.Printf("Vector3[%d]", m_aPoints.Length());
  return text;
}

int AttributePointList::ToBufferData(unsigned char*& out) {
  int count = m_aPoints.Length();
  if (count > 0) {
    out = new unsigned char[12 * count];
    for (int i = 0; i < count; ++i) {
      const VUZ::Math::Vector3& v = m_aPoints[i];
      PutFloat(out + 12 * i, v.x);
      PutFloat(out + 12 * i + 4, v.y);
      PutFloat(out + 12 * i + 8, v.z);
    }
  }
  return 12 * count;
}

void AttributePointList::FromBufferData(const unsigned char* bytes, int32_t n) {
  // Null or negative input empties the list; 30 bytes give 2 points and the last 6 are ignored.
  int count = (bytes == nullptr || n < 0) ? 0 : n / 12;
  m_aPoints.Delete();
  m_aPoints.SetLength(count);
  for (int i = 0; i < count; ++i) {
    const unsigned char* p = bytes + 12 * i;
    m_aPoints[i] = VUZ::Math::Vector3(GetFloat(p), GetFloat(p + 4), GetFloat(p + 8));
  }
  Invalidate();
}

}  // namespace VUZ::Metadata
