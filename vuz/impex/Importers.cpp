// Importers: references that keep every importer class in the program.
#include "vuz/impex/Importers.h"

#include "vuz/impex/GSEFxImporter.h"
#include "vuz/impex/HeightmapImporter.h"
#include "vuz/impex/PODImporter.h"

namespace VUZ::Impex {

int LinkImporters() {
  VUZ::Metadata::ClassDesc** const classes[] = {&HeightmapImporter::CD, &PODImporter::CD, &GSEFxImporter::CD};
  int n = 0;
  for (VUZ::Metadata::ClassDesc** cd : classes) n += *cd != nullptr ? 1 : 0;
  return n;
}

}  // namespace VUZ::Impex
