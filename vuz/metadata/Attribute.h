// The base of reflected attributes: a named, typed property that a reflected object (Marshal)
// embeds as a member and lists, so that it can be found by name, edited as text, stored as bytes
// in records and report changes to its owner. Subclasses in the Attribute*.h headers beside this
// one hold the value. Stands on the class library (ClassLib) and VUZ::Types::String.
#pragma once

#include <cstdint>

#include "vuz/metadata/ClassLib.h"
#include "vuz/types/String.h"

namespace VUZ::Metadata {

class Marshal;

class Attribute {
 public:
  static ClassDesc* CD;
  static void* InstantiateClass();

  Attribute();
  virtual ~Attribute();

  virtual ClassDesc* GetCD() { return CD; }
  virtual bool IsKindOf(const char* name);
  virtual bool IsKindOf(ClassDesc* kind);

  // Text form for editing; the base has none (empty string, and parsing does nothing).
  virtual VUZ::Types::String ToString();
  virtual void FromString(const char* text);
  // Byte form for records. The base stores the text form without terminator: on return `out` is
  // a new array (caller frees with delete[]) of the returned length, or null when that is 0.
  virtual int ToBufferData(unsigned char*& out);
  // Reads `n` bytes of byte form (the base passes them as text to FromString).
  virtual void FromBufferData(const unsigned char* bytes, int32_t n);

  void SetName(const char* name) { m_sName = name; }
  VUZ::Types::String* GetName() { return &m_sName; }
  void SetDisplayName(const char* name) { m_sDisplayName = name; }
  VUZ::Types::String* GetDisplayName() { return &m_sDisplayName; }
  void SetOwner(void* owner) { m_pOwner = static_cast<Marshal*>(owner); }
  Marshal* GetOwner() { return m_pOwner; }

  // Tells the owner, if any, that the value changed (Marshal::OnAttributeChanged).
  void Invalidate();

  VUZ::Types::String m_sDisplayName;  // label for editing ("Attribute" until AddAttribute)
  VUZ::Types::String m_sName;         // key used by FindAttribute and by records
  Marshal* m_pOwner;                  // notified on change; null when unowned
  bool m_bFirstFlag;                  // set for lists and class names; not read by the engine
  bool m_bSecondFlag;                 // true by default; levels clear it; not read by the engine
};

}  // namespace VUZ::Metadata
