/*
 * Registers the attribute classes with ClassLib during static initialisation and implements the
 * base attribute. Each registration pairs a class name with its parent's name and a factory. The
 * base text conversions carry no value, and the byte conversions are written on top of them, so
 * bytes and text share one format. Changes are reported to the owner through Invalidate.
 */
#include "vuz/metadata/Attribute.h"

#include <cstring>

#include "vuz/metadata/AttributeColor.h"
#include "vuz/metadata/AttributeFloat.h"
#include "vuz/metadata/AttributeInt.h"
#include "vuz/metadata/AttributeIntList.h"
#include "vuz/metadata/AttributePointList.h"
#include "vuz/metadata/AttributeString.h"
#include "vuz/metadata/AttributeVector.h"
#include "vuz/metadata/Marshal.h"

namespace VUZ::Metadata {

// Every attribute type registers here, beside the base, rather than in its own file: whatever
// links attributes at all then links all of them, so a record or an editor can create any
// attribute type by name even when no code of the program names that type.
ClassDesc* Attribute::CD =
    ClassLib::CreateClassDesc("Attribute", "NULL", "Attribute", &Attribute::InstantiateClass, false);
// Initialisers within one source file run from top to bottom, so the base descriptor is created
// before the lines below name it as parent.
ClassDesc* AttributeFloat::CD = ClassLib::CreateClassDesc("AttributeFloat", "Attribute", "AttributeFloat",
                                                          &AttributeFloat::InstantiateClass, false);
ClassDesc* AttributeInt::CD = ClassLib::CreateClassDesc("AttributeInt", "Attribute", "AttributeInt",
                                                        &AttributeInt::InstantiateClass, false);
ClassDesc* AttributeString::CD = ClassLib::CreateClassDesc("AttributeString", "Attribute", "AttributeString",
                                                           &AttributeString::InstantiateClass, false);
ClassDesc* AttributeColor::CD = ClassLib::CreateClassDesc("AttributeColor", "Attribute", "AttributeColor",
                                                          &AttributeColor::InstantiateClass, false);
ClassDesc* AttributeIntList::CD = ClassLib::CreateClassDesc(
    "AttributeIntList", "Attribute", "AttributeIntList", &AttributeIntList::InstantiateClass, false);
ClassDesc* AttributePointList::CD = ClassLib::CreateClassDesc(
    "AttributePointList", "Attribute", "AttributePointList", &AttributePointList::InstantiateClass, false);
ClassDesc* AttributeVector2::CD = ClassLib::CreateClassDesc(
    "AttributeVector2", "Attribute", "AttributeVector2", &AttributeVector2::InstantiateClass, false);
ClassDesc* AttributeVector3::CD = ClassLib::CreateClassDesc(
    "AttributeVector3", "Attribute", "AttributeVector3", &AttributeVector3::InstantiateClass, false);
// These three name AttributeString as their parent, which is why they come after its registration.
ClassDesc* AttributeCategory::CD = ClassLib::CreateClassDesc(
    "AttributeCategory", "AttributeString", "AttributeCategory", &AttributeCategory::InstantiateClass, false);
ClassDesc* AttributeClassDesc::CD =
    ClassLib::CreateClassDesc("AttributeClassDesc", "AttributeString", "AttributeClassDesc",
                              &AttributeClassDesc::InstantiateClass, false);
ClassDesc* AttributeFilename::CD = ClassLib::CreateClassDesc(
    "AttributeFilename", "AttributeString", "AttributeFilename", &AttributeFilename::InstantiateClass, false);

// The void pointer holds an Attribute*, so it must be cast back to that type before use. The
// object is heap-allocated and nothing here keeps track of it.
void* Attribute::InstantiateClass() {
  return new Attribute();
}

// A new attribute has no owner, so Invalidate does nothing until m_pOwner is set.
Attribute::Attribute()
    : m_sDisplayName("Attribute"), m_pOwner(nullptr), m_bFirstFlag(false), m_bSecondFlag(true) {}

Attribute::~Attribute() = default;

// Looks the name up on each call; code that tests many attributes can fetch the descriptor once
// and use the other overload.
bool Attribute::IsKindOf(const char* name) {
  return IsKindOf(ClassLib::GetClassDesc(name));
}

bool Attribute::IsKindOf(ClassDesc* kind) {
  return ClassLib::IsKindOf(GetCD(), kind);
}

VUZ::Types::String Attribute::ToString() {
  return VUZ::Types::String();
}

void Attribute::FromString(const char*) {}

// Returns the byte count and hands the caller a new[] buffer to release with delete[]. No
// terminator is stored, so "abc" gives exactly 3 bytes. Empty text gives nullptr and 0, and
// whatever out pointed to before is overwritten without being freed.
int Attribute::ToBufferData(unsigned char*& out) {
  VUZ::Types::String text = ToString();
  int n = text.Length();
  if (n > 0) {
    out = new unsigned char[n];
    memcpy(out, text.toCharArray(), n);
  } else {
    out = nullptr;
  }
  return n;
}

void Attribute::FromBufferData(const unsigned char* bytes, int32_t n) {
  // A negative count or null pointer is treated as no bytes, so FromString still runs, with an
  // empty string.
  if (n < 0 || bytes == nullptr) n = 0;
  // The bytes carry no terminator, so one is added in a copy: 3 bytes need 4 chars.
  char* text = new char[n + 1];
  if (n > 0) memcpy(text, bytes, n);
  text[n] = '\0';
  // The text lives only for this call, so an implementation of FromString must copy what it wants
  // to keep.
  FromString(text);
  delete[] text;
}

// Passes the attribute itself, so an owner holding several can tell which one changed.
void Attribute::Invalidate() {
  if (m_pOwner != nullptr) m_pOwner->OnAttributeChanged(this);
}

}  // namespace VUZ::Metadata
