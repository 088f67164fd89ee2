// Fuzz target: arbitrary bytes as an effect level file, plain or in an LZO block, loaded through a
// level and imported by the effect-level importer into a scene group. The import must attach every
// effect or refuse the level and leave the group as it was, never read past the data, crash or pass
// the memory limit; imported effects are then updated over a few frames. The seeds are effect
// levels with references and groups, their compressed form, and the hostile levels of the level
// suites (effects past the particle budget, a level cut inside its group count).
#include <cstdint>
#include <vector>

#include "fuzz/EffectLevelSeed.h"
#include "fuzz/ImportMemoryLimit.h"
#include "fuzz/SceneImport.h"
#include "tests/vuz/impex/HostileFixtures.h"
#include "vuz/gamelogic/EffectObject.h"
#include "vuz/gamelogic/GameLevel.h"
#include "vuz/impex/GSEFxImporter.h"

std::vector<std::vector<uint8_t>> FuzzSeeds() {
  std::vector<std::vector<uint8_t>> seeds;
  bundle::LevelFile file = levelfuzz::TwoEffects();
  file.groups = {{1, 2}};
  seeds.push_back(bundle::WriteLevel(file).bytes);
  seeds.push_back(bundle::WrapLzoBlock(seeds[0]).bytes);
  std::vector<uint8_t> cut = seeds[0];
  cut.resize(cut.size() - 14);  // cut inside the length of its group
  seeds.push_back(cut);
  seeds.push_back(hostile::ManyEffects(200, VUZ::GameLogic::EffectObject::kMaxParticles).bytes);
  return seeds;
}

void FuzzInitialize(int* argc, char*** argv) {
  importfuzz::AddLimits(argc, argv);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  importfuzz::ImportIntoGroup([&](VUZ::Scene::Group* target) {
    auto* level = new VUZ::GameLogic::GameLevel();
    level->LoadBytes(data, size);
    VUZ::Impex::GSEFxImporter importer;
    return importer.ImportLoadedLevel("fuzz.gsefx", target, level);
  });
  return 0;
}
