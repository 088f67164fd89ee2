// Importer: the base of the classes that turn a scene file into entities under a group. Importers
// are reflected classes of the kind "Importer", so the scene manager can try every registered one
// on a file without knowing them: it creates each in turn, calls ImportData and stops at the first
// that accepts the file. Stands on the class library and Group.
#pragma once

#include "vuz/metadata/ClassLib.h"

namespace VUZ::Scene {
class Group;
}

namespace VUZ::Impex {

class Importer {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "Importer": abstract root of the kind

  Importer() = default;
  virtual ~Importer() = default;
  Importer(const Importer&) = delete;
  Importer& operator=(const Importer&) = delete;

  virtual VUZ::Metadata::ClassDesc* GetCD() { return CD; }
  // Looks the class up by name; false for an unknown name.
  virtual bool IsKindOf(const char* name);
  virtual bool IsKindOf(VUZ::Metadata::ClassDesc* kind);
  // Fills `into` from the file; true when the file was imported. The base accepts nothing.
  virtual bool ImportData(const char* file, VUZ::Scene::Group* into);
};

}  // namespace VUZ::Impex
