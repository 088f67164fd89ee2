// GSEFxImporter: the importer of effect level files (".gsefx"). The scene manager's two-argument
// form accepts nothing; a caller that supplies the level object to load through gets every game
// object's visual cloned under the target group, each an effect of two children: the hidden source
// and the particle emitter that takes it as its source. Stands on Importer, GameLevel, GSEFx and
// ParticlesGenerator.
#pragma once

#include "vuz/impex/Importer.h"

namespace VUZ::GameLogic {
class GameLevel;
}

namespace VUZ::Impex {

class GSEFxImporter : public Importer {
 public:
  static VUZ::Metadata::ClassDesc* CD;  // "GSEFxImporter"
  static void* InstantiateClass();

  VUZ::Metadata::ClassDesc* GetCD() override { return CD; }
  // Accepts nothing.
  bool ImportData(const char* file, VUZ::Scene::Group* into) override;
  // Loads the effect level `file` through `level` (owned from here on: deleted on every path past
  // the file-name test) into `into`; true on success. A failure leaves `into` as it was.
  virtual bool ImportData(const char* file, VUZ::Scene::Group* into, VUZ::GameLogic::GameLevel* level);
  // The steps after loading: the effects of a level already loaded (owned from here on, deleted)
  // cloned under `into`, whose file name becomes `file`; true on success, `into` as it was on failure.
  bool ImportLoadedLevel(const char* file, VUZ::Scene::Group* into, VUZ::GameLogic::GameLevel* level);
};

}  // namespace VUZ::Impex
