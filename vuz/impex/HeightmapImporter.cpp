// HeightmapImporter: the importer that accepts no file.
#include "vuz/impex/HeightmapImporter.h"

namespace VUZ::Impex {

// Registers an importer under the kind "Importer" whose ImportData returns false without looking
// at its arguments, so trying it on a file has no effect.
VUZ::Metadata::ClassDesc* HeightmapImporter::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "HeightmapImporter", "Importer", "HeightmapImporter", &HeightmapImporter::InstantiateClass, false);

void* HeightmapImporter::InstantiateClass() {
  return static_cast<Importer*>(new HeightmapImporter());
}

bool HeightmapImporter::ImportData(const char*, VUZ::Scene::Group*) {
  return false;
}

}  // namespace VUZ::Impex
