// The run-time registry of reflected classes: every reflected class registers a descriptor here
// from its static initialiser; level readers, the scene manager and the widget toolkit then
// create objects by class name, test kinship and list the concrete classes of a kind.
// Stands on ClassDesc and VUZ::Types::Array.
//
// Reflected-class convention (repeat in every such class):
//   static ClassDesc* CD;                     // set by the class's static initialiser
//   static void* InstantiateClass();          // concrete classes only: `return new X();`
//   ClassDesc* GetCD() override { return CD; }
// and, in the class's .cpp:
//   ClassDesc* X::CD = ClassLib::CreateClassDesc("X", "Parent", "X", &X::InstantiateClass, false);
#pragma once

#include <cstdint>

#include "vuz/metadata/ClassDesc.h"
#include "vuz/types/Array.h"

namespace VUZ::Metadata {

class ClassLib {
 public:
  // The one registry, created by the first call (the first registering static initialiser).
  // The pointer is constant-initialised, so registrations from any translation unit, in any
  // order, find it.
  static ClassLib* Instance();

  // Ends the caller's use of the registry. The registry and its descriptors are kept for the
  // rest of the process: every registered class holds a pointer to its descriptor in `CD`, and
  // the static initialisers that fill the registry never run again, so deleting them would leave
  // every reflected class pointing at freed memory. The process reclaims them when it ends.
  static void Release();

  // Registers a class (see the convention above) and returns its new descriptor. The parent may
  // register before or after the child.
  static ClassDesc* CreateClassDesc(const char* name, const char* parentName, const char* description,
                                    ClassFactory factory, bool isAbstract);

  // The first descriptor registered under `name`, or null.
  static ClassDesc* GetClassDesc(const char* name);
  // The descriptor with that id, or null for an id that no class has.
  static ClassDesc* GetClassDesc(int32_t id);

  // A new object of the class (owned by the caller), or null for an unknown name, a null
  // descriptor or a class without a factory. Counts the instance on the descriptor.
  static void* InvokeConstructor(const char* name);
  static void* InvokeConstructor(ClassDesc* desc);

  // True when `cls` is `kind` or derives from it; false when either is null.
  static bool IsKindOf(ClassDesc* cls, ClassDesc* kind);

  // Empties `out`, then appends every concrete class deriving from the class named `kindName`
  // (that class itself excluded), in registration order. Returns the number of registered classes.
  static int32_t FindClasses(const char* kindName, VUZ::Types::Array<ClassDesc*>& out);

  // Number of registered classes.
  static int32_t Count();

  static ClassLib* pInstance;

 private:
  ClassLib();
  ~ClassLib() = delete;  // lives for the whole process, see Release()

  int32_t m_nNextId;
  VUZ::Types::Array<ClassDesc*> m_aClasses;  // indexed by id; owns the descriptors
};

}  // namespace VUZ::Metadata
