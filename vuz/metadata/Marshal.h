// Marshal: the base of every reflected object (controls, scene entities, levels, game objects).
// It lists the object's attributes, finds them by name, copies them from another object, and
// writes the object to, or recreates it from, a Marshal record in a stream:
//   class name (stream string) | attribute count (int32 LE) |
//   per attribute, category entries skipped: name (stream string) | n (int32 LE) | n bytes.
// Stands on ClassLib, the Attribute types and Stream.
#pragma once

#include <cstdint>

#include "vuz/metadata/Attribute.h"
#include "vuz/metadata/ClassLib.h"
#include "vuz/types/Array.h"
#include "vuz/types/Stream.h"
#include "vuz/types/String.h"

namespace VUZ::Metadata {

class Marshal {
 public:
  static ClassDesc* CD;  // "Marshal": an abstract root, not creatable by name

  Marshal();
  virtual ~Marshal();
  Marshal(const Marshal&) = delete;
  Marshal& operator=(const Marshal&) = delete;

  virtual ClassDesc* GetCD() { return CD; }
  virtual bool IsKindOf(const char* name);
  virtual bool IsKindOf(ClassDesc* kind);
  // A text describing the object.
  virtual VUZ::Types::String GetDescription() = 0;
  // Called by an owned attribute whose value changed.
  virtual void OnAttributeChanged(Attribute* attribute);
  // Brings values the object keeps elsewhere into its attributes; runs first in Serialize.
  virtual void OnSyncAttributes();
  // Registers the class's attributes: overrides call RemoveAllAttributes, then add categories and
  // attributes in display order.
  virtual void DoAddAttributes();

  // Names `a`, makes this object its owner and appends it. The attribute stays owned by its
  // holder (normally a member of this object).
  void AddAttribute(const char* displayName, const char* name, Attribute* a);
  // Appends a new category entry (owned by this object) named `name`.
  void AddCategory(const char* name);
  // Drops the first occurrence of `a` from the list; `a` is not deleted.
  void RemoveAttribute(Attribute* a);
  void RemoveAllAttributes() { DeleteAll(); }
  // Deletes the category entries that AddCategory created and empties the list; member
  // attributes are only dropped. It touches no member attribute, so the destructor can run it
  // after a derived class's members are gone.
  void DeleteAll();
  // The first attribute named `name`, or null.
  Attribute* FindAttribute(const char* name);
  // The number of attributes that are not category entries.
  int GetAttributesCount();
  // The whole list, category entries included, in registration order.
  VUZ::Types::Array<Attribute*>& GetAttributes() { return m_aAttributes; }

  // Copies attribute values from `source` through their byte forms, matching by position when
  // the names agree and by name otherwise; attributes the source lacks keep their values. A null
  // source copies nothing. Returns the number of attributes of this object.
  int CopyAttributesFrom(Marshal* source);
  // A new default-constructed object of the same class (values not copied), or null.
  Marshal* CloneObject();

  // Writes the object's record; returns the length of its attribute list (categories included).
  static int Serialize(Marshal* object, Stream* stream);
  // Reads one record and returns the new object (owned by the caller). Null when the class is not
  // a registered, creatable kind of Marshal, or when the record is cut short or malformed (a
  // count or length larger than what is left in the stream); the object is then not kept.
  static Marshal* Deserialize(Stream* stream);

  bool m_bFlag;  // unused by the base; kept for derived classes
  VUZ::Types::Array<Attribute*> m_aAttributes;

 private:
  VUZ::Types::Array<Attribute*> m_aCategories;  // created by AddCategory, owned here
};

}  // namespace VUZ::Metadata
