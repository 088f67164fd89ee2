// HeightmapImporter: the importer registered for height maps. Height-map files are not read by
// this engine, so it accepts no file and leaves the group as it was. The scene manager tries it
// like every other importer. Stands on Importer.
#pragma once

#include "vuz/impex/Importer.h"

namespace VUZ::Impex {

class HeightmapImporter : public Importer {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "HeightmapImporter"
  // A new importer as an Importer* (the scene manager's view of every importer).
  static void* InstantiateClass();

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  // Accepts nothing: false, without a message.
  bool ImportData(const char* file, VUZ::Scene::Group* into) override;
};

}  // namespace VUZ::Impex
