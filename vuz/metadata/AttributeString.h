// Text attributes of reflected objects: the plain string, and its three kinds that differ only in
// meaning: a category entry that starts a group of attributes for editing (skipped by records),
// the name of a class, and a file name. Text form and byte form are the text itself.
// Stands on Attribute.
#pragma once

#include "vuz/metadata/Attribute.h"

namespace VUZ::Metadata {

class AttributeString : public Attribute {
 public:
  static ClassDesc* CD;
  static void* InstantiateClass();

  AttributeString() = default;

  ClassDesc* GetCD() override { return CD; }
  VUZ::Types::String ToString() override { return m_sValue; }
  // Stores and notifies when the text differs by String::Equals, so the empty C string differs
  // from an empty value and is stored (and notifies) every time.
  void FromString(const char* text) override;

  operator VUZ::Types::String() const { return m_sValue; }
  AttributeString& operator=(const VUZ::Types::String& value);
  AttributeString& operator=(const char* value);

  VUZ::Types::String m_sValue;
};

// Marks the start of a group of attributes in an editor; carries no data of its object.
class AttributeCategory : public AttributeString {
 public:
  static ClassDesc* CD;
  static void* InstantiateClass();

  ClassDesc* GetCD() override { return CD; }
  using AttributeString::operator=;
};

// The name of a registered class.
class AttributeClassDesc : public AttributeString {
 public:
  static ClassDesc* CD;
  static void* InstantiateClass();

  AttributeClassDesc() { m_bFirstFlag = true; }

  ClassDesc* GetCD() override { return CD; }
  using AttributeString::operator=;
};

// A file name.
class AttributeFilename : public AttributeString {
 public:
  static ClassDesc* CD;
  static void* InstantiateClass();

  ClassDesc* GetCD() override { return CD; }
  using AttributeString::operator=;
};

}  // namespace VUZ::Metadata
