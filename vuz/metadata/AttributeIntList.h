// List-of-integers attribute of a reflected object: text form "1, 2, 3" (or "<no values in
// list>"), byte form the raw int32 values, little-endian. Used by levels for collision maps and
// object groups; the owning class uses the array member directly. Stands on Attribute and
// VUZ::Types::Array.
#pragma once

#include "vuz/metadata/Attribute.h"
#include "vuz/types/Array.h"

namespace VUZ::Metadata {

class AttributeIntList : public Attribute {
 public:
  static ClassDesc* CD;
  static void* InstantiateClass();

  AttributeIntList() { m_bFirstFlag = true; }

  ClassDesc* GetCD() override { return CD; }
  VUZ::Types::String ToString() override;
  // Replaces the list with the comma-separated values (atoi rules for each value) and notifies.
  void FromString(const char* text) override;
  // 4 bytes per value; `out` is left untouched when the list is empty (returns 0).
  int ToBufferData(unsigned char*& out) override;
  // The list becomes the n / 4 whole values in the bytes; notifies.
  void FromBufferData(const unsigned char* bytes, int32_t n) override;

  VUZ::Types::Array<int> m_aValues;
};

}  // namespace VUZ::Metadata
