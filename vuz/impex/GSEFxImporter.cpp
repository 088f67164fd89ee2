// GSEFxImporter: effect levels into scene groups.
#include "vuz/impex/GSEFxImporter.h"

#include "vuz/effects/ParticlesGenerator.h"
#include "vuz/gamelogic/GameLevel.h"
#include "vuz/scene/Group.h"

namespace VUZ::Impex {

// Copies the effects of a level into a scene group and wires every emitter to its source. The
// three-argument ImportData tests the file name, loads the level and hands it to
// ImportLoadedLevel, which also takes a level loaded elsewhere. Clones are attached one by one,
// and a bad object undoes those before it.
VUZ::Metadata::ClassDesc* GSEFxImporter::CD = VUZ::Metadata::ClassLib::CreateClassDesc(
    "GSEFxImporter", "Importer", "GSEFxImporter", &GSEFxImporter::InstantiateClass, false);

void* GSEFxImporter::InstantiateClass() {
  return static_cast<Importer*>(new GSEFxImporter());
}

bool GSEFxImporter::ImportData(const char*, VUZ::Scene::Group*) {
  return false;
}

bool GSEFxImporter::ImportData(const char* file, VUZ::Scene::Group* into, VUZ::GameLogic::GameLevel* level) {
  if (file == nullptr) return false;
  VUZ::Types::String lower(file);
  lower.ToLowerCase();
  // Matches anywhere in the name and in either case, so "Boom.GSEFX" passes. On a mismatch the
  // caller still owns `level`.
  if (lower.Find(".gsefx") < 0) return false;
  if (level == nullptr) return false;
  if (into == nullptr) {
    delete level;
    return false;
  }
  level->SetFilename(file);
  level->Load();
  return ImportLoadedLevel(file, into, level);
}

bool GSEFxImporter::ImportLoadedLevel(const char* file, VUZ::Scene::Group* into,
                                      VUZ::GameLogic::GameLevel* level) {
  if (level == nullptr) return false;
  if (into == nullptr || level->GetObjectCount() == 0) {
    delete level;
    return false;
  }
  // Marks where the new children begin: with 3 already present, a failure at the third object
  // removes children 3 and 4.
  const int before = into->GetChildCount();
  for (int i = 0; i < level->GetObjectCount(); ++i) {
    VUZ::Scene::Entity* visual = level->GetObject(i)->GetVisual();
    VUZ::Scene::Entity* clone = visual != nullptr ? visual->Clone() : nullptr;
    auto* group = dynamic_cast<VUZ::Scene::Group*>(clone);
    auto* emitter = group != nullptr && group->GetChildCount() == 2
                        ? dynamic_cast<VUZ::Effects::ParticlesGenerator*>(group->GetChild(1))
                        : nullptr;
    // Also catches an object without a visual, a clone that is no group and a wrong child count.
    // The clone has no parent yet, so it is deleted separately.
    if (emitter == nullptr) {
      delete clone;
      // What earlier objects attached goes again: the group is left as it was.
      into->RemoveChildren(before);
      delete level;
      return false;
    }
    group->GetChild(0)->Hide();
    emitter->_SetSource(group->GetChild(0));
    group->SetParent(into);
  }
  into->SetFileName(file);
  delete level;
  return true;
}

}  // namespace VUZ::Impex
