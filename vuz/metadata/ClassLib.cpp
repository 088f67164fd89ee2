/*
 * Keeps one process-wide list of class descriptors and answers questions about it. Registration
 * links a class to its parent by id, in whichever order they arrive; kinship tests then climb
 * those ids, and creation by name goes through the stored factory. Name lookups scan the list, id
 * lookups index it directly.
 */
#include "vuz/metadata/ClassLib.h"

namespace VUZ::Metadata {

constinit ClassLib* ClassLib::pInstance = nullptr;

ClassLib::ClassLib() : m_nNextId(0) {
  if (pInstance == nullptr) pInstance = this;
}

ClassLib* ClassLib::Instance() {
  if (pInstance == nullptr) new ClassLib();  // the constructor stores itself in pInstance
  return pInstance;
}

void ClassLib::Release() {
  // Deliberately keeps the registry: see the header. Registered classes stay usable after the
  // frame loop that calls this has gone, and a later engine session finds them again.
}

ClassDesc* ClassLib::CreateClassDesc(const char* name, const char* parentName, const char* description,
                                     ClassFactory factory, bool isAbstract) {
  ClassLib* lib = Instance();
  ClassDesc* desc = new ClassDesc();
  desc->m_sName = name;
  desc->m_sParentName = parentName;
  desc->m_sDescription = description;
  desc->m_pFactory = factory;
  desc->m_nInstanceCount = 0;
  // Taken in step with the Push below, so the id equals the position in m_aClasses;
  // GetClassDesc(int32_t) depends on that.
  desc->m_nId = lib->m_nNextId++;
  desc->m_bAbstract = isAbstract;

  ClassDesc* parent = GetClassDesc(parentName);
  desc->m_nParentId = parent ? parent->m_nId : -1;
  // Seeds the kind cache, so a test against a parent already registered succeeds without climbing.
  desc->m_nLastKindId = desc->m_nParentId;

  // Children that registered before their parent learn its id now.
  for (int i = 0; i < lib->m_aClasses.Length(); ++i) {
    ClassDesc* child = lib->m_aClasses[i];
    if (child->m_sParentName.Equals(name)) {
      child->m_nParentId = desc->m_nId;
    }
  }

  lib->m_aClasses.Push(desc);
  return desc;
}

ClassDesc* ClassLib::GetClassDesc(const char* name) {
  ClassLib* lib = Instance();
  for (int i = 0; i < lib->m_aClasses.Length(); ++i) {
    if (lib->m_aClasses[i]->m_sName.Equals(name)) return lib->m_aClasses[i];
  }
  return nullptr;
}

ClassDesc* ClassLib::GetClassDesc(int32_t id) {
  ClassLib* lib = Instance();
  if (id < 0 || id >= lib->m_aClasses.Length()) return nullptr;
  return lib->m_aClasses[id];
}

void* ClassLib::InvokeConstructor(const char* name) {
  return InvokeConstructor(GetClassDesc(name));
}

void* ClassLib::InvokeConstructor(ClassDesc* desc) {
  if (desc == nullptr || desc->m_pFactory == nullptr) return nullptr;
  desc->m_nInstanceCount++;
  return desc->m_pFactory();
}

bool ClassLib::IsKindOf(ClassDesc* cls, ClassDesc* kind) {
  if (kind == nullptr || cls == nullptr) return false;
  if (cls->m_nLastKindId == kind->m_nId) return true;
  ClassDesc* c = cls;
  // Climbs until the ids match or a class has no known parent. With A (id 0), B (1, child of A)
  // and C (2, child of B), testing C against A visits 2, 1, 0 and sets C's m_nLastKindId to 0, so
  // the same test next returns at once. A failed test leaves the cache alone.
  while (c != nullptr && c->m_nId != kind->m_nId && c->m_nParentId >= 0) {
    c = GetClassDesc(c->m_nParentId);
  }
  if (c != nullptr && c->m_nId == kind->m_nId) {
    cls->m_nLastKindId = kind->m_nId;
    return true;
  }
  return false;
}

int32_t ClassLib::FindClasses(const char* kindName, VUZ::Types::Array<ClassDesc*>& out) {
  ClassLib* lib = Instance();
  out.Delete();
  ClassDesc* kind = GetClassDesc(kindName);
  // An unknown kindName leaves `out` empty, but the total is still returned.
  if (kind != nullptr) {
    for (int i = 0; i < lib->m_aClasses.Length(); ++i) {
      ClassDesc* c = lib->m_aClasses[i];
      if (c != kind && !c->m_bAbstract && IsKindOf(c, kind)) out.Push(c);
    }
  }
  return lib->m_aClasses.Length();
}

int32_t ClassLib::Count() {
  return Instance()->m_aClasses.Length();
}

}  // namespace VUZ::Metadata
