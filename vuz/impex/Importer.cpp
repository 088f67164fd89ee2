// Importer: the reflected base of scene file importers.
#include "vuz/impex/Importer.h"

namespace VUZ::Impex {

// Registers the root of the importer kind, without an instantiate function, and answers kind
// queries through the virtual GetCD, so a subclass is judged by its own descriptor.
VUZ::Metadata::ClassDesc* Importer::CD =
    VUZ::Metadata::ClassLib::CreateClassDesc("Importer", "NULL", "Importer", nullptr, true);

bool Importer::IsKindOf(const char* name) {
  return IsKindOf(VUZ::Metadata::ClassLib::GetClassDesc(name));
}

bool Importer::IsKindOf(VUZ::Metadata::ClassDesc* kind) {
  return VUZ::Metadata::ClassLib::IsKindOf(GetCD(), kind);
}

bool Importer::ImportData(const char*, VUZ::Scene::Group*) {
  return false;
}

}  // namespace VUZ::Impex
