// List-of-points attribute of a reflected object: text form "Vector3[count]" (read-only), byte
// form 12 bytes per point (x, y, z as 32-bit floats, little-endian). Scene entities keep their
// matrix rows in one; the owning class uses the array member directly. Stands on Attribute,
// VUZ::Types::Array and VUZ::Math::Vector3.
#pragma once

#include "vuz/math/Vector3.h"
#include "vuz/metadata/Attribute.h"
#include "vuz/types/Array.h"

namespace VUZ::Metadata {

class AttributePointList : public Attribute {
 public:
  static ClassDesc* CD;
  static void* InstantiateClass();

  AttributePointList() { m_bFirstFlag = true; }

  ClassDesc* GetCD() override { return CD; }
  VUZ::Types::String ToString() override;
  // The text form cannot be parsed back: does nothing.
  void FromString(const char*) override {}
  // 12 bytes per point; `out` is left untouched when the list is empty (returns 0).
  int ToBufferData(unsigned char*& out) override;
  // The list becomes the n / 12 whole points in the bytes; notifies.
  void FromBufferData(const unsigned char* bytes, int32_t n) override;

  VUZ::Types::Array<VUZ::Math::Vector3> m_aPoints;
};

}  // namespace VUZ::Metadata
