// The description of one reflected class: its name, its place in the class tree and its factory.
// Created and owned by the class library (vuz/metadata/ClassLib.h) when a class registers from
// its static initialiser; every reflected class keeps a pointer to its own in `CD`.
// Stands on VUZ::Types::String.
#pragma once

#include <cstdint>

#include "vuz/types/String.h"

namespace VUZ::Metadata {

// Factory of a concrete class: returns a new default-constructed object (owned by the caller).
using ClassFactory = void* (*)();

class ClassDesc {
 public:
  ClassDesc();

  // True when both descriptors carry the same id.
  bool SameAs(const ClassDesc& other) const { return m_nId == other.m_nId; }

  VUZ::Types::String m_sName;         // unique class name, e.g. "GameLevel"
  int32_t m_nId;                      // registration number, also the index in the registry
  VUZ::Types::String m_sParentName;   // "NULL" for a root class
  int32_t m_nParentId;                // -1 while the parent is unknown (root, or not yet registered)
  VUZ::Types::String m_sDescription;  // free text (registrations pass the class name)
  ClassFactory m_pFactory;            // null for abstract classes
  int32_t m_nInstanceCount;           // objects created through the registry
  bool m_bAbstract;                   // cannot be created by name
  int32_t m_nLastKindId;              // last class a kind test found this one to derive from
};

}  // namespace VUZ::Metadata
